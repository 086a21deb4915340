#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/ShowPost.h"
#include "show/Show.h"

namespace sdbus
{
class IConnection;
class IObject;
class ObjectPath;
} // namespace sdbus

// The player on the desktop's session bus as an MPRIS media player
// (org.mpris.MediaPlayer2.LumoraTrova): media keys, playerctl and the desktop's player widgets
// send Play, Pause, PlayPause, Stop, Next and Previous, seek in the shown song (refused while
// the show is locked, as the progress bars are), set the volume, add a song with OpenUri, and
// read the status, the song, its position and the volume.
//
// Threads: sdbus-c++ runs the bus on a thread of its own. Method calls arrive there, go through
// the show's command intake and are posted to the message thread. Properties are read there too, from a copy
// of what the show looks like that the message thread keeps up to date under `copyLock` (never
// taken by the audio thread); the message thread announces each change with PropertiesChanged
// (sdbus-c++ serialises its calls into sd-bus with a mutex of its own, so the message thread
// may send while the bus's thread waits).
class MprisService : private Show::Listener
{
public:
    explicit MprisService (Show& show);
    ~MprisService() override;

    // False, with one trace line, when there is no session bus to be on: the player goes on
    // without it.
    bool start();
    void stop();
    bool isOnBus() const noexcept { return object != nullptr; }

    static constexpr const char* busName = "org.mpris.MediaPlayer2.LumoraTrova";

private:
    struct Song
    {
        std::string trackId = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
        std::string title, artist, url;
        // A transposed song's key as the views name it ("B Minor (+2)"); empty for any other.
        std::string heardKey;
        juce::int64 id = 0;
        juce::int64 lengthMicroseconds = 0;
        // The shown song's heard time when the copy was taken (Time's millisecond counter), and
        // whether it moves on from there (playing, the engine holding it).
        juce::int64 heardMicroseconds = 0;
        double takenAtMs = 0.0;
        bool advancing = false;
        // The show's seek takes it: the engine holds it, playing or paused.
        bool seekable = false;

        juce::int64 positionAt (double nowMs) const noexcept;
    };

    void showChanged (int changes) override;
    void registerRoot();
    void registerPlayer();
    void registerCapabilities();
    void command (TransportCommand command);
    void seekBy (int64_t offsetMicroseconds);
    void setPosition (const sdbus::ObjectPath& trackId, int64_t positionMicroseconds);
    void openUri (const std::string& uri);
    void setVolume (double volume);
    void refuseWhileLocked() const;
    void announce (const Song& before, const std::vector<std::string>& changed, int changes);
    std::string currentStatus() const;
    Song currentSong() const;

    Show& show;
    ShowPost toShow;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;

    mutable std::mutex copyLock;
    std::string status = "Stopped";
    Song song;
    double volume = 1.0;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MprisService)
};
