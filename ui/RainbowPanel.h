#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DeviceStatusPanel.h"
#include "ui/InterfaceConnectPanel.h"
#include "ui/LockBadge.h"
#include "ui/PlaylistPanel.h"
#include "ui/TimeReadout.h"
#include "ui/TransportPanel.h"

// The main panel: transport buttons, set list and MIDI connection choice in one column, with
// the logo at the top right, and under the MIDI strip the state of the audio and MIDI devices.
// Between the transport and the set list, the lock's badge; while the show is locked the MIDI
// strip takes no choice.
class RainbowPanel : public juce::Component,
                     private Show::Listener
{
public:
    RainbowPanel (Show& show, AudioOutput& audioOutput, MidiLinks& midiLinks, MidiRemote& midiRemote,
                  juce::AudioDeviceManager& deviceManager);
    ~RainbowPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    TransportPanel transportPanel;
    PlaylistPanel playlistPanel;
    InterfaceConnectPanel interfaceConnectPanel;
    DeviceStatusPanel deviceStatusPanel;
    LockBadge lockBadge;
    TimeReadout timeReadout;

    float transportTop = 35.0f;
    float lockTop = 122.0f;
    float playlistTop = 150.0f;
    float connectTop = 700.0f;
    // In the free strip between the MIDI strip (which ends at 735) and the panel's foot (780).
    float statusTop = 736.0f;
    // In the free strip between the set list (which ends at 650) and the MIDI strip (695).
    float timeTop = 655.0f;

    // The box the logo is fitted into; its top is 10 px above the transport panel's.
    struct LogoArea
    {
        int x, width, height;
    };
    LogoArea logoArea { 483, 96, 96 };
    juce::Image logoImage;

private:
    void showChanged (int changes) override;

    Show& show;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RainbowPanel)
};
