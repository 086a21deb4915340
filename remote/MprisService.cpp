/*
 * Registers the player's methods and properties on a bus object and links two threads through one
 * copy of the show's state. When the show changes, showChanged builds a fresh status and song,
 * compares them with the copy, replaces it and announces the differences. Getters that depend on
 * the show read that copy under copyLock and leave the show itself alone. In the other direction,
 * seeks, positions and opened files are first checked against the copy, so a refusal reaches the
 * client at once, and are then posted through toShow. The object must be fully registered and the
 * copy filled before the event loop starts.
 */
#include "remote/MprisService.h"

#include <cmath>
#include <map>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "base/Trace.h"
#include "remote/RemoteView.h"

namespace
{
// MPRIS fixes this path and the two interface names; clients look for a player under exactly
// these.
const char* const mprisObjectPath = "/org/mpris/MediaPlayer2";
const char* const mprisRootInterface = "org.mpris.MediaPlayer2";
const char* const mprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const lockedError = "org.mpris.MediaPlayer2.LumoraTrova.Error.Locked";
const char* const invalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
} // namespace

MprisService::MprisService (Show& s)
    : show (s),
      toShow (s, CommandSource::mpris)
{
}

MprisService::~MprisService()
{
    stop();
}

// Any sdbus error on the way lands in the catch, which drops the object before its connection, so
// isOnBus() is false again and the caller gets false.
bool MprisService::start()
{
    try
    {
        connection = sdbus::createSessionBusConnection (busName);
        object = sdbus::createObject (*connection, mprisObjectPath);
        registerRoot();
        registerPlayer();
        object->finishRegistration();
        // Fills the copy before the event loop runs, so the first client to ask reads the real
        // show and not the defaults. Passing stateChanged alone keeps announce from sending
        // Seeked.
        showChanged (Show::stateChanged);
        show.addListener (this);
        connection->enterEventLoopAsync();
        Trace::line (juce::String ("MPRIS on the session bus as ") + busName);
        return true;
    }
    catch (const sdbus::Error& error)
    {
        object.reset();
        connection.reset();
        Trace::line ("MPRIS off, no session bus: " + juce::String (error.getMessage()));
        return false;
    }
}

// The bus's thread ends before the object it calls goes.
void MprisService::stop()
{
    // A null connection means start failed or stop has already run, so the destructor can call
    // stop again after an explicit one.
    if (connection == nullptr)
        return;

    show.removeListener (this);
    connection->leaveEventLoop();
    // The object was created on this connection, so it has to go first.
    object.reset();
    connection.reset();
}

void MprisService::registerRoot()
{
    // Raise and Quit are answered but do nothing, in line with CanRaise and CanQuit being false
    // below.
    object->registerMethod ("Raise").onInterface (mprisRootInterface).implementedAs ([] {});
    object->registerMethod ("Quit").onInterface (mprisRootInterface).implementedAs ([] {});
    object->registerProperty ("CanQuit").onInterface (mprisRootInterface).withGetter ([] { return false; });
    object->registerProperty ("CanRaise").onInterface (mprisRootInterface).withGetter ([] { return false; });
    object->registerProperty ("HasTrackList").onInterface (mprisRootInterface).withGetter ([] { return false; });
    object->registerProperty ("Identity").onInterface (mprisRootInterface).withGetter ([] { return std::string ("Lumora Trova"); });
    object->registerProperty ("DesktopEntry").onInterface (mprisRootInterface).withGetter ([] { return std::string ("lumora-trova"); });
    object->registerProperty ("SupportedUriSchemes").onInterface (mprisRootInterface).withGetter ([] { return std::vector<std::string> { "file" }; });
    object->registerProperty ("SupportedMimeTypes").onInterface (mprisRootInterface).withGetter ([] {
        return std::vector<std::string> { "audio/x-wav", "audio/x-aiff", "audio/mpeg", "audio/flac", "audio/ogg", "audio/opus", "audio/mp4" };
    });
}

void MprisService::registerPlayer()
{
    const std::pair<const char*, TransportCommand> methods[] = {
        { "Play", TransportCommand::play },
        { "Pause", TransportCommand::pause },
        { "PlayPause", TransportCommand::playPause },
        { "Stop", TransportCommand::stop },
        { "Next", TransportCommand::nextTrack },
        { "Previous", TransportCommand::previousTrack },
    };

    // The command is copied into the lambda under a new name: the handler outlives the loop, and a
    // C++17 lambda cannot capture a structured binding directly.
    for (const auto& [name, transportCommand] : methods)
        object->registerMethod (name).onInterface (mprisPlayerInterface).implementedAs ([this, c = transportCommand] { command (c); });

    object->registerMethod ("Seek").onInterface (mprisPlayerInterface).implementedAs ([this] (int64_t offset) { seekBy (offset); });
    object->registerMethod ("SetPosition")
        .onInterface (mprisPlayerInterface)
        .implementedAs ([this] (sdbus::ObjectPath trackId, int64_t position) { setPosition (trackId, position); });
    object->registerMethod ("OpenUri").onInterface (mprisPlayerInterface).implementedAs ([this] (std::string uri) { openUri (uri); });
    object->registerSignal ("Seeked").onInterface (mprisPlayerInterface).withParameters<int64_t>();

    object->registerProperty ("PlaybackStatus").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        return status;
    });

    object->registerProperty ("Metadata").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        std::map<std::string, sdbus::Variant> metadata;
        // The track id is given even with no song shown; it is then the NoTrack path from Song's
        // defaults, and an empty url ends the map here.
        metadata["mpris:trackid"] = sdbus::ObjectPath (song.trackId);

        if (song.url.empty())
            return metadata;

        metadata["xesam:title"] = song.title;
        // MPRIS defines artist and comment as lists of strings, so each single text is wrapped in
        // a vector.
        metadata["xesam:artist"] = std::vector<std::string> { song.artist };

        // A song whose length is not known yet says nothing of it.
        if (song.lengthMicroseconds > 0)
            metadata["mpris:length"] = static_cast<int64_t> (song.lengthMicroseconds);

        metadata["xesam:url"] = song.url;

        if (!song.heardKey.empty())
            metadata["xesam:comment"] = std::vector<std::string>{song.heardKey};

        return metadata;
    });

    registerCapabilities();
}

void MprisService::registerCapabilities()
{
    // These stay true whatever the show does, so they never need announcing; of the capabilities
    // only CanSeek follows the song and the lock.
    for (const auto* name : { "CanControl", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious" })
        object->registerProperty (name).onInterface (mprisPlayerInterface).withGetter ([] { return true; });

    object->registerProperty ("CanSeek").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        return song.seekable && ! locked;
    });
    // Equal minimum and maximum tell a client that the speed is fixed.
    object->registerProperty ("Rate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("MinimumRate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("MaximumRate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("Volume")
        .onInterface (mprisPlayerInterface)
        .withGetter ([this] {
            const std::lock_guard<std::mutex> hold (copyLock);
            return volume;
        })
        .withSetter ([this] (const double& newVolume) { setVolume (newVolume); });
    // Worked out at each read from the copy and the clock, so normal playing needs no signal; only
    // jumps are told, with Seeked.
    object->registerProperty ("Position").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        return static_cast<int64_t> (song.positionAt (juce::Time::getMillisecondCounterHiRes()));
    });
}

// The bus's thread.
void MprisService::command (TransportCommand transportCommand)
{
    // Unlike the seeks and openUri, this does not call refuseWhileLocked, so the client gets no
    // lock error from here.
    toShow.command (transportCommand, toShow.now());
}

// The bus's thread: a client hears at once that the lock refused its call.
void MprisService::refuseWhileLocked() const
{
    // Callers must not hold copyLock already, since std::mutex is not recursive. The throw
    // releases it, and sdbus-c++ sends the error to the client as the reply.
    const std::lock_guard<std::mutex> hold (copyLock);

    if (locked)
        throw sdbus::Error (lockedError, Show::lockedMessage);
}

// The bus's thread. A seek before the song's start goes to its start; one past its end goes on
// to the next song, as MPRIS asks.
void MprisService::seekBy (int64_t offsetMicroseconds)
{
    refuseWhileLocked();
    Song now;

    {
        // The song is copied out and the lock released at once, because setPosition below takes
        // the same lock again.
        const std::lock_guard<std::mutex> hold (copyLock);
        now = song;
    }

    if (! now.seekable)
        return;

    const auto target = now.positionAt (juce::Time::getMillisecondCounterHiRes()) + offsetMicroseconds;

    // With a 180 s song at 175 s, an offset of +10 s gives 185 s and asks for the next song; -200
    // s gives -25 s, which becomes 0 below. A length of 0 means unknown, and then no offset counts
    // as past the end.
    if (now.lengthMicroseconds > 0 && target >= now.lengthMicroseconds)
    {
        command (TransportCommand::nextTrack);
        return;
    }

    setPosition (sdbus::ObjectPath (now.trackId), (int64_t) juce::jmax ((juce::int64) 0, target));
}

// The bus's thread. A position for another song than the shown one, or outside the song, does
// nothing, as MPRIS asks; the show's seek decides the rest on the message thread.
void MprisService::setPosition (const sdbus::ObjectPath& trackId, int64_t positionMicroseconds)
{
    refuseWhileLocked();
    juce::int64 songId = 0;

    {
        const std::lock_guard<std::mutex> hold (copyLock);

        // A position equal to the length is still accepted, and with an unknown length only
        // negative ones are turned away.
        if (! song.seekable || trackId != song.trackId || positionMicroseconds < 0
            || (song.lengthMicroseconds > 0 && positionMicroseconds > song.lengthMicroseconds))
            return;

        songId = song.id;
    }

    // The show may move to another song before this runs on the message thread, so the id is
    // compared again there; otherwise the seek would land in the wrong song. 90,500,000
    // microseconds become 90.5 seconds.
    toShow.post ([songId, seconds = (double) positionMicroseconds / 1.0e6] (Show& s) {
        if (s.getShownSong().id == songId)
            s.seekSeconds (seconds);
    });
}

// The bus's thread. A song or set list on this computer goes in at the end of the set, as one
// dropped there would; nothing starts by itself.
void MprisService::openUri (const std::string& uri)
{
    refuseWhileLocked();
    const juce::URL url (juce::String::fromUTF8 (uri.c_str()));

    if (! url.isLocalFile())
        throw sdbus::Error (invalidArgsError, "Only file: locations can be opened");

    const auto path = url.getLocalFile().getFullPathName();

    // A false return means the post was not taken, so the client is told to retry instead of
    // believing the song was added.
    if (! toShow.post ([path] (Show& s) { s.addPaths (juce::StringArray (path)); }))
        throw sdbus::Error ("org.mpris.MediaPlayer2.LumoraTrova.Error.Busy", "The player is busy; try again");
}

// The bus's thread: the volume bar follows the show's gain.
void MprisService::setVolume (double newVolume)
{
    // 1.5 becomes 1.0 and -0.2 becomes 0.0. A value that is not finite is replaced before the
    // clamp, as NaN would pass through comparisons unpredictably.
    const auto gain = (float) juce::jlimit (0.0, 1.0, std::isfinite (newVolume) ? newVolume : 1.0);
    toShow.post ([gain] (Show& s) { s.setGain (gain); });
}

// The copy the bus's thread reads changes, and the bus hears of it, only when what it says does.
void MprisService::showChanged (int changes)
{
    // The show is read before the lock is taken, so the bus's thread waits only for the comparison
    // and the assignments.
    const auto newStatus = currentStatus();
    const auto newSong = currentSong();
    const auto newVolume = (double) show.getGain();
    const auto newLocked = show.isLocked();
    std::vector<std::string> changed;
    Song before;

    {
        const std::lock_guard<std::mutex> hold (copyLock);
        before = song;

        if (newStatus != status)
            changed.push_back ("PlaybackStatus");

        if (newSong.trackId != song.trackId || newSong.url != song.url || newSong.heardKey != song.heardKey
            || newSong.lengthMicroseconds != song.lengthMicroseconds)
            changed.push_back ("Metadata");

        // Compares the same combination the CanSeek getter returns: locking the show while the
        // song is not seekable anyway changes nothing for a client.
        if ((newSong.seekable && ! newLocked) != (song.seekable && ! locked))
            changed.push_back ("CanSeek");

        if (newVolume != volume)
            changed.push_back ("Volume");

        status = newStatus;
        song = newSong;
        volume = newVolume;
        locked = newLocked;
    }

    // Must come after copyLock is released: sending PropertiesChanged calls the getters of the
    // named properties on this thread, and they take the same lock. The copy is already new by
    // then, so they give the new values.
    announce (before, changed, changes);
}

// A jump within the same song (a seek, a return to its start) is told with Seeked; a new song
// with its Metadata.
void MprisService::announce (const Song& before, const std::vector<std::string>& changed, int changes)
{
    if (object == nullptr)
        return;

    if (! changed.empty())
        object->emitPropertiesChangedSignal (mprisPlayerInterface, changed);

    // `song` already holds the new copy, so equal track ids mean that the position jumped within
    // one song.
    if ((changes & Show::positionChanged) != 0 && before.trackId == song.trackId && song.seekable)
        object->emitSignal ("Seeked").onInterface (mprisPlayerInterface).withArguments ((int64_t) song.heardMicroseconds);
}

std::string MprisService::currentStatus() const
{
    // The order must match the values RemoteView::status returns, which index this array.
    const char* const names[] = { "Playing", "Paused", "Stopped" };
    return names[RemoteView::status (show)];
}

MprisService::Song MprisService::currentSong() const
{
    const auto shown = show.getShownSong();
    const auto* row = show.tracks[shown.index];
    Song result;

    // The default Song stands for no song: the NoTrack id, an empty url and not seekable.
    if (row == nullptr)
        return result;

    // Built from the row's id and not its index, so setPosition can tell whether a client means
    // the song shown now.
    result.trackId = "/org/lumora/trova/song/" + std::to_string (row->id);
    result.title = row->title.toStdString();
    result.artist = row->artist.toStdString();
    result.url = juce::URL (juce::File (row->getFilePath())).toString (false).toStdString();

    if (row->settings.transposeSemitones != 0)
        result.heardKey = row->getHeardKeyName().toStdString();

    result.lengthMicroseconds = (juce::int64) std::llround (shown.lengthSeconds() * 1.0e6);
    result.heardMicroseconds = (juce::int64) std::llround (shown.elapsedSeconds() * 1.0e6);
    // Taken together with the heard time, as positionAt counts on from this pair.
    result.takenAtMs = juce::Time::getMillisecondCounterHiRes();
    result.advancing = shown.loaded && show.getState() == Playing;
    // A paused song is seekable but not advancing, so its position stands still while seeks still
    // work.
    result.seekable = shown.loaded && shown.hasLength() && (show.getState() == Playing || show.getState() == Paused);
    result.id = row->id;
    return result;
}

// Between two changes of the show a playing song's position runs on with the clock, as a
// desktop's player widget counts it.
juce::int64 MprisService::Song::positionAt (double nowMs) const noexcept
{
    // Milliseconds times 1000 give microseconds: heard at 60,000,000 and read 2500 ms later gives
    // 62,500,000, or 62,000,000 if the song is that long. The lower limit of 0 keeps a reading
    // older than the copy from moving the position back.
    const auto ran = advancing ? (juce::int64) std::llround (juce::jmax (0.0, nowMs - takenAtMs) * 1000.0) : 0;
    const auto position = heardMicroseconds + ran;
    return lengthMicroseconds > 0 ? juce::jmin (position, lengthMicroseconds) : position;
}
