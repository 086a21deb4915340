#pragma once

#include "harness/Harness.h"

// The show alone, without the application, a window or a display: its engine plays through the
// virtual audio device as the shell would wire it, and its set is kept in the harness's own
// state folder. The transport and the order of the set are the show's alone.
class ShowHarness : public Harness
{
public:
    explicit ShowHarness (VirtualAudioBackend::Config config = {});
    ~ShowHarness() override;

    Show& show() override { return *theShow; }
    juce::AudioDeviceManager& devices() { return deviceManager; }

private:
    std::unique_ptr<Show> theShow;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
};
