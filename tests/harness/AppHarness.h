#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/LumoraZEVApplication.h"
#include "harness/VirtualAudioDevice.h"
#include "harness/VirtualMidiDeviceLayer.h"

// Runs the real application object against the virtual audio device: the device type is
// installed before `initialise` opens "the default device", and `shutdown` and destruction
// run when the harness goes.
class AppHarness
{
public:
    explicit AppHarness (VirtualAudioBackend::Config config = {}, bool runInitialise = true);
    ~AppHarness();

    LumoraZEVApplication& app() { return *application; }
    VirtualAudioBackend& audio() { return *backend; }
    // The application's MIDI ports: virtual ones, so no test touches the system's MIDI.
    // Devices added before `initialise` are there from the start; later ones are announced, as
    // the system announces devices plugged in.
    VirtualMidiDeviceLayer& midi() { return *midiLayer; }

    void initialise (const juce::String& commandLine = {});
    void shutdown();

    // Lets posted messages and change notifications arrive.
    static void pump (int milliseconds = 20);
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

    // Appends a row as a file chosen into the list would: the first row of an empty list
    // becomes selected and current.
    TrackItem* addTrack (const juce::File& file, const juce::String& key = {},
                         const juce::String& artist = "Artist", const juce::String& title = "Title");

    std::vector<std::string> traceLines() const;
    void clearTrace();
    int countTrace (const std::string& line) const;

    // This player's own runtime, state and settings folders: players of different tests never
    // meet, and nothing is written to the user's own folders.
    juce::File homeFolder() const { return home.getFile(); }

private:
    juce::TemporaryFile home { ".lumora-home" };
    std::shared_ptr<VirtualAudioBackend> backend;
    std::unique_ptr<LumoraZEVApplication> application;
    VirtualMidiDeviceLayer* midiLayer = nullptr; // owned by the application
    bool initialised = false;
    mutable std::mutex traceMutex;
    std::vector<std::string> lines;
};
