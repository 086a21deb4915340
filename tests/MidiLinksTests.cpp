#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace
{
using State = MidiLinks::State;
using Direction = MidiLinks::Direction;

// Records every change the links report to their listeners, with the thread it came on.
struct ChangeLog : MidiLinks::Listener
{
    explicit ChangeLog (MidiLinks& l) : links (l) { links.addListener (this); }
    ~ChangeLog() override { links.removeListener (this); }

    void midiLinkChanged (Direction direction) override
    {
        lines.push_back (MidiLinks::describe (direction, links.getStatus (direction)).toStdString());
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    void midiDevicesChanged() override { ++listChanges; }

    MidiLinks& links;
    std::vector<std::string> lines;
    int listChanges = 0;
    bool onMessageThread = true;
};

std::vector<std::string> linkTraceLines (const AppHarness& h)
{
    std::vector<std::string> lines;
    for (const auto& line : h.traceLines())
        if (line.rfind ("MIDI in: ", 0) == 0 || line.rfind ("MIDI out: ", 0) == 0)
            lines.push_back (line);
    return lines;
}

// A player with a song in 8A playing and the outputs the test plugs in and out.
struct HotPlug : ::testing::Test
{
    void SetUp() override
    {
        synth = h.midi().addOutput ("Synth");
        pedal = h.midi().addOutput ("Pedal");
        h.initialise();
        AppHarness::pump (20);
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 44100 * 4), "8A");
    }

    const MidiLinks::Status& output() { return h.app().getMidiLinks().getStatus (Direction::output); }
    const MidiLinks::Status& input() { return h.app().getMidiLinks().getStatus (Direction::input); }

    // The keys go to the device `to` alone (to none when empty), checked over the next sends.
    void expectKeysOnlyTo (const juce::String& to, const std::vector<juce::String>& devices)
    {
        std::map<juce::String, size_t> before;
        for (const auto& d : devices)
            before[d] = h.midi().output (d)->count();

        if (to.isNotEmpty())
        {
            auto record = h.midi().output (to);
            ASSERT_TRUE (AppHarness::waitUntil ([&] { return record->count() > before[to]; },
                                                static_cast<int> (timeLimitMs (1500.0))))
                << "no key reached " << to;
            EXPECT_EQ (record->sent().back().bytes, keyA_Minor);
        }
        else
        {
            AppHarness::pump (700); // more than a send period
        }

        for (const auto& d : devices)
            if (d != to)
            {
                EXPECT_EQ (h.midi().output (d)->count(), before[d]) << "keys reached " << d;
            }
    }

    TestAudioFiles::Folder folder;
    AppHarness h { {}, false };
    Show& app = h.show();
    juce::String synth, pedal;
};
} // namespace

// The chosen synth is unplugged and plugged back in while a song plays; devices come and go
// around it, one of them an identical synth under the same name, and the positions in the list
// change. The keys follow the synth chosen, never a position or another device of its name, and
// go nowhere while it is away.
TEST_F (HotPlug, TheChosenOutputIsFollowedByIdentifierThroughUnplugAndReplug)
{
    ChangeLog log (h.app().getMidiLinks());
    h.app().selectMidiOutput (0);
    playAndConfirm (h);
    juce::String twin, synthAgain;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        State state;
        std::function<juce::String()> keysTo; // the identifier of the one device receiving keys
    };

    const Step steps[] = {
        { "chosen", [] {}, State::connected, [&] { return synth; } },
        { "another device appears before it", [&] { h.midi().addOutput ("Drums", true, 0); }, State::connected,
          [&] { return synth; } },
        { "an identical synth is plugged in", [&] { twin = h.midi().addOutput ("Synth", true, 1); }, State::connected,
          [&] { return synth; } },
        { "the chosen synth is unplugged", [&] { h.midi().unplug (synth); }, State::gone,
          [] { return juce::String(); } },
        { "the pedal moves to the synth's place", [&] { h.midi().unplug (pedal); h.midi().replug (pedal, 0); },
          State::gone, [] { return juce::String(); } },
        { "the synth comes back, elsewhere in the list", [&] { h.midi().replug (synth, 3); }, State::connected,
          [&] { return synth; } },
        { "unplugged again", [&] { h.midi().unplug (synth); }, State::gone, [] { return juce::String(); } },
        { "back under a new identifier", [&] { synthAgain = h.midi().addOutput ("Synth", true, 0); }, State::connected,
          [&] { return synthAgain; } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        step.act();
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return output().state == step.state; }, 2000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, timeLimitMs (1000.0));
        EXPECT_EQ (output().name, "Synth");
        EXPECT_EQ (app.getKeySender().hasOutput(), step.state == State::connected);

        std::vector<juce::String> all;
        for (const auto& device : { synth, pedal, h.midi().identifierOf ("Drums"), twin, synthAgain })
            if (device.isNotEmpty())
                all.push_back (device);
        expectKeysOnlyTo (step.keysTo(), all);
    }

    // Opened once per return; every port opened on the synth was closed again but the last.
    EXPECT_EQ (h.midi().output (synth)->timesOpened(), 2);
    EXPECT_EQ (h.midi().output (synth)->timesClosed(), 2);
    EXPECT_EQ (h.midi().output (twin)->timesOpened(), 0);
    EXPECT_EQ (h.midi().output (synthAgain)->timesOpened(), 1);

    // One trace line per change of state, the same as the listeners were told, on the message thread.
    const std::vector<std::string> changes { "MIDI out: Synth connected",
                                             "MIDI out: Synth gone, waiting for it to come back",
                                             "MIDI out: Synth connected",
                                             "MIDI out: Synth gone, waiting for it to come back",
                                             "MIDI out: Synth connected" };
    EXPECT_EQ (linkTraceLines (h), changes);
    EXPECT_EQ (log.lines, changes);
    EXPECT_TRUE (log.onMessageThread);
    EXPECT_GE (log.listChanges, 7);
}

// The transport pedal is unplugged and plugged back in: while it is away nothing reaches the
// remote control; back (at another position, after another device took its place), its presses
// act again without choosing it anew, as they do after it returns under a new identifier.
TEST_F (HotPlug, TheChosenInputIsReconnectedWhenItComesBack)
{
    const auto pads = h.midi().addInput ("Pads");
    h.midi().addInput ("Keys");
    AppHarness::pump (20);
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100));
    h.app().selectMidiInput (0);
    juce::String padsAgain;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        State state;
        bool pressesAct;
    };

    const Step steps[] = {
        { "chosen", [] {}, State::connected, true },
        { "unplugged", [&] { h.midi().unplug (pads); }, State::gone, false },
        { "another device takes its place", [&] { h.midi().addInput ("Drum pads", true, 0); }, State::gone, false },
        { "back, elsewhere in the list", [&] { h.midi().replug (pads, 2); }, State::connected, true },
        { "unplugged again", [&] { h.midi().unplug (pads); }, State::gone, false },
        { "back under a new identifier", [&] { padsAgain = h.midi().addInput ("Pads", true, 1); }, State::connected,
          true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return input().state == step.state; }, 1000));
        EXPECT_EQ (input().name, "Pads");

        // A press on the pads, past the 50 ms gate: next or previous, so that each press shows.
        const auto indexBefore = app.currentIndex;
        juce::Thread::sleep (60);
        h.midi().sendToInput (padsAgain.isNotEmpty() ? padsAgain : pads, cc (indexBefore == 0 ? 113 : 112));
        h.midi().flush();
        AppHarness::pump (30);
        EXPECT_EQ (app.currentIndex != indexBefore, step.pressesAct);
    }

    // The dead port of the pads was closed when they went: only the live ports stay open.
    EXPECT_EQ (h.midi().enabledInputCount(), 1);
    EXPECT_EQ (linkTraceLines (h),
               (std::vector<std::string> { "MIDI in: Pads connected", "MIDI in: Pads gone, waiting for it to come back",
                                           "MIDI in: Pads connected", "MIDI in: Pads gone, waiting for it to come back",
                                           "MIDI in: Pads connected" }));
}

// An output that fails to open is shown as failed, and the keys go nowhere: not to it, not to
// the device chosen before. Choosing it again once it works opens it.
TEST_F (HotPlug, AnOutputThatFailsToOpenLeavesNoOutputAndChoosingItAgainRetries)
{
    const auto broken = h.midi().addOutput ("Broken", false);
    AppHarness::pump (20);
    h.app().selectMidiOutput (0);
    playAndConfirm (h);
    const std::vector<juce::String> all { synth, pedal, broken };
    expectKeysOnlyTo (synth, all);

    h.clearTrace();
    h.app().selectMidiOutput (2);
    EXPECT_EQ (output().state, State::failed);
    EXPECT_EQ (output().name, "Broken");
    EXPECT_FALSE (app.getKeySender().hasOutput());
    EXPECT_EQ (h.midi().output (synth)->timesClosed(), 1);
    expectKeysOnlyTo ({}, all);
    std::vector<std::string> lines;
    for (const auto& line : h.traceLines())
        if (line.rfind ("Midi Key ", 0) != 0)
            lines.push_back (line);
    EXPECT_EQ (lines, (std::vector<std::string> { "Broken", "MIDI out: Broken failed to open" }));

    // Still failing: chosen again, it fails again, and nothing changes.
    h.app().selectMidiOutput (2);
    EXPECT_EQ (output().state, State::failed);
    EXPECT_FALSE (app.getKeySender().hasOutput());

    // It works now (the musician switched it on): choosing it again opens it.
    h.midi().setOpens (broken, true);
    h.app().selectMidiOutput (2);
    EXPECT_EQ (output().state, State::connected);
    expectKeysOnlyTo (broken, all);

    // Choosing the connected device again opens it afresh: the retry for a device that went
    // silent without leaving the list.
    h.app().selectMidiOutput (2);
    EXPECT_EQ (h.midi().output (broken)->timesOpened(), 2);
    EXPECT_EQ (h.midi().output (broken)->timesClosed(), 1);
    expectKeysOnlyTo (broken, all);

    // A position outside the list chooses nothing: the output is closed.
    h.app().selectMidiOutput (-1);
    EXPECT_EQ (output().state, State::none);
    EXPECT_EQ (h.midi().output (broken)->timesClosed(), 2);
    expectKeysOnlyTo ({}, all);
}

// A device that returns but fails to open is shown as failed, and is opened as soon as it can
// be: the next change of the ports tries again.
TEST_F (HotPlug, AReturningOutputThatFailsToOpenIsTriedAgainAtTheNextChange)
{
    h.app().selectMidiOutput (1);
    playAndConfirm (h);
    h.midi().unplug (pedal);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return output().state == State::gone; }, 1000));

    h.midi().setOpens (pedal, false);
    h.midi().replug (pedal);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return output().state == State::failed; }, 1000));
    EXPECT_FALSE (app.getKeySender().hasOutput());

    h.midi().setOpens (pedal, true);
    h.midi().addOutput ("Drums");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return output().state == State::connected; }, 1000));
    expectKeysOnlyTo (pedal, { synth, pedal });
}

// An input that fails to open is shown as failed; chosen again once it works, it opens.
TEST_F (HotPlug, AnInputThatFailsToOpenIsShownAndChoosingItAgainRetries)
{
    const auto pads = h.midi().addInput ("Pads", false);
    AppHarness::pump (20);
    h.app().selectMidiInput (0);
    EXPECT_EQ (input().state, State::failed);
    EXPECT_EQ (h.midi().registrationCount(), 0);

    h.midi().setOpens (pads, true);
    h.app().selectMidiInput (0);
    EXPECT_EQ (input().state, State::connected);
    h.clearTrace();
    h.midi().sendToInput (pads, cc (116));
    h.midi().flush();
    EXPECT_EQ (h.countTrace ("Midi Rcvd: 116 127"), 1);
}

namespace
{
// Links made outside the application, on virtual ports, with the settings folder pointed at a
// temporary one for the test's length: nothing reaches the user's own folder.
struct RememberedLinks : ::testing::Test
{
    void SetUp() override
    {
        config.getFile().createDirectory();
        configHomeBefore = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        ::setenv ("XDG_CONFIG_HOME", config.getFile().getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        links.clear();

        if (configHomeBefore.isNotEmpty())
            ::setenv ("XDG_CONFIG_HOME", configHomeBefore.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        config.getFile().deleteRecursively();
    }

    // A start of the player: new links on ports of their own, whose layer the test keeps.
    MidiLinks& startLinks (VirtualMidiDeviceLayer*& layer)
    {
        auto owned = std::make_unique<VirtualMidiDeviceLayer>();
        layer = owned.get();
        links.push_back (std::make_unique<MidiLinks>());
        links.back()->setDeviceLayer (std::move (owned));
        return *links.back();
    }

    juce::File settingsFile() const
    {
        return config.getFile().getChildFile ("lumora-trova").getChildFile ("midi-links.xml");
    }

    juce::TemporaryFile config { ".lumora-config" };
    juce::String configHomeBefore;
    LU_MidiKey keySender;
    std::vector<std::unique_ptr<MidiLinks>> links;
};
} // namespace

// Both links chosen, then the player starts again with the devices there (under the same
// identifiers, or numbered afresh after other devices), or not there yet: the choices are taken
// up without a hand on them, connected at once or gone until the devices appear.
TEST_F (RememberedLinks, TheChosenDevicesAreConnectedAgainAtTheNextStartOrWhenTheyAppear)
{
    VirtualMidiDeviceLayer* first = nullptr;
    auto& chosen = startLinks (first);
    first->addInput ("Pads");
    first->addOutput ("Synth");
    chosen.start (keySender);
    chosen.chooseInput (0);
    chosen.chooseOutput (0);
    ASSERT_EQ (chosen.getStatus (Direction::input).state, State::connected);
    ASSERT_EQ (chosen.getStatus (Direction::output).state, State::connected);
    chosen.stop();
    EXPECT_TRUE (settingsFile().existsAsFile());

    struct Row
    {
        const char* what;
        std::vector<const char*> inputs, outputs; // listed at the start, in this order
        State atStart;
    };

    const Row rows[] = {
        { "the same devices", { "Pads" }, { "Synth" }, State::connected },
        { "numbered afresh after other devices", { "Keys", "Pads" }, { "Drums", "Synth" }, State::connected },
        { "not there yet", { "Keys" }, { "Drums" }, State::gone },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        VirtualMidiDeviceLayer* layer = nullptr;
        auto& again = startLinks (layer);

        for (const auto* name : row.inputs)
            layer->addInput (name);

        for (const auto* name : row.outputs)
            layer->addOutput (name);

        again.start (keySender);
        EXPECT_EQ (again.getStatus (Direction::input).state, row.atStart);
        EXPECT_EQ (again.getStatus (Direction::input).name, "Pads");
        EXPECT_EQ (again.getStatus (Direction::output).state, row.atStart);
        EXPECT_EQ (again.getStatus (Direction::output).name, "Synth");

        if (row.atStart == State::gone)
        {
            layer->addInput ("Pads");
            layer->addOutput ("Synth");
            EXPECT_TRUE (AppHarness::waitUntil (
                [&]
                {
                    return again.getStatus (Direction::input).state == State::connected
                           && again.getStatus (Direction::output).state == State::connected;
                },
                2000));
        }

        EXPECT_EQ (again.getStatus (Direction::input).identifier, layer->identifierOf ("Pads"));
        EXPECT_EQ (again.getStatus (Direction::output).identifier, layer->identifierOf ("Synth"));
        EXPECT_TRUE (keySender.hasOutput());
        EXPECT_EQ (layer->output ("Synth")->timesOpened(), 1);
        EXPECT_EQ (layer->registrationCount(), 1);
        again.stop();
    }
}

// Choosing nothing clears a choice for the next start too; the file is replaced whole, never
// left half written beside the old one.
TEST_F (RememberedLinks, ChoosingNothingIsRememberedToo)
{
    VirtualMidiDeviceLayer* first = nullptr;
    auto& chosen = startLinks (first);
    first->addInput ("Pads");
    first->addOutput ("Synth");
    chosen.start (keySender);
    chosen.chooseInput (0);
    chosen.chooseOutput (0);
    chosen.chooseOutput (-1);
    chosen.stop();

    VirtualMidiDeviceLayer* layer = nullptr;
    auto& again = startLinks (layer);
    layer->addInput ("Pads");
    layer->addOutput ("Synth");
    again.start (keySender);
    EXPECT_EQ (again.getStatus (Direction::input).state, State::connected);
    EXPECT_EQ (again.getStatus (Direction::output).state, State::none);
    EXPECT_FALSE (keySender.hasOutput());
    EXPECT_EQ (layer->output ("Synth")->timesOpened(), 0);
    EXPECT_EQ (settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

namespace
{
// Adds up the controller numbers that reach it, on the layer's input thread.
struct ControllerSum final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        sum += message.getControllerNumber();
    }

    std::atomic<int> sum { 0 };
};
} // namespace

// The links route the chosen input, and only that one, to the callback they are built with, move
// the route with the choice, and route nothing once stopped.
TEST (MidiLinksInput, OnlyTheChosenInputReachesTheCallbackTheLinksAreBuiltWith)
{
    ControllerSum callback;
    LU_MidiKey keySender;
    juce::TemporaryFile settings (".xml");
    auto owned = std::make_unique<VirtualMidiDeviceLayer>();
    auto& layer = *owned;
    layer.addInput ("Pads");
    layer.addInput ("Keys");
    MidiLinks links (callback);
    links.setDeviceLayer (std::move (owned));
    links.start (keySender, settings.getFile());

    const auto sendBoth = [&] {
        layer.sendToInput ("Pads", cc (1));
        layer.sendToInput ("Keys", cc (10));
        layer.flush();
    };

    sendBoth();
    EXPECT_EQ (callback.sum.load(), 0);

    links.chooseInput (0);
    sendBoth();
    EXPECT_EQ (callback.sum.load(), 1);

    links.chooseInput (1);
    sendBoth();
    EXPECT_EQ (callback.sum.load(), 11);

    links.stop();
    sendBoth();
    EXPECT_EQ (callback.sum.load(), 11);
}

// The player starts with the output its last run chose: the window's report of its captions at
// start leaves the link as it was taken up, whether the device is there (opened once) or not yet
// (gone, the choice kept, connected when it appears).
TEST (RememberedLinksInTheWindow, TheLinksTakenUpAtStartStayAsTheyWere)
{
    for (const auto present : { true, false })
    {
        SCOPED_TRACE (present ? "there at start" : "appears later");
        AppHarness h ({}, false);
        const auto identifier = present ? h.midi().addOutput ("Synth") : juce::String ("virtual-out-99");
        const auto settings = h.homeFolder().getChildFile ("CONFIG_HOME").getChildFile ("lumora-trova").getChildFile ("midi-links.xml");
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText ("<MIDI_LINKS><OUTPUT name=\"Synth\" identifier=\"" + identifier + "\"/></MIDI_LINKS>\n"));
        const auto written = settings.loadFileAsString();

        h.initialise();
        AppHarness::pump (200);
        const auto& output = h.app().getMidiLinks().getStatus (Direction::output);

        if (present)
        {
            EXPECT_EQ (output.state, State::connected);
            EXPECT_EQ (h.midi().output ("Synth")->timesOpened(), 1);
            continue;
        }

        EXPECT_EQ (output.state, State::gone);
        EXPECT_EQ (settings.loadFileAsString(), written);
        h.midi().addOutput ("Synth");
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return output.state == State::connected; }));
    }
}
