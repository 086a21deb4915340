#pragma once

#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/OutputRouting.h"
#include "devices/AudioOutput.h"
#include "app/InstanceChannel.h"
#include "devices/MidiLinks.h"
#include "midi/MidiRemote.h"
#include "remote/MprisService.h"
#include "remote/OscServer.h"
#include "show/Show.h"
#include "web/BandView.h"

class MainContentComponent;

// The shell: the framework's application object. It builds the show, the audio output that plays
// it, the MIDI links, the OSC and MPRIS remotes, the single-instance channel and the window, wires
// them together, keeps the lock and the remotes' settings on disk, and tears them down in order.
// It decides nothing about the show itself.
//
// Threads: every call runs on the message thread. The audio device's thread pulls blocks from the
// show's engine through the source player; the engine keeps its threads apart on its own.
class LumoraZEVApplication : public juce::JUCEApplication,
                             private juce::ChangeListener,
                             private AudioOutput::Listener,
                             private Show::Listener
{
public:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, Show& show, AudioOutput& audioOutput, MidiLinks& midiLinks,
                    MidiRemote& midiRemote, juce::AudioDeviceManager& deviceManager);
        ~MainWindow() override;

        // Quits at once when stopped and unlocked; while a song plays or the show is locked, asks
        // first (no by default: one click on the close button must not end the set).
        void closeButtonPressed() override;
        // The question open over the window, when there is one (tests answer it).
        juce::AlertWindow* getQuitQuestion() const noexcept { return quitQuestion.getComponent(); }

        MainContentComponent* mainContent = nullptr;

    private:
        juce::String quitQuestionText() const;

        Show& show;
        juce::Component::SafePointer<juce::AlertWindow> quitQuestion;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    LumoraZEVApplication();
    ~LumoraZEVApplication() override;

    static LumoraZEVApplication* getApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    // An exception out of a posted call or a timer: traced, and the player goes on.
    void unhandledException (const std::exception* e, const juce::String& sourceFile, int line) override;

    Show& getShow() noexcept { return show; }
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The MIDI devices the links list and open. Tests install virtual ports here before
    // `initialise`.
    MidiDeviceLayer& getMidiDevices() noexcept { return midiLinks.getDevices(); }
    void setMidiDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer);
    MidiLinks& getMidiLinks() noexcept { return midiLinks; }
    MidiRemote& getMidiRemote() noexcept { return midiRemote; }
    void selectMidiOutput (int index) { midiLinks.chooseOutput (index); }
    void selectMidiInput (int index) { midiLinks.chooseInput (index); }

    // The framework's audio device selector (type, device, rate, block size, a test tone); the
    // choice is kept in the user's settings and opened again at the next start.
    void showAudioOutputChooser();
    static juce::File audioSettingsFile();
    // Whether the audio output is open and which it is; it opens the output again when it returns.
    AudioOutput& getAudioOutput() noexcept { return audioOutput; }
    // The named output buses (outputs.xml) the songs' channels go to.
    OutputRouting& getOutputRouting() noexcept { return outputRouting; }
    // The device manager the audio output is opened through. Tests add their own device type
    // here before `initialise` opens the default device.
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }

    // The remote sources beside MIDI: OSC from control surfaces, MPRIS from the desktop.
    OscServer& getOscServer() noexcept { return osc; }
    MprisService& getMpris() noexcept { return mpris; }
    // The band view's web server, off until the musician switches it on.
    BandView& getBandView() noexcept { return bandView; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void audioOutputChanged() override;
    void showChanged (int changes) override;

    void songsHandedOver (const juce::StringArray& paths);
    void openAudioOutput();
    void passOutputLatency();
    void passPlaying();
    void saveAudioSettings();
    void closeAudioOutput();
    void startRemotes();
    void keepRemoteSettings();
    void startBandView();

    // Declared first, so that it outlives everything that plays it, shows it or sends it commands.
    Show show;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    AudioOutput audioOutput { deviceManager };
    OutputRouting outputRouting { show, audioOutput };
    // Declared before the links, which route their input to it: it outlives every route.
    MidiRemote midiRemote;
    MidiLinks midiLinks { midiRemote.getRemoteControl() };
    OscServer osc { show };
    MprisService mpris { show };
    BandView bandView { show };
    // What is on disk, so that a change is written once.
    bool keptLock = false;
    bool keptOscFromNetwork = false;
    double keptFadeSeconds = 0.0;
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraZEVApplication)
};
