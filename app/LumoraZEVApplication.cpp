#include "app/LumoraZEVApplication.h"

#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"
#include "app/Trace.h"
#include "app/TrackTags.h"
#include "ui/MainContentComponent.h"
#include "ui/PlaylistPanel.h"
#include "ui/PlaylistRoll.h"
#include "ui/RainbowPanel.h"

LumoraZEVApplication::LumoraZEVApplication() = default;

LumoraZEVApplication::~LumoraZEVApplication()
{
    // The MIDI links let go of the key sender and stop routing the input; then the key sender
    // goes (its thread ends before anything it could read); the other members follow in reverse
    // declaration order.
    midiLinks.stop();
    keySender.reset();
    Trace::flush (1000);
}

void LumoraZEVApplication::setMidiDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer)
{
    midiLinks.setDeviceLayer (std::move (layer));
}

LumoraZEVApplication* LumoraZEVApplication::getApp()
{
    return dynamic_cast<LumoraZEVApplication*> (juce::JUCEApplication::getInstance());
}

const juce::String LumoraZEVApplication::getApplicationName()
{
    return "Lumora Trova";
}

const juce::String LumoraZEVApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool LumoraZEVApplication::moreThanOneInstanceAllowed()
{
    return true;
}

namespace
{
// The command line's songs and set lists (options, which start with '-', are not paths).
juce::StringArray pathsOn (const juce::String& commandLine)
{
    juce::StringArray paths;

    for (auto argument : juce::StringArray::fromTokens (commandLine, true))
    {
        argument = argument.unquoted();

        if (argument.isNotEmpty() && ! argument.startsWithChar ('-'))
            paths.add (argument);
    }

    return InstanceChannel::absolutePaths (paths, juce::File::getCurrentWorkingDirectory());
}
} // namespace

// One player per user and desktop: a start that finds one running hands it its songs and ends
// before it opens a window, the sound card or a MIDI port.
void LumoraZEVApplication::initialise (const juce::String& commandLine)
{
    const auto paths = pathsOn (commandLine);
    instanceChannel = std::make_unique<InstanceChannel> ([this] (const juce::StringArray& handedOver) { songsHandedOver (handedOver); });

    switch (instanceChannel->start (paths))
    {
        case InstanceChannel::Role::handedOver:
            Trace::line ("Handed to the running player: " + paths.joinIntoString (" "));
            instanceChannel.reset();
            setApplicationReturnValue (0);
            quit();
            return;

        case InstanceChannel::Role::alone:
            Trace::line ("Playing on its own: " + instanceChannel->getError());
            instanceChannel.reset();
            break;

        case InstanceChannel::Role::player:
            break;
    }

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> ("Lumora");

    setList.setListener (this);
    changeState (Stopped);
    registerAudioFormats();
    engine.addChangeListener (this);
    keySender = std::make_unique<LU_MidiKey>();
    midiLinks.start (*keySender);
    openAudioOutput();
    gain.store (1.0f);
    currentMidiInputIndex = 0;
    setList.clearCue();
    linkEnabled = true;
    playlistLoop = true;

    document = std::make_unique<SetListDocument> (*this);

    if (! paths.isEmpty())
        document->addPaths (paths);
}

// The output chosen last time, or the system's default when there is none; a saved device that
// is not there any more falls back to the default, and the trace says so.
void LumoraZEVApplication::openAudioOutput()
{
    const auto saved = juce::parseXML (audioSettingsFile());
    setAudioChannels (0, 2, saved.get());
    deviceManager.addChangeListener (this);

    const auto wanted = saved != nullptr ? saved->getStringAttribute ("audioOutputDeviceName") : juce::String();
    auto* device = deviceManager.getCurrentAudioDevice();

    if (wanted.isNotEmpty() && (device == nullptr || device->getName() != wanted))
        Trace::line ("Audio output " + wanted + " is not there: "
                     + (device != nullptr ? "playing through " + device->getName() : juce::String ("no output open")));

    audioOutput.addListener (this);
    audioOutput.start();
}

// Nothing may open the device again once the player is closing.
void LumoraZEVApplication::closeAudioOutput()
{
    audioOutput.stop();
    audioOutput.removeListener (this);
    shutdownAudio();
}

// The window's title names the output, so that it shows wherever the window is listed.
void LumoraZEVApplication::audioOutputChanged()
{
    if (mainWindow != nullptr)
        mainWindow->setName (juce::String (juce::CharPointer_UTF8 ("Lumora \xe2\x80\x94 "))
                             + AudioOutput::titleOf (audioOutput.getStatus()));
}

juce::File LumoraZEVApplication::audioSettingsFile()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = configHome.isNotEmpty() ? juce::File (configHome)
                                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("lumora-trova").getChildFile ("audio-device.xml");
}

void LumoraZEVApplication::saveAudioSettings()
{
    const auto chosen = deviceManager.createStateXml();

    if (chosen == nullptr)
        return;

    const auto file = audioSettingsFile();
    file.getParentDirectory().createDirectory();

    // Written beside and renamed over the old copy: a crash leaves one or the other.
    const auto temporary = file.getSiblingFile (file.getFileName() + ".new");

    if (chosen->writeTo (temporary) && temporary.moveFileTo (file))
        return;

    Trace::line ("Audio output choice not saved: " + file.getFullPathName());
}

void LumoraZEVApplication::showAudioOutputChooser()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 2, 2, false, false, true, false);
    selector->setSize (500, 420);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio output";
    options.dialogBackgroundColour = juce::Colours::black;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = mainWindow.get();
    options.launchAsync();
}

void LumoraZEVApplication::songsHandedOver (const juce::StringArray& paths)
{
    if (document != nullptr)
        document->addPaths (paths);

    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

// WAV, AIFF and MP3 are read by our own readers only, so no file can fall through to JUCE's
// readers of those formats; FLAC and Ogg Vorbis keep JUCE's.
void LumoraZEVApplication::registerAudioFormats()
{
    formatManager.registerFormat (new SndfileAudioFormat(), true);
    formatManager.registerFormat (new Mpg123AudioFormat(), false);
   #if JUCE_USE_FLAC
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
   #if JUCE_USE_OGGVORBIS
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #endif
}

void LumoraZEVApplication::shutdown()
{
    // What the musician did last is on disk before anything else goes.
    if (document != nullptr)
        document->flushAutosave (2000);

    document.reset();
    instanceChannel.reset();
    auto window = std::move (mainWindow);
    window.reset();
    playlistPanel = nullptr;
    closeAudioOutput();
    Trace::flush (1000);
}

void LumoraZEVApplication::anotherInstanceStarted (const juce::String&)
{
}

void LumoraZEVApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
// The current row and the highlight go together: moving one moves the other.
void LumoraZEVApplication::setCurrentIndex (int index)
{
    setList.select (index);
}

void LumoraZEVApplication::setGain (float g)
{
    gain.store (g, std::memory_order_relaxed);
}

void LumoraZEVApplication::setLink (bool on)
{
    if (keySender != nullptr)
        keySender->setEnabled (on);

    linkEnabled = on;
}

bool LumoraZEVApplication::isLinkEnabled() const
{
    return linkEnabled;
}

void LumoraZEVApplication::setPlaylistLoop (bool on)
{
    playlistLoop = on;
}

void LumoraZEVApplication::registerPlaylistPanel (PlaylistPanel* panel)
{
    playlistPanel = panel;
}

// Positions are resolved against the device lists read now, at the time of the choice; the links
// then hold the device itself.
void LumoraZEVApplication::selectMidiOutput (int index)
{
    midiLinks.chooseOutput (index);
}

void LumoraZEVApplication::selectMidiInput (int index)
{
    midiLinks.chooseInput (index);
    currentMidiInputIndex = index;
}

//==============================================================================
void LumoraZEVApplication::changeState (TransportState newState)
{
    if (newState == state)
        return;

    const auto stateLeft = state;
    state = newState;

    switch (newState)
    {
        case Stopped:
            engine.setPositionToStart();
            break;

        case Starting:
            enterStarting (stateLeft);
            break;

        case Playing:
        case Paused:
            break;

        case Pausing:
            stopTransportThenSettle (Paused);
            break;

        case Stopping:
            stopTransportThenSettle (Stopped);
            break;

        case Switching:
            engine.stop();
            loadCurrentTrack();
            changeState (Starting);
            break;

        case Cueing:
            loadCurrentTrack();
            changeState (Stopped);
            break;
    }

    showPlayingRow();
    updatePreparedNext();
}

// A resumed song keeps its row; a loaded one makes the current row the playing one.
void LumoraZEVApplication::enterStarting (TransportState stateLeft)
{
    if (stateLeft != Paused)
        setList.setPlaying (loadCurrentTrack() ? currentIndex : -1);

    engine.start();

    // With nothing loaded nothing can start: settle at once instead of waiting in Starting.
    if (! engine.isPlaying())
        settleStopped (Stopped);
}

// The engine fades the song out in the next block on its own: nothing needs to be waited for,
// so the command answers at once, with or without a running device.
void LumoraZEVApplication::stopTransportThenSettle (TransportState settledState)
{
    engine.stop();
    settleStopped (settledState);
}

void LumoraZEVApplication::settleStopped (TransportState settledState)
{
    changeState (settledState);

    if (keySender != nullptr)
        keySender->stopSending();
}

//==============================================================================
void LumoraZEVApplication::play()
{
    if (trackChangeRequested)
    {
        setList.clearCue();

        if (state == Stopped || state == Paused)
            changeState (Cueing);
        else if (state == Playing)
            changeState (Switching);
    }

    if (state == Stopped || state == Paused)
        changeState (Starting);
}

void LumoraZEVApplication::pause()
{
    if (state == Playing)
        changeState (Pausing);
}

// The audio thread moves the position itself at its next block: nothing races with it.
void LumoraZEVApplication::returnToStart()
{
    if (state == Playing)
        engine.setPositionToStart();
    else if (state == Paused)
        changeState (Stopped);
}

void LumoraZEVApplication::previousTrack()
{
    stepTrack (-1);
}

void LumoraZEVApplication::nextTrack()
{
    stepTrack (1);
}

void LumoraZEVApplication::stepTrack (int delta)
{
    if (tracks.isEmpty())
        return;

    setList.step (delta);
    layoutPlaylist();

    if (state == Stopped || state == Paused)
        changeState (Cueing);
    else if (state == Playing)
        changeState (Switching);

    scrollToCurrentTrack();
}

// Notifications coalesce and carry no reason, so the engine's condition is read afresh.
void LumoraZEVApplication::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The device manager tells of every device opened, closed or changed in the selector.
    if (source == &deviceManager)
    {
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            saveAudioSettings();

        return;
    }

    if (source != &engine)
        return;

    for (auto joined = engine.takeJoin(); joined != 0; joined = engine.takeJoin())
        songJoined (joined);

    if (const auto failed = engine.takeFailedNext(); failed != 0)
        preparedSongFailed (failed);

    // A pause or a stop asked for in the song's last block wins over the advance.
    if (state == Paused || state == Stopped)
        return;

    if (engine.hasStreamFinished())
    {
        if (playlistLoop)
            advancePlaylist();
        else
            changeState (Stopped);

        return;
    }

    if (engine.isPlaying())
    {
        changeState (Playing);

        if (keySender != nullptr)
            keySender->startSending();

        return;
    }

    if (state == Playing || state == Stopping || state == Starting)
        settleStopped (Stopped);
    else if (state == Pausing)
        settleStopped (Paused);
}

// The song after the playing one was not joined (nothing was prepared in time, or it could not
// be read): the following song is loaded and started now. Rows whose file cannot be read are
// marked and passed over; when none can be read the set stops rather than spin. The next song
// starts before the list is laid out again.
void LumoraZEVApplication::advancePlaylist()
{
    const auto next = loadFollowingReadableRow();

    if (next < 0)
    {
        setList.setPlaying (-1);
        settleStopped (Stopped);
        return;
    }

    setList.select (next);
    setList.setPlaying (next);
    startLoaded();
    layoutPlaylist();
    scrollToCurrentTrack();
}

int LumoraZEVApplication::loadFollowingReadableRow()
{
    auto candidate = setList.getFollowingIndex();

    for (int tries = 0; candidate >= 0 && tries < tracks.size(); ++tries)
    {
        auto* item = tracks.getUnchecked (candidate);
        Trace::line ("Next file path: " + item->getFilePath());

        if (loadTrack (item))
            return candidate;

        candidate = (candidate + 1) % tracks.size();
    }

    engine.unload();
    return -1;
}

// Starts what was just loaded, also when the song before ended while still Starting.
void LumoraZEVApplication::startLoaded()
{
    state = Starting;
    engine.start();

    if (! engine.isPlaying())
        settleStopped (Stopped);

    showPlayingRow();
    updatePreparedNext();
}

// The audio thread went on into the prepared song: what was heard is the truth, and the window
// catches up (row, scroll, key, trace), keeping a cue the musician made meanwhile. Only a song
// whose row was deleted in the moment it joined gives way at once to the song the list shows.
void LumoraZEVApplication::songJoined (juce::int64 id)
{
    int index = -1;

    for (int i = 0; i < tracks.size() && index < 0; ++i)
        if (tracks.getUnchecked (i)->id == id)
            index = i;

    if (index < 0)
    {
        if (state == Playing || state == Starting)
        {
            engine.stop();
            advancePlaylist();
        }

        return;
    }

    auto* row = tracks.getUnchecked (index);
    Trace::line ("Next file path: " + row->getFilePath());

    if (keySender != nullptr)
        keySender->setKey (row->getKey());

    if (! (trackChangeRequested && currentIndex != index))
        setList.select (index);

    setList.setPlaying (index);
    showPlayingRow();
    layoutPlaylist();
    scrollToCurrentTrack();
    updatePreparedNext();
}

void LumoraZEVApplication::preparedSongFailed (juce::int64 id)
{
    for (int i = 0; i < tracks.size(); ++i)
    {
        auto* row = tracks.getUnchecked (i);

        if (row->id != id)
            continue;

        if (! row->unreadable)
            Trace::line ("Cannot read: " + row->getFilePath());

        setList.markUnreadable (i, true);
        break;
    }

    updatePreparedNext();
}

// The row the set goes on with after the playing one, passing over rows already known to be
// unreadable; -1 when none.
int LumoraZEVApplication::followingPlayableIndex() const
{
    auto candidate = setList.getFollowingIndex();

    for (int tries = 0; candidate >= 0 && tries < tracks.size(); ++tries)
    {
        if (! tracks.getUnchecked (candidate)->unreadable)
            return candidate;

        candidate = (candidate + 1) % tracks.size();
    }

    return -1;
}

// While the set plays with the loop on, the song that follows is opened and decoded ahead so
// that it joins the playing one without a gap; whatever changes what follows changes it too.
void LumoraZEVApplication::updatePreparedNext()
{
    const auto playing = state == Playing || state == Starting;
    auto* row = (playing && playlistLoop) ? tracks[followingPlayableIndex()] : nullptr;

    if (row == nullptr)
        engine.clearNext();
    else if (engine.getPreparedToken() != row->id)
        engine.prepareNext (juce::File (row->getFilePath()), row->id);
}

void LumoraZEVApplication::showPlayingRow()
{
    setList.showPlaying (state != Stopped);
}

void LumoraZEVApplication::setListChanged()
{
    if (settingUpRows)
        return;

    if (mainWindow != nullptr)
        updatePreparedNext();

    if (document != nullptr)
        document->setListChanged();
}

void LumoraZEVApplication::scrollToCurrentTrack()
{
    if (playlistPanel != nullptr)
        playlistPanel->scrollToTrack (currentIndex);
}

void LumoraZEVApplication::layoutPlaylist()
{
    if (mainWindow != nullptr && mainWindow->mainContent != nullptr)
        mainWindow->mainContent->rainbowPanel.playlistPanel.playlistRoll->layoutTracks();
}

//==============================================================================
void LumoraZEVApplication::loadFiles()
{
    juce::FileChooser chooser ("Select audio file to load",
                               juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                               "*.wav;*.mp3;*.aiff;*.aif",
                               true,
                               false);

    if (chooser.browseForMultipleFilesToOpen())
        addFiles (chooser.getResults());
}

void LumoraZEVApplication::addFiles (const juce::Array<juce::File>& files)
{
    std::vector<SetListFile::Entry> songs;

    for (const auto& file : files)
        songs.push_back ({ file });

    insertSongs (songs, -1);
}

void LumoraZEVApplication::insertSongs (const std::vector<SetListFile::Entry>& songs, int insertAt)
{
    if (songs.empty())
        return;

    auto at = juce::isPositiveAndBelow (insertAt, tracks.size()) ? insertAt : tracks.size();

    // What follows the playing song and the kept copy of the set are brought up to date once,
    // after the last row: row by row would cost the square of the rows.
    const juce::ScopedValueSetter<bool> batch (settingUpRows, true);

    for (const auto& song : songs)
    {
        const auto path = song.file != juce::File() ? song.file.getFullPathName() : song.url;
        auto tags = song.missing ? TrackTags() : TrackTags::read (song.file);

        if (tags.readable)
            Trace::line (tags.title + " by " + tags.artist + " Key: " + tags.comment);
        else
            Trace::line ("No tag read: " + path);

        // A song a set list names but that cannot be read shows what the list says of it.
        if (! tags.readable && tags.artist.isEmpty() && tags.title.isEmpty())
        {
            tags.artist = song.artist;
            tags.title = song.title;
        }

        auto* item = setList.insert (at, std::make_unique<TrackItem> (tags.artist, tags.title, tags.keyText(), path,
                                                                     at % 2 == 0));
        item->lengthSeconds = tags.seconds >= 0 ? tags.seconds : song.seconds;

        if (song.missing || ! song.file.existsAsFile())
            setList.markUnreadable (at, true);

        ++at;

        if (tracks.size() == 1)
        {
            layoutPlaylist();
            setCurrentTrack (item);
        }
    }

    settingUpRows = false;
    setListChanged();
    layoutPlaylist();
}

void LumoraZEVApplication::keepOnlyThePlayingRow()
{
    const auto keepsPlaying = state != Stopped && juce::isPositiveAndBelow (playingIndex, tracks.size());
    setList.keepOnly (keepsPlaying ? playingIndex : -1);
    showPlayingRow();
    layoutPlaylist();
}

void LumoraZEVApplication::trackClicked (TrackItem* item)
{
    setList.click (item);
    layoutPlaylist();
    setCurrentTrack (item);
}

void LumoraZEVApplication::setCurrentTrack (TrackItem* item)
{
    const auto index = tracks.indexOf (item);

    if (index < 0)
        return;

    if (index != currentIndex)
        setList.select (index);

    Trace::line ("Track key: " + item->getKey());
    Trace::line ("Track FP: " + item->getFilePath());
}

// With no row to play the engine is emptied: play never brings back a song that is gone.
bool LumoraZEVApplication::loadCurrentTrack()
{
    if (! juce::isPositiveAndBelow (currentIndex, tracks.size()))
    {
        engine.unload();
        return false;
    }

    auto* item = tracks.getUnchecked (currentIndex);
    Trace::line ("Next file path: " + item->getFilePath());
    return loadTrack (item);
}

// A file no format reads leaves the engine empty (silence, never the song loaded before),
// marks its row and keeps the key it would have sent off the wire.
bool LumoraZEVApplication::loadTrack (TrackItem* item)
{
    const auto readable = engine.load (juce::File (item->getFilePath()));

    if (! readable && ! item->unreadable)
        Trace::line ("Cannot read: " + item->getFilePath());

    setList.markUnreadable (setList.indexOf (item), ! readable);

    if (! readable)
        return false;

    if (keySender != nullptr)
        keySender->setKey (item->getKey());

    return true;
}

//==============================================================================
void LumoraZEVApplication::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    engine.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void LumoraZEVApplication::releaseResources()
{
    engine.releaseResources();
}

void LumoraZEVApplication::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING
{
    engine.setGain (gain.load (std::memory_order_relaxed));
    engine.getNextAudioBlock (info);
}
