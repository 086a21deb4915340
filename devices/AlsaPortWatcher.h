#pragma once

#include <functional>
#include <memory>

struct _snd_seq;

// Follows the ALSA sequencer's announcements of ports that start, exit or change, and reports them
// on the message thread: the sequencer's descriptor is watched by the message loop itself, so it
// needs no thread of its own. Created, used and destroyed on the message thread.
class AlsaPortWatcher
{
public:
    // Null when there is no sequencer (no ALSA, no snd-seq) or its announcements cannot be followed.
    static std::unique_ptr<AlsaPortWatcher> open (std::function<void()> portsChanged);
    ~AlsaPortWatcher();

    AlsaPortWatcher (const AlsaPortWatcher&) = delete;
    AlsaPortWatcher& operator= (const AlsaPortWatcher&) = delete;

private:
    AlsaPortWatcher (_snd_seq* sequencer, int descriptor, std::function<void()> portsChanged);

    void readAnnouncements();

    _snd_seq* sequencer;
    int descriptor;
    std::function<void()> portsChanged;
};
