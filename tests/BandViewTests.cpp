#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "TestHelpers.h"
#include "app/SettingsFolder.h"
#include "harness/HttpGet.h"
#include "harness/WebSocketClient.h"
#include "ui/BandViewPanel.h"
#include "web/PinHash.h"
#include "web/WebMessages.h"

namespace
{
// The player with the band view switched on by a web.xml written before it starts, on a free
// port of the loopback, three songs in the list, and one clock for the web's commands.
struct BandViewServer : ::testing::Test
{
    explicit BandViewServer (VirtualAudioBackend::Config config = {}, int songFrames = 44100 * 5)
        : h (config, false)
    {
        SettingsFolder::file ("web.xml").getParentDirectory().createDirectory();
        SettingsFolder::file ("web.xml").replaceWithText ("<web enabled=\"1\" address=\"127.0.0.1\" port=\"0\"/>");
        h.app().getBandView().getServer().clock = [this] { return now.load(); };
        h.initialise();

        for (int t = 1; t <= 3; ++t)
            h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, songFrames),
                        t == 2 ? "8A" : "C", "Artist " + juce::String (t), "Song " + juce::String (t))
                ->lengthSeconds = songFrames / 44100;

        // The lengths as the tags would have given them, told as a change of the set is.
        show.cue (0);
        AppHarness::pump (50);
    }

    BandView& band() { return h.app().getBandView(); }
    int port() { return band().getServer().getPort(); }

    std::unique_ptr<WebSocketClient> connect (WebSocketClient::Hook hook = {})
    {
        auto client = std::make_unique<WebSocketClient> (port(), std::move (hook));
        EXPECT_TRUE (client->isConnected());
        EXPECT_TRUE (client->waitForType ("state"));
        return client;
    }

    void setPin (const juce::String& pin)
    {
        auto settings = band().getSettings();
        settings.pinHash = PinHash::make (pin);
        band().apply (settings);
    }

    // A command from `client`, a gate's interval after the last, and time for the show to run it.
    juce::var command (WebSocketClient& client, const juce::String& name, const juce::String& pin)
    {
        now += 100;
        const auto before = client.count();
        client.send ("{\"type\":\"command\",\"command\":\"" + name + "\",\"pin\":\"" + pin + "\"}");
        client.waitFor (
            [&] (const auto& m)
            {
                for (auto i = before; i < m.size(); ++i)
                    if (!m[i].contains ("\"type\":\"state\"") && !m[i].contains ("\"type\":\"rows\""))
                        return true;
                return false;
            });
        AppHarness::pump (50);
        const auto all = client.messages();

        for (auto i = before; i < all.size(); ++i)
        {
            const auto json = juce::JSON::parse (all[i]);

            if (json["type"] != "state" && json["type"] != "rows")
                return json;
        }

        return {};
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& show = h.show();
    std::atomic<juce::int64> now{1000000};
};

juce::var lastOfType (const WebSocketClient& client, const juce::String& type)
{
    const auto all = client.ofType (type);
    return all.empty() ? juce::var() : all.back();
}
} // namespace

// The page and its two files come from the program; every other path, however it is written,
// is 404, and nothing of the disk is ever read for it.
TEST_F (BandViewServer, OnlyTheCompiledInFilesAreServed)
{
    ASSERT_TRUE (band().getServer().isRunning());
    ASSERT_GT (port(), 0);

    const auto page = HttpGet::get (port(), "/");
    EXPECT_EQ (page.status, 200);
    EXPECT_TRUE (page.headers.containsIgnoreCase ("Content-Type: text/html"));
    EXPECT_TRUE (page.body.contains ("/app.js"));
    EXPECT_EQ (HttpGet::get (port(), "/app.js").status, 200);
    EXPECT_TRUE (HttpGet::get (port(), "/style.css").headers.containsIgnoreCase ("text/css"));

    const juce::String refused[] = {
        "/../etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/%2E%2E%2Fetc%2Fpasswd",
        "/app.js/../../../etc/passwd",
        "/..%2f..%2fetc/passwd",
        "//etc/passwd",
        "/etc/passwd",
        "/web/app.js",
        "/" + juce::String::repeatedString ("a", 4000),
        "/" + juce::String::repeatedString ("../", 1000) + "etc/passwd",
    };

    for (const auto& target : refused)
    {
        const auto answer = HttpGet::get (port(), target);
        EXPECT_EQ (answer.status, 404) << target.substring (0, 60);
        EXPECT_FALSE (answer.body.contains ("root:")) << target.substring (0, 60);
    }
}

// Each client hears the rows and the state as it connects, then every message the show's
// changes publish, in the same order as every other client.
TEST_F (BandViewServer, TwentyClientsEachGetEveryMessage)
{
    std::vector<std::unique_ptr<WebSocketClient>> clients;

    for (int i = 0; i < 20; ++i)
        clients.push_back (connect());

    for (auto& c : clients)
    {
        const auto rows = lastOfType (*c, "rows");
        ASSERT_EQ (rows["rows"].size(), 3);
        EXPECT_EQ (rows["rows"][1]["title"].toString(), "Song 2");
        EXPECT_EQ (rows["rows"][1]["key"].toString(), "A Minor");
        EXPECT_EQ (rows["rows"][1]["artist"].toString(), "Artist 2");
        EXPECT_EQ ((double) rows["rows"][1]["length"], 5.0);
        EXPECT_EQ (rows["rows"][1]["after"].toString(), "next");
    }

    std::vector<size_t> before;

    for (auto& c : clients)
        before.push_back (c->count());

    for (const auto row : {1, 2, 0, 2, 1})
        show.cue (row);

    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t4.wav"), 4, 44100), {}, "Artist 4", "Song 4");
    AppHarness::pump (100);

    // What the first client heard since, the others hear too.
    ASSERT_TRUE (clients[0]->waitFor (
        [&] (const auto& m)
        {
            return !m.empty() && juce::JSON::parse (m.back())["type"] == "state" &&
                   clients[0]->ofType ("rows").back()["rows"].size() == 4;
        }));
    AppHarness::pump (200);
    const auto first = clients[0]->messages();
    const std::vector<juce::String> expected (first.begin() + (long) before[0], first.end());
    EXPECT_GE (expected.size(), 6u);

    for (size_t i = 0; i < clients.size(); ++i)
    {
        ASSERT_TRUE (clients[i]->waitFor ([&] (const auto& m) { return m.size() >= before[i] + expected.size(); }));
        const auto all = clients[i]->messages();
        EXPECT_EQ (std::vector<juce::String> (all.begin() + (long) before[i], all.end()), expected) << "client " << i;
    }

    const auto state = lastOfType (*clients[0], "state");
    EXPECT_EQ (state["state"].toString(), "cued");
    EXPECT_EQ ((int) state["cued"], 2);
    EXPECT_EQ (lastOfType (*clients[0], "rows")["rows"].size(), 4);
}

// A 33rd client is told why and closed; the 32 go on hearing the show.
TEST_F (BandViewServer, AThirtyThirdClientIsRefusedAndTheOthersAreUnaffected)
{
    std::vector<std::unique_ptr<WebSocketClient>> clients;

    for (int i = 0; i < WebServer::maxClients; ++i)
        clients.push_back (connect());

    EXPECT_EQ (band().getServer().clientCount(), 32);

    WebSocketClient extra (port());
    ASSERT_TRUE (extra.waitForType ("refused"));
    EXPECT_TRUE (lastOfType (extra, "refused")["reason"].toString().contains ("32"));
    EXPECT_TRUE (extra.ofType ("state").empty());
    EXPECT_TRUE (Harness::waitUntil ([&] { return extra.isClosed(); }));
    EXPECT_EQ (band().getServer().clientCount(), 32);

    show.cue (2);

    for (auto& c : clients)
        EXPECT_TRUE (c->waitFor ([] (const auto& m) { return juce::JSON::parse (m.back())["cued"] == juce::var (3); }));

    // A place freed is a place taken.
    clients.pop_back();
    ASSERT_TRUE (Harness::waitUntil ([&] { return band().getServer().clientCount() == 31; }));
    auto another = connect();
    EXPECT_TRUE (another->ofType ("refused").empty());
}

// Without a PIN nobody controls; with one, a wrong or missing PIN does nothing, the right one
// acts once (also while the show is locked), and five wrong ones within a minute lock the
// address out for a minute, the right PIN too. Nothing over the web unlocks the show.
TEST_F (BandViewServer, CommandsActOnlyWithTheRightPin)
{
    auto client = connect();
    const auto current = [&] { return show.currentIndex; };

    EXPECT_EQ (command (*client, "next", "")["type"].toString(), "refused");
    EXPECT_EQ (current(), 0);

    setPin ("4711");
    const auto file = SettingsFolder::file ("web.xml").loadFileAsString();
    EXPECT_TRUE (file.contains ("pinHash=\"sha256:"));
    EXPECT_FALSE (file.contains ("4711"));

    EXPECT_EQ (command (*client, "next", "1234")["type"].toString(), "refused");
    EXPECT_EQ (command (*client, "next", "")["type"].toString(), "refused");
    EXPECT_EQ (current(), 0);

    EXPECT_EQ (command (*client, "next", "4711")["type"].toString(), "done");
    EXPECT_EQ (current(), 1);
    EXPECT_EQ (band().getServer().commandsRun(), 1);

    show.setLocked (true);
    EXPECT_EQ (command (*client, "next", "4711")["type"].toString(), "done");
    EXPECT_EQ (current(), 2);
    EXPECT_TRUE (show.isLocked());
    EXPECT_EQ (command (*client, "fade", "4711")["type"].toString(), "refused");

    // A message over 4 KiB is dropped unread, right PIN or not.
    now += 100;
    client->send ("{\"type\":\"command\",\"command\":\"previous\",\"pin\":\"4711\",\"pad\":\"" +
                  juce::String::repeatedString ("x", 5000) + "\"}");
    AppHarness::pump (300);
    EXPECT_EQ (current(), 2);

    now += PinGuard::windowMs;

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (command (*client, "previous", "000" + juce::String (i))["reason"].toString(), "Wrong PIN");

    const auto sixth = command (*client, "previous", "4711");
    EXPECT_EQ (sixth["type"].toString(), "refused");
    EXPECT_TRUE (sixth["reason"].toString().contains ("wait a minute"));
    EXPECT_EQ (current(), 2);
    EXPECT_EQ (band().getServer().commandsRun(), 2);

    now += 61000;
    EXPECT_EQ (command (*client, "previous", "4711")["type"].toString(), "done");
    EXPECT_EQ (current(), 1);

    for (const auto& line : h.traceLines())
        EXPECT_EQ (line.find ("4711"), std::string::npos) << line;
}

// A port another program holds: one line in the window and in the trace, and the player plays.
TEST (BandViewPort, APortInUseIsToldAndThePlayerRunsWithoutIt)
{
    const int holder = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (holder, (sockaddr*) &address, sizeof (address)), 0);
    ASSERT_EQ (::listen (holder, 4), 0);
    socklen_t length = sizeof (address);
    ::getsockname (holder, (sockaddr*) &address, &length);
    const int taken = ntohs (address.sin_port);

    AppHarness h ({}, false);
    SettingsFolder::keepWeb ({true, "127.0.0.1", taken, {}});
    h.initialise();
    TestAudioFiles::Folder folder;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("t1.wav"), 1, 44100));

    const auto expected = "Band view off: port " + juce::String (taken) + " on 127.0.0.1 cannot be used";
    EXPECT_FALSE (h.app().getBandView().getServer().isRunning());
    EXPECT_EQ (h.app().getBandView().getStatus(), expected);
    EXPECT_EQ (h.app().getMainWindow()->mainContent->rainbowPanel.lockBadge.getLine(), expected);
    int traced = 0;

    for (const auto& line : h.traceLines())
        traced += juce::String (line).startsWith (expected) ? 1 : 0;

    EXPECT_EQ (traced, 1);
    h.show().play();
    EXPECT_TRUE (Harness::waitUntil ([&] { return h.show().getState() == Playing; }));
    ::close (holder);
}
