#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "devices/MidiDeviceLayer.h"

// The key sender: while playback runs, the thread "midi thread" sends the current key value as
// control change 102 on channel 14 to the chosen MIDI output, at once and then every 500 ms.
// The message thread sets the key, the link flag and the output; this thread only reads them.
class LU_MidiKey : public juce::Thread
{
public:
    LU_MidiKey();
    ~LU_MidiKey() override;

    void setKey (const juce::String& keyText);
    void setKey (const std::string& keyText);
    void setEnabled (bool shouldBeEnabled);

    // Takes ownership of a newly opened output; the output held before is closed. Excludes
    // any send in progress, so an output is never deleted while it is in use.
    void setOutput (std::unique_ptr<MidiDeviceLayer::Output> newOutput);

    // Message thread. Stopping asks the thread to end and waits up to `timeoutMs` for it, but
    // never ends it by force as juce::Thread::stopThread does: a thread killed while it holds the
    // output's lock or the trace's would leave them locked (or abort the program) for good. A
    // thread still ending when sending starts again is waited for first.
    bool stopSending (int timeoutMs = stopTimeoutMs);
    void startSending();

    void run() override;
    void sendKey();
    // A song starts: its own messages are handed to the thread "song midi", which sends them in
    // order at once (the caller never waits on the output) and makes its key the one sent, in one
    // step under the output's lock, so the key sender sends the key before them or the song's key
    // after them, never the old key after them. Songs started in a row go out in their order.
    // Nothing goes out while the link is off.
    void sendSongMessages (const std::vector<std::vector<std::uint8_t>>& messages, const juce::String& keyText);

    // The panic: All Notes Off (controller 123) and All Sound Off (controller 120) on each of the
    // 16 channels, at once on the calling thread, whether or not the link is on: whatever the
    // key output drives falls silent.
    void releaseNotes();

    std::uint8_t getKeyValue() const noexcept { return keyValue.load (std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    bool hasOutput() const;

    static constexpr int controllerNumber = 102;
    static constexpr int sendPeriodMs = 500;
    static constexpr int stopTimeoutMs = 100;

private:
    class SongSender;

    struct SongStart
    {
        std::vector<std::vector<std::uint8_t>> messages;
        std::uint8_t keyValue = 0;
    };

    // The song thread's: sends the songs handed over, oldest first.
    void sendStartedSongs();
    void sendSong (const SongStart& song);

    // Songs handed over and not sent yet; at most maxWaitingSongs (the oldest give way).
    static constexpr size_t maxWaitingSongs = 16;
    std::mutex startedLock;
    std::deque<SongStart> started;
    std::unique_ptr<SongSender> songSender;

    std::unique_ptr<MidiDeviceLayer::Output> output;
    int channel = 14;
    std::atomic<bool> enabled { true };
    std::atomic<std::uint8_t> keyValue { 0 };
    juce::CriticalSection outputLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LU_MidiKey)
};
