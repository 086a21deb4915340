/*
 * Starts a whole player inside an AppHarness for each test, then drives it through its public
 * calls and reads back its state. Audio goes to a virtual device whose recorded frames can be
 * examined, so silence and device closing are observed rather than assumed. `h.show()` gives the
 * playback side and `h.app()` the application around it: window, device manager and MIDI links.
 * Some state outlives a harness, such as the kept command line and the message manager's stop
 * flag, so the tests that touch it reset it or check it first.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "app/CommandLine.h"
#include "ui/MainContentComponent.h"
#include "ui/PlaylistPanel.h"

TEST (Application, StartsWithTheWindowTheDeviceAndTheDocumentedValues)
{
    // A harness made without arguments has already started the application; `AppHarness h ({},
    // false)` leaves that to a later `initialise()`.
    AppHarness h;
    auto& app = h.show();

    EXPECT_EQ (LumoraZEVApplication::getApp(), &h.app());
    EXPECT_EQ (h.app().getApplicationName(), "Lumora Trova");
    EXPECT_EQ (h.app().getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (h.app().moreThanOneInstanceAllowed());

    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getGain(), 1.0f);
    EXPECT_TRUE (app.isLinkEnabled());
    EXPECT_TRUE (app.isPlaylistLoopOn());
    EXPECT_EQ (h.app().getMidiLinks().getInputIndex(), 0);
    // With no tracks there is no valid row, so both indices are -1; the first song added moves
    // `currentIndex` to 0.
    EXPECT_EQ (app.currentIndex, -1);
    EXPECT_EQ (app.playingIndex, -1);
    EXPECT_EQ (app.draggedTrack, nullptr);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state, MidiLinks::State::none);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::input).state, MidiLinks::State::none);
    EXPECT_TRUE (app.tracks.isEmpty());

    // The key sender is linked, with no output, and its thread does not run.
    EXPECT_FALSE (app.getKeySender().isThreadRunning());
    EXPECT_EQ (app.getKeySender().getThreadName(), "midi thread");
    EXPECT_TRUE (app.getKeySender().isEnabled());
    EXPECT_FALSE (app.getKeySender().hasOutput());
    EXPECT_EQ (app.getKeySender().getKeyValue(), 0);

    // The window and its fixed content size.
    ASSERT_NE (h.app().getMainWindow(), nullptr);
    // The title names the audio output after the program's name.
    EXPECT_EQ (h.app().getMainWindow()->getName(),
               juce::String (juce::CharPointer_UTF8 ("Lumora \xe2\x80\x94 Virtual: Virtual Output")));
    EXPECT_TRUE (h.app().getMainWindow()->isVisible());
    EXPECT_TRUE (h.app().getMainWindow()->isUsingNativeTitleBar());
    EXPECT_FALSE (h.app().getMainWindow()->isResizable());
    // Asserted rather than expected, because the next checks dereference it.
    ASSERT_NE (h.app().getMainWindow()->mainContent, nullptr);
    EXPECT_EQ (h.app().getMainWindow()->getContentComponent(), h.app().getMainWindow()->mainContent);
    EXPECT_EQ (h.app().getMainWindow()->mainContent->getBounds(), juce::Rectangle<int> (0, 0, 730, 800));

    // The default device is open with no input and two outputs, and the application renders.
    auto* device = h.app().getAudioDeviceManager().getCurrentAudioDevice();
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
    // The range runs from frame 0, so a click made while the device starts would fail the test
    // too.
    EXPECT_TRUE (isSilent (h, 0, h.audio().getFramesRecorded()));
}

// A stop normally needs the audio thread's cooperation. These commands run where that thread does
// not exist, to prove that none of them waits for it.
TEST (Application, RunsWithoutAnyAudioDeviceAndCommandsNeverFreeze)
{
    VirtualAudioBackend::Config noDevice;
    noDevice.numDevices = 0;
    AppHarness h (noDevice);
    auto& app = h.show();
    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));

    EXPECT_EQ (h.app().getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_NE (h.app().getMainWindow(), nullptr);

    // Nothing renders, so no audio thread will ever confirm a stop: every command answers at once.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The clock is already running here, so the one limit covers the whole sequence: play, next,
    // pause, play, stop.
    playAndConfirm (h);
    app.nextTrack();
    AppHarness::waitUntil ([&] { return app.getState() == Playing; });
    app.pause();
    // Read straight after the call with no waiting, so the pause must be complete when `pause()`
    // returns. Starting to play is waited for instead.
    EXPECT_EQ (app.getState(), Paused);
    app.play();
    AppHarness::waitUntil ([&] { return app.getState() == Playing; });
    app.changeState (Stopping);
    // `Stopping` must have become `Stopped` within `changeState` itself, as nothing pumps messages
    // between the two lines.
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (500.0));
    // Playback began on row 0 and `nextTrack` moved to row 1; pausing, resuming and stopping leave
    // the row alone.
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
    // The list holds two entries: c.wav, which exists, and gone.wav, which is never written to the
    // folder.
    ASSERT_TRUE (SetListFile::save (list, { { c }, { folder.file ("gone.wav") } }).wasOk());

    // The start is held back because the arguments have to be kept before `initialise()` runs.
    AppHarness h ({}, false);
    const std::string arguments[] = { "LumoraTrova", "--no-loop", a.getFullPathName().toStdString(),
                                       list.getFullPathName().toStdString(), b.getFullPathName().toStdString() };
    // These pointers point into the strings of `arguments`, which must therefore stay alive and
    // unchanged while `argv` is in use.
    const char* argv[] = { arguments[0].c_str(), arguments[1].c_str(), arguments[2].c_str(), arguments[3].c_str(), arguments[4].c_str() };
    CommandLine::keep (5, argv);
    h.initialise();
    // Keeping zero arguments replaces the five above, so a player started later in this process
    // does not add these songs again.
    CommandLine::keep (0, argv);
    auto& app = h.show();
    ASSERT_TRUE (h.waitForSongs());

    // Five arguments give four rows: the program name and the option add none, a and b add one
    // each, and the list adds two.
    ASSERT_EQ (app.tracks.size(), 4);
    const juce::File expected[] = { a, c, folder.file ("gone.wav"), b };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (app.tracks[i]->getFilePath(), expected[i].getFullPathName());
        // The list is expanded in its place, between a and b: a is row 0, c row 1, gone.wav row 2
        // and b row 3. Only row 2 is unreadable.
        EXPECT_EQ (app.tracks[i]->unreadable, i == 2);
    }

    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getGain(), 1.0f);
    // Still on although `--no-loop` was passed: the option is ignored, not obeyed.
    EXPECT_TRUE (app.isPlaylistLoopOn());
    EXPECT_NE (h.app().getMainWindow(), nullptr);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST (Application, ShutdownClosesWindowAndDeviceThenDestructionStopsTheKeySender)
{
    TestAudioFiles::Folder folder;
    // Held by pointer so that shutdown and destruction can be checked as two separate steps.
    auto h = std::make_unique<AppHarness>();
    auto& app = h->show();
    h->addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    playAndConfirm (*h);
    // Without a running thread here, the timing of the destruction below would prove nothing.
    ASSERT_TRUE (app.getKeySender().isThreadRunning());

    h->shutdown();
    EXPECT_EQ (h->app().getMainWindow(), nullptr);
    EXPECT_FALSE (h->audio().isStarted());
    EXPECT_FALSE (h->audio().isOpen());
    EXPECT_EQ (h->audio().getTimesClosed(), 1);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);

    // Destruction stops the key sender's thread well within its timeout, with playback on.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // `app` refers into the harness and must not be used after this.
    h.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (100.0));
    EXPECT_EQ (LumoraZEVApplication::getApp(), nullptr);
}

TEST (Application, ClosingTheWindowQuitsTheMessageLoop)
{
    AppHarness h;
    // The message manager is shared by the process; a stop message already sent would let the
    // final check pass without the close button doing anything.
    ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    h.app().getMainWindow()->closeButtonPressed();

    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

// While a song plays, or the show is locked, the close button asks first, and its default (Return,
// Escape) is no; a click on "Quit" quits.
TEST (Application, ClosingTheWindowWhilePlayingOrLockedAsksFirst)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& window = *h.app().getMainWindow();
    auto* const messages = juce::MessageManager::getInstance();
    // Thirty seconds at 44.1 kHz, so the song is still playing after all three refusals.
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 30));
    playAndConfirm (h);

    // Answers the open question by key or by button. A missing question is recorded as a failure
    // and the lambda returns before using the pointer.
    const auto answer = [&] (const juce::String& button) {
        auto* question = window.getQuitQuestion();
        EXPECT_NE (question, nullptr);
        if (question == nullptr)
            return;
        // Index 0 is the frontmost modal component, the one that receives the keys.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getModalComponent (0), question);
        if (button == "return")
            static_cast<juce::Component*> (question)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else if (button == "escape")
            static_cast<juce::Component*> (question)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            question->triggerButtonClick (button);
        // The answer takes effect through the message loop, so it has to be pumped before the
        // caller looks at the result.
        AppHarness::pump (50);
    };

    for (const auto* no : { "return", "escape", "No" })
    {
        SCOPED_TRACE (no);
        window.closeButtonPressed();
        ASSERT_NE (window.getQuitQuestion(), nullptr);
        EXPECT_TRUE (window.getQuitQuestion()->getName() == "Quit while playing?");
        // A second click on the close button brings the same question forward.
        window.closeButtonPressed();
        // Two clicks, still one modal component: the second click must not stack another question.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        answer (no);
        EXPECT_EQ (window.getQuitQuestion(), nullptr);
        EXPECT_FALSE (messages->hasStopMessageBeenSent());
        EXPECT_EQ (h.show().getState(), Playing);
    }

    // Paused first, so the lock alone is the reason for asking; the question's title confirms
    // which reason was used.
    h.show().pause();
    h.show().setLocked (true);
    window.closeButtonPressed();
    ASSERT_NE (window.getQuitQuestion(), nullptr);
    EXPECT_TRUE (window.getQuitQuestion()->getName() == "Quit while the show is locked?");
    answer ("Quit");
    EXPECT_TRUE (messages->hasStopMessageBeenSent());
}

TEST (Application, MidiOutputOutsideTheListOpensNothingAndTracesAnEmptyName)
{
    AppHarness h;
    // Drops the lines traced during the start, leaving only those of the two calls below.
    h.clearTrace();

    h.app().selectMidiOutput (-1);
    // Valid indices run from 0 to size - 1, so -1 and size are the nearest values outside on
    // either side.
    h.app().selectMidiOutput (h.app().getMidiDevices().getOutputDevices().size());

    EXPECT_EQ (h.countTrace (""), 2);
    EXPECT_EQ (h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state, MidiLinks::State::none);
    EXPECT_FALSE (h.show().getKeySender().hasOutput());
}

TEST (Application, SetLinkSwitchesTheKeySenderToo)
{
    AppHarness h;
    // The link is on after a start, so switching it off comes first; switching it on again then
    // shows that both flags follow in either direction.
    h.show().setLink (false);
    EXPECT_FALSE (h.show().isLinkEnabled());
    EXPECT_FALSE (h.show().getKeySender().isEnabled());
    h.show().setLink (true);
    EXPECT_TRUE (h.show().isLinkEnabled());
    EXPECT_TRUE (h.show().getKeySender().isEnabled());
}
