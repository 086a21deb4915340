#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/MidiDeviceLayer.h"

// Virtual MIDI ports for tests: outputs record every message with the time it was sent; inputs
// deliver messages from their own thread, as the system's MIDI input thread would. Devices can be
// unplugged and plugged back in, keeping their identifiers, as USB devices are: a port opened
// before the device went stays dead (sends refused, nothing delivered) until it is opened again.
// Each change of the lists is announced on the message thread, after the change, as the system's
// notifications are. Devices are named by their name or their identifier (the first device of
// that name when several share it).
class VirtualMidiDeviceLayer : public MidiDeviceLayer
{
public:
    struct Sent
    {
        std::vector<juce::uint8> bytes;
        double timeMs; // juce::Time::getMillisecondCounterHiRes
    };

    // What a test reads of one output device.
    class OutputRecord
    {
    public:
        std::vector<Sent> sent() const;
        size_t count() const;
        int timesOpened() const { return opened.load(); }
        int timesClosed() const { return closed.load(); }
        bool backgroundThreadStarted() const { return backgroundStarted.load(); }
        // A device unplugged under an open port: sends are refused and only counted.
        void setFailing (bool shouldFail) { failing = shouldFail; }
        int failedSends() const { return failed.load(); }
        // A slow interface (a DIN port's 31,250 baud, a full USB buffer): each send takes this long.
        void setSendMs (int ms) { sendMs = ms; }

    private:
        friend class VirtualMidiDeviceLayer;
        friend class VirtualMidiOutput;
        mutable std::mutex mutex;
        std::vector<Sent> messages;
        std::atomic<int> opened { 0 }, closed { 0 }, failed { 0 }, sendMs { 0 };
        std::atomic<bool> backgroundStarted { false }, failing { false };
    };

    VirtualMidiDeviceLayer();
    ~VirtualMidiDeviceLayer() override;

    // Devices appear in the order they are added (or at `position` in the list); the lists can
    // change at any time. Each returns the new device's identifier.
    juce::String addOutput (const juce::String& name, bool opens = true, int position = -1);
    juce::String addInput (const juce::String& name, bool opens = true, int position = -1);
    void removeInput (const juce::String& name);
    // The device leaves the lists; its identifier stays reserved for when it comes back.
    void unplug (const juce::String& device);
    // The device is back under the same identifier, at `position` in its list (at the end when -1).
    void replug (const juce::String& device, int position = -1);
    // Whether opening the device succeeds from now on.
    void setOpens (const juce::String& device, bool opens);
    std::shared_ptr<OutputRecord> output (const juce::String& device);
    juce::String identifierOf (const juce::String& device) const;

    // Queues a message on an input; the layer's input thread delivers it.
    void sendToInput (const juce::String& device, const juce::MidiMessage& message);
    // Waits until every queued message has been delivered.
    void flush();

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void setDevicesChangedCallback (std::function<void()> callback) override;

    int registrationCount() const;
    // Inputs that are enabled (open), present or not.
    int enabledInputCount() const;

    // One device, shared with the outputs opened on it (which run on the key sender's thread).
    struct Port
    {
        juce::MidiDeviceInfo info;
        std::atomic<bool> opens { true }, present { true };
        // Counts the times the device came back; a port opened in an earlier one is dead.
        std::atomic<int> generation { 0 };
        // The generation an input was enabled in, -1 while it is not enabled.
        std::atomic<int> enabledGeneration { -1 };
        std::shared_ptr<OutputRecord> record;
    };

private:
    using PortList = std::vector<std::shared_ptr<Port>>;

    std::shared_ptr<Port> find (const PortList& list, const juce::String& device) const;
    std::shared_ptr<Port> findAnywhere (const juce::String& device) const;
    static void place (PortList& list, const std::shared_ptr<Port>& port, int position);
    juce::Array<juce::MidiDeviceInfo> present (const PortList& list) const;
    void announceChange();
    void deliveryLoop();

    mutable std::mutex devicesMutex;
    PortList inputs, outputs;
    int nextId = 1;

    // Shared with the announcements in flight, which find no callback once the layer has gone.
    struct Announcer
    {
        std::function<void()> callback;
    };
    std::shared_ptr<Announcer> announcer = std::make_shared<Announcer>();

    mutable std::mutex callbackMutex; // held while delivering and while (un)registering
    std::vector<std::pair<juce::String, juce::MidiInputCallback*>> callbacks;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::pair<juce::String, juce::MidiMessage>> queue;
    bool delivering = false, stopping = false;
    std::thread deliveryThread;
};
