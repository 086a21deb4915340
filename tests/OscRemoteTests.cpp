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
    juce::String outside;

    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (address != juce::IPAddress::local() && ! address.isNull())
            outside = address.toString();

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
