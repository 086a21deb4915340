/*
 * Simulates a sound card for tests: the type lists and creates devices, and a device passes open,
 * start, stop and close on to a backend it shares with the test. The backend calls the player's
 * callback block by block, on its own thread or when the test asks, and copies the output into a
 * recording of fixed size. As the state is kept in the backend, it can still be read once the
 * device is deleted. A callback is prepared before it gets blocks, and the thread is joined before
 * the callback hears of the stop.
 */
#include <pthread.h>
#include <time.h>

#include "harness/VirtualAudioDevice.h"

#include <chrono>

#include "harness/AudioThreadProbe.h"

// The device the application's device manager owns; its state lives in the shared backend.
class VirtualAudioDevice : public juce::AudioIODevice
{
public:
    VirtualAudioDevice (const juce::String& listedName, std::shared_ptr<VirtualAudioBackend> b)
        : juce::AudioIODevice (listedName, VirtualAudioDeviceType::typeName), backend (std::move (b))
    {
    }

    ~VirtualAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names { "Left", "Right" };

        for (int c = 3; c <= backend->config.numOutputs; ++c)
            names.add ("Out " + juce::String (c));

        // With one output this cuts "Right"; with two or more there is nothing to cut.
        names.removeRange (backend->config.numOutputs, names.size());
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { backend->config.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { backend->config.blockSize }; }
    int getDefaultBufferSize() override { return backend->config.blockSize; }

    // The requested rate and block size are ignored, since the configuration fixes both. A
    // non-empty text means failure, and then the backend counts no opening.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (! backend->isPresent())
            return "the device is not there";

        if (backend->refusesToOpen || backend->refusedNames.contains (getName()))
            return "the device is busy";

        activeOutputs = outputs;
        // Drops requested channels the device lacks: with 2 outputs and bits 0 to 3 asked for,
        // bits 2 and up are cleared.
        activeOutputs.setRange (backend->config.numOutputs, activeOutputs.getHighestBit() + 1, false);
        // The count reaches up to the highest open channel, gaps included: bits 2 and 3 alone give
        // 4. It is at least 2.
        backend->setOpenedOutputs (juce::jmax (2, activeOutputs.getHighestBit() + 1));
        isDeviceOpen = true;
        backend->deviceOpened (getName());
        return {};
    }

    void close() override
    {
        stop();

        // The destructor closes again after an explicit close(); the flag keeps that from being
        // counted twice.
        if (isDeviceOpen)
        {
            isDeviceOpen = false;
            backend->deviceClosed();
        }
    }

    bool isOpen() override { return isDeviceOpen; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr && ! started)
        {
            started = true;
            backend->deviceStarted (this, cb);
        }
    }

    void stop() override
    {
        if (started)
        {
            started = false;
            backend->deviceStopped();
        }
    }

    // A manually paced device has no clock of its own: nothing pulls blocks unless the test does.
    bool isPlaying() override { return started && backend->config.pace != VirtualAudioBackend::Pace::manual; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return backend->config.blockSize; }
    double getCurrentSampleRate() override { return backend->config.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return backend->config.outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<VirtualAudioBackend> backend;
    juce::BigInteger activeOutputs;
    bool isDeviceOpen = false, started = false;
};

//==============================================================================
VirtualAudioBackend::VirtualAudioBackend (Config c) : config (c)
{
    // The buffers get their full size here, so rendering does not allocate on the audio thread. By
    // default that is 44100 * 60 = 2646000 frames a channel.
    const auto capacity = static_cast<size_t> (config.sampleRate * config.recordSeconds);

    for (int ch = 0; ch < juce::jlimit (2, maxOutputs, config.numOutputs); ++ch)
    {
        scratch[ch].resize (static_cast<size_t> (config.blockSize));
        recording[ch].resize (capacity);
    }

    if (config.timeCallbacks)
    {
        // One entry for each block the recording can hold, plus one for the rounding: 2646000 /
        // 256 gives 10335, so 10336 entries.
        callbackDurations.resize (capacity / static_cast<size_t> (config.blockSize) + 1);
        callbackCpuDurations.resize (callbackDurations.size());
        blockStartMs.resize (callbackDurations.size());
    }
}

VirtualAudioBackend::~VirtualAudioBackend()
{
    // Destroying a std::thread that is still joinable would end the program, so the thread is
    // joined here.
    deviceStopped();
}

void VirtualAudioBackend::deviceOpened (const juce::String& name)
{
    openedName = name;
    open = true;
    ++timesOpened;
}

juce::String VirtualAudioBackend::getOpenedName() const
{
    return openedName;
}

void VirtualAudioBackend::unplug (bool announce)
{
    // The callback stays registered and hears nothing, so isStarted() remains true. Once the
    // thread is joined, no block is in progress.
    present = false;
    stallRenderThread();

    if (announce && announceListChange)
        announceListChange();
}

void VirtualAudioBackend::plugIn (bool announce)
{
    // In manual pace a callback that was not stopped gets blocks again from here. A thread ended
    // by unplug() returns only with a new start.
    present = true;

    if (announce && announceListChange)
        announceListChange();
}

void VirtualAudioBackend::deviceClosed()
{
    open = false;
    ++timesClosed;
}

void VirtualAudioBackend::deviceStarted (juce::AudioIODevice* d, juce::AudioIODeviceCallback* cb)
{
    device = d;
    // Prepared before it is published in `callback`, so renderOne() cannot reach a callback that
    // is not ready. The thread starts last for the same reason.
    cb->audioDeviceAboutToStart (d);
    callback = cb;

    if (config.pace != Pace::manual)
    {
        threadShouldRun = true;
        renderThread = std::thread ([this] { threadLoop(); });
    }
}

// Must not run on the render thread, which it joins. The join comes before audioDeviceStopped(),
// so the thread cannot be inside the callback at that point. The exchange lets a second call, such
// as the destructor's, pass without telling the callback twice.
void VirtualAudioBackend::deviceStopped()
{
    threadShouldRun = false;

    if (renderThread.joinable())
        renderThread.join();

    if (auto* cb = callback.exchange (nullptr))
        cb->audioDeviceStopped();

    device = nullptr;
}

void VirtualAudioBackend::threadLoop()
{
    using clock = std::chrono::steady_clock;
    // 256 frames at 44100 Hz last about 5.8 ms; a speed of 2 halves that.
    const auto period = std::chrono::duration_cast<clock::duration> (
        std::chrono::duration<double> (config.blockSize / config.sampleRate / config.speed));
    auto deadline = clock::now();

    if (config.realtimePriority)
    {
        sched_param param {};
        param.sched_priority = 70;
        // The result is not checked: when refused, the thread carries on with its ordinary
        // scheduling.
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    }

    while (threadShouldRun)
    {
        renderOne();

        if (config.pace == Pace::realTime)
        {
            // Counted from the last deadline, not from now, so delays do not add up: after a late
            // block the next ones follow without sleep until the thread has caught up.
            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }
}

void VirtualAudioBackend::stallRenderThread()
{
    // Unlike deviceStopped(), this leaves the callback set and untold. A later stop finds no
    // thread to join and still notifies it.
    threadShouldRun = false;

    if (renderThread.joinable())
        renderThread.join();
}

void VirtualAudioBackend::reportError (const juce::String& message)
{
    if (auto* cb = callback.load())
        cb->audioDeviceError (message);
}

void VirtualAudioBackend::renderBlocks (int numBlocks)
{
    jassert (config.pace == Pace::manual);

    for (int i = 0; i < numBlocks; ++i)
    {
        if (beforeManualBlock)
            beforeManualBlock();

        renderOne();
    }
}

void VirtualAudioBackend::renderSeconds (double seconds)
{
    // Rounded up to whole blocks: one second at 44100 Hz in blocks of 256 is 173 blocks, or 44288
    // frames.
    renderBlocks (static_cast<int> (std::ceil (seconds * config.sampleRate / config.blockSize)));
}

void VirtualAudioBackend::renderOne()
{
    auto* cb = callback.load();

    // A device pulled out renders nothing, also when a test asks for blocks by hand.
    if (cb == nullptr || ! present.load())
        return;

    // Keeps the channel count within the scratch buffers allocated by the constructor, whatever
    // setOpenedOutputs() was given.
    const auto opened = juce::jlimit (0, juce::jlimit (2, maxOutputs, config.numOutputs), getOpenedOutputs());
    float* outs[maxOutputs] {};

    for (int ch = 0; ch < opened; ++ch)
        outs[ch] = scratch[ch].data();

    const auto n = config.blockSize;
    const auto started = std::chrono::steady_clock::now();
    const auto startedMs = config.timeCallbacks ? juce::Time::getMillisecondCounterHiRes() : 0.0;
    timespec cpuStarted {}, cpuEnded {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuStarted);

    // Raised for the callback alone, so the timing and recording around it do not count as audio
    // callback work.
    AudioThreadProbe::insideAudioCallback = true;
    // The buffers still hold the previous block, so the callback has to write every channel it is
    // given, or old sound is recorded again.
    cb->audioDeviceIOCallbackWithContext (nullptr, 0, outs, opened, n, {});
    AudioThreadProbe::insideAudioCallback = false;

    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuEnded);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    if (config.timeCallbacks)
    {
        const auto index = callbacksTimed.load();

        // When the entries run out, later blocks are still rendered but no longer timed.
        if (index < callbackDurations.size())
        {
            callbackDurations[index] = std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count();
            // The nanosecond part can be negative and the sum still holds: from 1 s 900000000 ns
            // to 2 s 100000000 ns is 1000000000 - 800000000 = 200000000.
            callbackCpuDurations[index] = (cpuEnded.tv_sec - cpuStarted.tv_sec) * 1000000000LL + (cpuEnded.tv_nsec - cpuStarted.tv_nsec);
            blockStartMs[index] = startedMs;
            // Raised after the entries are written, so a reader on another thread sees finished
            // ones only.
            callbacksTimed = index + 1;
        }
    }

    const auto at = framesRecorded.load();

    // A block that does not fit whole is left out of the recording, though the callback has run.
    // With the defaults, recording ends at 10335 blocks, 2645760 frames.
    if (at + n <= static_cast<juce::int64> (recording[0].size()))
    {
        for (int ch = 0; ch < juce::jlimit (2, maxOutputs, config.numOutputs); ++ch)
        {
            if (ch < opened)
                std::copy (scratch[ch].begin(), scratch[ch].end(), recording[ch].begin() + at);
            else
                std::fill (recording[ch].begin() + at, recording[ch].begin() + at + n, 0.0f);
        }

        framesRecorded.store (at + n);
    }
}

std::vector<float> VirtualAudioBackend::getChannel (int channel, juce::int64 from, juce::int64 to) const
{
    // A negative `to` means everything recorded so far. A range that ends before `from` comes out
    // empty; `from` itself has to lie within the allocated recording.
    const auto end = to < 0 ? getFramesRecorded() : juce::jmin (to, getFramesRecorded());
    const auto& data = recording[channel];
    return { data.begin() + from, data.begin() + juce::jmax (from, end) };
}

float VirtualAudioBackend::sample (int channel, juce::int64 frame) const
{
    jassert (frame < getFramesRecorded());
    return recording[channel][static_cast<size_t> (frame)];
}

void VirtualAudioBackend::clearRecording()
{
    // Only the count goes back; old samples stay until overwritten. Callback timings are kept, so
    // block numbers no longer match positions in the recording.
    framesRecorded = 0;
}

double VirtualAudioBackend::getBlockStartMs (juce::int64 block) const
{
    // Also -1 for every block when timeCallbacks is off, as the count then stays 0.
    return block < static_cast<juce::int64> (callbacksTimed.load()) ? blockStartMs[static_cast<size_t> (block)] : -1.0;
}

std::vector<juce::int64> VirtualAudioBackend::getCallbackDurations() const
{
    return { callbackDurations.begin(), callbackDurations.begin() + static_cast<long> (callbacksTimed.load()) };
}

std::vector<juce::int64> VirtualAudioBackend::getCallbackCpuDurations() const
{
    return { callbackCpuDurations.begin(), callbackCpuDurations.begin() + static_cast<long> (callbacksTimed.load()) };
}

//==============================================================================
VirtualAudioDeviceType::VirtualAudioDeviceType (std::shared_ptr<VirtualAudioBackend> b)
    : juce::AudioIODeviceType (typeName), backend (std::move (b))
{
    backend->announceListChange = [this] { callDeviceChangeListeners(); };
}

VirtualAudioDeviceType::~VirtualAudioDeviceType()
{
    // The backend can outlive the type, and its function holds a pointer to this object.
    backend->announceListChange = nullptr;
}

// Nothing to scan: getDeviceNames() works out the list from the backend at each call.
void VirtualAudioDeviceType::scanForDevices()
{
}

juce::StringArray VirtualAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! backend->isPresent())
        return {};

    if (backend->config.numDevices >= 2)
        return { deviceName, secondDeviceName };

    return { deviceName };
}

int VirtualAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return (forInput || ! backend->isPresent()) ? -1 : 0;
}

int VirtualAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const
{
    // Matched by name against the current list, so an unplugged device gives -1.
    return (d != nullptr && ! asInput) ? getDeviceNames (false).indexOf (d->getName()) : -1;
}

bool VirtualAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* VirtualAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                           const juce::String&)
{
    // Null for an unknown name or while unplugged. A device that refuses to open is still created;
    // the refusal comes from its open().
    if (! getDeviceNames (false).contains (outputDeviceName))
        return nullptr;

    return new VirtualAudioDevice (outputDeviceName, backend);
}
