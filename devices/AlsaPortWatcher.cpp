#include "devices/AlsaPortWatcher.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <juce_events/juce_events.h>

std::unique_ptr<AlsaPortWatcher> AlsaPortWatcher::open (std::function<void()> portsChanged)
{
    snd_seq_t* seq = nullptr;

    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0 || seq == nullptr)
        return nullptr;

    snd_seq_set_client_name (seq, "Lumora Trova port watcher");

    // A port that only we write to: without the subscription capabilities it is listed as no
    // device, neither here nor in other programs.
    const auto port = snd_seq_create_simple_port (seq, "announcements",
                                                  SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                  SND_SEQ_PORT_TYPE_APPLICATION);

    pollfd descriptors[1] {};

    if (port < 0 || snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0
        || snd_seq_poll_descriptors_count (seq, POLLIN) != 1
        || snd_seq_poll_descriptors (seq, descriptors, 1, POLLIN) != 1)
    {
        snd_seq_close (seq);
        return nullptr;
    }

    return std::unique_ptr<AlsaPortWatcher> (new AlsaPortWatcher (seq, descriptors[0].fd, std::move (portsChanged)));
}

AlsaPortWatcher::AlsaPortWatcher (_snd_seq* seq, int fd, std::function<void()> callback)
    : sequencer (seq), descriptor (fd), portsChanged (std::move (callback))
{
    juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int) { readAnnouncements(); });
}

AlsaPortWatcher::~AlsaPortWatcher()
{
    juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    snd_seq_close (sequencer);
}

void AlsaPortWatcher::readAnnouncements()
{
    auto changed = false;

    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input (sequencer, &event);

        // An overrun lost announcements: the lists are read again all the same.
        if (result == -ENOSPC)
        {
            changed = true;
            continue;
        }

        if (result < 0 || event == nullptr)
            break;

        // Ports only: a client is announced with each of its ports, and reading the device lists
        // starts and ends a client of the framework's own, whose announcements would otherwise
        // have the lists read again without end.
        switch (event->type)
        {
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_EXIT:
            case SND_SEQ_EVENT_PORT_CHANGE:
                changed = true;
                break;

            default:
                break;
        }
    }

    if (changed && portsChanged != nullptr)
        portsChanged();
}
