#include "devices/LU_MidiKey.h"

#include "base/Guarded.h"
#include "base/ThreadEnd.h"
#include "base/Trace.h"
#include "model/KeyNotation.h"

// Sends each song's messages as the song starts, off the thread that started it; sleeps on its
// event in between, so an idle player wakes it never.
class LU_MidiKey::SongSender : public juce::Thread
{
public:
    explicit SongSender (LU_MidiKey& k) : juce::Thread ("song midi"), key (k) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            guarded ("Song MIDI", [this] { key.sendStartedSongs(); });
            wait (-1);
        }
    }

private:
    LU_MidiKey& key;
};

LU_MidiKey::LU_MidiKey() : juce::Thread ("midi thread"), songSender (std::make_unique<SongSender> (*this))
{
    songSender->startThread (juce::Thread::Priority::high);
}

LU_MidiKey::~LU_MidiKey()
{
    // The loops only wait or send, so they end; a machine too busy to let them end within the
    // timeout is waited for rather than having the threads killed.
    ThreadEnd::await (*songSender, stopTimeoutMs, "Song MIDI sender slow to stop: waiting for it");
    ThreadEnd::await (*this, stopTimeoutMs, "Midi key sender slow to stop: waiting for it");

    const juce::ScopedLock lock (outputLock);
    output.reset();
}

void LU_MidiKey::setKey (const juce::String& keyText)
{
    setKey (keyText.toStdString());
}

void LU_MidiKey::setKey (const std::string& keyText)
{
    // A text that names no key sends "no key": gear following the key must not go on with the
    // key of the song before.
    keyValue.store (KeyNotation::keyControllerValue (keyText).value_or (0), std::memory_order_relaxed);
}

void LU_MidiKey::setEnabled (bool shouldBeEnabled)
{
    const auto wasEnabled = enabled.exchange (shouldBeEnabled, std::memory_order_relaxed);

    // Wakes a thread that waits while the link is off, so the first key leaves at once.
    if (shouldBeEnabled && ! wasEnabled)
        notify();
}

void LU_MidiKey::setOutput (std::unique_ptr<MidiDeviceLayer::Output> newOutput)
{
    std::unique_ptr<MidiDeviceLayer::Output> previous;

    {
        const juce::ScopedLock lock (outputLock);
        previous = std::exchange (output, std::move (newOutput));
    }

    // Closed outside the lock: closing joins the output's own sending thread.
    previous.reset();
}

bool LU_MidiKey::hasOutput() const
{
    const juce::ScopedLock lock (outputLock);
    return output != nullptr;
}

bool LU_MidiKey::stopSending (int timeoutMs)
{
    return ThreadEnd::ask (*this, timeoutMs);
}

void LU_MidiKey::startSending()
{
    if (threadShouldExit())
        waitForThreadToExit (-1);

    startThread();
}

void LU_MidiKey::run()
{
    while (! threadShouldExit())
    {
        if (enabled.load (std::memory_order_relaxed))
        {
            guarded ("Key sender", [this] { sendKey(); });
            wait (sendPeriodMs);
        }
        else
        {
            // Link off: sleep until setEnabled or stopThread notifies, rather than spinning.
            wait (-1);
        }
    }
}

void LU_MidiKey::sendKey()
{
    std::uint8_t value = 0;

    {
        // The key is read under the lock a song's start takes to send its messages and set its key.
        const juce::ScopedLock lock (outputLock);
        value = keyValue.load (std::memory_order_relaxed);

        if (output == nullptr)
            return;

        output->sendMessageNow (juce::MidiMessage::controllerEvent (channel, controllerNumber, value));
    }

    Trace::line (std::string ("Midi Key ") + static_cast<char> (value));
}

void LU_MidiKey::sendSongMessages (const std::vector<std::vector<std::uint8_t>>& messages, const juce::String& keyText)
{
    SongStart song { messages, KeyNotation::keyControllerValue (keyText.toStdString()).value_or (0) };

    {
        const std::lock_guard<std::mutex> guard (startedLock);
        started.push_back (std::move (song));

        if (started.size() > maxWaitingSongs)
            started.pop_front();
    }

    songSender->notify();
}

void LU_MidiKey::sendStartedSongs()
{
    for (;;)
    {
        SongStart song;

        {
            const std::lock_guard<std::mutex> guard (startedLock);

            if (started.empty())
                return;

            song = std::move (started.front());
            started.pop_front();
        }

        sendSong (song);
    }
}

void LU_MidiKey::sendSong (const SongStart& song)
{
    auto sent = false;

    {
        const juce::ScopedLock lock (outputLock);

        if (! song.messages.empty() && output != nullptr && enabled.load (std::memory_order_relaxed))
        {
            for (const auto& bytes : song.messages)
                output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));

            sent = true;
        }

        keyValue.store (song.keyValue, std::memory_order_relaxed);
    }

    if (sent)
        Trace::line ("Song MIDI sent: " + std::to_string (song.messages.size()) + " messages");
}

void LU_MidiKey::releaseNotes()
{
    {
        const juce::ScopedLock lock (outputLock);

        if (output == nullptr)
            return;

        for (int channelNumber = 1; channelNumber <= 16; ++channelNumber)
        {
            output->sendMessageNow (juce::MidiMessage::allNotesOff (channelNumber));
            output->sendMessageNow (juce::MidiMessage::allSoundOff (channelNumber));
        }
    }

    Trace::line (juce::String ("Panic: All Notes Off and All Sound Off sent on 16 channels"));
}
