/*
 * Runs the real application on virtual audio and MIDI devices, which are installed before
 * `initialise` is called. The `initialised` flag lets tests shut down early, since the
 * destructor's own call then does nothing.
 */
#include "harness/AppHarness.h"

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

AppHarness::AppHarness (VirtualAudioBackend::Config config, bool runInitialise)
    : Harness (config)
{
    // The application object expects to be a standalone app, as under the framework's runner.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    application = std::make_unique<LumoraZEVApplication>();
    application->getAudioDeviceManager().addAudioDeviceType (std::make_unique<VirtualAudioDeviceType> (backend));
    auto layer = std::make_unique<VirtualMidiDeviceLayer>();
    // Taken before the move empties `layer`; the pointer is good only while the application keeps
    // the layer.
    midiLayer = layer.get();
    application->setMidiDeviceLayer (std::move (layer));
    waitForReadAheadBeforeBlocks();

    if (runInitialise)
        initialise();
}

AppHarness::~AppHarness()
{
    // Cleared first, so no manual block calls the hook during teardown.
    backend->beforeManualBlock = nullptr;
    shutdown();
    application.reset();
}

void AppHarness::initialise (const juce::String& commandLine)
{
    application->initialise (commandLine);
    initialised = true;
}

void AppHarness::shutdown()
{
    if (initialised)
    {
        application->shutdown();
        initialised = false;
    }
}
