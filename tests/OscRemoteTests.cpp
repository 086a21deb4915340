#include <gtest/gtest.h>

#include <atomic>

#include "RemoteStage.h"
#include "app/SettingsFolder.h"
#include "harness/OscClient.h"

namespace
{
// Three songs in the window, a pedal on the MIDI input, OSC on a free port of the loopback, and
// one clock, set by the test, for the keyboard, the pedal and OSC.
struct OscRemote : RemoteStage
{
    OscRemote() : RemoteStage (3, true) {}

    OscServer& osc() { return h.app().getOscServer(); }

    // Sends and gives the message thread time to run what was posted.
    void send (const char* path, const juce::String& host = "127.0.0.1")
    {
        client.send (osc().getPort(), path, host);
        AppHarness::pump (100);
    }

    OscClient client;
};

// One of this machine's addresses other than the loopback: what a sender on the network is
// seen from. Empty when there is none.
juce::String outsideAddress()
{
    juce::String outside;

    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (address != juce::IPAddress::local() && ! address.isNull())
            outside = address.toString();

    return outside;
}
} // namespace

// The five addresses run the transport, /lumora/cue cues a row by its number, and a /lumora/cue
// without its int, an unknown address or a stray argument changes nothing it should not.
TEST_F (OscRemote, TheAddressesRunTheTransportAndCue)
{
    ASSERT_TRUE (osc().isListening());

    struct Step
    {
        const char* path;
        int argument; // -1: none
        TransportState state;
        int current;
    };

    const Step steps[] = {
        { "/lumora/play", -1, Playing, 0 },
        { "/lumora/next", -1, Playing, 1 },
        { "/lumora/next", -1, Playing, 2 },
        { "/lumora/previous", -1, Playing, 1 },
        { "/lumora/pause", -1, Paused, 1 },
        { "/lumora/start", -1, Stopped, 1 },
        { "/lumora/cue", 3, Stopped, 2 },
        { "/lumora/cue", -1, Stopped, 2 },      // no row: nothing
        { "/lumora/cue", 9, Stopped, 2 },       // no such row: nothing
        { "/lumora/stop", -1, Stopped, 2 },     // not ours
        { "/lumora/play", 7, Playing, 2 },      // a stray argument is ignored
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.path) + " " + juce::String (step.argument));
        now += 100;

        if (step.argument >= 0)
            client.sendInt (osc().getPort(), step.path, step.argument);
        else
            client.send (osc().getPort(), step.path);

        EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == step.state && show.currentIndex == step.current; }));
        AppHarness::pump (50);
        EXPECT_EQ (show.getState(), step.state);
        EXPECT_EQ (show.currentIndex, step.current);
    }
}

// OSC, the keyboard and a pedal go through one gate: within 50 ms of a command from one, a
// command from another is dropped; after it, it acts.
TEST_F (OscRemote, OscKeysAndPedalsShareOneGate)
{
    now += 100;
    send ("/lumora/next");
    ASSERT_EQ (show.currentIndex, 1);

    now += 30;
    EXPECT_TRUE (input->key (juce::KeyPress (juce::KeyPress::rightKey))); // 30 ms after OSC
    pedal (113);                                                           // and a pedal
    EXPECT_EQ (show.currentIndex, 1);

    now += 30;
    send ("/lumora/next"); // 60 ms after the first
    EXPECT_EQ (show.currentIndex, 2);

    now += 20;
    send ("/lumora/previous"); // 20 ms after that
    EXPECT_EQ (show.currentIndex, 2);

    now += 40;
    pedal (112); // 60 ms: the pedal goes back
    EXPECT_EQ (show.currentIndex, 1);
}

namespace
{
// How often the thread of this process named `name` has gone to sleep so far (-1: no such thread).
juce::int64 sleepsOfThread (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != name)
            continue;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }

    return -1;
}
} // namespace

// While no packet comes, the server's thread sleeps without waking; a packet wakes it at once,
// and it stops (and starts again on another port) without waiting out a timeout.
TEST_F (OscRemote, TheServerSleepsUntilAPacketComesAndStopsAtOnce)
{
    const auto before = sleepsOfThread ("OSC remote");
    ASSERT_GE (before, 0) << "no thread of the server";
    juce::Thread::sleep (1000);
    EXPECT_LE (sleepsOfThread ("OSC remote") - before, 1) << "the server's thread woke while nothing came";

    now += 100;
    send ("/lumora/next");
    EXPECT_EQ (show.currentIndex, 1);

    for (int i = 0; i < 3; ++i)
    {
        const auto startedMs = juce::Time::getMillisecondCounter();
        osc().stop();
        EXPECT_FALSE (osc().isListening());
        EXPECT_LT (juce::Time::getMillisecondCounter() - startedMs, (juce::uint32) timeLimitMs (1900))
            << "the stop waited for the thread's timeout";
        ASSERT_TRUE (osc().start (0, false));
    }

    now += 100;
    send ("/lumora/next");
    EXPECT_EQ (show.currentIndex, 2);
}

// A subscriber hears the state and the song at once and on every change, and the time left
// while a song plays.
TEST_F (OscRemote, ASubscriberHearsStateSongAndTimeLeft)
{
    client.send (osc().getPort(), "/lumora/subscribe");
    ASSERT_TRUE (client.waitForReply ("/lumora/state stopped"));
    ASSERT_TRUE (client.waitForReply ("/lumora/song 1 Artist 1 Song 1 Am"));

    client.replies.clear();
    now += 100;
    client.send (osc().getPort(), "/lumora/next");
    EXPECT_TRUE (client.waitForReply ("/lumora/song 2 Artist 2 Song 2 Am"));

    now += 100;
    client.send (osc().getPort(), "/lumora/play");
    EXPECT_TRUE (client.waitForReply ("/lumora/state playing"));
    EXPECT_TRUE (client.waitForReply ("/lumora/remaining", 5000));

    client.replies.clear();
    now += 100;
    client.send (osc().getPort(), "/lumora/pause");
    EXPECT_TRUE (client.waitForReply ("/lumora/state paused"));
    EXPECT_EQ (osc().getReplies().subscriberCount(), 1);
}

// Packets that are not OSC are counted and dropped; the server reads on.
TEST_F (OscRemote, MalformedPacketsAreCountedAndDropped)
{
    const std::vector<std::string> packets = {
        std::string ("garbage"),                                    // no terminated, padded path
        std::string ("/lumora/next\0\0\0\0", 16),                   // no type tags
        std::string ("/lumora/cue\0,i\0\0", 16),                    // an int announced, none there
        std::string ("/lumora/cue\0,s\0\0abc", 19),                 // a string never terminated
        std::string ("/lumora/play\0\0\0\0,b\0\0\x7f\xff\xff\xff", 24), // a blob longer than the packet
        std::string ("#bundle\0\0\0\0\0\0\0\0\x01\x7f\xff\xff\xff", 20),
    };

    for (const auto& packet : packets)
        OscClient::sendBytes (osc().getPort(), packet.data(), packet.size());

    EXPECT_TRUE (AppHarness::waitUntil ([&] { return osc().malformedPackets() == (juce::int64) packets.size(); }));
    EXPECT_EQ (show.currentIndex, 0);

    now += 100;
    send ("/lumora/next");
    EXPECT_EQ (show.currentIndex, 1);
}

// Until the musician allows the network, only this machine reaches the server; the choice made
// in the list's menu binds every address and is kept for the next start.
TEST_F (OscRemote, OnlyThisMachineUntilTheNetworkIsAllowed)
{
    const auto outside = outsideAddress();

    if (outside.isEmpty())
        GTEST_SKIP() << "no address but the loopback";

    now += 100;
    send ("/lumora/next", outside);
    AppHarness::pump (200);
    EXPECT_EQ (show.currentIndex, 0);

    auto& panel = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    panel.performMenuItem (PlaylistPanel::oscFromNetwork);
    ASSERT_TRUE (show.allowsOscFromNetwork());
    ASSERT_TRUE (osc().isListening());
    EXPECT_TRUE (SettingsFolder::osc().fromNetwork);

    now += 100;
    send ("/lumora/next", outside);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.currentIndex == 1; }));
}

// A port another program holds: one trace line, and the player runs on without OSC.
TEST (OscRemoteStart, APortInUseLeavesThePlayerRunningWithoutOsc)
{
    AppHarness h { {}, false };
    juce::DatagramSocket holder;
    ASSERT_TRUE (holder.bindToPort (0, "127.0.0.1"));
    SettingsFolder::keepOsc ({ holder.getBoundPort(), false });
    h.initialise();

    EXPECT_FALSE (h.app().getOscServer().isListening());
    EXPECT_EQ (h.countTrace ("OSC off: port " + std::to_string (holder.getBoundPort()) + " on 127.0.0.1 cannot be used"), 1);

    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t.wav"), 1, 44100));
    playAndConfirm (h);
}

namespace
{
struct MessageDeleter
{
    void operator() (lo_message m) const noexcept { lo_message_free (m); }
};

using Message = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// One argument, as a surface sends it: 'i' an int, 'f' a float, 's' a string, 0 none.
Message messageWith (char type, double value)
{
    Message m (lo_message_new());

    if (type == 'i')
        lo_message_add_int32 (m.get(), (int) value);
    else if (type == 'f')
        lo_message_add_float (m.get(), (float) value);
    else if (type == 's')
        lo_message_add_string (m.get(), "1");

    return m;
}
} // namespace

// What a push button, a touch surface and a bundle send: a transport address steps on the press
// (no argument, or a non-zero number) and not on its release; a cue and a lock take an int or a
// float; the messages of a bundle, nested or not, act in their order.
TEST_F (OscRemote, ButtonsFloatsAndBundlesActAsTheSurfaceMeant)
{
    struct Step
    {
        const char* path;
        char type;
        double value;
        int current;
        bool locked;
    };

    const Step steps[] = {
        { "/lumora/next", 'f', 1.0, 1, false },  // a button's press...
        { "/lumora/next", 'f', 0.0, 1, false },  // ...and its release
        { "/lumora/next", 'i', 1, 2, false },
        { "/lumora/previous", 'i', 0, 2, false },
        { "/lumora/previous", 'f', 0.5, 1, false },
        { "/lumora/previous", 's', 0, 1, false }, // a string is no press
        { "/lumora/cue", 'f', 3.0, 2, false },
        { "/lumora/cue", 'f', 1.4, 0, false },
        { "/lumora/cue", 'i', 2, 1, false },
        { "/lumora/lock", 'f', 1.0, 1, true },
        { "/lumora/lock", 'i', 0, 1, false },
        { "/lumora/lock", 'i', 7, 1, true },
        { "/lumora/lock", 'f', 0.0, 1, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (std::string (step.path) + " " + step.type + " " + std::to_string (step.value));
        now += 100;
        client.sendMessage (osc().getPort(), step.path, messageWith (step.type, step.value).get());
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.currentIndex == step.current && show.isLocked() == step.locked; }, 2000));
        AppHarness::pump (50);
        EXPECT_EQ (show.currentIndex, step.current);
        EXPECT_EQ (show.isLocked(), step.locked);
    }

    // A cue of row 3 then play, in one bundle, with a nested bundle that pauses: row 3 plays,
    // then pauses. The other order would have played row 2.
    const auto bundle = lo_bundle_new (LO_TT_IMMEDIATE);
    const auto inner = lo_bundle_new (LO_TT_IMMEDIATE);
    lo_bundle_add_message (bundle, "/lumora/cue", messageWith ('i', 3).release());
    lo_bundle_add_message (bundle, "/lumora/play", messageWith (0, 0).release());
    lo_bundle_add_message (inner, "/lumora/lock", messageWith ('i', 1).release());
    lo_bundle_add_bundle (bundle, inner);
    now += 100;
    client.sendBundle (osc().getPort(), bundle);
    lo_bundle_free_recursive (bundle);

    EXPECT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing && show.isLocked(); }));
    EXPECT_EQ (show.playingIndex, 2);
}

// OSC locks from anywhere, but an unlock from the network acts only once the musician allowed
// it, in the list's menu, while the show was unlocked; the choice is kept for the next start.
TEST_F (OscRemote, AnUnlockFromTheNetworkActsOnlyWhereTheMusicianAllowedIt)
{
    const auto outside = outsideAddress();

    if (outside.isEmpty())
        GTEST_SKIP() << "no address but the loopback";

    auto& panel = h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel;
    panel.performMenuItem (PlaylistPanel::oscFromNetwork);
    ASSERT_TRUE (osc().isListening());

    const auto lock = [&] (int on, const juce::String& from) {
        client.sendMessage (osc().getPort(), "/lumora/lock", messageWith ('i', on).get(), from);
        AppHarness::pump (200);
    };

    lock (1, outside);
    ASSERT_TRUE (show.isLocked());
    lock (0, outside);
    EXPECT_TRUE (show.isLocked());
    EXPECT_EQ (h.countTrace ("OSC unlock refused from " + outside.toStdString()
                             + ": unlocking from the network is not allowed"),
               1);

    // Locked, the choice cannot be made.
    panel.performMenuItem (PlaylistPanel::oscUnlockFromNetwork);
    EXPECT_FALSE (show.allowsOscUnlockFromNetwork());

    lock (0, "127.0.0.1");
    ASSERT_FALSE (show.isLocked());
    panel.performMenuItem (PlaylistPanel::oscUnlockFromNetwork);
    ASSERT_TRUE (show.allowsOscUnlockFromNetwork());
    EXPECT_TRUE (SettingsFolder::osc().unlockFromNetwork);

    lock (1, outside);
    ASSERT_TRUE (show.isLocked());
    lock (0, outside);
    EXPECT_FALSE (show.isLocked());
}

// Subscribers from 40 surfaces, each renewing in turn: the 32 newest are kept and hear the next
// song, the 8 oldest no longer do. A surface may name the port it listens on. A flood of
// subscriptions from 2,000 ports in one moment stops at the server's thread.
TEST_F (OscRemote, SubscribersAreBoundedAndAFloodStopsBeforeTheMessageThread)
{
    std::vector<std::unique_ptr<OscClient>> surfaces;

    for (int i = 0; i < 40; ++i)
    {
        surfaces.push_back (std::make_unique<OscClient>());
        now += 300;
        surfaces.back()->send (osc().getPort(), "/lumora/subscribe");
        ASSERT_TRUE (surfaces.back()->waitForReply ("/lumora/song 1"));
    }

    EXPECT_EQ (osc().getReplies().subscriberCount(), OscReplies::maxSubscribers);

    // Sent from one port, heard on another.
    OscClient listener;
    now += 300;
    client.sendMessage (osc().getPort(), "/lumora/subscribe", messageWith ('i', listener.getPort()).get());
    EXPECT_TRUE (listener.waitForReply ("/lumora/state stopped"));
    EXPECT_FALSE (client.waitForReply ("/lumora/state", 200));

    now += 100;
    send ("/lumora/next");
    EXPECT_TRUE (listener.waitForReply ("/lumora/song 2"));

    for (int i = 9; i < 40; ++i)
        EXPECT_TRUE (surfaces[(size_t) i]->waitForReply ("/lumora/song 2")) << "surface " << i;

    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE (surfaces[(size_t) i]->waitForReply ("/lumora/song 2", 100)) << "surface " << i;

    // The flood: the clock stands still, so at most a second's worth gets through, and the
    // surfaces it could push out stay subscribed but for as many.
    const auto dropped = osc().subscribesDropped();
    const std::string subscribe ("/lumora/subscribe\0\0\0,\0\0\0", 24);

    for (int i = 0; i < 2000; ++i)
    {
        OscClient::sendBytes (osc().getPort(), subscribe.data(), subscribe.size());

        if (i % 50 == 0)
            juce::Thread::sleep (1);
    }

    for (auto seen = (juce::int64) -1; seen != osc().subscribesDropped();)
    {
        seen = osc().subscribesDropped();
        AppHarness::pump (300);
    }

    EXPECT_GT (osc().subscribesDropped() - dropped, 1000);
    EXPECT_EQ (osc().getReplies().subscriberCount(), OscReplies::maxSubscribers);

    now += 100;
    send ("/lumora/next");
    int hearing = 0;

    for (int i = 9; i < 40; ++i)
        hearing += surfaces[(size_t) i]->waitForReply ("/lumora/song 3", 200) ? 1 : 0;

    EXPECT_GE (hearing, 31 - SubscribeLimiter::perSecond);

    // What a step costs the message thread with every place taken: the replies are only encoded
    // there (14,304 subscribers once held it 253 ms).
    const auto started = juce::Time::getMillisecondCounterHiRes();
    show.nextTrack();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "[ figures  ] a step with " << osc().getReplies().subscriberCount() << " subscribers: " << tookMs
              << " ms of the message thread" << std::endl;
    EXPECT_LT (tookMs, timeLimitMs (100.0));
}

// A transposed song is named with the key it is heard in; a plain one with its key text as ever.
TEST_F (OscRemote, ASubscriberHearsTheTransposedKey)
{
    client.send (osc().getPort(), "/lumora/subscribe");
    ASSERT_TRUE (client.waitForReply ("/lumora/song 1 Artist 1 Song 1 Am"));

    client.replies.clear();
    SongSettings settings;
    settings.transposeSemitones = -3;
    show.setSongSettings (0, settings);
    EXPECT_TRUE (client.waitForReply ("/lumora/song 1 Artist 1 Song 1 F# Minor (-3)"));
}
