#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/MainContentComponent.h"

// The audio output on stage: its state in the window's title, the status lines and the trace;
// a device that fails, vanishes or was never there, and the set going on from the frame it was
// at when the device comes back.

namespace
{
using State = AudioOutput::State;
using Pace = VirtualAudioBackend::Pace;

const State& stateOf (AppHarness& h)
{
    return h.app().getAudioOutput().getStatus().state;
}

// One status line as the musician sees it: its text (as the accessibility tree gives it) and its
// drawn pixels, counted by colour. Text is anti-aliased over black, so a pixel's hue tells the
// colour it was drawn in: pink has more red than blue, light steel blue more blue than red.
struct LineLook
{
    juce::String text;
    int faultPixels = 0, calmPixels = 0;
};

LineLook look (AppHarness& h, juce::Label DeviceStatusPanel::*line)
{
    auto& content = *h.app().getMainWindow()->mainContent;
    auto& label = content.rainbowPanel.deviceStatusPanel.*line;
    LineLook result;

    if (auto* handler = label.getAccessibilityHandler())
        result.text = handler->getTitle();

    const auto area = content.getLocalArea (&label, label.getLocalBounds());
    const auto image = content.createComponentSnapshot (area, true, 1.0f);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) < 60)
                continue;

            if (c.getRed() > c.getBlue() + 10)
                ++result.faultPixels;
            else if (c.getBlue() > c.getRed() + 10)
                ++result.calmPixels;
        }

    return result;
}

::testing::AssertionResult showsCalm (const LineLook& l, const juce::String& text)
{
    if (l.text != text)
        return ::testing::AssertionFailure() << "the line says '" << l.text << "', not '" << text << "'";

    if (l.calmPixels < 50 || l.faultPixels > 0)
        return ::testing::AssertionFailure() << "drawn with " << l.calmPixels << " calm and " << l.faultPixels
                                             << " fault pixels";

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsFault (const LineLook& l, const juce::String& text)
{
    if (l.text != text)
        return ::testing::AssertionFailure() << "the line says '" << l.text << "', not '" << text << "'";

    if (l.faultPixels < 50 || l.calmPixels > 0)
        return ::testing::AssertionFailure() << "drawn with " << l.calmPixels << " calm and " << l.faultPixels
                                             << " fault pixels";

    return ::testing::AssertionSuccess();
}

// The whole recording, from its first sound on, is track 1 from its first frame without a gap,
// a repeat or a jump: the set went on from the frame it was at. The recording needs sound after
// `mustReach` frames.
::testing::AssertionResult playedWithoutABreak (AppHarness& h, juce::int64 mustReach)
{
    const auto recorded = h.audio().getFramesRecorded();
    juce::int64 first = 0;

    while (first < recorded && h.audio().sample (0, first) == 0.0f)
        ++first;

    if (recorded <= mustReach || first >= mustReach)
        return ::testing::AssertionFailure() << "recorded " << recorded << " frames, sound from " << first
                                             << ", needed sound up to " << mustReach;

    return playsTrack (h, first, recorded, 1, 0);
}

// Lets a real-time device play for a while, or renders that much by hand.
void playFor (AppHarness& h, double seconds)
{
    if (h.audio().config.pace == Pace::manual)
        renderAndPump (h, static_cast<int> (seconds * h.audio().config.sampleRate / h.audio().config.blockSize));
    else
        AppHarness::pump (static_cast<int> (seconds * 1000.0));
}

VirtualAudioBackend::Config paced (Pace pace)
{
    VirtualAudioBackend::Config config;
    config.pace = pace;
    return config;
}
} // namespace

TEST (AudioOutput, AtStartTheOpenOutputIsShownInTheTitleTheStatusLineAndTheTrace)
{
    AppHarness h;

    EXPECT_EQ (stateOf (h), State::open);
    EXPECT_EQ (h.app().getAudioOutput().getStatus().name, VirtualAudioDeviceType::deviceName);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output"));
    EXPECT_EQ (h.countTrace ("Audio out: Virtual: Virtual Output open"), 1);
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output open"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiInLine), "MIDI in: none chosen"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiOutLine), "MIDI out: none chosen"));
}

// Two ways a device that is still listed stops working: it reports an error, or its thread stops
// delivering without a word. Either shows as failed within a second; while the device refuses to
// open it stays failed; once it opens the output is back and the song goes on from its frame.
struct Failure
{
    const char* name;
    Pace pace;
    void (*cause) (VirtualAudioBackend&);
    const char* reason;
};

void PrintTo (const Failure& f, std::ostream* os)
{
    *os << f.name;
}

struct FailingDevice : ::testing::TestWithParam<Failure>
{
};

TEST_P (FailingDevice, ShowsFailedWithinASecondAndTheSongGoesOnFromItsFrameWhenTheDeviceOpensAgain)
{
    const auto& failure = GetParam();
    TestAudioFiles::Folder folder;
    AppHarness h (paced (failure.pace));
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 6));
    playAndConfirm (h);
    playFor (h, 0.3);
    const auto beforeFailure = h.audio().getFramesRecorded();
    h.clearTrace();

    h.audio().refuseToOpen (true);
    failure.cause (h.audio());

    double shownAfterMs = 0.0;
    ASSERT_TRUE (waitForOutputState (h, State::failed, 3000, &shownAfterMs));
    EXPECT_LT (shownAfterMs, timeLimitMs (1000.0));
    const auto line =
        juce::String ("Audio out: Virtual: Virtual Output failed (") + failure.reason + "), opening it again";
    EXPECT_EQ (h.countTrace (line.toStdString()), 1);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output failed"));
    EXPECT_TRUE (showsFault (look (h, &DeviceStatusPanel::audioLine), line));

    // Tried again about once a second; refused, it stays failed, with no new line.
    AppHarness::pump (2500);
    EXPECT_EQ (stateOf (h), State::failed);
    EXPECT_FALSE (h.audio().isOpen());
    EXPECT_EQ (h.traceLines().size(), 1u);
    EXPECT_EQ (app.getState(), Playing);

    h.audio().refuseToOpen (false);
    ASSERT_TRUE (waitForOutputState (h, State::open, timeLimitMs (2000)));
    EXPECT_EQ (h.countTrace ("Audio out: Virtual: Virtual Output open"), 1);
    EXPECT_EQ (h.audio().getTimesOpened(), 2);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output open"));
    EXPECT_EQ (app.getState(), Playing);

    playFor (h, 0.3);
    EXPECT_TRUE (playedWithoutABreak (h, beforeFailure + 4096));
}

const Failure failures[] = {
    { "error", Pace::manual, [] (VirtualAudioBackend& b) { b.reportError ("driver error\nsecond line"); },
      "reported an error: driver error" },
    { "stall", Pace::realTime, [] (VirtualAudioBackend& b) { b.stallRenderThread(); }, "stopped delivering sound" },
};

INSTANTIATE_TEST_SUITE_P (AudioOutput, FailingDevice, ::testing::ValuesIn (failures),
                          [] (const ::testing::TestParamInfo<Failure>& p) { return std::string (p.param.name); });

// A device that vanishes (its type lists it no more) and returns: told by its type, or found out
// because its thread stops delivering. Gone within a second, and waited for: nothing else opens;
// back within a retry of its return, and the song goes on from its frame.
struct Vanishing
{
    const char* name;
    Pace pace;
    bool announced;
};

void PrintTo (const Vanishing& v, std::ostream* os)
{
    *os << v.name;
}

struct VanishingDevice : ::testing::TestWithParam<Vanishing>
{
};

TEST_P (VanishingDevice, ShowsGoneWithinASecondAndIsReopenedWhenItReturns)
{
    const auto& vanishing = GetParam();
    TestAudioFiles::Folder folder;
    AppHarness h (paced (vanishing.pace));
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 6));
    playAndConfirm (h);
    playFor (h, 0.3);
    h.clearTrace();

    // Read once the device's thread has stopped: it may render a block after any earlier read.
    h.audio().unplug (vanishing.announced);
    const auto beforeUnplug = h.audio().getFramesRecorded();

    double shownAfterMs = 0.0;
    ASSERT_TRUE (waitForOutputState (h, State::gone, 3000, &shownAfterMs));
    EXPECT_LT (shownAfterMs, timeLimitMs (1000.0));
    const std::string line = "Audio out: Virtual: Virtual Output gone, waiting for it to come back";
    EXPECT_EQ (h.countTrace (line), 1);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output gone"));
    EXPECT_TRUE (showsFault (look (h, &DeviceStatusPanel::audioLine), line));

    // Away for several retries: still gone, said once, the transport untouched.
    playFor (h, 2.5);
    EXPECT_EQ (stateOf (h), State::gone);
    EXPECT_EQ (h.traceLines().size(), 1u);
    EXPECT_EQ (app.getState(), Playing);
    EXPECT_EQ (h.audio().getFramesRecorded(), beforeUnplug);

    h.audio().plugIn (vanishing.announced);
    double backAfterMs = 0.0;
    ASSERT_TRUE (waitForOutputState (h, State::open, timeLimitMs (3000), &backAfterMs));
    EXPECT_LT (backAfterMs, timeLimitMs (AudioOutput::retryIntervalMs + 500.0));
    EXPECT_EQ (h.countTrace ("Audio out: Virtual: Virtual Output open"), 1);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output open"));
    EXPECT_EQ (app.getState(), Playing);

    playFor (h, 0.3);
    EXPECT_TRUE (playedWithoutABreak (h, beforeUnplug + 4096));
}

const Vanishing vanishings[] = {
    { "unannounced_realtime", Pace::realTime, false },
    { "announced_realtime", Pace::realTime, true },
    { "announced_manual", Pace::manual, true },
};

INSTANTIATE_TEST_SUITE_P (AudioOutput, VanishingDevice, ::testing::ValuesIn (vanishings),
                          [] (const ::testing::TestParamInfo<Vanishing>& p) { return std::string (p.param.name); });

// A machine with no audio output at all: the player says so, plays nothing, and opens the first
// output that appears.
TEST (AudioOutput, NoDeviceAtAllIsShownAndTheFirstDeviceThatAppearsIsOpened)
{
    VirtualAudioBackend::Config noDevice;
    noDevice.numDevices = 0;
    TestAudioFiles::Folder folder;
    AppHarness h (noDevice);
    auto& app = h.show();

    EXPECT_EQ (stateOf (h), State::none);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("no audio output"));
    EXPECT_EQ (h.countTrace ("Audio out: no device could be opened"), 1);
    EXPECT_TRUE (showsFault (look (h, &DeviceStatusPanel::audioLine), "Audio out: no device could be opened"));

    AppHarness::pump (1500);
    EXPECT_EQ (h.countTrace ("Audio out: no device could be opened"), 1);
    EXPECT_FALSE (h.audio().isOpen());

    // With no device ever opened, the devices are looked for every few seconds.
    h.audio().plugIn (false);
    ASSERT_TRUE (waitForOutputState (h, State::open, timeLimitMs (AudioOutput::searchIntervalMs + 1000.0)));
    EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::deviceName);
    EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output open"));

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    playAndConfirm (h);
    renderAndPump (h, 20);
    EXPECT_TRUE (playedWithoutABreak (h, 4096));
}

// The MIDI links' states on the two lines under the audio output: connected, and gone until the
// device is back.
TEST (AudioOutput, StatusLinesShowTheMidiLinksConnectedAndGone)
{
    AppHarness h ({}, false);
    h.midi().addInput ("Pedal");
    h.midi().addOutput ("Synth");
    h.initialise();
    auto& app = h.show();
    h.app().selectMidiInput (0);
    h.app().selectMidiOutput (0);

    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiInLine), "MIDI in: Pedal connected"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiOutLine), "MIDI out: Synth connected"));

    h.midi().unplug ("Synth");
    ASSERT_TRUE (AppHarness::waitUntil (
        [&] { return h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state == MidiLinks::State::gone; },
        1000));
    EXPECT_TRUE (
        showsFault (look (h, &DeviceStatusPanel::midiOutLine), "MIDI out: Synth gone, waiting for it to come back"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiInLine), "MIDI in: Pedal connected"));

    h.midi().unplug ("Pedal");
    ASSERT_TRUE (AppHarness::waitUntil (
        [&] { return h.app().getMidiLinks().getStatus (MidiLinks::Direction::input).state == MidiLinks::State::gone; },
        1000));
    EXPECT_TRUE (
        showsFault (look (h, &DeviceStatusPanel::midiInLine), "MIDI in: Pedal gone, waiting for it to come back"));

    h.midi().replug ("Synth");
    h.midi().replug ("Pedal");
    ASSERT_TRUE (AppHarness::waitUntil (
        [&] {
            return h.app().getMidiLinks().getStatus (MidiLinks::Direction::output).state == MidiLinks::State::connected
                   && h.app().getMidiLinks().getStatus (MidiLinks::Direction::input).state == MidiLinks::State::connected;
        },
        2000));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiOutLine), "MIDI out: Synth connected"));
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::midiInLine), "MIDI in: Pedal connected"));
    // The audio line never moved.
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output open"));
}

namespace
{
juce::File settingsFileOf (AppHarness& h)
{
    // The harness points XDG_CONFIG_HOME at CONFIG_HOME in the player's own folder.
    return h.homeFolder().getChildFile ("CONFIG_HOME").getChildFile ("lumora-trova").getChildFile ("audio-device.xml");
}

juce::ComboBox* findComboBoxListing (juce::Component& parent, const juce::String& item)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i) == item)
                    return box;

        if (auto* found = findComboBoxListing (*child, item))
            return found;
    }

    return nullptr;
}

juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == title)
                return dialog;

    return nullptr;
}

// Picks the output in the selector the set list's menu opens, as the musician would.
void chooseInTheSelector (AppHarness& h, const juce::String& output)
{
    h.app().showAudioOutputChooser();
    AppHarness::pump (50);
    auto* dialog = findDialog ("Audio output");
    ASSERT_NE (dialog, nullptr) << "no dialog 'Audio output'";
    auto* box = findComboBoxListing (*dialog, output);
    ASSERT_NE (box, nullptr) << "the selector lists no " << output;

    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText (i) == output)
            box->setSelectedItemIndex (i, juce::sendNotificationSync);

    AppHarness::pump (50);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    AppHarness::pump (50);
}
} // namespace

// The output picked in the selector is opened at the next start; when it is missing then, the
// default plays, the trace says so, and the choice stays saved for the start after.
TEST (AudioOutput, TheOutputChosenInTheSelectorIsOpenedAgainAtTheNextStart)
{
    VirtualAudioBackend::Config twoOutputs;
    twoOutputs.numDevices = 2;
    juce::String saved;

    {
        AppHarness h (twoOutputs);
        EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::deviceName);

        chooseInTheSelector (h, VirtualAudioDeviceType::secondDeviceName);
        EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::secondDeviceName);
        EXPECT_TRUE (waitForOutputState (h, State::open, 1000));
        EXPECT_EQ (h.app().getAudioOutput().getStatus().name, VirtualAudioDeviceType::secondDeviceName);
        EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output 2"));
        EXPECT_TRUE (
            showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output 2 open"));

        h.shutdown();
        saved = settingsFileOf (h).loadFileAsString();
    }

    ASSERT_TRUE (saved.contains ("Virtual Output 2")) << saved;

    // A start of the same user, with the same settings.
    const auto startWith = [&saved] (AppHarness& h)
    {
        settingsFileOf (h).getParentDirectory().createDirectory();
        settingsFileOf (h).replaceWithText (saved);
        h.initialise();
    };

    {
        AppHarness h (twoOutputs, false);
        startWith (h);
        EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::secondDeviceName);
        EXPECT_EQ (h.app().getAudioOutput().getStatus().name, VirtualAudioDeviceType::secondDeviceName);
        EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output 2"));
    }

    {
        AppHarness h ({}, false);
        startWith (h);
        EXPECT_EQ (h.countTrace ("Audio output Virtual Output 2 is not there: playing through Virtual Output"), 1);
        EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::deviceName);
        EXPECT_EQ (h.app().getAudioOutput().getStatus().state, State::open);
        EXPECT_EQ (h.app().getMainWindow()->getName(), windowTitleWithOutput ("Virtual: Virtual Output"));

        h.shutdown();
        EXPECT_TRUE (settingsFileOf (h).loadFileAsString().contains ("Virtual Output 2"))
            << "the stand-in replaced the choice";
    }
}

// A default output that does not open (the ALSA default held by a JACK server that owns the card,
// or routed to a sound server that is not running) leaves the player on the first output that
// opens; the trace says which, and nothing is kept as the musician's choice.
TEST (AudioOutput, ADefaultThatDoesNotOpenGivesWayToTheFirstOutputThatOpens)
{
    VirtualAudioBackend::Config twoOutputs;
    twoOutputs.numDevices = 2;
    TestAudioFiles::Folder folder;
    AppHarness h (twoOutputs, false);
    h.audio().refuseToOpen (juce::String (VirtualAudioDeviceType::deviceName));
    h.initialise();

    EXPECT_EQ (stateOf (h), State::open);
    EXPECT_EQ (h.audio().getOpenedName(), VirtualAudioDeviceType::secondDeviceName);
    EXPECT_EQ (h.countTrace ("Audio out: the default did not open; the first output that opened is Virtual: Virtual Output 2"), 1);
    EXPECT_EQ (h.countTrace ("Audio out: no device could be opened"), 0);
    EXPECT_TRUE (showsCalm (look (h, &DeviceStatusPanel::audioLine), "Audio out: Virtual: Virtual Output 2 open"));

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100));
    playAndConfirm (h);
    renderAndPump (h, 20);
    EXPECT_TRUE (playedWithoutABreak (h, 4096));

    h.shutdown();
    EXPECT_FALSE (settingsFileOf (h).loadFileAsString().contains ("Virtual Output 2"));
}

namespace
{
// Runs on the device's render thread after the output's watcher: holds the thread up once for
// as long as the test asks, as a loaded machine or a driver's hiccup does, and counts the
// device's starts.
struct RenderThreadHold : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        if (const auto ms = holdMs.exchange (0); ms > 0)
            juce::Thread::sleep (ms);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override {}

    std::atomic<int> holdMs { 0 }, starts { 0 };
};

// Every status the output reported, as its trace line.
struct StatusLog : AudioOutput::Listener
{
    explicit StatusLog (AudioOutput& o) : output (o) { output.addListener (this); }
    ~StatusLog() override { output.removeListener (this); }
    void audioOutputChanged() override { lines.push_back (AudioOutput::describe (output.getStatus()).toStdString()); }

    AudioOutput& output;
    std::vector<std::string> lines;
};

// The virtual device alone in a device manager of the test's own, played in real time.
struct DeviceOnItsOwn : ::testing::Test
{
    void SetUp() override
    {
        manager.addAudioDeviceType (std::make_unique<VirtualAudioDeviceType> (backend));
        ASSERT_EQ (manager.initialise (0, 2, nullptr, true), juce::String());
        manager.addAudioCallback (&hold);
        output.start();
        ASSERT_EQ (output.getStatus().state, State::open);
        AppHarness::pump (300);
    }

    void TearDown() override
    {
        output.stop();
        manager.removeAudioCallback (&hold);
        manager.closeAudioDevice();
    }

    bool waitForState (State wanted, int timeoutMs)
    {
        return AppHarness::waitUntil ([&] { return output.getStatus().state == wanted; }, timeoutMs);
    }

    std::shared_ptr<VirtualAudioBackend> backend = std::make_shared<VirtualAudioBackend> (paced (Pace::realTime));
    juce::AudioDeviceManager manager;
    RenderThreadHold hold;
    AudioOutput output { manager };
    StatusLog log { output };
};
} // namespace

// A device whose thread is held up for longer than the stall limit and then runs again is the
// same device playing: failed while it delivers nothing, open again as soon as its blocks flow,
// never closed and reopened. One that stays stalled is still reopened at the next try.
TEST_F (DeviceOnItsOwn, AStallThatEndsByItselfGoesBackToOpenWithoutReopeningTheDevice)
{
    const std::vector<std::string> expected {
        "Audio out: Virtual: Virtual Output failed (stopped delivering sound), opening it again",
        "Audio out: Virtual: Virtual Output open"
    };
    log.lines.clear();
    hold.holdMs = AudioOutput::stallLimitMs + 200;

    ASSERT_TRUE (waitForState (State::failed, static_cast<int> (timeLimitMs (2000))));
    ASSERT_TRUE (waitForState (State::open, static_cast<int> (timeLimitMs (2000))));
    const auto framesBack = backend->getFramesRecorded();

    // Past the try that would have reopened it.
    AppHarness::pump (AudioOutput::retryIntervalMs + 500);
    EXPECT_EQ (output.getStatus().state, State::open);
    EXPECT_EQ (backend->getTimesOpened(), 1);
    EXPECT_EQ (backend->getTimesClosed(), 0);
    EXPECT_EQ (hold.starts.load(), 1);
    EXPECT_EQ (log.lines, expected);
    EXPECT_GT (backend->getFramesRecorded(), framesBack + 44100 / 2) << "the blocks stopped coming";
}

TEST_F (DeviceOnItsOwn, AStallThatLastsIsStillEndedByReopeningTheDevice)
{
    log.lines.clear();
    backend->stallRenderThread();

    ASSERT_TRUE (waitForState (State::failed, static_cast<int> (timeLimitMs (2000))));
    ASSERT_TRUE (waitForState (State::open, static_cast<int> (timeLimitMs (AudioOutput::retryIntervalMs + 1500.0))));
    EXPECT_EQ (backend->getTimesOpened(), 2);
    EXPECT_EQ (hold.starts.load(), 2);
    const auto framesBack = backend->getFramesRecorded();
    AppHarness::pump (500);
    EXPECT_GT (backend->getFramesRecorded(), framesBack + 44100 / 4);
    EXPECT_EQ (log.lines.size(), 2u);
}

// While nothing plays, a healthy device is looked at only when it tells of a change: a stall
// drops nothing out and is found by the first look once something plays, within the stall
// limit; an error the device reports is shown at once, playing or not.
TEST_F (DeviceOnItsOwn, WhileNothingPlaysTheDeviceIsLookedAtWhenItTellsOfAChangeOrPlayingStarts)
{
    log.lines.clear();
    output.setPlaying (false);
    backend->stallRenderThread();
    AppHarness::pump (AudioOutput::stallLimitMs + 2 * AudioOutput::checkIntervalMs);
    EXPECT_EQ (output.getStatus().state, State::open) << "looked at while nothing played";

    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    output.setPlaying (true);
    ASSERT_TRUE (waitForState (State::failed, static_cast<int> (timeLimitMs (2000))));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedMs, timeLimitMs (AudioOutput::stallLimitMs + 500.0));
    ASSERT_TRUE (waitForState (State::open, static_cast<int> (timeLimitMs (AudioOutput::retryIntervalMs + 1500.0))));

    output.setPlaying (false);
    AppHarness::pump (300);
    backend->reportError ("driver error");
    ASSERT_TRUE (waitForState (State::failed, static_cast<int> (timeLimitMs (1000))));
    EXPECT_EQ (log.lines.back(),
               "Audio out: Virtual: Virtual Output failed (reported an error: driver error), opening it again");
    ASSERT_TRUE (waitForState (State::open, static_cast<int> (timeLimitMs (AudioOutput::retryIntervalMs + 1500.0))));
}
