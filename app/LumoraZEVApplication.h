#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/AudioOutput.h"
#include "app/InstanceChannel.h"
#include "app/Nonblocking.h"
#include "app/SetListDocument.h"
#include "app/TrackItem.h"
#include "app/TransportState.h"
#include "engine/PlaybackEngine.h"
#include "midi/LU_MidiKey.h"
#include "midi/MidiLinks.h"
#include "model/SetList.h"

class MainContentComponent;
class PlaylistPanel;

// The application object and hub: it owns the set list, the playback engine with its
// transport states, the MIDI key sender and the main window. Every operation runs on the
// message thread, except the audio callbacks, which run on the audio device's thread and
// share only `gain` (atomic) and the playback engine, which keeps its own threads apart.
class LumoraZEVApplication : public juce::JUCEApplication,
                             private juce::ChangeListener,
                             private juce::AudioAppComponent,
                             private SetList::Listener,
                             private AudioOutput::Listener
{
public:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;

        void closeButtonPressed() override;

        MainContentComponent* mainContent = nullptr;

    private:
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

    // Accessors and small setters for the panels.
    void setCurrentIndex (int index);
    void setGain (float g);
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    void setLink (bool on);
    bool isLinkEnabled() const;
    void setPlaylistLoop (bool on);
    bool isPlaylistLoopOn() const { return playlistLoop; }
    void registerPlaylistPanel (PlaylistPanel* panel);
    void selectMidiOutput (int index);
    void selectMidiInput (int index);

    // The MIDI devices the application lists and opens. Tests install virtual ports here
    // before `initialise`.
    MidiDeviceLayer& getMidiDevices() noexcept { return midiLinks.getDevices(); }
    void setMidiDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer);
    // The chosen MIDI input and output, and their states for display.
    MidiLinks& getMidiLinks() noexcept { return midiLinks; }

    // Transport.
    void changeState (TransportState newState);
    TransportState getState() const { return state; }
    void play();
    void pause();
    void returnToStart();
    void previousTrack();
    void nextTrack();

    // Set list. loadFiles asks the user with the native chooser; addFiles takes the chosen files.
    void loadFiles();
    void addFiles (const juce::Array<juce::File>& files);
    // Songs from anywhere (a chooser, a set-list file, a drop, the command line) as rows before
    // row `insertAt` (-1: at the end); songs that are not there become rows marked unreadable.
    void insertSongs (const std::vector<SetListFile::Entry>& songs, int insertAt);
    // Before a set list replaces the set: a song that plays keeps its row, nothing else stays.
    void keepOnlyThePlayingRow();
    SetListDocument& getDocument() noexcept { return *document; }

    // The framework's audio device selector (type, device, rate, block size, a test tone); the
    // choice is kept in the user's settings and opened again at the next start.
    void showAudioOutputChooser();
    static juce::File audioSettingsFile();
    // Whether the audio output is open and which it is; it opens the output again when it returns.
    AudioOutput& getAudioOutput() noexcept { return audioOutput; }
    void trackClicked (TrackItem* item);
    void setCurrentTrack (TrackItem* item);
    bool loadCurrentTrack();
    bool loadTrack (TrackItem* item);

    // The device manager the audio output is opened through. Tests add their own device type
    // here before `initialise` opens the default device.
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }
    // The engine that feeds the device; it stands where the framework's transport source did.
    PlaybackEngine& getTransportSource() noexcept { return engine; }
    PlaybackEngine& getEngine() noexcept { return engine; }
    bool hasLoadedSource() const noexcept { return engine.hasSong(); }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    // The set list owns the rows and every index into them; views change it only through its
    // operations. The names below read it as the rest of the program always has.
    SetList setList;
    const juce::OwnedArray<TrackItem>& tracks = setList.getRows();
    const int& currentIndex = setList.getCurrentIndex();
    const int& playingIndex = setList.getPlayingIndex();
    TrackItem* const& draggedTrack = setList.getDraggedRow();
    const bool& trackChangeRequested = setList.isCued();
    int currentMidiInputIndex = 0;
    MidiLinks midiLinks;
    std::unique_ptr<MainWindow> mainWindow;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING override;

    void enterStarting (TransportState stateLeft);
    void stopTransportThenSettle (TransportState settledState);
    void stepTrack (int delta);
    void settleStopped (TransportState settledState);
    void advancePlaylist();
    int loadFollowingReadableRow();
    void startLoaded();
    void songJoined (juce::int64 id);
    void preparedSongFailed (juce::int64 id);
    int followingPlayableIndex() const;
    void updatePreparedNext();
    void setListChanged() override;
    void showPlayingRow();
    void scrollToCurrentTrack();
    void layoutPlaylist();
    void registerAudioFormats();
    void songsHandedOver (const juce::StringArray& paths);
    void openAudioOutput();
    void saveAudioSettings();
    void closeAudioOutput();
    void audioOutputChanged() override;

    juce::AudioFormatManager formatManager;
    PlaybackEngine engine { formatManager };
    // Watches the device manager of the AudioAppComponent base, which is built before it.
    AudioOutput audioOutput { deviceManager };
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<SetListDocument> document;

public:
    PlaylistPanel* playlistPanel = nullptr;

private:
    TransportState state = Stopped;
    // Written on the message thread, read once per block on the audio thread.
    std::atomic<float> gain { 1.0f };

public:
    std::unique_ptr<LU_MidiKey> keySender;

private:
    bool linkEnabled = true;
    bool playlistLoop = true;
    bool settingUpRows = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraZEVApplication)
};
