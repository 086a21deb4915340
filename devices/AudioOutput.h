#pragma once

#include <atomic>
#include <optional>

#include <juce_audio_devices/juce_audio_devices.h>

#include "base/Nonblocking.h"
#include "model/OutputBuses.h"

// The audio output the set plays through, watched: whether it is open and which device it is,
// and, when it is not open, opening it again as soon as it is back.
//
// States. open: the device manager holds a running device. none: nothing could be opened, or the
// musician chose no output. failed: the device reported an error, stopped delivering blocks or was
// stopped by its driver, and its type still lists it. gone: its type no longer lists it (a JACK
// server that stopped, a USB interface pulled out).
//
// A device that stopped delivering blocks is still watched while it fails: when the same device
// (not restarted) delivers again before the next try, the output is open again without being
// reopened, so a short stall costs no second dropout and, with JACK, no connections made by hand.
//
// Going back. The output to go back to is the last device that played, with its setup. While the
// output is not open that device is looked for about once a second and opened again when its
// type lists it; the player never moves to another device by itself: not to a laptop's speakers
// in the middle of a show, nor onto a sound card that a JACK server about to restart needs. Before
// any device has played, each try repeats the start's choice: the saved output, else the system's
// default, else the first output that opens (each type's default in the framework's order of
// types, ALSA's before a running JACK server's, then every other device of each type), so that a
// default held by a JACK server or routed to a sound server that is not running does not leave the
// player silent. Such a stand-in is never saved as the musician's choice. While the output is away the playback engine stands still where it was (no blocks are
// rendered), so the song goes on from the same frame when the device is back.
//
// Threads. Every call, the device manager's change messages, the timer and the listeners run on
// the message thread. The device's threads call the callback below, which touches only atomics:
// a block count (from the audio callback), a start count and an error flag; a start, a stop or
// an error (never a block) also asks the message thread for a look.
class AudioOutput : private juce::AudioIODeviceCallback,
                    private juce::ChangeListener,
                    private juce::Timer,
                    private juce::AsyncUpdater
{
public:
    enum class State
    {
        open,
        none,
        failed,
        gone
    };

    struct Status
    {
        State state = State::none;
        juce::String type, name; // the device open, or the one waited for
        juce::String reason;     // failed: what went wrong; none: why nothing is open
        int channels = 0;        // open: the device's output channels the player opened

        bool operator== (const Status& other) const
        {
            return state == other.state && type == other.type && name == other.name && reason == other.reason
                   && channels == other.channels;
        }
        bool operator!= (const Status& other) const { return ! operator== (other); }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void audioOutputChanged() = 0;
    };

    explicit AudioOutput (juce::AudioDeviceManager& deviceManager);
    ~AudioOutput() override;

    // Watches the device manager from now on; call it once the manager has opened (or failed to
    // open) the start's device. stop() before the device is closed for good, so that nothing opens
    // it again.
    void start();
    void stop();

    const Status& getStatus() const noexcept { return status; }

    // The device's first output channels are opened, as many as the buses use and it has (2 at
    // least: the audience's pair). A device open with fewer is opened again with them.
    void setOutputBuses (const OutputBuses& buses);
    // While a device is open, the buses on channels it does not have: they are not heard.
    juce::StringArray getUnheardBuses() const;
    // "click and guide have no output"; empty when every bus has its channels.
    static juce::String describeUnheard (const juce::StringArray& buses);

    // One line for a musician, also the trace line of each change: "Audio out: JACK: system open".
    static juce::String describe (const Status& status);
    // What the window's title shows after the program's name: "JACK: system", "no audio output".
    static juce::String titleOf (const Status& status);

    // Looks at the device now and tries to open the output again when a try is due (the timer
    // does this every checkIntervalMs while a device is open, otherwise when a try is due).
    void check();

    // Whether anything plays through the device. While something does, its blocks are counted
    // every checkIntervalMs, so that a stall is found within stallLimitMs of it. While nothing
    // does, a stall drops nothing out: a healthy open device is looked at only when it reports
    // an error, starts or stops, or the device manager changes, so an idle player sleeps; once
    // something plays again, the first look finds a device that stalled meanwhile. On until told.
    void setPlaying (bool playing);

    // A running device that delivers no block for this long (or four of its blocks, when longer)
    // has stopped; an output that was open and went is looked for this often; an open device is
    // looked at this often. When no device could be opened at all, the devices are looked for
    // every searchIntervalMs: each look asks the JACK library for a server, which costs an idle
    // player more than the rest of its second.
    static constexpr int stallLimitMs = 500;
    static constexpr int retryIntervalMs = 1000;
    static constexpr int searchIntervalMs = 5000;
    static constexpr int checkIntervalMs = 100;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    // The device to go back to.
    struct Target
    {
        juce::String type;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
    };

    // Audio and device threads.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context)
        LUMORA_NONBLOCKING override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // Message thread.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    juce::String findFault (juce::AudioIODevice& device, juce::uint32 now);
    bool deliversAgain (juce::AudioIODevice* device) const;
    void lose (const juce::String& reason, juce::uint32 now);
    void look();
    void tryToReopen();
    bool openFirstThatOpens();
    bool openWantedChannels (juce::AudioIODevice& device);
    void scheduleNextCheck();
    int nextTryDelayMs() const { return target.has_value() ? retryIntervalMs : searchIntervalMs; }
    bool isListed (const Target& target);
    juce::AudioIODeviceType* findType (const juce::String& name) const;
    void setStatus (const Status& newStatus);

    juce::AudioDeviceManager& manager;
    bool watching = false;
    bool playing = true;
    OutputBuses outputBuses;
    struct ChannelsAsked
    {
        juce::String name;
        int count = 0;
    } channelsAsked; // the device last asked to open more channels, and how many

    // Written by the device's threads, read by the message thread.
    std::atomic<juce::uint64> blocks { 0 };
    std::atomic<juce::uint32> starts { 0 };
    std::atomic<bool> errorReported { false };
    juce::CriticalSection errorLock; // the message only; never taken on the audio thread
    juce::String errorMessage;

    // Message thread.
    Status status;
    std::optional<Target> target;
    bool noOutputChosen = false;
    juce::uint32 startsSeen = 0;     // the device start the checks below refer to
    juce::uint32 failedAtStart = 0;  // the start that failed: healthy again only after a later one
    juce::uint32 targetAtStart = 0;  // the start whose setup `target` holds
    bool failing = false;
    // The device that stopped delivering blocks, while that is the failure: it may come back by
    // itself. Compared, never dereferenced: the manager may have deleted it.
    const juce::AudioIODevice* stalledDevice = nullptr;
    juce::uint64 blocksSeen = 0;
    juce::uint32 lastBlockMs = 0;
    juce::uint32 nextRetryMs = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutput)
};
