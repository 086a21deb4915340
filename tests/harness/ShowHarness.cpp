#include "harness/ShowHarness.h"

ShowHarness::ShowHarness (VirtualAudioBackend::Config config)
    : Harness (config),
      theShow (std::make_unique<Show>())
{
    theShow->openDocument (stateFolder());
    theShow->changeState (Stopped);
    // The virtual type is the only one the manager knows: it is the default device.
    deviceManager.addAudioDeviceType (std::make_unique<VirtualAudioDeviceType> (backend));
    deviceManager.initialise (0, 2, nullptr, true);
    deviceManager.addAudioCallback (&player);
    player.setSource (&theShow->getEngine());
    waitForReadAheadBeforeBlocks();
}

ShowHarness::~ShowHarness()
{
    backend->beforeManualBlock = nullptr;
    theShow->close();
    player.setSource (nullptr);
    deviceManager.removeAudioCallback (&player);
    deviceManager.closeAudioDevice();
    theShow.reset();
}
