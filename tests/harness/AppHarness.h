#pragma once

#include "app/LumoraZEVApplication.h"
#include "harness/Harness.h"
#include "harness/VirtualMidiDeviceLayer.h"

// Runs the real application object against the virtual audio device: the device type is
// installed before `initialise` opens "the default device", and `shutdown` and destruction
// run when the harness goes.
class AppHarness : public Harness
{
public:
    explicit AppHarness (VirtualAudioBackend::Config config = {}, bool runInitialise = true);
    ~AppHarness() override;

    LumoraZEVApplication& app() { return *application; }
    Show& show() override { return application->getShow(); }
    // The application's MIDI ports: virtual ones, so no test touches the system's MIDI.
    // Devices added before `initialise` are there from the start; later ones are announced, as
    // the system announces devices plugged in.
    VirtualMidiDeviceLayer& midi() { return *midiLayer; }

    void initialise (const juce::String& commandLine = {});
    void shutdown();

private:
    std::unique_ptr<LumoraZEVApplication> application;
    VirtualMidiDeviceLayer* midiLayer = nullptr; // owned by the application
    bool initialised = false;
};
