#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
    // A song starts: its own messages go out at once on the calling thread (the message thread),
    // in order, and its key becomes the one sent, in one step under the output's lock, so the
    // sending thread sends the key before them or the song's key after them, never the old key
    // after them. Nothing goes out while the link is off.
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
    std::unique_ptr<MidiDeviceLayer::Output> output;
    int channel = 14;
    std::atomic<bool> enabled { true };
    std::atomic<std::uint8_t> keyValue { 0 };
    juce::CriticalSection outputLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LU_MidiKey)
};
