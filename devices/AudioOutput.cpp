#include "devices/AudioOutput.h"

#include <dlfcn.h>

#include "base/Trace.h"

namespace
{
void ignoreJackMessage (const char*)
{
}

// While the output is away the JACK type is scanned every second, and with no server the JACK
// library writes four lines to standard error at every try. The status line says what they say;
// the framework silences the library's errors itself once it has made a JACK device, and this
// does the same sooner. Nothing happens unless the framework has loaded the library.
void quietenJackLibrary()
{
    auto* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);

    if (library == nullptr)
        return;

    using SetMessageFunction = void (*) (void (*) (const char*));

    for (const auto* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetMessageFunction> (dlsym (library, setter)))
            set (ignoreJackMessage);

    dlclose (library);
}

juce::String firstLineOf (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

const char* const stalledFault = "stopped delivering sound";
} // namespace

AudioOutput::AudioOutput (juce::AudioDeviceManager& deviceManager) : manager (deviceManager)
{
}

AudioOutput::~AudioOutput()
{
    stop();
}

void AudioOutput::start()
{
    if (watching)
        return;

    watching = true;
    // After the player's own callback: the device manager mixes what this one writes (silence)
    // into the output, and tells it of every start, stop and error of the device.
    manager.addAudioCallback (this);
    manager.addChangeListener (this);
    openFirstThatOpens();
    changeListenerCallback (&manager);
    nextRetryMs = juce::Time::getMillisecondCounter() + retryIntervalMs;
    check();
}

void AudioOutput::stop()
{
    if (! watching)
        return;

    watching = false;
    stopTimer();
    cancelPendingUpdate();
    manager.removeChangeListener (this);
    manager.removeAudioCallback (this);
}

//==============================================================================
void AudioOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&) LUMORA_NONBLOCKING
{
    // The device manager adds this callback's output to the player's: it must be silence.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (auto* samples = outputChannelData[channel])
            juce::FloatVectorOperations::clear (samples, numSamples);

    blocks.fetch_add (1, std::memory_order_relaxed);
}

void AudioOutput::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // An error told before this start belongs to the device as it was.
    errorReported.store (false);
    starts.fetch_add (1);
    triggerAsyncUpdate();
}

void AudioOutput::audioDeviceStopped()
{
    // A stop the player did not ask for (a JACK server shutting down) leaves the device closed:
    // the look this asks for sees that.
    triggerAsyncUpdate();
}

void AudioOutput::audioDeviceError (const juce::String& message)
{
    {
        const juce::ScopedLock lock (errorLock);
        errorMessage = message;
    }

    errorReported.store (true);
    triggerAsyncUpdate();
}

//==============================================================================
void AudioOutput::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The musician can choose no output in the selector: then nothing is opened again.
    const auto chosen = manager.createStateXml();
    noOutputChosen = chosen != nullptr && chosen->getStringAttribute ("audioOutputDeviceName").isEmpty();
    check();
}

void AudioOutput::timerCallback()
{
    check();
}

void AudioOutput::handleAsyncUpdate()
{
    check();
}

void AudioOutput::setPlaying (bool nowPlaying)
{
    if (playing == nowPlaying)
        return;

    playing = nowPlaying;
    check();
}

void AudioOutput::check()
{
    if (! watching)
        return;

    look();
    scheduleNextCheck();
}

// An open device is watched for stalls every checkIntervalMs while something plays; while none is
// open, the next look is when the next try to open one is due, so that an idle player sleeps.
void AudioOutput::scheduleNextCheck()
{
    auto* device = manager.getCurrentAudioDevice();
    const auto untilTry = static_cast<juce::int32> (nextRetryMs - juce::Time::getMillisecondCounter());
    // No try is due while the musician has chosen no output: then a slow look is enough. A
    // stalled device is watched as closely as a healthy one, to see its blocks come back.
    const auto watched = device != nullptr && device->isOpen() && (! failing || device == stalledDevice);

    // A healthy device that nothing plays through is looked at when it tells of a change.
    if (watched && ! failing && ! playing)
    {
        stopTimer();
        return;
    }

    const auto interval = watched ? checkIntervalMs
                          : untilTry > 0 ? juce::jmin (static_cast<int> (untilTry) + 1, searchIntervalMs)
                                         : retryIntervalMs;

    if (getTimerInterval() != interval)
        startTimer (interval);
}

void AudioOutput::look()
{
    const auto now = juce::Time::getMillisecondCounter();
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr && noOutputChosen)
    {
        setStatus ({ State::none, {}, {}, "none chosen" });
        return;
    }

    if (const auto startsNow = starts.load(); startsNow != startsSeen)
    {
        startsSeen = startsNow;
        blocksSeen = blocks.load();
        lastBlockMs = now;
    }

    const auto restartedSinceFailure = ! failing || startsSeen != failedAtStart;

    if (device != nullptr && device->isOpen() && (restartedSinceFailure || deliversAgain (device)))
    {
        const auto fault = findFault (*device, now);

        if (fault.isEmpty())
        {
            failing = false;

            // The device starts again with its channels: the next look finds it open.
            if (openWantedChannels (*device))
                return;

            // The setup of each start: a rate or block size changed in the selector is kept too.
            if (! target.has_value() || targetAtStart != startsSeen)
            {
                target = Target { device->getTypeName(), manager.getAudioDeviceSetup() };
                targetAtStart = startsSeen;
            }

            setStatus ({ State::open, device->getTypeName(), device->getName(), {},
                         device->getActiveOutputChannels().countNumberOfSetBits() });
            return;
        }

        lose (fault, now);
        stalledDevice = fault == stalledFault ? device : nullptr;
    }
    else if (! failing)
    {
        // A device its driver closed (a JACK server that shut down) is deleted before anything
        // scans for devices: the framework's JACK device can still have a port update of its own
        // queued on this thread, and that update aborts inside the JACK library once a scan for a
        // server that is not there has dropped the library's state. Deleting it cancels the update.
        if (device != nullptr)
            manager.closeAudioDevice();

        stalledDevice = nullptr;
        lose (device != nullptr ? "stopped by its driver" : "closed", now);
    }

    // Wraps after 49 days of running: the difference, not the order, is compared.
    if (static_cast<juce::int32> (now - nextRetryMs) >= 0)
    {
        nextRetryMs = now + static_cast<juce::uint32> (nextTryDelayMs());
        tryToReopen();

        // Opened at once: shown now rather than at the next check.
        if (auto* reopened = manager.getCurrentAudioDevice(); reopened != nullptr && reopened->isOpen()
                                                              && starts.load() != failedAtStart)
            look();
    }
}

juce::String AudioOutput::findFault (juce::AudioIODevice& device, juce::uint32 now)
{
    if (errorReported.exchange (false))
    {
        const juce::ScopedLock lock (errorLock);
        return "reported an error: " + firstLineOf (errorMessage);
    }

    if (const auto delivered = blocks.load(); delivered != blocksSeen)
    {
        blocksSeen = delivered;
        lastBlockMs = now;
        return {};
    }

    // A device with a clock of its own that delivers nothing has stopped: an ALSA device whose
    // writes fail leaves its thread without a word. A device that is not playing has no clock.
    if (! device.isPlaying())
        return {};

    const auto rate = device.getCurrentSampleRate();
    const auto blockMs = rate > 0.0 ? 1000.0 * device.getCurrentBufferSizeSamples() / rate : 0.0;
    const auto limit = juce::jmax (static_cast<double> (stallLimitMs), 4.0 * blockMs);

    return (now - lastBlockMs) > limit ? juce::String (stalledFault) : juce::String();
}

// The stalled device, still open and not restarted, has delivered a block since it was found
// failing: its thread was held up (a loaded machine, a driver's hiccup) and runs again.
bool AudioOutput::deliversAgain (juce::AudioIODevice* device) const
{
    return failing && device == stalledDevice && startsSeen == failedAtStart && blocks.load() != blocksSeen;
}

// The output is not open any more (or has just been found failing): failed while its type still
// lists it, gone when not; none when nothing ever played.
void AudioOutput::lose (const juce::String& reason, juce::uint32 now)
{
    failing = true;
    failedAtStart = starts.load();
    nextRetryMs = now + static_cast<juce::uint32> (nextTryDelayMs());

    if (! target.has_value())
    {
        setStatus ({ State::none, {}, {}, "no device could be opened" });
        return;
    }

    const auto listed = isListed (*target);
    setStatus ({ listed ? State::failed : State::gone, target->type, target->setup.outputDeviceName,
                 listed ? reason : juce::String() });
}

void AudioOutput::tryToReopen()
{
    // Past its chance to come back by itself: from now on only a device opened afresh counts.
    stalledDevice = nullptr;
    quietenJackLibrary();

    // Nothing has played yet: the start's choice again, the saved output or the default.
    if (! target.has_value())
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            type->scanForDevices();

        const auto saved = manager.createStateXml();
        manager.initialise (0, 2, saved.get(), true);
        openFirstThatOpens();
        return;
    }

    if (! isListed (*target))
    {
        setStatus ({ State::gone, target->type, target->setup.outputDeviceName, {} });
        return;
    }

    manager.closeAudioDevice();

    if (manager.getCurrentAudioDeviceType() != target->type)
        manager.setCurrentAudioDeviceType (target->type, false);

    const auto setup = target->setup;
    auto error = manager.setAudioDeviceSetup (setup, false);

    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = "nothing opened";

    // Still failing: a device back in the list that does not open says why, once.
    if (error.isNotEmpty() && status.state == State::gone)
        setStatus ({ State::failed, target->type, target->setup.outputDeviceName,
                     "did not open: " + firstLineOf (error) });
}

// Nothing opened, and the musician has not chosen to have no output: the first that opens plays.
// Opened as the framework opens a stand-in for a saved device that is gone, not as a choice.
bool AudioOutput::openFirstThatOpens()
{
    const auto chosen = manager.createStateXml();

    if (manager.getCurrentAudioDevice() != nullptr
        || (chosen != nullptr && chosen->getStringAttribute ("audioOutputDeviceName").isEmpty()))
        return false;

    struct Candidate
    {
        juce::String type, name;
    };
    std::vector<Candidate> defaults, others;
    quietenJackLibrary();

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        const auto names = type->getDeviceNames (false);
        const auto preferred = type->getDefaultDeviceIndex (false);

        for (int i = 0; i < names.size(); ++i)
            (i == preferred ? defaults : others).push_back ({ type->getTypeName(), names[i] });
    }

    defaults.insert (defaults.end(), others.begin(), others.end());

    for (const auto& candidate : defaults)
    {
        manager.setCurrentAudioDeviceType (candidate.type, false);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = candidate.name;
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = true;

        if (manager.setAudioDeviceSetup (setup, false).isEmpty() && manager.getCurrentAudioDevice() != nullptr)
        {
            Trace::line ("Audio out: the default did not open; the first output that opened is "
                         + candidate.type + ": " + candidate.name);
            return true;
        }
    }

    manager.closeAudioDevice();
    return false;
}

bool AudioOutput::isListed (const Target& wanted)
{
    auto* type = findType (wanted.type);

    if (type == nullptr)
        return false;

    quietenJackLibrary();
    type->scanForDevices();

    for (const auto& name : type->getDeviceNames (false))
        if (name.trim().equalsIgnoreCase (wanted.setup.outputDeviceName.trim()))
            return true;

    return false;
}

juce::AudioIODeviceType* AudioOutput::findType (const juce::String& name) const
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;

    return nullptr;
}

//==============================================================================
juce::String AudioOutput::describe (const Status& s)
{
    const juce::String device = s.type + ": " + s.name;

    switch (s.state)
    {
        case State::open:
            return "Audio out: " + device + " open";
        case State::none:
            return "Audio out: " + (s.reason.isNotEmpty() ? s.reason : juce::String ("none"));
        case State::failed:
            return "Audio out: " + device + " failed (" + s.reason + "), opening it again";
        case State::gone:
            return "Audio out: " + device + " gone, waiting for it to come back";
    }

    return "Audio out:";
}

juce::String AudioOutput::titleOf (const Status& s)
{
    const juce::String device = s.type + ": " + s.name;

    switch (s.state)
    {
        case State::open:
            return device;
        case State::none:
            return "no audio output";
        case State::failed:
            return device + " failed";
        case State::gone:
            return device + " gone";
    }

    return {};
}

void AudioOutput::setOutputBuses (const OutputBuses& buses)
{
    outputBuses = buses;
    check();
}

juce::StringArray AudioOutput::getUnheardBuses() const
{
    return status.state == State::open ? outputBuses.busesBeyond (status.channels) : juce::StringArray();
}

juce::String AudioOutput::describeUnheard (const juce::StringArray& buses)
{
    if (buses.isEmpty())
        return {};

    auto names = buses[0];

    for (int i = 1; i < buses.size(); ++i)
        names << (i == buses.size() - 1 ? " and " : ", ") << buses[i];

    return names + (buses.size() == 1 ? " has no output" : " have no output");
}

// True when the device was asked to open more of its channels.
bool AudioOutput::openWantedChannels (juce::AudioIODevice& device)
{
    const auto wanted = juce::jmin (outputBuses.channelsNeeded(), device.getOutputChannelNames().size());

    // Once for each device and count: a device that opens fewer is not asked again and again.
    if (device.getActiveOutputChannels().countNumberOfSetBits() >= wanted
        || (channelsAsked.name == device.getName() && channelsAsked.count == wanted))
        return false;

    channelsAsked = { device.getName(), wanted };
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, wanted, true);
    const auto error = manager.setAudioDeviceSetup (setup, false);
    Trace::line ("Audio out: opening " + juce::String (wanted) + " output channels of " + channelsAsked.name
                 + (error.isNotEmpty() ? " failed: " + error : juce::String()));
    return error.isEmpty();
}

void AudioOutput::setStatus (const Status& newStatus)
{
    if (newStatus == status)
        return;

    status = newStatus;
    Trace::line (describe (status));
    listeners.call ([] (Listener& l) { l.audioOutputChanged(); });
}

void AudioOutput::addListener (Listener* listener)
{
    listeners.add (listener);
}

void AudioOutput::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
