#include "show/Show.h"

#include <cmath>

#include "base/Trace.h"
#include "model/SettingsLine.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

Show::Batch::~Batch()
{
    if (--show.batchDepth > 0)
        return;

    const auto changes = std::exchange (show.pendingChanges, 0);
    const auto revealed = std::exchange (show.pendingReveal, -1);

    if (changes != 0)
        show.listeners.call ([changes] (Listener& l) { l.showChanged (changes); });

    if (revealed >= 0)
        show.listeners.call ([revealed] (Listener& l) { l.revealRow (revealed); });
}

Show::Show()
{
    registerAudioFormats();
    keySender = std::make_unique<LU_MidiKey>();
    loader = std::make_unique<SongLoader> ([this] (SongLoader::Batch& batch) { songsArrived (batch); });
    survey = std::make_unique<LoudnessSurvey> (formatManager, [this] (const juce::String& path, auto measurement) {
        songMeasured (path, measurement);
    });
    setList.setListener (this);
    engine.addChangeListener (this);
    engine.setNoticeListener (this);
}

Show::~Show()
{
    close();
    engine.setNoticeListener (nullptr);
    engine.removeChangeListener (this);
    setList.setListener (nullptr);
    document.reset();
    survey.reset();
    loader.reset();
    // Its thread ends before anything it could read goes.
    keySender.reset();
}

void Show::openDocument (const juce::File& stateFolder)
{
    document = std::make_unique<SetListDocument> (setList, stateFolder);
    document->onMessage = [this] (const juce::String& message) {
        listeners.call ([&message] (Listener& l) { l.showMessage (message); });
    };
}

// Told in the window and traced, through the document once there is one.
void Show::tell (const juce::String& message)
{
    if (document != nullptr)
    {
        document->tell (message);
        return;
    }

    Trace::line ("Set list: " + message);
    listeners.call ([&message] (Listener& l) { l.showMessage (message); });
}

// Told in the window only: a refusal is the musician's own click, not something to keep.
bool Show::refusedWhileLocked()
{
    if (! locked)
        return false;

    Trace::line (juce::String (lockedMessage));
    listeners.call ([] (Listener& l) { l.showMessage (lockedMessage); });
    return true;
}

void Show::setLocked (bool on)
{
    if (on == locked)
        return;

    const Batch batch (*this);
    locked = on;
    Trace::line (juce::String (on ? "Show locked" : "Show unlocked"));
    note (settingsChanged);
}

void Show::close()
{
    closing = true;

    if (loader != nullptr)
        loader->cancel();
}

// WAV, AIFF and MP3 are read by our own readers only, so no file can fall through to JUCE's
// readers of those formats; FLAC and Ogg Vorbis keep JUCE's.
void Show::registerAudioFormats()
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

void Show::reveal (int index)
{
    pendingReveal = index;
}

//==============================================================================
void Show::setGain (float g)
{
    const Batch batch (*this);
    gain = g;
    engine.setGain (g);
    note (settingsChanged);
}

void Show::setLink (bool on)
{
    const Batch batch (*this);
    keySender->setEnabled (on);
    linkEnabled = on;
    note (settingsChanged);
}

void Show::setPlaylistLoop (bool on)
{
    const Batch batch (*this);
    playlistLoop = on;
    updatePreparedNext();
    note (settingsChanged);
}

void Show::setOscFromNetwork (bool on)
{
    if (on == oscFromNetwork || refusedWhileLocked())
        return;

    const Batch batch (*this);
    oscFromNetwork = on;
    note (settingsChanged);
}

void Show::setOscPort (int port)
{
    if (port == oscPort)
        return;

    const Batch batch (*this);
    oscPort = port;
    note (settingsChanged);
}

//==============================================================================
void Show::setSongSettings (int index, const SongSettings& settings)
{
    if (! juce::isPositiveAndBelow (index, tracks.size()) || refusedWhileLocked())
        return;

    const Batch batch (*this);
    setList.setSettings (index, settings);
    applyLoadedGain();
    updatePreparedNext();
    keepSettings();
}

// Asked for by the musician: the song heard now takes its new level at once (ramped by the engine).
void Show::setLevelling (bool on, double targetLufs)
{
    if (refusedWhileLocked())
        return;

    useLevelling (Levelling { on, juce::jlimit (Levelling::minTargetLufs, Levelling::maxTargetLufs, targetLufs) });
}

void Show::useLevelling (const std::optional<Levelling>& newLevelling)
{
    const Batch batch (*this);
    levelling = newLevelling;
    surveyRows();
    applyLoadedGain();
    updatePreparedNext();
    keepSettings();
    note (settingsChanged | marksChanged);
}

double Show::songGainDb (const SongRecord& row, bool* capped) const
{
    const auto level = getLevelling();

    if (capped != nullptr)
        *capped = false;

    if (! level.on || ! row.loudness)
        return row.settings.trimDb;

    const auto wanted = level.targetLufs - row.loudness->lufs + row.settings.trimDb;
    const auto ceiling = Levelling::peakCeilingDbtp - row.loudness->truePeakDbtp;

    if (capped != nullptr)
        *capped = wanted > ceiling;

    return std::min (wanted, ceiling);
}

bool Show::isLevelCapped (const SongRecord& row) const
{
    auto capped = false;
    songGainDb (row, &capped);
    return capped;
}

float Show::songGainOf (const SongRecord& row) const
{
    return juce::Decibels::decibelsToGain ((float) songGainDb (row), -200.0f);
}

int Show::gapFramesAfter (const SongRecord& row) const
{
    if (row.settings.after != SongSettings::After::wait)
        return 0;

    return (int) std::llround (row.settings.waitSeconds * engine.getDeviceRate());
}

// The song the engine holds takes its row's gain (ramped while it plays).
void Show::applyLoadedGain()
{
    if (const auto* row = tracks[setList.indexOfId (loadedId)])
        engine.setSongGain (0, songGainOf (*row));
}

void Show::keepSettings()
{
    if (document != nullptr)
        document->settingsChanged (levelling);
}

// Every row not yet measured is measured while levelling is on, in the set's order.
void Show::surveyRows()
{
    if (! getLevelling().on || closing)
        return;

    for (const auto* row : tracks)
        if (! row->loudness && ! row->unreadable && juce::File::isAbsolutePath (row->getFilePath()))
            survey->measure (row->getFilePath());
}

// A song that plays keeps the gain it started with: its level never jumps in the middle of it.
// Songs still to come, and a song loaded but not playing, take the measured level.
void Show::songMeasured (const juce::String& path, std::optional<LoudnessMeter::Measurement> measurement)
{
    if (! measurement || closing)
        return;

    const Batch batch (*this);

    for (int i = 0; i < tracks.size(); ++i)
        if (tracks.getUnchecked (i)->getFilePath() == path)
            setList.setLoudness (i, { measurement->integratedLufs, measurement->truePeakDbtp });

    if (state == Stopped)
        applyLoadedGain();

    updatePreparedNext();
}

//==============================================================================
void Show::changeState (TransportState newState)
{
    if (newState == state)
        return;

    // A pause holds a wait where it is (the engine keeps the rest of its silence): its messages
    // go out when the song is heard after the resume. Anything else drops them.
    if (newState != Playing && newState != Pausing && newState != Paused && newState != Starting)
        waitingMidi.id = -1;

    const Batch batch (*this);
    const auto stateLeft = state;
    state = newState;
    note (stateChanged);

    switch (newState)
    {
        case Stopped:
            engine.setPositionToStart();
            note (positionChanged);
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
void Show::enterStarting (TransportState stateLeft)
{
    if (stateLeft != Paused)
    {
        setList.setPlaying (loadCurrentTrack() ? currentIndex : -1);

        if (const auto* row = tracks[playingIndex])
            songStarted (*row);
    }

    engine.start();

    // With nothing loaded nothing can start: settle at once instead of waiting in Starting.
    if (! engine.isPlaying())
        settleStopped (Stopped);
}

// The engine fades the song out in the next block on its own: nothing needs to be waited for,
// so the command answers at once, with or without a running device.
void Show::stopTransportThenSettle (TransportState settledState)
{
    engine.stop();
    settleStopped (settledState);
}

void Show::settleStopped (TransportState settledState)
{
    changeState (settledState);
    keySender->stopSending();
}

//==============================================================================
void Show::play()
{
    const Batch batch (*this);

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

void Show::pause()
{
    if (state == Playing)
        changeState (Pausing);
}

// The audio thread moves the position itself at its next block: nothing races with it.
void Show::returnToStart()
{
    const Batch batch (*this);

    if (state == Playing)
    {
        engine.setPositionToStart();
        note (positionChanged);

        if (const auto* row = tracks[setList.indexOfId (loadedId)])
            songStarted (*row);
    }
    else if (state == Paused)
    {
        changeState (Stopped);
    }
}

void Show::previousTrack()
{
    stepTrack (-1);
}

void Show::nextTrack()
{
    stepTrack (1);
}

void Show::perform (TransportCommand command)
{
    switch (command)
    {
        case TransportCommand::returnToStart: returnToStart(); break;
        case TransportCommand::previousTrack: previousTrack(); break;
        case TransportCommand::nextTrack:     nextTrack(); break;
        case TransportCommand::pause:         pause(); break;
        case TransportCommand::play:          play(); break;
        case TransportCommand::playPause:     state == Playing ? pause() : play(); break;
        case TransportCommand::stop:
            pause();
            returnToStart();
            break;
    }
}

void Show::remote (TransportCommand command)
{
    if (closing || ! linkEnabled)
        return;

    perform (command);
}

void Show::passedGate (TransportCommand command)
{
    if (! closing)
        perform (command);
}

bool Show::gated (TransportCommand command)
{
    if (closing || ! gate.pass (gateClock()))
        return false;

    perform (command);
    return true;
}

// A rehearsal move in the song heard: the transport's state, the rows and the key stay as they are.
bool Show::seek (juce::int64 frame)
{
    if (! (state == Playing || state == Paused || state == Starting) || ! engine.hasSong() || refusedWhileLocked())
        return false;

    const Batch batch (*this);
    engine.seek (frame);
    note (positionChanged);
    return true;
}

bool Show::seekSeconds (double seconds)
{
    return seek ((juce::int64) std::llround (seconds * engine.getSongSampleRate()));
}

int Show::getShownIndex() const noexcept
{
    if (state != Stopped && juce::isPositiveAndBelow (playingIndex, tracks.size()))
        return playingIndex;

    return juce::isPositiveAndBelow (currentIndex, tracks.size()) ? currentIndex : -1;
}

// Today the loop alone decides: on, the set goes on into the following row; off, it stops at the
// end of every song and play starts the following row.
Show::Following Show::whatFollows() const
{
    const auto shown = getShownIndex();

    if (shown < 0)
        return {};

    auto index = shown == playingIndex ? followingPlayableIndex() : (shown + 1) % tracks.size();

    if (tracks.size() < 2 && shown != playingIndex)
        index = -1;

    Following following { index, index >= 0 && playlistLoop };
    const auto& settings = tracks[shown]->settings;

    // With the loop off every song stops the set; with it on, the song's own setting decides.
    if (following.goesOn && settings.after == SongSettings::After::stop)
        following.goesOn = false;
    else if (following.goesOn && settings.after == SongSettings::After::wait)
        following.waitSeconds = settings.waitSeconds;

    return following;
}

Show::SetLeft Show::getSetLeft() const
{
    const auto shown = getShownIndex();

    if (shown < 0)
        return {};

    SetLeft left;
    left.seconds = juce::jmax (0.0, getSongSeconds() - getHeardSeconds());

    for (int i = shown + 1; i < tracks.size(); ++i)
    {
        const auto* row = tracks.getUnchecked (i);

        if (row->unreadable)
            continue;

        ++left.songs;
        left.seconds += juce::jmax (0, row->lengthSeconds);
    }

    return left;
}

void Show::stepTrack (int delta)
{
    if (tracks.isEmpty())
        return;

    const Batch batch (*this);
    setList.step (delta);

    if (state == Stopped || state == Paused)
        changeState (Cueing);
    else if (state == Playing)
        changeState (Switching);

    reveal (currentIndex);
}

// The engine's notices, one at a time in the order they happened on its threads.
void Show::engineNotice (const EngineNotice& notice)
{
    const Batch batch (*this);

    switch (notice.kind)
    {
        case EngineNotice::Kind::joined:     songJoined (notice.token); break;
        case EngineNotice::Kind::failed:     preparedSongFailed (notice.token, notice.reason); break;
        case EngineNotice::Kind::endedEarly: songCutShort (notice.token); break;
        case EngineNotice::Kind::finished:   songFinished(); break;
        case EngineNotice::Kind::heard:      songHeard (notice.token); break;
        case EngineNotice::Kind::notReady:
            if (const auto* row = tracks[setList.indexOfId (notice.token)])
                Trace::line ("Next song not open yet, the set holds until it is: " + row->getFilePath());
            break;
    }
}

// Nothing was prepared to follow the song that ended (the engine holds the set for a song still
// being opened, so this is the loop's end, a stop, or no room for the next song).
void Show::songFinished()
{
    // A pause or a stop asked for in the song's last block wins over the advance.
    if (state == Paused || state == Stopped)
        return;

    if (playlistLoop && playingSongStops())
        stopAndCueFollowing();
    else if (playlistLoop)
        goOnAfterEnd();
    else
        changeState (Stopped);
}

// What follows is prepared now and the engine goes on into it once its opener has it (the show
// hears of the join as of any other); only when nothing can be prepared is the following song
// loaded here.
void Show::goOnAfterEnd()
{
    updatePreparedNext();

    if (! engine.goOn())
        advancePlaylist();
}

// Start and stop: the engine's condition is read afresh.
void Show::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const Batch batch (*this);

    // A pause or a stop asked for in the song's last block wins over the advance.
    if (state == Paused || state == Stopped)
        return;

    if (engine.hasStreamFinished())
        return;

    if (engine.isPlaying())
    {
        changeState (Playing);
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
bool Show::playingSongStops() const
{
    const auto* row = tracks[playingIndex];
    return row != nullptr && row->settings.after == SongSettings::After::stop;
}

// The song asked the set to stop after it: the set stops and the song that would have followed
// becomes the current row, so that the next play starts it from its first frame.
void Show::stopAndCueFollowing()
{
    const auto following = followingPlayableIndex();
    settleStopped (Stopped);

    if (following >= 0)
    {
        setList.select (following);
        reveal (following);
    }
}

// The song starts: its own MIDI messages go out first, then its key. A song the engine went on
// into by itself sends them when the engine hears its first frame, after any wait before it and
// the device's latency, both counted in the engine's frames; a song started by a command sends
// them at once. Anything the transport does but a pause drops messages still waiting.
void Show::songStarted (const SongRecord& row, bool whenHeard)
{
    waitingMidi = { whenHeard ? row.id : -1, engine.getLoadedToken() };

    if (! whenHeard)
        keySender->sendSongMessages (row.settings.midi, row.getKey());
}

void Show::songHeard (juce::int64 token)
{
    const auto* row = tracks[setList.indexOfId (waitingMidi.id)];

    if (waitingMidi.id < 0 || token != waitingMidi.token)
        return;

    waitingMidi.id = -1;

    if (row != nullptr)
        keySender->sendSongMessages (row->settings.midi, row->getKey());
}

void Show::advancePlaylist()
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
    songStarted (*tracks.getUnchecked (next));
    startLoaded();
    reveal (currentIndex);
}

int Show::loadFollowingReadableRow()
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
void Show::startLoaded()
{
    state = Starting;
    note (stateChanged | positionChanged);
    engine.start();

    if (! engine.isPlaying())
        settleStopped (Stopped);

    showPlayingRow();
    updatePreparedNext();
}

// The audio thread went on into the prepared song: what was heard is the truth, and the views
// catch up (row, scroll, key, trace), keeping a cue the musician made meanwhile. Only a song
// whose row was deleted in the moment it joined gives way at once to the song the list shows.
void Show::songJoined (juce::int64 id)
{
    const auto index = setList.indexOfId (id);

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
    loadedId = id;
    songStarted (*row, true);

    if (! (trackChangeRequested && currentIndex != index))
        setList.select (index);

    setList.setPlaying (index);
    note (positionChanged);
    showPlayingRow();
    reveal (currentIndex);
    updatePreparedNext();
}

// A song that could not be prepared because every slot was taken is fine: it is prepared again
// once the engine has let go of the songs it holds. Only a song that cannot be played is marked.
void Show::preparedSongFailed (juce::int64 id, SongFailure reason)
{
    const auto index = setList.indexOfId (id);

    if (reason == SongFailure::busy)
    {
        if (auto* row = tracks[index])
            Trace::line ("Not prepared yet, the player is busy: " + row->getFilePath());

        juce::Timer::callAfterDelay (busyRetryMs, [self = juce::WeakReference<Show> (this)] {
            if (auto* show = self.get())
                show->updatePreparedNext();
        });
        return;
    }

    if (auto* row = tracks[index])
    {
        if (! row->unreadable)
            Trace::line ("Cannot read: " + row->getFilePath());

        setList.markUnreadable (index, true, reason == SongFailure::empty);
    }

    updatePreparedNext();
}

// The song's data ended before its length (the engine traced why): its row says so; the set has
// already gone on.
void Show::songCutShort (juce::int64 token)
{
    const auto index = token == 0 ? playingIndex : setList.indexOfId (token);
    setList.markCutShort (index);
}

// The row the set goes on with after the playing one, passing over rows already known to be
// unreadable; -1 when none.
int Show::followingPlayableIndex() const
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
// Short songs in a row are prepared together, as far as preparedSeconds reaches, so that each
// joins the next without waiting for the message thread.
void Show::updatePreparedNext()
{
    const auto playing = state == Playing || state == Starting;
    std::vector<PlaybackEngine::Upcoming> upcoming;

    // Each song joins after the one before it as that one's `after` says; none follows a `stop`.
    const auto* before = tracks[playingIndex];

    if (playing && playlistLoop && ! closing)
    {
        auto candidate = followingPlayableIndex();
        auto seconds = 0;

        for (int tries = 0; candidate >= 0 && tries < tracks.size() && (int) upcoming.size() < maxPrepared; ++tries)
        {
            const auto* row = tracks.getUnchecked (candidate);
            candidate = (candidate + 1) % tracks.size();

            if (row->unreadable)
                continue;

            if (before != nullptr && before->settings.after == SongSettings::After::stop)
                break;

            const auto gap = before != nullptr ? gapFramesAfter (*before) : 0;
            upcoming.push_back ({ juce::File (row->getFilePath()), row->id, songGainOf (*row), gap });
            before = row;

            // A song of unknown length counts as a long one.
            seconds += row->lengthSeconds >= 0 ? row->lengthSeconds : preparedSeconds;

            if (seconds >= preparedSeconds)
                break;
        }
    }

    engine.prepareFollowing (upcoming);
}

void Show::showPlayingRow()
{
    setList.showPlaying (state != Stopped);
}

void Show::setListChanged (int changes)
{
    note (changes);

    if (settingUpRows)
        return;

    updatePreparedNext();

    surveyRows();

    if (document != nullptr && ! deferAutosave)
        document->setListChanged();
}

//==============================================================================
void Show::trackClicked (const SongRecord* row)
{
    if (refusedWhileLocked())
        return;

    const Batch batch (*this);
    setList.click (row);
    setCurrentTrack (row);
}

void Show::cue (int index)
{
    if (! juce::isPositiveAndBelow (index, tracks.size()))
        return;

    trackClicked (tracks[index]);
}

// The current row and the highlight go together: moving one moves the other.
void Show::setCurrentIndex (int index)
{
    const Batch batch (*this);
    setList.select (index);
}

void Show::setCurrentTrack (const SongRecord* row)
{
    const auto index = setList.indexOf (row);

    if (index < 0)
        return;

    const Batch batch (*this);

    if (index != currentIndex)
        setList.select (index);

    Trace::line ("Track key: " + row->getKey());
    Trace::line ("Track FP: " + row->getFilePath());
}

void Show::beginDrag (const SongRecord* row)
{
    if (refusedWhileLocked())
        row = nullptr;

    setList.beginDrag (row);
}

int Show::dropDragged (int index)
{
    if (locked)
        return -1;

    const Batch batch (*this);
    return setList.dropDragged (index);
}

// The set list deletes the selected row and keeps its indices right; deleting the playing song
// stops the show.
void Show::deleteSelectedTracks()
{
    if (refusedWhileLocked())
        return;

    const Batch batch (*this);
    const auto removal = setList.removeSelected();

    if (removal.index >= 0 && removal.wasPlaying)
        changeState (Stopping);
}

void Show::addFiles (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    addPaths (paths);
}

void Show::addPaths (const juce::StringArray& paths, int insertAt)
{
    if (refusedWhileLocked())
        return;

    const auto* before = juce::isPositiveAndBelow (insertAt, tracks.size()) ? tracks.getUnchecked (insertAt) : nullptr;
    loader->add (paths, before != nullptr ? before->id : 0);
}

void Show::openList (const juce::File& listFile)
{
    if (refusedWhileLocked())
        return;

    if (document != nullptr)
        document->noteFolder (listFile.getParentDirectory());

    loader->open (listFile);
}

bool Show::saveList (const juce::File& listFile)
{
    return document != nullptr && document->saveList (listFile);
}

bool Show::reopenLastSet()
{
    if (refusedWhileLocked())
        return false;

    const auto last = document != nullptr ? document->lastSetFile() : juce::File();

    if (! last.existsAsFile())
    {
        tell ("There is no last set to reopen yet.");
        return false;
    }

    loader->open (last);
    return true;
}

// A batch the loader read: the rows go in where the musician asked, in order; an opened list
// first replaces the set. The rows' tag lines are traced as they go in.
void Show::songsArrived (SongLoader::Batch& batch)
{
    if (closing)
        return;

    // Songs asked for before the lock are refused once, as their last batch arrives.
    if (locked)
    {
        if (batch.last)
            refusedWhileLocked();

        return;
    }

    const Batch notifying (*this);

    if (batch.replacesSet)
    {
        Trace::line ("Set list opened: " + batch.listFile.getFullPathName());
        keepOnlyThePlayingRow();
    }

    for (const auto& line : batch.tagLines)
        Trace::line (line);

    // The set is handed to the autosave once its last batch is in: a copy of a long list for
    // every batch would cost the message thread as much as the batch itself.
    const auto before = batch.beforeId != 0 ? setList.indexOfId (batch.beforeId) : -1;
    const juce::ScopedValueSetter<bool> keepingLater (deferAutosave, ! batch.last);
    insertRows (std::move (batch.rows), before);

    // An opened list brings its own levelling (none when it has no line for it).
    if (batch.last && batch.replacesSet && batch.levelling != levelling)
        useLevelling (batch.levelling);

    if (batch.last && ! batch.problems.isEmpty())
        tell (batch.problems.joinIntoString ("\n"));
}

void Show::insertRows (std::vector<std::unique_ptr<SongRecord>> rows, int insertAt)
{
    if (rows.empty())
        return;

    const Batch batch (*this);
    const auto at = juce::isPositiveAndBelow (insertAt, tracks.size()) ? insertAt : tracks.size();
    const auto wasEmpty = tracks.isEmpty();

    {
        // What follows the playing song and the kept copy of the set are brought up to date once,
        // after the last row: row by row would cost the square of the rows.
        const juce::ScopedValueSetter<bool> adding (settingUpRows, true);
        setList.insertAll (at, std::move (rows));
    }

    if (wasEmpty)
        setCurrentTrack (tracks.getFirst());

    setListChanged (0);
}

void Show::keepOnlyThePlayingRow()
{
    const Batch batch (*this);
    const auto keepsPlaying = state != Stopped && juce::isPositiveAndBelow (playingIndex, tracks.size());
    setList.keepOnly (keepsPlaying ? playingIndex : -1);
    showPlayingRow();
}

// With no row to play the engine is emptied: play never brings back a song that is gone.
bool Show::loadCurrentTrack()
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
bool Show::loadTrack (SongRecord* item)
{
    const Batch batch (*this);
    const auto readable = engine.load (juce::File (item->getFilePath()), songGainOf (*item));
    note (positionChanged);

    // Every slot still held by songs being let go: the song itself is fine, and is not marked.
    if (! readable && engine.getLoadFailure() == SongFailure::busy)
    {
        Trace::line ("Cannot play now, the player is busy: " + item->getFilePath());
        return false;
    }

    if (! readable && ! item->unreadable)
        Trace::line ("Cannot read: " + item->getFilePath());

    setList.markUnreadable (setList.indexOf (item), ! readable, engine.getLoadFailure() == SongFailure::empty);

    if (! readable)
        return false;

    loadedId = item->id;

    // While keys are being sent the song's start sets its key, after the song's own messages.
    if (! keySender->isThreadRunning())
        keySender->setKey (item->getKey());
    return true;
}
