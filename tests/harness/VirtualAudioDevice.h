#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

// What a test sets and reads of the virtual audio output. Shared between the test and the
// device, which the application's device manager owns and may delete at any time.
class VirtualAudioBackend
{
public:
    enum class Pace
    {
        manual,   // blocks are rendered only when the test calls renderBlocks (deterministic)
        realTime, // the device's own thread renders at the pace of the block period
        fast      // the device's own thread renders as fast as it can
    };

    struct Config
    {
        double sampleRate = 44100.0;
        int blockSize = 256;
        Pace pace = Pace::manual;
        int numDevices = 1;         // 0: a machine without any audio output; 2: a second one
                                    // ("Virtual Output 2") sharing this backend
        double recordSeconds = 60.0; // capacity of the recording, allocated up front
        bool timeCallbacks = false;  // keep the duration of every callback
        double speed = 1.0;          // real-time pace: blocks per block period
        int outputLatency = 0;         // frames the device reports between a block and its sound
        bool realtimePriority = false; // the device's thread asks for SCHED_FIFO, as an audio
                                       // server's does (granted to root or an audio group)
        int numOutputs = 2;            // the device's output channels (up to maxOutputs); those
                                       // not opened are recorded as silence
    };

    explicit VirtualAudioBackend (Config config);
    ~VirtualAudioBackend();

    const Config config;

    // Manual pace: renders blocks on the calling thread (the message thread in tests).
    void renderBlocks (int numBlocks);

    // Manual pace: called before each block is rendered by hand, so the player's read-ahead can
    // catch up as it would in the time a running device takes for a block.
    std::function<void()> beforeManualBlock;
    void renderSeconds (double seconds);

    juce::int64 getFramesRecorded() const { return framesRecorded.load(); }
    std::vector<float> getChannel (int channel, juce::int64 from = 0, juce::int64 to = -1) const;
    float sample (int channel, juce::int64 frame) const;
    void clearRecording();

    // Nanoseconds spent in each callback, and the time each started
    // (juce::Time::getMillisecondCounterHiRes), when config.timeCallbacks is set.
    std::vector<juce::int64> getCallbackDurations() const;
    // The processor time the callback's thread spent in each: what the callback costs, without
    // the time a busy machine keeps the thread waiting.
    std::vector<juce::int64> getCallbackCpuDurations() const;
    double getBlockStartMs (juce::int64 block) const;

    // Faults of a real driver: its thread stops delivering blocks without a word, or it reports
    // an error to the callback.
    void stallRenderThread();
    void reportError (const juce::String& message);

    // A device that goes away as a USB interface pulled out does: its thread stops delivering
    // without a word, the type lists no device and none can be opened. With `announce` the type
    // tells its listeners (the device manager) that its list changed, as types that watch the
    // system do; without, nothing is told. plugIn brings the devices back; the device itself
    // is not reopened by this. Message thread only.
    void unplug (bool announce);
    void plugIn (bool announce);
    bool isPresent() const { return present.load(); }

    // A device that is listed but does not open (another program holds it): every device of the
    // backend, or the one named (message thread).
    void refuseToOpen (bool refuse) { refusesToOpen = refuse; }
    void refuseToOpen (const juce::String& deviceName) { refusedNames.addIfNotAlreadyThere (deviceName); }

    // The name of the device last opened.
    juce::String getOpenedName() const;

    bool isOpen() const { return open.load(); }
    bool isStarted() const { return callback.load() != nullptr; }
    int getTimesOpened() const { return timesOpened.load(); }
    int getTimesClosed() const { return timesClosed.load(); }

private:
    friend class VirtualAudioDevice;
    friend class VirtualAudioDeviceType;

    void deviceOpened (const juce::String& name);
    void deviceClosed();
    void deviceStarted (juce::AudioIODevice* device, juce::AudioIODeviceCallback* cb);
    void deviceStopped();
    void renderOne();
    void threadLoop();

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::AudioIODevice* device = nullptr;
public:
    static constexpr int maxOutputs = 32;
    // The output channels the player opened (message thread writes, the device's thread reads).
    int getOpenedOutputs() const { return openedOutputs.load(); }
    void setOpenedOutputs (int count) { openedOutputs.store (count); }

private:
    std::atomic<int> openedOutputs { 2 };
    std::vector<float> scratch[maxOutputs];
    std::vector<float> recording[maxOutputs];
    std::atomic<juce::int64> framesRecorded { 0 };
    std::vector<juce::int64> callbackDurations, callbackCpuDurations;
    std::vector<double> blockStartMs;
    std::atomic<size_t> callbacksTimed { 0 };
    std::atomic<bool> open { false }, threadShouldRun { false };
    std::atomic<int> timesOpened { 0 }, timesClosed { 0 };
    std::atomic<bool> present { config.numDevices > 0 }, refusesToOpen { false };
    juce::StringArray refusedNames; // message thread
    juce::String openedName; // message thread
    std::thread renderThread;
    // Set by the type that lists this backend's devices: tells its listeners (message thread).
    std::function<void()> announceListChange;
};

// A device type with one device, "Virtual Output" (two outputs, no inputs), at the sample rate
// and block size the backend was configured with; a second, "Virtual Output 2", when configured.
class VirtualAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit VirtualAudioDeviceType (std::shared_ptr<VirtualAudioBackend> backend);
    ~VirtualAudioDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    static constexpr const char* typeName = "Virtual";
    static constexpr const char* deviceName = "Virtual Output";
    static constexpr const char* secondDeviceName = "Virtual Output 2";

private:
    std::shared_ptr<VirtualAudioBackend> backend;
};
