/*
 * Sends the show's state, song and remaining time as OSC messages to the surfaces that have
 * subscribed. A new subscriber gets state and song at once; after that showChanged sends each only
 * when it differs from the last one sent out, and a one-second timer sends the remaining time
 * while the show plays. The same timer drops subscribers whose time is up and stops itself when
 * none are left. Each message is built for one subscriber and leaves as plain bytes through the
 * Sender given to the constructor.
 */
#include "remote/OscReplies.h"

#include <memory>

#include <lo/lo.h>

#include "remote/RemoteView.h"
#include "show/CommandGate.h"

namespace
{
struct ReplyDeleter
{
    void operator() (lo_message message) const noexcept { lo_message_free (message); }
};

using Message = std::unique_ptr<std::remove_pointer_t<lo_message>, ReplyDeleter>;

Message newMessage()
{
    return Message (lo_message_new());
}
} // namespace

OscReplies::OscReplies (Show& s, Sender sender)
    : show (s),
      send (std::move (sender))
{
    show.addListener (this);
}

OscReplies::~OscReplies()
{
    stopTimer();
    show.removeListener (this);
}

void OscReplies::subscribe (const juce::String& host, int port, juce::int64 nowMs)
{
    const auto until = nowMs + subscriptionMs;
    // A surface subscribing again from the same host and port replaces its old entry, so it is
    // never sent things twice. It also moves to the back, which leaves the longest unrenewed entry
    // at the front, the one removed when the list is full.
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(),
                                       [&] (const Subscriber& s) { return s.host == host && s.port == port; }),
                       subscribers.end());

    if ((int) subscribers.size() >= maxSubscribers)
        subscribers.erase (subscribers.begin());

    subscribers.push_back ({ host, port, until });

    // The clock runs only while someone listens: an idle player with no surface never wakes for it.
    if (! isTimerRunning())
        startTimer (1000);

    const Subscriber to { host, port, until };
    sendState (to);
    sendSong (to);
}

// State and song go out only when what a surface shows would change.
void OscReplies::showChanged (int)
{
    const auto state = stateName();
    const auto row = RemoteView::shownRow (show);

    if (state != lastState)
    {
        lastState = state;

        for (const auto& s : subscribers)
            sendState (s);
    }

    // The key is compared as well as the row, because transposing a song changes what a surface
    // shows without changing the row.
    const auto key = keyOf (show.tracks[row]);

    if (row != lastRow || key != lastKey)
    {
        lastRow = row;
        lastKey = key;

        for (const auto& s : subscribers)
            sendSong (s);
    }
}

void OscReplies::timerCallback()
{
    // Expired entries go first, so the last one leaving stops the timer on this same tick.
    dropExpired (CommandGate::now());

    if (subscribers.empty())
    {
        stopTimer();
        return;
    }

    if (show.getState() != Playing)
        return;

    for (const auto& s : subscribers)
        sendRemaining (s);
}

void OscReplies::dropExpired (juce::int64 nowMs)
{
    // The limit itself still counts: an entry with until 60000 is kept at 60000 and dropped at
    // 60001.
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(),
                                       [nowMs] (const Subscriber& s) { return s.until < nowMs; }),
                       subscribers.end());
}

juce::String OscReplies::stateName() const
{
    // RemoteView::status indexes this array, so the order must follow its values.
    const char* const names[] = { "playing", "paused", "stopped" };
    return names[RemoteView::status (show)];
}

void OscReplies::sendState (const Subscriber& to)
{
    const auto message = newMessage();
    lo_message_add_string (message.get(), stateName().toRawUTF8());
    deliver (to, "/lumora/state", message.get());
}

// A transposed song's key as the views name it ("B Minor (+2)"); any other as its tag says.
juce::String OscReplies::keyOf (const SongRecord* row)
{
    if (row == nullptr)
        return {};

    return row->settings.transposeSemitones == 0 ? row->getKey() : row->getHeardKeyName();
}

void OscReplies::sendSong (const Subscriber& to)
{
    const auto index = RemoteView::shownRow (show);
    const auto* row = show.tracks[index];
    const auto message = newMessage();
    // Rows count from 1 for a surface: index 0 goes out as 1. With no row the three texts are
    // still added, empty, so the message always has the same four arguments.
    lo_message_add_int32 (message.get(), index + 1);
    lo_message_add_string (message.get(), row != nullptr ? row->artist.toRawUTF8() : "");
    lo_message_add_string (message.get(), row != nullptr ? row->title.toRawUTF8() : "");
    const auto key = keyOf (row);
    lo_message_add_string (message.get(), key.toRawUTF8());
    deliver (to, "/lumora/song", message.get());
}

void OscReplies::sendRemaining (const Subscriber& to)
{
    // The heard time, as the views show it.
    const auto remaining = show.getShownSong().remainingSeconds();
    const auto message = newMessage();
    lo_message_add_float (message.get(), (float) remaining);
    deliver (to, "/lumora/remaining", message.get());
}

void OscReplies::deliver (const Subscriber& to, const char* path, lo_message message)
{
    size_t size = 0;
    // Given no buffer, liblo allocates one with malloc, hence std::free. It is released when this
    // method returns, so the Sender must have finished with the bytes or copied them by then. The
    // message stays the caller's.
    const std::unique_ptr<void, decltype (&std::free)> data (lo_message_serialise (message, path, nullptr, &size), &std::free);

    if (data != nullptr)
        send (to.host, to.port, data.get(), size);
}
