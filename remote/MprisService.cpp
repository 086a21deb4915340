#include "remote/MprisService.h"

#include <cmath>
#include <map>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "base/Trace.h"
#include "remote/RemoteView.h"

namespace
{
const char* const mprisObjectPath = "/org/mpris/MediaPlayer2";
const char* const mprisRootInterface = "org.mpris.MediaPlayer2";
const char* const mprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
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

bool MprisService::start()
{
    try
    {
        connection = sdbus::createSessionBusConnection (busName);
        object = sdbus::createObject (*connection, mprisObjectPath);
        registerRoot();
        registerPlayer();
        object->finishRegistration();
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
    if (connection == nullptr)
        return;

    show.removeListener (this);
    connection->leaveEventLoop();
    object.reset();
    connection.reset();
}

void MprisService::registerRoot()
{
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

    for (const auto& [name, transportCommand] : methods)
        object->registerMethod (name).onInterface (mprisPlayerInterface).implementedAs ([this, c = transportCommand] { command (c); });

    // Seeking and opening files are not the stage's business: the calls are there and do nothing.
    object->registerMethod ("Seek").onInterface (mprisPlayerInterface).implementedAs ([] (int64_t) {});
    object->registerMethod ("SetPosition").onInterface (mprisPlayerInterface).implementedAs ([] (sdbus::ObjectPath, int64_t) {});
    object->registerMethod ("OpenUri").onInterface (mprisPlayerInterface).implementedAs ([] (std::string) {});

    object->registerProperty ("PlaybackStatus").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        return status;
    });

    object->registerProperty ("Metadata").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        std::map<std::string, sdbus::Variant> metadata;
        metadata["mpris:trackid"] = sdbus::ObjectPath (song.trackId);

        if (song.url.empty())
            return metadata;

        metadata["xesam:title"] = song.title;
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
    for (const auto* name : { "CanControl", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious" })
        object->registerProperty (name).onInterface (mprisPlayerInterface).withGetter ([] { return true; });

    object->registerProperty ("CanSeek").onInterface (mprisPlayerInterface).withGetter ([] { return false; });
    object->registerProperty ("Rate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("MinimumRate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("MaximumRate").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("Volume").onInterface (mprisPlayerInterface).withGetter ([] { return 1.0; });
    object->registerProperty ("Position").onInterface (mprisPlayerInterface).withGetter ([this] {
        const std::lock_guard<std::mutex> hold (copyLock);
        return static_cast<int64_t> (song.positionAt (juce::Time::getMillisecondCounterHiRes()));
    });
}

// The bus's thread.
void MprisService::command (TransportCommand transportCommand)
{
    toShow.command (transportCommand, toShow.now());
}

// The copy the bus's thread reads changes, and the bus hears of it, only when the status or the
// song does.
void MprisService::showChanged (int)
{
    const auto newStatus = currentStatus();
    const auto newSong = currentSong();
    std::vector<std::string> changed;

    {
        const std::lock_guard<std::mutex> hold (copyLock);

        if (newStatus != status)
            changed.push_back ("PlaybackStatus");

        if (newSong.trackId != song.trackId || newSong.url != song.url || newSong.heardKey != song.heardKey)
            changed.push_back ("Metadata");

        status = newStatus;
        song = newSong;
    }

    if (! changed.empty() && object != nullptr)
        object->emitPropertiesChangedSignal (mprisPlayerInterface, changed);
}

std::string MprisService::currentStatus() const
{
    const char* const names[] = { "Playing", "Paused", "Stopped" };
    return names[RemoteView::status (show)];
}

MprisService::Song MprisService::currentSong() const
{
    const auto shown = show.getShownSong();
    const auto* row = show.tracks[shown.index];
    Song result;

    if (row == nullptr)
        return result;

    result.trackId = "/org/lumora/trova/song/" + std::to_string (row->id);
    result.title = row->title.toStdString();
    result.artist = row->artist.toStdString();
    result.url = juce::URL (juce::File (row->getFilePath())).toString (false).toStdString();

    if (row->settings.transposeSemitones != 0)
        result.heardKey = row->getHeardKeyName().toStdString();

    result.lengthMicroseconds = (juce::int64) std::llround (shown.lengthSeconds() * 1.0e6);
    result.heardMicroseconds = (juce::int64) std::llround (shown.elapsedSeconds() * 1.0e6);
    result.takenAtMs = juce::Time::getMillisecondCounterHiRes();
    result.advancing = shown.loaded && show.getState() == Playing;
    return result;
}

// Between two changes of the show a playing song's position runs on with the clock, as a
// desktop's player widget counts it.
juce::int64 MprisService::Song::positionAt (double nowMs) const noexcept
{
    const auto ran = advancing ? (juce::int64) std::llround (juce::jmax (0.0, nowMs - takenAtMs) * 1000.0) : 0;
    const auto position = heardMicroseconds + ran;
    return lengthMicroseconds > 0 ? juce::jmin (position, lengthMicroseconds) : position;
}
