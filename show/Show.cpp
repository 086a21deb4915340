#include "show/Show.h"

#include <cmath>

#include "base/Trace.h"
#include "engine/StemCheck.h"
#include "engine/RenderingAudioFormat.h"
#include "model/SettingsLine.h"
#include "readers/FfmpegAudioFormat.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"
#include "show/SongRouting.h"

namespace
{
// What the engine opens of a song's stems: their files, in the order of its settings.
std::vector<juce::File> stemFiles (const std::vector<SongSettings::Stem>& stems)
{
    std::vector<juce::File> files;

    for (const auto& stem : stems)
        files.push_back (stem.file);

    return files;
}
} // namespace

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
    loader->describeStems = [this] (const juce::File& song, const std::vector<SongSettings::Stem>& stems)
    { return StemCheck::describe (formatManager, song, stemFiles (stems)); };
    survey = std::make_unique<LoudnessSurvey> (formatManager, [this] (const juce::String& path, auto measurement) {
        songMeasured (path, measurement);
    });
    transpositions = std::make_unique<Transpositions> (formatManager, [this] { transpositionsMoved(); });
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
    transpositions.reset();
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

bool Show::refusedWhileLocked()
{
    return settings.refusedWhileLocked();
}

void Show::setLocked (bool on)
{
    settings.setLocked (on);
}

void Show::close()
{
    closing = true;
    intake.close();

    if (loader != nullptr)
        loader->cancel();
}

// Every format is read by our own readers only, so no file can fall through to JUCE's readers.
void Show::registerAudioFormats()
{
    formatManager.registerFormat (new SndfileAudioFormat(), true);
    formatManager.registerFormat (new Mpg123AudioFormat(), false);
    formatManager.registerFormat (new SndfileAudioFormat (SndfileAudioFormat::Container::flac), false);
    formatManager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::ogg), false);
    formatManager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::m4a), false);
    formatManager.registerFormat (new RenderingAudioFormat(), false);
}

void Show::reveal (int index)
{
    pendingReveal = index;
}

//==============================================================================
void Show::setGain (float g)
{
    settings.setGain (g);
}

void Show::setLink (bool on)
{
    settings.setLink (on);
    intake.setMuted (CommandSource::midiRemote, ! on);
}

void Show::setPlaylistLoop (bool on)
{
    settings.setPlaylistLoop (on);
}

void Show::setOscUnlockFromNetwork (bool on)
{
    settings.setOscUnlockFromNetwork (on);
}

void Show::setOscFromNetwork (bool on)
{
    settings.setOscFromNetwork (on);
}

void Show::setOscPort (int port)
{
    settings.setOscPort (port);
}

// Every setting is one change for the listeners; each reaches what it sets.
void Show::settingChanged (ShowSettings::Setting setting)
{
    const Batch batch (*this);

    switch (setting)
    {
        case ShowSettings::Setting::gain: engine.setGain (gain); break;
        case ShowSettings::Setting::link: keySender->setEnabled (linkEnabled); break;
        case ShowSettings::Setting::loop: updatePreparedNext(); break;
        case ShowSettings::Setting::levelling:
            surveyRows();
            applyLoadedGain();
            updatePreparedNext();
            keepSettings();
            note (marksChanged);
            break;
        case ShowSettings::Setting::lock:
        case ShowSettings::Setting::oscFromNetwork:
        case ShowSettings::Setting::oscUnlockFromNetwork:
        case ShowSettings::Setting::oscPort:
        case ShowSettings::Setting::fadeTime: break;
    }

    note (settingsChanged);
}

void Show::refusedByTheLock()
{
    listeners.call ([] (Listener& l) { l.showMessage (lockedMessage); });
}

//==============================================================================
void Show::setSongSettings (int index, const SongSettings& settings)
{
    if (! juce::isPositiveAndBelow (index, tracks.size()) || refusedWhileLocked())
        return;

    const Batch batch (*this);
    const auto stemsChanged = settings.stems != tracks[index]->settings.stems;
    setList.setSettings (index, settings);

    if (stemsChanged)
        setList.setStemNote (index, StemCheck::describe (formatManager, juce::File (tracks[index]->getFilePath()), stemFiles (settings.stems)));

    wantTranspositions();
    applyLoadedGain();
    updatePreparedNext();
    keepSettings();
}

// Asked for by the musician: the song heard now takes its new level at once (ramped by the engine).
void Show::setLevelling (bool on, double targetLufs)
{
    settings.setLevelling (on, targetLufs);
}

void Show::useLevelling (const std::optional<Levelling>& newLevelling)
{
    settings.useLevelling (newLevelling);
}

double Show::songGainDb (const SongRecord& row, bool* capped) const
{
    return settings.songGainDb (row, capped);
}

bool Show::isLevelCapped (const SongRecord& row) const
{
    return settings.isLevelCapped (row);
}

float Show::songGainOf (const SongRecord& row) const
{
    return settings.songGainOf (row);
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

//==============================================================================
Transpositions::Status Show::transpositionOf (const SongRecord& row) const
{
    return transpositions->statusOf (row.getFilePath(), row.settings);
}

std::optional<juce::File> Show::fileToPlay (const SongRecord& row) const
{
    return transpositions->fileToPlay (row.getFilePath(), row.settings);
}

void Show::playUntransposed (int index)
{
    if (const auto* row = tracks[index])
    {
        const Batch batch (*this);
        transpositions->confirmPlain (row->getFilePath(), row->settings);
        note (marksChanged);
        transpositionsMoved();
    }
}

// True when the row cannot play yet: it waits for its render (play starts it once made), or its
// render failed and the musician has not chosen to hear it untransposed (told so in the window).
bool Show::awaitRender (const SongRecord& row)
{
    if (fileToPlay (row))
        return false;

    if (transpositionOf (row).stage == Transpositions::Stage::failed)
    {
        awaitingRender = 0;
        tell ("\"" + (row.title.isNotEmpty() ? row.title : row.fileName) +
              "\" could not be transposed. To play it untransposed, choose so in its Song settings.");
    }
    else
    {
        awaitingRender = row.id;
        Trace::line ("Play waits for the transposition: " + row.getFilePath());
    }

    note (marksChanged);
    return true;
}

void Show::wantTranspositions()
{
    if (closing)
        return;

    for (const auto* row : tracks)
        if (!row->unreadable)
            transpositions->want (row->getFilePath(), row->settings);
}

// A render moved on, was made or failed: the rows say so; the song play waits for starts once
// it can, if it is still the current row; what follows is prepared again.
void Show::transpositionsMoved()
{
    const Batch batch (*this);
    note (marksChanged);

    if (closing)
        return;

    const auto* awaited = tracks[setList.indexOfId (awaitingRender)];
    const auto* current = tracks[currentIndex];

    if (awaited == nullptr || awaited != current || state != Stopped)
        awaitingRender = 0;
    else if (fileToPlay (*awaited))
    {
        awaitingRender = 0;
        transport.play();
    }
    else if (transpositionOf (*awaited).stage == Transpositions::Stage::failed)
        awaitingRender = 0;

    // A cued song that could not be loaded while it was being rendered is loaded now.
    if (state == Stopped && current != nullptr && !engine.hasSong() && !current->unreadable && fileToPlay (*current))
        loadCurrentTrack();

    updatePreparedNext();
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
    const Batch batch (*this);
    transport.changeState (newState);
}

//==============================================================================
void Show::play()
{
    const Batch batch (*this);

    // What play would start from its first frame: the current row, stopped or cued.
    if (state == Stopped || trackChangeRequested)
        if (const auto* row = tracks[currentIndex]; row != nullptr && awaitRender (*row))
            return;

    transport.play();
}

void Show::pause()
{
    const Batch batch (*this);
    transport.pause();
}

void Show::returnToStart()
{
    const Batch batch (*this);
    transport.returnToStart();
}

void Show::previousTrack()
{
    const Batch batch (*this);
    transport.previousTrack();
}

void Show::nextTrack()
{
    const Batch batch (*this);
    transport.nextTrack();
}

void Show::fade()
{
    const Batch batch (*this);
    transport.fade();
}

void Show::panic()
{
    const Batch batch (*this);
    transport.panic();
}

void Show::act (TransportCommand command)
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
        case TransportCommand::fade:          fade(); break;
        case TransportCommand::panic:         panic(); break;
    }
}

// A rehearsal move in the song heard: the transport's state, the rows and the key stay as they are.
bool Show::seek (juce::int64 frame)
{
    if (! (state == Playing || state == Paused || state == Starting) || isOpening() || ! engine.hasSong() || refusedWhileLocked())
        return false;

    const Batch batch (*this);
    engine.seek (frame);
    songWait.clear();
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

    // A song fading out stops the set, whatever follows it.
    Following following { index, index >= 0 && playlistLoop && ! transport.isFading() };
    const auto& settings = tracks[shown]->settings;

    // With the loop off every song stops the set; with it on, the song's own setting decides.
    if (following.goesOn && settings.after == SongSettings::After::stop)
        following.goesOn = false;
    else if (following.goesOn && settings.after == SongSettings::After::wait)
        following.waitSeconds = settings.waitSeconds;

    return following;
}

ShownSong Show::getShownSong() const
{
    ShownSong shown;
    shown.index = getShownIndex();
    const auto* row = tracks[shown.index];

    if (row == nullptr)
        return shown;

    shown.id = row->id;
    shown.following = whatFollows();
    shown.loaded = engine.hasSong() && row->id == loadedId;

    if (shown.loaded)
    {
        shown.waiting = songWait.isWaiting (row->id);
        shown.waitLeftSeconds = shown.waiting ? songWait.secondsLeft (juce::Time::getMillisecondCounterHiRes()) : 0.0;
        shown.heardFrame = engine.getHeardPosition();
        shown.lengthFrames = engine.getTotalLength();
        shown.rate = engine.getSongSampleRate();

        // A song played to the early end of its data ends there, whatever its header says.
        if (row->playedSeconds > 0.0)
            shown.lengthFrames = juce::jmin (shown.lengthFrames, (juce::int64) std::llround (row->playedSeconds * shown.rate));
    }
    else
    {
        shown.lengthFrames = juce::jmax (0, row->lengthSeconds);
    }

    return shown;
}

Show::SetLeft Show::getSetLeft() const
{
    return getSetLeft (getShownSong());
}

Show::SetLeft Show::getSetLeft (const ShownSong& shown) const
{
    if (shown.index < 0)
        return {};

    SetLeft left;
    left.seconds = shown.remainingSeconds() + shown.waitLeftSeconds;
    const auto* before = tracks.getUnchecked (shown.index);

    for (int i = shown.index + 1; i < tracks.size(); ++i)
    {
        const auto* row = tracks.getUnchecked (i);

        if (row->unreadable)
            continue;

        // The wait a song asks for after it is part of the set, as the loop plays it.
        if (playlistLoop && before->settings.after == SongSettings::After::wait)
            left.seconds += before->settings.waitSeconds;

        ++left.songs;
        left.seconds += juce::jmax (0, row->lengthSeconds);
        before = row;
    }

    return left;
}

// The engine's notices, one at a time in the order they happened on its threads.
void Show::engineNotice (const EngineNotice& notice)
{
    const Batch batch (*this);

    switch (notice.kind)
    {
        case EngineNotice::Kind::joined:     songJoined (notice.token); break;
        case EngineNotice::Kind::failed:     preparedSongFailed (notice.token, notice.reason); break;
        case EngineNotice::Kind::endedEarly: songCutShort (notice.token, notice.seconds); break;
        case EngineNotice::Kind::finished:   transport.songFinished(); break;
        case EngineNotice::Kind::heard:
            songWait.heard (notice.token);
            transport.songHeard (notice.token);
            break;
        case EngineNotice::Kind::loaded:     songOpened (notice.token); break;
        case EngineNotice::Kind::notLoaded:  songNotOpened (notice.token, notice.reason); break;
        case EngineNotice::Kind::faded:      transport.fadeReachedSilence(); break;
        case EngineNotice::Kind::notReady:
            if (const auto* row = tracks[setList.indexOfId (notice.token)])
                Trace::line ("Next song not open yet, the set holds until it is: " + row->getFilePath());
            break;
    }
}

// Start and stop: the engine's condition is read afresh.
void Show::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const Batch batch (*this);

    transport.soundChanged();
}

//==============================================================================
// The transport's driver. Each call that changes anything gathers its changes in a batch of its
// own, so that the transport tells the listeners also when driven through getTransport(); the
// show's own operations hold one batch around the whole command.
void Show::startSound()
{
    engine.start();
}

void Show::stopSound()
{
    engine.stop();
}

void Show::rewindSound()
{
    const Batch batch (*this);
    engine.setPositionToStart();
    note (positionChanged);
}

TransportDriver::Sound Show::sound() const
{
    if (engine.hasStreamFinished())
        return Sound::ended;

    return engine.isPlaying() ? Sound::playing : Sound::silent;
}

// Nothing joins a song that fades out: the set stops after it, as the views now say.
void Show::fadeSound()
{
    const Batch batch (*this);
    note (stateChanged);
    Trace::line ("Fading out over " + SettingsLine::formatNumber (settings.getFadeSeconds()) + " s");
    engine.fadeOut (settings.getFadeSeconds());
    updatePreparedNext();
}

void Show::silenceSound()
{
    Trace::line (juce::String ("Silence: every output cut"));
    engine.silence();
}

void Show::releaseNotes()
{
    keySender->releaseNotes();
}

// No row plays until the song asked for is open: the views show the current row meanwhile.
juce::int64 Show::playCurrent()
{
    const Batch batch (*this);
    setList.setPlaying (-1);
    return loadCurrentTrack() ? tracks.getUnchecked (currentIndex)->id : 0;
}

// The following song is asked for; the row that ended stays the playing one until it is open.
// Rows that cannot be read are tried once each in turn, as the engine answers for the one before.
juce::int64 Show::playFollowing()
{
    const Batch batch (*this);
    const auto next = nextToTry();

    if (next < 0)
    {
        openingId = advancedTo = 0;
        engine.unload();
        setList.setPlaying (-1);
        return 0;
    }

    auto* row = tracks.getUnchecked (next);
    Trace::line ("Next file path: " + row->getFilePath());
    setList.select (next);
    reveal (currentIndex);

    // The set stops at a song still being transposed, cued, and starts it once rendered.
    if (! row->unreadable && awaitRender (*row))
    {
        openingId = advancedTo = 0;
        engine.unload();
        setList.setPlaying (-1);
        return 0;
    }

    advancedTo = row->id;
    ++advanceTries;
    loadTrack (row);
    return row->id;
}

// After a row the set could not go on with, the one after it, until every row was tried once;
// otherwise the row that follows the playing one. -1 when none is left.
int Show::nextToTry()
{
    const auto failed = setList.indexOfId (advancedTo);

    if (failed < 0 || ! tracks.getUnchecked (failed)->unreadable)
    {
        advanceTries = 0;
        return setList.getFollowingIndex();
    }

    return advanceTries < tracks.size() ? (failed + 1) % tracks.size() : -1;
}

bool Show::takeCue()
{
    if (! trackChangeRequested)
        return false;

    const Batch batch (*this);
    setList.clearCue();
    return true;
}

bool Show::stepRows (int delta)
{
    if (tracks.isEmpty())
        return false;

    const Batch batch (*this);
    setList.step (delta);
    reveal (currentIndex);
    return true;
}

// With the loop off every song stops the set; with it on, the song's own setting decides.
TransportDriver::AtTheEnd Show::atTheEnd() const
{
    if (! playlistLoop)
        return AtTheEnd::stop;

    const auto* row = tracks[playingIndex];
    return row != nullptr && row->settings.after == SongSettings::After::stop ? AtTheEnd::stopBeforeNext : AtTheEnd::goOn;
}

void Show::cueFollowing()
{
    const auto following = followingPlayableIndex();

    if (following >= 0)
    {
        const Batch batch (*this);
        setList.select (following);
        reveal (following);
    }
}

juce::int64 Show::loadedSong() const
{
    const auto* row = tracks[setList.indexOfId (loadedId)];
    return row != nullptr ? row->id : 0;
}

void Show::sendKeys (bool on)
{
    if (on)
        keySender->startSending();
    else
        keySender->stopSending();
}

bool Show::sendSongMessages (juce::int64 song)
{
    const auto* row = tracks[setList.indexOfId (song)];

    if (row == nullptr)
        return false;

    keySender->sendSongMessages (row->settings.midi, row->getHeardKey());
    return true;
}

// What follows is prepared now and the engine goes on into it once its opener has it (the show
// hears of the join as of any other), instead of the song being opened here.
bool Show::goOnAfterEnd()
{
    updatePreparedNext();
    return engine.goOn();
}

void Show::stateEntered()
{
    const Batch batch (*this);
    note (stateChanged);

    if (state == Playing)
        songWait.resume (juce::Time::getMillisecondCounterHiRes());
    else
        songWait.hold (juce::Time::getMillisecondCounterHiRes());

    showPlayingRow();
    updatePreparedNext();
}

void Show::advancePlaylist()
{
    transport.advancePlaylist();
}

// The song asked for is open and loaded: it takes its row's key and level, its row is marked
// readable (and playing, when it starts), and the transport acts. A row deleted while its song
// opened plays nothing.
void Show::songOpened (juce::int64 id)
{
    if (id != std::exchange (openingId, 0) || closing)
        return;

    const auto index = setList.indexOfId (id);

    if (index < 0)
    {
        engine.unload();
        transport.songNotOpened (id);
        return;
    }

    const auto* row = tracks.getUnchecked (index);
    loadedId = id;
    advancedTo = 0;
    setList.markUnreadable (index, false, false);
    learnLoadedLength (index);
    applyLoadedGain();
    note (positionChanged);
    tellRouteProblems();

    // While keys are being sent the song's start sets its key, after the song's own messages.
    if (! keySender->isThreadRunning())
        keySender->setKey (row->getHeardKey());

    if (state == Starting)
        setList.setPlaying (index);

    transport.songOpened (id);
}

// A song that cannot be played leaves the engine empty (silence, never the song loaded before)
// and marks its row. No room for it yet is no fault of the song: the same row is asked for again
// once the engine has let go of what it holds, never the one after it.
void Show::songNotOpened (juce::int64 id, SongFailure reason)
{
    // A busy answer to a request since replaced by one still pending is stale.
    if (id != openingId || (reason == SongFailure::busy && engine.getRequestedToken() != 0))
        return;

    const auto index = setList.indexOfId (id);

    if (reason == SongFailure::busy && index >= 0)
    {
        Trace::line ("Cannot play now, the player is busy: " + tracks.getUnchecked (index)->getFilePath());
        retryWhenRoom (id);
        return;
    }

    openingId = 0;

    if (index >= 0)
    {
        if (! tracks.getUnchecked (index)->unreadable)
            Trace::line ("Cannot read: " + tracks.getUnchecked (index)->getFilePath());

        setList.markUnreadable (index, true, reason == SongFailure::empty);
    }

    engine.unload();
    transport.songNotOpened (id);
}

void Show::retryWhenRoom (juce::int64 id)
{
    juce::Timer::callAfterDelay (busyRetryMs, [self = juce::WeakReference<Show> (this), id] {
        auto* show = self.get();

        if (show == nullptr || show->openingId != id || show->engine.getRequestedToken() != 0 || show->closing)
            return;

        if (auto* row = show->tracks[show->setList.indexOfId (id)])
        {
            const Batch batch (*show);
            show->askForSong (*row);
        }
    });
}

// The audio thread went on into the prepared song: what was heard is the truth, and the views
// catch up (row, scroll, key, trace), keeping a cue the musician made meanwhile. Only a song
// whose row was deleted in the moment it joined gives way at once to the song the list shows.
// The pairs of the loaded song's route that go nowhere: said as it becomes the song in play.
void Show::tellRouteProblems()
{
    for (const auto& problem : engine.getRouteProblems())
        tell (problem);
}

void Show::songJoined (juce::int64 id)
{
    // A command's song is being opened: the rows wait for it, not for what the engine went on to.
    if (isOpening() && state == Starting)
        return;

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
    tellRouteProblems();

    if (const auto* before = tracks[playingIndex]; before != nullptr && engine.getDeviceRate() > 0.0)
        songWait.joined (id, gapFramesAfter (*before) / engine.getDeviceRate(),
                         engine.getOutputLatency() / engine.getDeviceRate(), juce::Time::getMillisecondCounterHiRes());

    // The show prepares each song under its row's id: that is the engine's token for it.
    transport.songJoined (row->id, id);

    if (! (trackChangeRequested && currentIndex != index))
        setList.select (index);

    setList.setPlaying (index);
    learnLoadedLength (index);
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
void Show::songCutShort (juce::int64 token, double seconds)
{
    const auto index = token == 0 ? playingIndex : setList.indexOfId (token);
    setList.markCutShort (index);
    setList.setFoundLength (index, seconds, true);
}

// The decoder's length of the song the engine holds is better than its tags' estimate.
void Show::learnLoadedLength (int index)
{
    setList.setFoundLength (index, engine.getLengthSeconds(), false);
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
    const auto playing = (state == Playing || state == Starting) && ! transport.isFading() && ! isOpening();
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

            // A song still being transposed is not prepared: the set stops at it (awaitRender).
            const auto files = transpositions->filesToPlay (row->getFilePath(), row->settings);

            if (!files)
                break;

            const auto gap = before != nullptr ? gapFramesAfter (*before) : 0;
            upcoming.push_back ({ files->song, row->id, songGainOf (*row), gap, files->stems,
                                  SongRouting::of (row->settings), SongRouting::keyOf (row->settings) });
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
    wantTranspositions();

    if (document != nullptr && ! deferAutosave)
        document->setListChanged();
}

//==============================================================================
void Show::trackClicked (const SongRecord* row)
{
    setOrder.trackClicked (row);
}

void Show::cue (int index)
{
    setOrder.cue (index);
}

void Show::setCurrentIndex (int index)
{
    setOrder.setCurrentIndex (index);
}

void Show::setCurrentTrack (const SongRecord* row)
{
    setOrder.setCurrentTrack (row);
}

void Show::beginDrag (const SongRecord* row)
{
    setOrder.beginDrag (row);
}

int Show::dropDragged (int index)
{
    return setOrder.dropDragged (index);
}

void Show::deleteSelectedTracks()
{
    setOrder.deleteSelectedTracks();
}

void Show::addFiles (const juce::Array<juce::File>& files)
{
    setOrder.addFiles (files);
}

void Show::addPaths (const juce::StringArray& paths, int insertAt)
{
    setOrder.addPaths (paths, insertAt);
}

void Show::openList (const juce::File& listFile)
{
    setOrder.openList (listFile);
}

bool Show::saveList (const juce::File& listFile)
{
    return setOrder.saveList (listFile);
}

bool Show::reopenLastSet()
{
    return setOrder.reopenLastSet();
}

void Show::songsArrived (SongLoader::Batch& batch)
{
    setOrder.songsArrived (batch);
}

void Show::insertRows (std::vector<std::unique_ptr<SongRecord>> rows, int insertAt)
{
    setOrder.insertRows (std::move (rows), insertAt);
}

void Show::keepOnlyThePlayingRow()
{
    setOrder.keepOnlyThePlayingRow();
}

// With no row to play the engine is emptied: play never brings back a song that is gone.
bool Show::loadCurrentTrack()
{
    advancedTo = 0;

    if (! juce::isPositiveAndBelow (currentIndex, tracks.size()))
    {
        openingId = 0;
        engine.unload();
        return false;
    }

    auto* item = tracks.getUnchecked (currentIndex);
    Trace::line ("Next file path: " + item->getFilePath());
    return loadTrack (item);
}

// Asks the engine's opener for the row's song (songOpened or songNotOpened follow); a request
// for the row already being opened goes on. True: asked.
bool Show::loadTrack (SongRecord* item)
{
    if (openingId != item->id || engine.getRequestedToken() != item->id)
        askForSong (*item);

    return true;
}

void Show::askForSong (const SongRecord& row)
{
    openingId = row.id;
    songWait.clear();
    const auto files = transpositions->filesToPlay (row.getFilePath(), row.settings);

    // A song still being transposed is never opened from its own files (awaitRender).
    if (! files)
    {
        openingId = 0;
        engine.unload();
        note (positionChanged);
        Trace::line ("Not transposed yet: " + row.getFilePath());

        // Told as the engine tells a song it could not open: after the command that asked.
        juce::MessageManager::callAsync ([self = juce::WeakReference<Show> (this), id = row.id] {
            if (auto* show = self.get(); show != nullptr && show->openingId == 0)
                show->transport.songNotOpened (id);
        });
        return;
    }

    engine.requestLoad (files->song, row.id, songGainOf (row), files->stems, SongRouting::of (row.settings),
                        SongRouting::keyOf (row.settings));
}
