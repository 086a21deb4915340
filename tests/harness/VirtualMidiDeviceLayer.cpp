#include "harness/VirtualMidiDeviceLayer.h"

namespace
{
class VirtualOutput : public MidiDeviceLayer::Output
{
public:
    using Record = VirtualMidiDeviceLayer::OutputRecord;

    VirtualOutput (std::shared_ptr<Record> r, std::function<void (const juce::MidiMessage&)> send,
                   std::function<void()> started, std::function<void()> closed)
        : record (std::move (r)), onSend (std::move (send)), onStart (std::move (started)), onClose (std::move (closed))
    {
    }

    ~VirtualOutput() override { onClose(); }

    void sendMessageNow (const juce::MidiMessage& message) override { onSend (message); }
    void startBackgroundThread() override { onStart(); }

private:
    std::shared_ptr<Record> record;
    std::function<void (const juce::MidiMessage&)> onSend;
    std::function<void()> onStart, onClose;
};
} // namespace

std::vector<VirtualMidiDeviceLayer::Sent> VirtualMidiDeviceLayer::OutputRecord::sent() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages;
}

size_t VirtualMidiDeviceLayer::OutputRecord::count() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages.size();
}

VirtualMidiDeviceLayer::VirtualMidiDeviceLayer()
    : deliveryThread ([this] { deliveryLoop(); })
{
}

VirtualMidiDeviceLayer::~VirtualMidiDeviceLayer()
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        stopping = true;
    }

    queueChanged.notify_all();
    deliveryThread.join();
}

void VirtualMidiDeviceLayer::addOutput (const juce::String& name, bool opens)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    outputs.push_back ({ { name, "virtual-out-" + juce::String (nextId++) }, opens, false });
    records[name] = std::make_shared<OutputRecord>();
}

void VirtualMidiDeviceLayer::addInput (const juce::String& name, bool opens)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    inputs.push_back ({ { name, "virtual-in-" + juce::String (nextId++) }, opens, false });
}

void VirtualMidiDeviceLayer::removeInput (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    inputs.erase (std::remove_if (inputs.begin(), inputs.end(), [&] (const Device& d) { return d.info.name == name; }),
                  inputs.end());
}

std::shared_ptr<VirtualMidiDeviceLayer::OutputRecord> VirtualMidiDeviceLayer::output (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    return records[name];
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getInputDevices()
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : inputs)
        list.add (d.info);
    return list;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getOutputDevices()
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : outputs)
        list.add (d.info);
    return list;
}

std::unique_ptr<MidiDeviceLayer::Output> VirtualMidiDeviceLayer::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);

    for (const auto& d : outputs)
    {
        if (d.info.identifier != identifier || ! d.opens)
            continue;

        auto record = records[d.info.name];
        ++record->opened;
        auto* raw = record.get();
        return std::make_unique<VirtualOutput> (
            record,
            [raw] (const juce::MidiMessage& m) {
                if (raw->failing)
                {
                    ++raw->failed;
                    return;
                }

                const std::lock_guard<std::mutex> l (raw->mutex);
                raw->messages.push_back ({ { m.getRawData(), m.getRawData() + m.getRawDataSize() },
                                           juce::Time::getMillisecondCounterHiRes() });
            },
            [raw] { raw->backgroundStarted = true; },
            [raw] { ++raw->closed; });
    }

    return nullptr;
}

bool VirtualMidiDeviceLayer::isInputEnabled (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    for (const auto& d : inputs)
        if (d.info.identifier == identifier)
            return d.enabled;
    return false;
}

void VirtualMidiDeviceLayer::setInputEnabled (const juce::String& identifier, bool enabled)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    for (auto& d : inputs)
        if (d.info.identifier == identifier)
            d.enabled = enabled && d.opens;
}

void VirtualMidiDeviceLayer::addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    // As the framework's device manager: only for every input, or for one that is enabled.
    if (identifier.isNotEmpty() && ! isInputEnabled (identifier))
        return;

    const std::lock_guard<std::mutex> lock (callbackMutex);
    callbacks.emplace_back (identifier, callback);
}

void VirtualMidiDeviceLayer::removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), std::make_pair (identifier, callback)),
                     callbacks.end());
}

int VirtualMidiDeviceLayer::registrationCount() const
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    return static_cast<int> (callbacks.size());
}

void VirtualMidiDeviceLayer::sendToInput (const juce::String& name, const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        queue.emplace_back (name, message);
    }

    queueChanged.notify_all();
}

void VirtualMidiDeviceLayer::flush()
{
    std::unique_lock<std::mutex> lock (queueMutex);
    queueChanged.wait (lock, [this] { return queue.empty() && ! delivering; });
}

void VirtualMidiDeviceLayer::deliveryLoop()
{
    std::unique_lock<std::mutex> lock (queueMutex);

    for (;;)
    {
        queueChanged.wait (lock, [this] { return stopping || ! queue.empty(); });

        if (stopping)
            return;

        auto [name, message] = queue.front();
        queue.pop_front();
        delivering = true;
        lock.unlock();

        juce::String identifier;
        bool enabled = false;
        {
            const std::lock_guard<std::mutex> devices (devicesMutex);
            for (const auto& d : inputs)
                if (d.info.name == name)
                {
                    identifier = d.info.identifier;
                    enabled = d.enabled;
                }
        }

        if (enabled)
        {
            const std::lock_guard<std::mutex> callbacksLock (callbackMutex);
            for (const auto& [registered, callback] : callbacks)
                if (registered.isEmpty() || registered == identifier)
                    callback->handleIncomingMidiMessage (nullptr, message);
        }

        lock.lock();
        delivering = false;
        queueChanged.notify_all();
    }
}
