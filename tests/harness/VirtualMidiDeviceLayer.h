#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/MidiDeviceLayer.h"

// Virtual MIDI ports for tests: outputs record every message with the time it was sent; inputs
// deliver messages from their own thread, as the system's MIDI input thread would.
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

    private:
        friend class VirtualMidiDeviceLayer;
        mutable std::mutex mutex;
        std::vector<Sent> messages;
        std::atomic<int> opened { 0 }, closed { 0 }, failed { 0 };
        std::atomic<bool> backgroundStarted { false }, failing { false };
    };

    VirtualMidiDeviceLayer();
    ~VirtualMidiDeviceLayer() override;

    // Devices appear in the order they are added; the lists can change at any time.
    void addOutput (const juce::String& name, bool opens = true);
    void addInput (const juce::String& name, bool opens = true);
    void removeInput (const juce::String& name);
    std::shared_ptr<OutputRecord> output (const juce::String& name);

    // Queues a message on an input; the layer's input thread delivers it.
    void sendToInput (const juce::String& name, const juce::MidiMessage& message);
    // Waits until every queued message has been delivered.
    void flush();

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override;

    int registrationCount() const;

private:
    struct Device
    {
        juce::MidiDeviceInfo info;
        bool opens = true;
        bool enabled = false;
    };

    void deliveryLoop();

    mutable std::mutex devicesMutex;
    std::vector<Device> inputs, outputs;
    std::map<juce::String, std::shared_ptr<OutputRecord>> records;
    int nextId = 1;

    mutable std::mutex callbackMutex; // held while delivering and while (un)registering
    std::vector<std::pair<juce::String, juce::MidiInputCallback*>> callbacks;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::pair<juce::String, juce::MidiMessage>> queue;
    bool delivering = false, stopping = false;
    std::thread deliveryThread;
};
