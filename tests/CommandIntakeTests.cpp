/*
 * Checks which command requests get to run when several sources send them in quick succession. The
 * first test replays tables of timed steps on an intake whose clock the test moves by hand, and
 * compares both the outcome of each request and the list of commands run. The second sends
 * requests from another thread and lets the message loop run them, muting one source while its
 * request still waits. The third drives the whole application through MIDI, OSC, a key and a
 * direct call, in real time, and reads the trace and a panel's text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "harness/OscClient.h"
#include "harness/WindowInput.h"
#include "show/CommandIntake.h"
#include "ui/RemoteControlPanel.h"

namespace
{
using Outcome = CommandIntake::Outcome;
using S = CommandSource;
using C = TransportCommand;

// The intake alone, on the test's own clock, counting what it ran.
struct Intake
{
    Intake()
    {
        intake.setClock ([this] { return now; });
    }

    // Built before now and ran, so the callback may only be called once construction is over; the
    // clock is set in the constructor's body, when both members exist.
    CommandIntake intake{[this] (TransportCommand command) { ran.push_back (command); }};
    juce::int64 now = 1000000;
    std::vector<TransportCommand> ran;
};

// One thing done to the intake at a given time. Only ask uses the command, what, held and
// expected; the other actions use at most the source.
struct Step
{
    enum Action
    {
        ask,
        release, // the source's presses are let go
        linkOff,
        linkOn,
        close
    };

    juce::int64 at; // ms from the start of the case
    Action action;
    S source = S::keys;
    C command = C::nextTrack;
    // Tells one press of a source from another. A repeat needs the same number and the same
    // command: OSC's 9 with play and then, 51 ms later, 9 with pause both act.
    std::uint32_t what = 0;
    bool held = false; // for the keys: whether the window says the key is held
    Outcome expected = Outcome::acted;
};

struct Case
{
    const char* what;
    std::vector<Step> steps;
};

Step ask (juce::int64 at, S source, std::uint32_t what, Outcome expected, C command = C::nextTrack)
{
    return {at, Step::ask, source, command, what, false, expected};
}

// A key press, as the window tells it: held or not.
Step key (juce::int64 at, bool held, Outcome expected)
{
    return {at, Step::ask, S::keys, C::nextTrack, 34, held, expected};
}

// Leaves the fields of a request at their defaults, as these actions don't read them. Closing
// ignores the source too.
Step act (juce::int64 at, Step::Action action, S source = S::midiRemote)
{
    return {at, action, source};
}
} // namespace

// Every rule of the intake, one case at a time on a fresh intake: what each request met, and
// that exactly the requests that acted ran, in order.
TEST (CommandIntake, GateRepeatFloodAndMutingRules)
{
    constexpr auto acted = Outcome::acted, dropped = Outcome::dropped, repeat = Outcome::repeat, flood = Outcome::flood,
                   muted = Outcome::muted;

    std::vector<Step> oscFlood;
    // One OSC sender, next and previous by turns, one a millisecond; a pedal in the middle of it
    // and again 50 ms on; OSC acts again once quiet for the flood's quiet time.
    for (int i = 0; i < 300; ++i)
    {
        // Before it floods, the next's are repeats of the first, the previous's meet the gate.
        const auto expected = i == 0 ? acted : i >= CommandIntake::floodBurst ? flood : i % 2 == 0 ? repeat : dropped;
        // The expected outcomes hold only while floodBurst is at most 51: the gate closed by the
        // request at 0 lets one through again at 51, where a previous would act instead of being
        // dropped.
        oscFlood.push_back (ask (i, S::osc, 7, expected, i % 2 == 0 ? C::nextTrack : C::previousTrack));

        // The flood's own requests must not have closed the gate since 0, or the pedal would be
        // dropped here.
        if (i == 120)
            oscFlood.push_back (ask (i, S::midiRemote, 0x71b0, acted));
        // 171 is 51 ms after the pedal's press at 120, the first millisecond at which the gate is
        // open again.
        if (i == 171)
            oscFlood.push_back (ask (i, S::midiRemote, 0x70b0, acted, C::previousTrack));
    }
    // The flood's last message came at 299, so this one is a millisecond short of the quiet time
    // and still counts as flood. It also starts the quiet time anew: the next comes floodQuietMs +
    // 1 after it and acts.
    oscFlood.push_back (ask (299 + CommandIntake::floodQuietMs - 1, S::osc, 7, flood));
    oscFlood.push_back (ask (299 + 2 * CommandIntake::floodQuietMs, S::osc, 7, acted));

    // The times sit on the edges of the rules. After a request that acted, the gate drops others
    // up to 50 ms later and passes them from 51 on; a dropped one does not extend this, so in the
    // first case 30 and 50 are dropped, 51 acts, 90 is dropped (39 ms after 51) and 102 acts. Once
    // a pedal is repeating, a gap of 137 ms (153 to 290) still belongs to the hold, while 710 ms
    // (290 to 1000) ends it.
    const Case cases[] = {
        {"the remote sources share one gate, whatever the press",
         {ask (0, S::keys, 34, acted), ask (30, S::midiRemote, 1, dropped), ask (50, S::osc, 2, dropped),
          ask (51, S::mpris, 3, acted), ask (90, S::webView, 4, dropped), ask (102, S::midiRemote, 1, acted)}},
        {"a press the gate dropped starts no hold: its next message is its command",
         {ask (0, S::keys, 34, acted), ask (30, S::midiRemote, 1, dropped), ask (60, S::midiRemote, 1, acted)}},
        {"a pedal held sending its press 20 times a second acts once",
         {ask (0, S::midiRemote, 1, acted), ask (50, S::midiRemote, 1, repeat), ask (100, S::midiRemote, 1, repeat),
          ask (153, S::midiRemote, 1, repeat), ask (290, S::midiRemote, 1, repeat),
          ask (1000, S::midiRemote, 1, acted)}},
        {"the same press 60 ms on is a new press (a foot's fastest); a repeat must come sooner",
         {ask (0, S::midiRemote, 1, acted), ask (60, S::midiRemote, 1, acted),
          ask (60 + CommandIntake::repeatMs + 1, S::midiRemote, 1, acted)}},
        {"another press of the same source is no repeat, nor another command of the same sender",
         {ask (0, S::midiRemote, 1, acted), ask (40, S::midiRemote, 1, repeat), ask (51, S::midiRemote, 2, acted),
          ask (80, S::midiRemote, 1, repeat), ask (102, S::midiRemote, 2, repeat), ask (160, S::osc, 9, acted, C::play),
          ask (211, S::osc, 9, acted, C::pause)}},
        {"a released pedal's next press acts, even soon after",
         {ask (0, S::midiRemote, 1, acted), ask (40, S::midiRemote, 1, repeat), act (45, Step::release),
          ask (55, S::midiRemote, 1, acted)}},
        {"a key the window says is held never acts, however long; released, its next press acts at once",
         {key (0, false, acted), key (660, true, repeat), key (700, true, repeat), key (2000, true, repeat),
          key (2100, false, acted), key (2160, false, acted)}},
        {"a key's first press that the gate dropped: its repeats still never act",
         {ask (0, S::mpris, 0, acted), ask (10, S::keys, 34, dropped), key (670, true, repeat)}},
        {"the buttons, a fade and the panic pass no gate, repeat and never flood",
         {ask (0, S::keys, 34, acted), ask (1, S::buttons, 0, acted), ask (1, S::buttons, 0, acted),
          ask (2, S::fade, 0, acted, C::pause), ask (2, S::panic, 0, acted, C::stop), ask (20, S::keys, 35, dropped)}},
        {"the link off mutes the MIDI remote only, and a muted press closes no gate",
         {act (0, Step::linkOff), ask (0, S::midiRemote, 1, muted), ask (1, S::keys, 34, acted),
          ask (100, S::midiRemote, 1, muted), act (101, Step::linkOn), ask (200, S::midiRemote, 1, acted)}},
        {"a closing show mutes every source",
         {ask (0, S::keys, 34, acted), act (10, Step::close), ask (100, S::keys, 35, muted),
          ask (100, S::buttons, 0, muted), ask (200, S::osc, 7, muted), ask (300, S::panic, 0, muted, C::stop)}},
        {"a flood from one sender neither delays nor blocks another source", oscFlood},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Intake t;
        std::vector<TransportCommand> expectedRuns;
        const auto start = t.now;

        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (step.at);
            // Moved before the action, so that the intake's clock and the time passed with a
            // request agree.
            t.now = start + step.at;

            switch (step.action)
            {
                case Step::ask:
                    EXPECT_EQ (t.intake.request (step.command, step.source, t.now,
                                                 {step.what, step.held, step.source == S::keys}),
                               step.expected);
                    // Taken from the table and not from the outcome returned, so a request that
                    // reports one thing and does another fails the comparison at the end.
                    if (step.expected == Outcome::acted)
                        expectedRuns.push_back (step.command);
                    break;
                case Step::release:
                    t.intake.released (step.source);
                    break;
                case Step::linkOff:
                    t.intake.setMuted (step.source, true);
                    break;
                case Step::linkOn:
                    t.intake.setMuted (step.source, false);
                    break;
                case Step::close:
                    t.intake.close();
                    break;
            }
        }

        // No messages are pumped before this, so requests made on the message thread must have run
        // their commands by now.
        EXPECT_EQ (t.ran, expectedRuns);
    }
}

// Requests from the sources' own threads act on the message thread, in the order they came;
// one muted before its turn there does not act.
TEST (CommandIntake, RequestsFromOtherThreadsActOnTheMessageThread)
{
    Intake t;
    std::vector<bool> onMessageThread;
    // A second intake, with a callback that also notes the thread; from t only the clock and the
    // list of commands are used.
    CommandIntake intake (
        [&] (TransportCommand command)
        {
            t.ran.push_back (command);
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        });
    intake.setClock ([&] { return t.now; });

    std::thread source (
        [&]
        {
            // The outcome comes back before the command has run. Times 100 ms apart keep the three
            // clear of the gate.
            EXPECT_EQ (intake.request (C::play, S::osc, 1000), Outcome::acted);
            EXPECT_EQ (intake.request (C::nextTrack, S::mpris, 1100), Outcome::acted);
            EXPECT_EQ (intake.request (C::pause, S::midiRemote, 1200), Outcome::acted);
        });
    source.join();
    // The message thread has been blocked in join until here, so the pause is accepted but still
    // waiting when its source is muted.
    intake.setMuted (S::midiRemote, true);

    EXPECT_TRUE (AppHarness::waitUntil ([&] { return t.ran.size() == 2; }));
    // Gives a wrongly kept pause the time to show up before the list is compared.
    AppHarness::pump (20);
    EXPECT_EQ (t.ran, (std::vector<TransportCommand>{C::play, C::nextTrack}));
    EXPECT_EQ (onMessageThread, (std::vector<bool>{true, true}));
    ASSERT_TRUE (intake.lastActed().has_value());
    EXPECT_EQ (intake.lastActed()->source, S::mpris);
}

// Whichever source acted, the trace and the remote monitor's panel say which: the existing
// lines stay as they were, and a line of its own names the command and its source.
TEST (CommandIntake, TheTraceAndTheRemoteMonitorSayWhichSourceActed)
{
    TestAudioFiles::Folder folder;
    AppHarness h ({}, false);
    // Added before initialise, and the only input added, so that index 0 below selects it.
    h.midi().addInput ("Pedal");
    h.initialise();

    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100));

    h.app().selectMidiInput (0);
    paintWindowNow (h);
    auto& remote = h.app().getMidiRemote();
    RemoteControlPanel panel (remote.getRemoteMapping(), remote.getRemoteMonitor());
    WindowInput input (*h.app().getMainWindow());
    OscClient client;
    EXPECT_EQ (panel.lastCommand.getText(), "");

    struct Source
    {
        const char* line;
        const char* panel;
        std::function<void()> send;
        std::vector<std::string> linesBefore; // what this source always traced
    };

    const Source sources[] = {
        {"Command: Next song from the MIDI remote",
         "Last: Next song, from the MIDI remote at ",
         [&] { h.midi().sendToInput ("Pedal", cc (113)); },
         {"Midi Rcvd: 113 127"}},
        {"Command: Previous song from OSC",
         "Last: Previous song, from OSC at ",
         [&] { client.send (h.app().getOscServer().getPort(), "/lumora/previous"); },
         {}},
        {"Command: Play or pause from the keys",
         "Last: Play or pause, from the keys at ",
         [&] { input.key (juce::KeyPress (juce::KeyPress::spaceKey)); },
         {}},
        {"Command: Pause from the buttons",
         "Last: Pause, from the buttons at ",
         [&] { h.show().perform (TransportCommand::pause); },
         {}},
    };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.line);
        // Real time passes here, unlike in the tests above: 60 ms is more than the gate's 50, so
        // the previous source's command cannot get this one dropped.
        AppHarness::pump (60); // clear of the gate
        h.clearTrace();
        source.send();
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return h.countTrace (source.line) == 1; }));

        for (const auto& line : source.linesBefore)
            EXPECT_EQ (h.countTrace (line), 1);

        // Only the beginning is compared, as the text goes on after "at ".
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return panel.lastCommand.getText().startsWith (source.panel); }))
            << panel.lastCommand.getText();
    }
}
