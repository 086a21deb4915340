#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/PlaybackEngine.h"
#include "devices/LU_MidiKey.h"
#include "model/SetList.h"
#include "model/Levelling.h"
#include "show/CommandIntake.h"
#include "show/LoudnessSurvey.h"
#include "show/SetListDocument.h"
#include "show/SetOrdering.h"
#include "show/ShowSettings.h"
#include "show/ShownSong.h"
#include "show/SongLoader.h"
#include "show/SongWait.h"
#include "show/Transport.h"
#include "show/TransportCommand.h"
#include "show/Transpositions.h"
#include "show/TransportState.h"

// The show: the set list, the playback engine, the MIDI key sender, and the set list's life on
// disk, with its parts (the transport's state machine, the set order, the settings), each handed
// out and forwarded to. Every source of commands (the transport panel, the rows, the
// keyboard, the MIDI remote, OSC, the desktop's media controls, the document, a later start's
// songs) calls its operations, and every view listens to it; it knows nothing of windows.
//
// Threads: everything here runs on the message thread. The engine keeps its audio and read-ahead
// threads apart behind its own interface; the loader reads songs on a thread of its own and hands
// them back here in batches; the key sender runs its own thread.
class Show : private juce::ChangeListener,
             private SetList::Listener,
             private PlaybackEngine::NoticeListener,
             private TransportDriver,
             private ShowSettings::Host
{
public:
    Show();
    ~Show() override;

    // What changed, as a set of these bits.
    enum Change
    {
        rowsChanged = SetList::rowsChanged,       // rows added, deleted or moved
        currentChanged = SetList::currentChanged, // the current row or the cue
        playingChanged = SetList::playingChanged, // the playing row, or whether it is heard
        marksChanged = SetList::marksChanged,     // a row found unreadable
        stateChanged = 16,                        // the transport's state
        positionChanged = 32,                     // a jump in the playing song (a load, a return to the start)
        settingsChanged = 64                      // gain, link, loop, the lock
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Once after each operation that changed anything, with the bits of what changed.
        virtual void showChanged (int changes) = 0;
        // The current row moved by a command (previous, next, the set going on): bring it into view.
        virtual void revealRow (int) {}
        // Something the musician should read: a set list that could not be read, a song left out.
        virtual void showMessage (const juce::String&) {}
    };

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    // The parts, for the shell that wires them (and for tests).
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    PlaybackEngine& getEngine() noexcept { return engine; }
    // A line for the musician, in the window and the trace (the outputs' problems).
    void announce (const juce::String& message) { tell (message); }
    PlaybackEngine& getTransportSource() noexcept { return engine; }
    LU_MidiKey& getKeySender() noexcept { return *keySender; }
    // The set list on disk, from openDocument on.
    SetListDocument& getDocument() noexcept { return *document; }
    // Starts keeping the set in `stateFolder` (the autosave), once the player knows it is the one
    // that keeps that folder.
    void openDocument (const juce::File& stateFolder);
    SongLoader& getLoader() noexcept { return *loader; }
    const SetList& getSetList() const noexcept { return setList; }
    bool hasLoadedSource() const noexcept { return engine.hasSong(); }

    // The set list as the rest of the program always read it.
    const juce::OwnedArray<SongRecord>& tracks = setList.getRows();
    const int& currentIndex = setList.getCurrentIndex();
    const int& playingIndex = setList.getPlayingIndex();
    SongRecord* const& draggedTrack = setList.getDraggedRow();
    const bool& trackChangeRequested = setList.isCued();

    //==============================================================================
    // Transport: the show's own state machine, which the operations below forward to.
    Transport& getTransport() noexcept { return transport; }
    void changeState (TransportState newState);
    TransportState getState() const noexcept { return state; }
    void play();
    void pause();
    void returnToStart();
    void previousTrack();
    void nextTrack();
    void fade();
    void panic();
    // A transport button's command, through the intake.
    void perform (TransportCommand command) { intake.request (command, CommandSource::buttons); }

    // Moves the song that plays or is paused to `frame` of it (rehearsal), without a word to the
    // MIDI key: it goes on from there, playing or paused. False when nothing plays or is paused.
    bool seek (juce::int64 frame);
    bool seekSeconds (double seconds);

    //==============================================================================
    // What the views read of the time: the loaded song's frame coming out of the device now and
    // its length, in the song's frames and seconds.
    juce::int64 getHeardFrame() const noexcept { return engine.getHeardPosition(); }
    juce::int64 getSongFrames() const noexcept { return engine.getTotalLength(); }
    double getHeardSeconds() const noexcept { return (double) getHeardFrame() / engine.getSongSampleRate(); }
    double getSongSeconds() const noexcept { return (double) getSongFrames() / engine.getSongSampleRate(); }

    // The row the time belongs to: the playing one while the show is not stopped, otherwise the
    // current one (what play starts). -1 when none.
    int getShownIndex() const noexcept;

    // The shown song as every view and remote reads it: its row, whether the engine holds it,
    // its heard frame and length, and what follows it.
    ShownSong getShownSong() const;

    // What the set does once the shown song has ended.
    using Following = ShownSong::Following;
    Following whatFollows() const;

    // What is left of the set from the shown song on: its own rest, the tagged lengths of the
    // rows after it to the end of the list (songs of unknown length count for nothing) and the
    // waits between them, and how many songs come after it. Stopped, the whole set from the
    // current row is left.
    struct SetLeft
    {
        double seconds = 0.0;
        int songs = 0;
    };
    SetLeft getSetLeft() const;
    SetLeft getSetLeft (const ShownSong& shown) const;

    // The one way in for every source's commands (its gate, clock and rules).
    CommandIntake& getIntake() noexcept { return intake; }

    // A command from the MIDI remote, which has passed the intake on its own thread: acts unless
    // the links are off or the show is closing.
    void remote (TransportCommand command) { intake.run (command, CommandSource::midiRemote); }

    // A command from a remote source on the message thread (the keyboard's page-turner keys):
    // acts when it passes the gate every remote source shares. False when the gate dropped it.
    bool gated (TransportCommand command) { return intake.request (command, CommandSource::keys) == CommandIntake::Outcome::acted; }
    // A command from a source that passed the intake on its own thread and was posted here: acts
    // unless the show is closing.
    void passedGate (TransportCommand command) { intake.run (command, CommandSource::osc); }
    CommandGate& getGate() noexcept { return intake.getGate(); }

    //==============================================================================
    // The set list: the set order, which the operations below forward to (each as SetOrdering
    // says: clicks and cues, drag and drop, deleting, adding, opening and saving).
    SetOrdering& getSetOrder() noexcept { return setOrder; }
    void trackClicked (const SongRecord* row);
    void cue (int index);
    void setCurrentIndex (int index);
    void setCurrentTrack (const SongRecord* row);
    void beginDrag (const SongRecord* row);
    int dropDragged (int index);
    void deleteSelectedTracks();
    void addFiles (const juce::Array<juce::File>& files);
    void addPaths (const juce::StringArray& paths, int insertAt = -1);
    void openList (const juce::File& listFile);
    bool saveList (const juce::File& listFile);
    bool reopenLastSet();
    void insertRows (std::vector<std::unique_ptr<SongRecord>> rows, int insertAt);
    void keepOnlyThePlayingRow();

    // Ask the engine's opener for the current row's song, or the row's: the show takes it as the
    // loaded song when the engine tells it is open (the message thread never opens a file).
    bool loadCurrentTrack() override;
    bool loadTrack (SongRecord* row);

    //==============================================================================
    // Settings: the show's own, which the operations below forward to.
    ShowSettings& getSettings() noexcept { return settings; }
    void setGain (float g);
    float getGain() const noexcept { return gain; }
    void setLink (bool on);
    bool isLinkEnabled() const noexcept { return linkEnabled; }
    void setPlaylistLoop (bool on);
    bool isPlaylistLoopOn() const noexcept { return playlistLoop; }
    // OSC from the whole network, or from this machine only; the port the shell listens on.
    // A remote setting: refused while the show is locked.
    void setOscFromNetwork (bool on);
    bool allowsOscFromNetwork() const noexcept { return oscFromNetwork; }
    // An OSC unlock from the network, not only from this computer: a remote setting, refused
    // while the show is locked.
    void setOscUnlockFromNetwork (bool on);
    bool allowsOscUnlockFromNetwork() const noexcept { return oscUnlockFromNetwork; }
    void setOscPort (int port);
    int getOscPort() const noexcept { return oscPort; }

    // The locked show keeps its set as it is: clicks, drags, deletions, songs added or opened
    // are refused with lockedMessage; every transport command still acts.
    void setLocked (bool on);
    bool isLocked() const noexcept { return locked; }
    static constexpr const char* lockedMessage = ShowSettings::lockedMessage;
    // For the settings that live outside the show (the audio output, the MIDI devices): true,
    // telling the musician, when the lock refuses a change.
    bool refusesChanges() { return refusedWhileLocked(); }

    //==============================================================================
    // Per song: what follows it, its level, the MIDI it sends as it starts. With the loop on the
    // set follows each song's `after`; with it off the set stops after any song, as ever.
    void setSongSettings (int index, const SongSettings& settings);
    // Levelling on: every song is measured in the background and played at `targetLufs` plus
    // its trim, as far as its true peak allows (Levelling::peakCeilingDbtp).
    void setLevelling (bool on, double targetLufs = Levelling().targetLufs);
    Levelling getLevelling() const noexcept { return levelling.value_or (Levelling()); }

    // The song's own gain in dB (its trim, and its level when levelled); the volume bar
    // multiplies on top. `capped`: levelling wanted more than the song's true peak allows.
    double songGainDb (const SongRecord& row, bool* capped = nullptr) const;
    bool isLevelCapped (const SongRecord& row) const;
    LoudnessSurvey& getSurvey() noexcept { return *survey; }

    // A song with a transposition plays from its render once made: until then the row says how
    // far it is, and play waits for it (the set stops at it rather than play it in the wrong
    // key). A render that failed plays untransposed only once the musician said so here.
    Transpositions::Status transpositionOf (const SongRecord& row) const;
    void playUntransposed (int index);
    Transpositions& getTranspositions() noexcept { return *transpositions; }
    // The row play waits for while its render is being made (0: none).
    juce::int64 getAwaitedRender() const noexcept { return awaitingRender; }

    // The player is closing: remote commands no longer act, and loading stops.
    void close();

private:
    friend class SetOrdering;

    // Gathers what changed during one operation, and tells the listeners once, at its end.
    class Batch
    {
    public:
        explicit Batch (Show& s) : show (s) { ++show.batchDepth; }
        ~Batch();

    private:
        Show& show;
    };

    void act (TransportCommand command);
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void engineNotice (const EngineNotice& notice) override;

    // TransportDriver: the engine, the rows and the key sender as the transport asks for them.
    void startSound() override;
    void stopSound() override;
    void rewindSound() override;
    Sound sound() const override;
    void fadeSound() override;
    void silenceSound() override;
    void releaseNotes() override;
    bool goOnAfterEnd() override;
    juce::int64 playCurrent() override;
    juce::int64 playFollowing() override;
    bool takeCue() override;
    bool stepRows (int delta) override;
    AtTheEnd atTheEnd() const override;
    void cueFollowing() override;
    juce::int64 loadedSong() const override;
    bool isOpening() const override { return openingId != 0; }
    void sendKeys (bool on) override;
    bool sendSongMessages (juce::int64 song) override;
    void stateEntered() override;

    // ShowSettings::Host: each change reaches the engine, the key sender and the rows.
    void settingChanged (ShowSettings::Setting setting) override;
    void refusedByTheLock() override;
    void setListChanged (int changes) override;
    void note (int changes) noexcept { pendingChanges |= changes; }
    void reveal (int index);

    void advancePlaylist();
    int nextToTry();
    void askForSong (const SongRecord& row);
    void songOpened (juce::int64 id);
    void songNotOpened (juce::int64 id, SongFailure reason);
    void retryWhenRoom (juce::int64 id);
    void songJoined (juce::int64 id);
    void tellRouteProblems();
    void preparedSongFailed (juce::int64 id, SongFailure reason);
    void songCutShort (juce::int64 token, double seconds);
    void learnLoadedLength (int index);
    int followingPlayableIndex() const;
    void updatePreparedNext();
    void showPlayingRow();
    void registerAudioFormats();
    void songsArrived (SongLoader::Batch& batch);
    void tell (const juce::String& message);
    bool refusedWhileLocked();

    float songGainOf (const SongRecord& row) const;
    int gapFramesAfter (const SongRecord& row) const;
    void applyLoadedGain();
    void surveyRows();
    void songMeasured (const juce::String& path, std::optional<LoudnessMeter::Measurement> measurement);
    void keepSettings();
    std::optional<juce::File> fileToPlay (const SongRecord& row) const;
    bool awaitRender (const SongRecord& row);
    void wantTranspositions();
    void transpositionsMoved();
    void useLevelling (const std::optional<Levelling>& newLevelling);

    juce::AudioFormatManager formatManager;
    PlaybackEngine engine { formatManager };
    SetList setList;
    std::unique_ptr<LU_MidiKey> keySender;
    std::unique_ptr<SongLoader> loader;
    std::unique_ptr<SetListDocument> document;
    std::unique_ptr<LoudnessSurvey> survey;
    std::unique_ptr<Transpositions> transpositions;
    juce::int64 awaitingRender = 0;
    juce::ListenerList<Listener> listeners;
    CommandIntake intake { [this] (TransportCommand command) { act (command); } };

    SetOrdering setOrder { *this };
    // The transport's state machine drives the show through TransportDriver.
    Transport transport { *this };
    const TransportState& state = transport.getState();
    // The settings, and the names the show reads them by.
    ShowSettings settings { *this };
    const float& gain = settings.getGain();
    const bool& linkEnabled = settings.isLinkEnabled();
    const bool& playlistLoop = settings.isPlaylistLoopOn();
    const bool& locked = settings.isLocked();
    const bool& oscFromNetwork = settings.allowsOscFromNetwork();
    const bool& oscUnlockFromNetwork = settings.allowsOscUnlockFromNetwork();
    const int& oscPort = settings.getOscPort();
    const std::optional<Levelling>& levelling = settings.getLevellingChoice();
    bool closing = false;
    bool settingUpRows = false;
    bool deferAutosave = false;
    int batchDepth = 0;
    int pendingChanges = 0;
    int pendingReveal = -1;

    // The row whose song the engine holds as its loaded one (its gain is set through token 0).
    juce::int64 loadedId = 0;
    // The row whose song the engine's opener was asked for and has not answered (0: none).
    juce::int64 openingId = 0;
    // The set going on after a song: the row it asked for last and how many it asked for in this
    // pass over the list (each row once, a file that came back included).
    juce::int64 advancedTo = 0;
    int advanceTries = 0;
    SongWait songWait;
    // Songs prepared ahead: at least the next one, more while they add up to less than this.
    static constexpr int preparedSeconds = 10;
    static constexpr int maxPrepared = 4;
    static constexpr int busyRetryMs = 250;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Show)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Show)
};
