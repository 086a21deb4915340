#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/MainContentComponent.h"
#include "ui/PlaylistPanel.h"

TEST (Application, StartsWithTheWindowTheDeviceAndTheDocumentedValues)
{
    AppHarness h;
    auto& app = h.app();

    EXPECT_EQ (LumoraZEVApplication::getApp(), &app);
    EXPECT_EQ (app.getApplicationName(), "Lumora Trova");
    EXPECT_EQ (app.getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getGain(), 1.0f);
    EXPECT_TRUE (app.isLinkEnabled());
    EXPECT_TRUE (app.isPlaylistLoopOn());
    EXPECT_EQ (app.currentMidiInputIndex, 0);
    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_EQ (app.playingIndex, -1);
    EXPECT_EQ (app.draggedTrack, nullptr);
    EXPECT_EQ (app.getMidiLinks().getStatus (MidiLinks::Direction::output).state, MidiLinks::State::none);
    EXPECT_EQ (app.getMidiLinks().getStatus (MidiLinks::Direction::input).state, MidiLinks::State::none);
    EXPECT_TRUE (app.tracks.isEmpty());

    // The key sender exists, linked, with no output, and its thread does not run.
    ASSERT_NE (app.keySender, nullptr);
    EXPECT_FALSE (app.keySender->isThreadRunning());
    EXPECT_EQ (app.keySender->getThreadName(), "midi thread");
    EXPECT_TRUE (app.keySender->isEnabled());
    EXPECT_FALSE (app.keySender->hasOutput());
    EXPECT_EQ (app.keySender->getKeyValue(), 0);

    // The window, its fixed content size, and the playlist panel registered while it was built.
    ASSERT_NE (app.mainWindow, nullptr);
    // The title names the audio output after the program's name.
    EXPECT_EQ (app.mainWindow->getName(),
               juce::String (juce::CharPointer_UTF8 ("Lumora \xe2\x80\x94 Virtual: Virtual Output")));
    EXPECT_TRUE (app.mainWindow->isVisible());
    EXPECT_TRUE (app.mainWindow->isUsingNativeTitleBar());
    EXPECT_FALSE (app.mainWindow->isResizable());
    ASSERT_NE (app.mainWindow->mainContent, nullptr);
    EXPECT_EQ (app.mainWindow->getContentComponent(), app.mainWindow->mainContent);
    EXPECT_EQ (app.mainWindow->mainContent->getBounds(), juce::Rectangle<int> (0, 0, 730, 800));
    EXPECT_EQ (app.playlistPanel, &app.mainWindow->mainContent->rainbowPanel.playlistPanel);

    // The default device is open with no input and two outputs, and the application renders.
    auto* device = app.getAudioDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), VirtualAudioDeviceType::deviceName);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_TRUE (h.audio().isStarted());

    // The empty roll was laid out while the window was built: sized, then shrunk to no rows.
    EXPECT_EQ (h.countTrace ("PlaylistRoll resized()"), 2);
}

TEST (Application, SilenceBeforeAnyTrackIsLoaded)
{
    AppHarness h;
    h.audio().renderBlocks (4);
    EXPECT_TRUE (isSilent (h, 0, h.audio().getFramesRecorded()));
}

TEST (Application, RunsWithoutAnyAudioDeviceAndCommandsNeverFreeze)
{
    VirtualAudioBackend::Config noDevice;
    noDevice.numDevices = 0;
    AppHarness h (noDevice);
    auto& app = h.app();
    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));

    EXPECT_EQ (app.getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_NE (app.mainWindow, nullptr);

    // Nothing renders, so no audio thread will ever confirm a stop: every command answers at once.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    playAndConfirm (h);
    app.nextTrack();
    AppHarness::waitUntil ([&] { return app.getState() == Playing; });
    app.pause();
    EXPECT_EQ (app.getState(), Paused);
    app.play();
    AppHarness::waitUntil ([&] { return app.getState() == Playing; });
    app.changeState (Stopping);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (500.0));
    EXPECT_EQ (app.currentIndex, 1);
}

// Songs and set lists named on the command line are added in their order at start (a song a list
// names but that is gone becomes a marked row); options are not paths and change nothing.
TEST (Application, CommandLineSongsAndSetListsAreAddedInOrder)
{
    TestAudioFiles::Folder folder;
    const auto a = TestAudioFiles::writeMarkedWav (folder.file ("a song.wav"), 1, 4410);
    const auto b = TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4410);
    const auto c = TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, 4410);
    const auto list = folder.file ("set.m3u8");
    ASSERT_TRUE (SetListFile::save (list, { { c }, { folder.file ("gone.wav") } }).wasOk());

    AppHarness h ({}, false);
    h.initialise ("--no-loop \"" + a.getFullPathName() + "\" " + list.getFullPathName() + " " + b.getFullPathName());
    auto& app = h.app();

    ASSERT_EQ (app.tracks.size(), 4);
    const juce::File expected[] = { a, c, folder.file ("gone.wav"), b };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (app.tracks[i]->getFilePath(), expected[i].getFullPathName());
        EXPECT_EQ (app.tracks[i]->unreadable, i == 2);
    }

    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getGain(), 1.0f);
    EXPECT_TRUE (app.isPlaylistLoopOn());
    EXPECT_NE (app.mainWindow, nullptr);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST (Application, ShutdownClosesWindowAndDeviceThenDestructionStopsTheKeySender)
{
    TestAudioFiles::Folder folder;
    auto h = std::make_unique<AppHarness>();
    auto& app = h->app();
    h->addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    playAndConfirm (*h);
    ASSERT_TRUE (app.keySender->isThreadRunning());

    h->shutdown();
    EXPECT_EQ (app.mainWindow, nullptr);
    EXPECT_EQ (app.playlistPanel, nullptr);
    EXPECT_FALSE (h->audio().isStarted());
    EXPECT_FALSE (h->audio().isOpen());
    EXPECT_EQ (h->audio().getTimesClosed(), 1);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);

    // Destruction stops the key sender's thread well within its timeout, with playback on.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    h.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (100.0));
    EXPECT_EQ (LumoraZEVApplication::getApp(), nullptr);
}

TEST (Application, ClosingTheWindowQuitsTheMessageLoop)
{
    AppHarness h;
    ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    h.app().mainWindow->closeButtonPressed();

    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST (Application, MidiOutputOutsideTheListOpensNothingAndTracesAnEmptyName)
{
    AppHarness h;
    h.clearTrace();

    h.app().selectMidiOutput (-1);
    h.app().selectMidiOutput (h.app().getMidiDevices().getOutputDevices().size());

    EXPECT_EQ (h.countTrace (""), 2);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state, MidiLinks::State::none);
    EXPECT_FALSE (h.app().keySender->hasOutput());
}

TEST (Application, SetLinkSwitchesTheKeySenderToo)
{
    AppHarness h;
    h.app().setLink (false);
    EXPECT_FALSE (h.app().isLinkEnabled());
    EXPECT_FALSE (h.app().keySender->isEnabled());
    h.app().setLink (true);
    EXPECT_TRUE (h.app().isLinkEnabled());
    EXPECT_TRUE (h.app().keySender->isEnabled());
}
