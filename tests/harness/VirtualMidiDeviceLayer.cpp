/*
 * Plays the MIDI system for tests, with inputs and outputs that can be added, unplugged and
 * plugged back in. What is sent to an output is kept in its record with the time; what a test
 * sends to an input goes through a queue to a delivery thread, which calls the registered
 * callbacks. Replugging raises a port's generation, so connections made earlier stay dead until
 * they are made anew. Devices, callbacks and queue have a mutex each, and the delivery thread
 * releases the queue's before it takes another.
 */
#include "harness/VirtualMidiDeviceLayer.h"

#include <juce_events/juce_events.h>

// An output opened on a device: it works while the device stays plugged in since the opening.
class VirtualMidiOutput : public MidiDeviceLayer::Output
{
public:
    using Port = VirtualMidiDeviceLayer::Port;

    explicit VirtualMidiOutput (std::shared_ptr<Port> p) : port (std::move (p)), generation (port->generation.load())
    {
        ++port->record->opened;
    }

    ~VirtualMidiOutput() override { ++port->record->closed; }

    // On the key sender's thread.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        auto& record = *port->record;

        // An output opened at generation 4 stays dead after a replug raises the port to 5,
        // although the device is present again. The sender gets no error; the loss shows in
        // `failed` alone.
        if (record.failing || ! port->present || port->generation != generation)
        {
            ++record.failed;
            return;
        }

        // Sleeps before taking the lock, so a slow device does not hold up a test that reads the
        // record.
        if (record.sendMs > 0)
            juce::Thread::sleep (record.sendMs);

        const std::lock_guard<std::mutex> lock (record.mutex);
        record.messages.push_back ({ { message.getRawData(), message.getRawData() + message.getRawDataSize() },
                                     juce::Time::getMillisecondCounterHiRes() });
    }

    void startBackgroundThread() override { port->record->backgroundStarted = true; }

private:
    // Declared before `generation`, whose initializer reads through it.
    std::shared_ptr<Port> port;
    const int generation;
};

std::vector<VirtualMidiDeviceLayer::Sent> VirtualMidiDeviceLayer::OutputRecord::sent() const
{
    // Returns a copy, as the sender may add messages once the lock is gone.
    const std::lock_guard<std::mutex> lock (mutex);
    return messages;
}

size_t VirtualMidiDeviceLayer::OutputRecord::count() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages.size();
}

// deliveryLoop() can run before the constructor is done, so the members it uses have to be
// declared above deliveryThread.
VirtualMidiDeviceLayer::VirtualMidiDeviceLayer()
    : deliveryThread ([this] { deliveryLoop(); })
{
}

VirtualMidiDeviceLayer::~VirtualMidiDeviceLayer()
{
    // Announcements still waiting in the message queue share the announcer; with its callback gone
    // they do nothing.
    announcer->callback = nullptr;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        // Set under the lock so the thread cannot miss the wake-up between its check and its wait.
        // Messages still queued are dropped.
        stopping = true;
    }

    queueChanged.notify_all();
    deliveryThread.join();
}

// The caller holds devicesMutex. Removing the port first keeps a replugged one from being listed
// twice. With three other ports, position 1 puts it second, while 3 or -1 puts it at the end.
void VirtualMidiDeviceLayer::place (PortList& list, const std::shared_ptr<Port>& port, int position)
{
    list.erase (std::remove (list.begin(), list.end(), port), list.end());
    const auto inList = juce::isPositiveAndBelow (position, static_cast<int> (list.size()));
    list.insert (inList ? list.begin() + position : list.end(), port);
}

juce::String VirtualMidiDeviceLayer::addOutput (const juce::String& name, bool opens, int position)
{
    auto port = std::make_shared<Port>();

    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        // Inputs and outputs draw on the same counter, so devices of the same name still differ in
        // their identifiers.
        port->info = { name, "virtual-out-" + juce::String (nextId++) };
        port->opens = opens;
        port->record = std::make_shared<OutputRecord>();
        place (outputs, port, position);
    }

    announceChange();
    return port->info.identifier;
}

juce::String VirtualMidiDeviceLayer::addInput (const juce::String& name, bool opens, int position)
{
    auto port = std::make_shared<Port>();

    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        // An input gets no record, and replug() tells inputs from outputs by that.
        port->info = { name, "virtual-in-" + juce::String (nextId++) };
        port->opens = opens;
        place (inputs, port, position);
    }

    announceChange();
    return port->info.identifier;
}

void VirtualMidiDeviceLayer::removeInput (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        const auto named = [&] (const auto& port) { return port->info.name == name; };
        // Takes out every input of that name, along with its enabled state; unplug() keeps the
        // port in the list and hides it.
        inputs.erase (std::remove_if (inputs.begin(), inputs.end(), named), inputs.end());
    }

    announceChange();
}

void VirtualMidiDeviceLayer::unplug (const juce::String& device)
{
    // The port keeps its place and its enabled generation, so the input still counts as enabled
    // while it is away.
    if (auto port = findAnywhere (device))
        port->present = false;

    announceChange();
}

void VirtualMidiDeviceLayer::replug (const juce::String& device, int position)
{
    // findAnywhere() takes devicesMutex itself, so it has to return before the lock below.
    if (auto port = findAnywhere (device))
    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        // Raised before `present` is set, because sendMessageNow() reads both without this lock:
        // the other way round, an old output could briefly pass for a live one.
        ++port->generation;
        port->present = true;
        place (port->record != nullptr ? outputs : inputs, port, position);
    }

    announceChange();
}

void VirtualMidiDeviceLayer::setOpens (const juce::String& device, bool opens)
{
    // Affects later openings only; outputs already open and inputs already enabled go on working.
    if (auto port = findAnywhere (device))
        port->opens = opens;
}

std::shared_ptr<VirtualMidiDeviceLayer::Port> VirtualMidiDeviceLayer::find (const PortList& list,
                                                                           const juce::String& device) const
{
    // Identifiers are tried over the whole list before names. Among devices of the same name the
    // first in the list wins. The caller holds devicesMutex.
    for (const auto& port : list)
        if (port->info.identifier == device)
            return port;

    for (const auto& port : list)
        if (port->info.name == device)
            return port;

    return nullptr;
}

std::shared_ptr<VirtualMidiDeviceLayer::Port> VirtualMidiDeviceLayer::findAnywhere (const juce::String& device) const
{
    const std::lock_guard<std::mutex> lock (devicesMutex);

    // Outputs come first, so a name shared by an output and an input finds the output; the
    // identifier reaches the input.
    if (auto port = find (outputs, device))
        return port;

    return find (inputs, device);
}

std::shared_ptr<VirtualMidiDeviceLayer::OutputRecord> VirtualMidiDeviceLayer::output (const juce::String& device)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    auto port = find (outputs, device);
    return port != nullptr ? port->record : nullptr;
}

juce::String VirtualMidiDeviceLayer::identifierOf (const juce::String& device) const
{
    auto port = findAnywhere (device);
    return port != nullptr ? port->info.identifier : juce::String();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::present (const PortList& list) const
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    juce::Array<juce::MidiDeviceInfo> devices;

    for (const auto& port : list)
        if (port->present)
            devices.add (port->info);

    return devices;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getInputDevices()
{
    return present (inputs);
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDeviceLayer::getOutputDevices()
{
    return present (outputs);
}

std::unique_ptr<MidiDeviceLayer::Output> VirtualMidiDeviceLayer::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);

    // Matches identifiers, not names. Unknown, unplugged and refusing devices all give null.
    for (const auto& port : outputs)
        if (port->info.identifier == identifier && port->present && port->opens)
            return std::make_unique<VirtualMidiOutput> (port);

    return nullptr;
}

// As the framework's device manager: an input stays enabled (its port open) when the device
// goes, and enabling an input that is already enabled does nothing.
bool VirtualMidiDeviceLayer::isInputEnabled (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);

    for (const auto& port : inputs)
        if (port->info.identifier == identifier)
            return port->enabledGeneration >= 0;

    return false;
}

void VirtualMidiDeviceLayer::setInputEnabled (const juce::String& identifier, bool enabled)
{
    const std::lock_guard<std::mutex> lock (devicesMutex);

    for (auto& port : inputs)
    {
        // An input enabled at generation 2 and replugged to 3 still counts as enabled, so enabling
        // it again is skipped and it stays silent. Disabling sets -1, and the next enabling takes
        // 3.
        if (port->info.identifier != identifier || enabled == (port->enabledGeneration >= 0))
            continue;

        if (! enabled)
            port->enabledGeneration = -1;
        else if (port->present && port->opens)
            port->enabledGeneration = port->generation.load();
    }
}

int VirtualMidiDeviceLayer::enabledInputCount() const
{
    const std::lock_guard<std::mutex> lock (devicesMutex);
    return static_cast<int> (std::count_if (inputs.begin(), inputs.end(),
                                            [] (const auto& port) { return port->enabledGeneration >= 0; }));
}

void VirtualMidiDeviceLayer::addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    // As the framework's device manager: only for every input, or for one that is enabled.
    if (identifier.isNotEmpty() && ! isInputEnabled (identifier))
        return;

    const std::lock_guard<std::mutex> lock (callbackMutex);
    // Registering the same pair again leaves one entry, so messages do not arrive twice. A
    // callback registered for every input and also for one of them has two entries and gets that
    // input's messages twice.
    callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), std::make_pair (identifier, callback)),
                     callbacks.end());
    callbacks.emplace_back (identifier, callback);
}

void VirtualMidiDeviceLayer::removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    // Delivery holds this mutex while it calls, so on return no call made through this entry is
    // running or will follow. A callback must not add or remove callbacks itself: it would wait
    // for its own lock.
    const std::lock_guard<std::mutex> lock (callbackMutex);
    callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), std::make_pair (identifier, callback)),
                     callbacks.end());
}

int VirtualMidiDeviceLayer::registrationCount() const
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    return static_cast<int> (callbacks.size());
}

void VirtualMidiDeviceLayer::setDevicesChangedCallback (std::function<void()> callback)
{
    announcer->callback = std::move (callback);
}

void VirtualMidiDeviceLayer::announceChange()
{
    if (announcer->callback == nullptr)
        return;

    // Runs later on the message thread, once for each change. The copy keeps the announcer alive
    // after this object is gone, and the callback is checked again because it may have been
    // cleared meanwhile.
    juce::MessageManager::callAsync ([a = announcer] {
        if (a->callback != nullptr)
            a->callback();
    });
}

void VirtualMidiDeviceLayer::sendToInput (const juce::String& device, const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        // The device is looked up on delivery, not here, so unplugging it before then loses the
        // message; flush() first to avoid that.
        queue.emplace_back (device, message);
    }

    queueChanged.notify_all();
}

void VirtualMidiDeviceLayer::flush()
{
    std::unique_lock<std::mutex> lock (queueMutex);
    // An empty queue is not enough, since the last message may still be with the callbacks. Called
    // from a callback, this would wait for itself.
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

        auto [device, message] = queue.front();
        queue.pop_front();
        // Set before the lock is released, so flush() does not take the emptied queue for finished
        // work.
        delivering = true;
        // Callbacks run without the queue's lock, so they can call sendToInput() themselves.
        lock.unlock();

        juce::String identifier;
        bool live = false;
        {
            const std::lock_guard<std::mutex> devices (devicesMutex);

            if (auto port = find (inputs, device))
            {
                identifier = port->info.identifier;
                // An input that was replugged but not enabled anew has an older generation, and
                // its message is dropped.
                live = port->present && port->enabledGeneration == port->generation;
            }
        }

        if (live)
        {
            const std::lock_guard<std::mutex> callbacksLock (callbackMutex);
            for (const auto& [registered, callback] : callbacks)
                if (registered.isEmpty() || registered == identifier)
                    callback->handleIncomingMidiMessage (nullptr, message);
        }

        lock.lock();
        delivering = false;
        // Wakes flush(), which waits on the same condition as this loop.
        queueChanged.notify_all();
    }
}
