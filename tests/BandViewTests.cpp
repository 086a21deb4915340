#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <fcntl.h>

#include "TestHelpers.h"
#include "app/SettingsFolder.h"
#include "harness/HttpGet.h"
#include "harness/WebDriver.h"
#include "harness/WebSocketClient.h"
#include "ui/BandViewPanel.h"
#include "ui/TimeText.h"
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
    // Read, not written back.
    EXPECT_EQ (SettingsFolder::file ("web.xml").loadFileAsString(),
               "<web enabled=\"1\" address=\"127.0.0.1\" port=\"0\"/>");

    const auto page = HttpGet::get (port(), "/");
    EXPECT_EQ (page.status, 200);
    EXPECT_TRUE (page.headers.containsIgnoreCase ("Content-Type: text/html"));
    EXPECT_TRUE (page.body.contains ("/app.js"));
    EXPECT_EQ (HttpGet::get (port(), "/app.js").status, 200);
    EXPECT_EQ (HttpGet::request (port(), "POST", "/", "{}").status, 405);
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
    WebSocketClient::closeAll (clients);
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
    WebSocketClient::closeAll (clients);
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
    EXPECT_EQ (command (*client, "shuffle", "4711")["type"].toString(), "refused");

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

    // The PIN is in no line; the server's port, chosen at random, may hold its digits.
    for (const auto& line : h.traceLines())
    {
        const auto words = juce::String (line).replace (":" + juce::String (port()), ":port").toStdString();
        EXPECT_EQ (words.find ("4711"), std::string::npos) << line;
    }
}

// A request is read only up to its bounds: a head or a body longer than the server keeps is
// closed unanswered, HEAD gets the head alone, and the page is served as before.
TEST_F (BandViewServer, RequestsOverTheirBoundsAreClosedUnanswered)
{
    const auto head = HttpGet::request (port(), "HEAD", "/app.js", {});
    EXPECT_EQ (head.status, 200);
    EXPECT_TRUE (head.body.isEmpty());
    EXPECT_TRUE (head.headers.contains ("Content-Length: " +
                                        juce::String (HttpGet::get (port(), "/app.js").body.getNumBytesAsUTF8())));

    const auto longHead = HttpGet::get (port(), "/" + juce::String::repeatedString ("a", 20000));
    EXPECT_EQ (longHead.status, 0);
    const auto longBody = HttpGet::request (port(), "POST", "/", juce::String::repeatedString ("x", 8000));
    EXPECT_EQ (longBody.status, 0);

    EXPECT_EQ (HttpGet::get (port(), "/").status, 200);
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
    EXPECT_EQ (h.app().getMainWindow()->mainContent->rainbowPanel.lockBadge.getShownLine(), expected);
    int traced = 0;

    for (const auto& line : h.traceLines())
        traced += juce::String (line).startsWith (expected) ? 1 : 0;

    EXPECT_EQ (traced, 1);
    h.show().play();
    EXPECT_TRUE (Harness::waitUntil ([&] { return h.show().getState() == Playing; }));
    ::close (holder);
}

namespace
{
// The same player on a device that renders in real time, with songs of four seconds.
struct BandViewPlaying : BandViewServer
{
    BandViewPlaying()
        : BandViewServer ({44100.0, 256, VirtualAudioBackend::Pace::realTime}, 44100 * 4)
    {
    }
};

// A socket that asks for the WebSocket as a browser does and then writes what it likes: frames
// declaring any length, as many bytes as the server takes. It may also never read.
struct RawClient
{
    // A small `receiveBuffer` (bytes) makes a client that stops reading show at once.
    explicit RawClient (int port, int receiveBuffer = 0)
    {
        if (receiveBuffer > 0)
            ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));

        // Neither side may hang the test: a server that neither reads nor closes fails it.
        timeval limit{5, 0};
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = ::connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
        const std::string request =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        connected = connected && write (request.data(), request.size());
    }

    ~RawClient() { ::close (fd); }

    // Reads the server's answer to the handshake, up to its blank line.
    bool upgraded()
    {
        std::string head;
        char c = 0;

        while (head.find ("\r\n\r\n") == std::string::npos && ::recv (fd, &c, 1, 0) == 1)
            head += c;

        return head.rfind ("HTTP/1.1 101", 0) == 0;
    }

    // A masked frame's header (the mask all zero): `opcode` 1 is text, 0 a continuation.
    bool frameHeader (uint64_t length, bool final = true, int opcode = 1)
    {
        unsigned char header[14] = {(unsigned char) ((final ? 0x80 : 0) | opcode), 0x80 | 127};

        for (int i = 0; i < 8; ++i)
            header[2 + i] = (unsigned char) (length >> (56 - 8 * i));

        return write (header, sizeof (header));
    }

    // Payload bytes, as fast as the server takes them; how many it took before it closed.
    uint64_t stream (uint64_t bytes)
    {
        static const std::vector<char> chunk (65536, 'x');
        uint64_t taken = 0;

        while (taken < bytes)
        {
            const auto n =
                ::send (fd, chunk.data(), (size_t) std::min<uint64_t> (chunk.size(), bytes - taken), MSG_NOSIGNAL);

            if (n <= 0)
                break;

            taken += (uint64_t) n;
        }

        return taken;
    }

    // Whether the server ends the connection (its close frame, then the end of the stream, or a
    // reset) within `timeoutMs`.
    bool closedByServer (int timeoutMs = 5000)
    {
        unsigned char buffer[4096];
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            if (n > 0)
                findCloseCode (buffer, (size_t) n);

            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;

            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
        }

        return false;
    }

    bool write (const void* data, size_t size) { return ::send (fd, data, size, MSG_NOSIGNAL) == (ssize_t) size; }

    // The server's frames (unmasked) as they come, the state it pushed on connecting before its
    // close frame, in any cut of the stream into reads.
    void findCloseCode (const unsigned char* data, size_t size)
    {
        received.insert (received.end(), data, data + size);

        while (received.size() >= 2)
        {
            const auto shortLength = (size_t) (received[1] & 0x7f);
            const size_t headerSize = shortLength == 126 ? 4 : shortLength == 127 ? 10 : 2;

            if (received.size() < headerSize)
                return;

            uint64_t length = shortLength;

            if (headerSize > 2)
            {
                length = 0;

                for (size_t i = 2; i < headerSize; ++i)
                    length = length << 8 | received[i];
            }

            if (received.size() < headerSize + length)
                return;

            if ((received[0] & 0x0f) == 0x8 && length >= 2 && closeCode == 0)
                closeCode = received[headerSize] << 8 | received[headerSize + 1];

            received.erase (received.begin(), received.begin() + (std::ptrdiff_t) (headerSize + length));
        }
    }

    int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    std::vector<unsigned char> received;
    bool connected = false;
    // The status of the server's close frame, when it came first.
    int closeCode = 0;
};

// The high-water mark of this process's resident memory, in bytes, from when it was last reset.
struct PeakResident
{
    PeakResident()
    {
        // Writing 5 to clear_refs starts the mark again at what is resident now.
        const int fd = ::open ("/proc/self/clear_refs", O_WRONLY);
        EXPECT_EQ (::write (fd, "5", 1), 1);
        ::close (fd);
        start = kilobytes ("VmRSS:");
    }

    juce::int64 growth() const { return (kilobytes ("VmHWM:") - start) * 1024; }

    static juce::int64 kilobytes (const char* field)
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        return status.fromFirstOccurrenceOf (field, false, false).trim().getLargeIntValue();
    }

    juce::int64 start = 0;
};
} // namespace

// Every state message tells what is left of the song at the frame the device has just
// rendered, within 200 ms, from the song's first tenth of a second to its end.
TEST_F (BandViewPlaying, RemainingFollowsTheHeardFrameAcrossAWholeSong)
{
    struct Reading
    {
        double remaining, expected;
    };

    std::mutex lock;
    std::vector<Reading> readings;
    auto& device = h.audio();
    auto client = connect (
        [&] (const juce::String& text)
        {
            const auto json = juce::JSON::parse (text);
            const auto rendered = device.getFramesRecorded();

            if (json["type"] != "state" || json["row"] != juce::var (1) || json["state"] != "playing" || rendered == 0)
                return;

            const auto mark = TestAudioFiles::decode (device.sample (0, rendered - 1));

            if (mark.track == 1)
            {
                const std::lock_guard<std::mutex> held (lock);
                readings.push_back ({(double) json["remaining"], (44100.0 * 4 - (mark.frame + 1)) / 44100.0});
            }
        });

    show.play();
    ASSERT_TRUE (Harness::waitUntil ([&] { return show.playingIndex == 1; }, 10000));

    const std::lock_guard<std::mutex> held (lock);
    // Ten a second while it plays; a busy machine may delay a few.
    EXPECT_GE (readings.size(), 20u);

    for (const auto& r : readings)
        EXPECT_NEAR (r.remaining, r.expected, 0.2);

    ASSERT_FALSE (readings.empty());
    EXPECT_LT (readings.back().expected, 0.5);
}

// A client that stops reading is dropped once its messages pile up; the one that reads gets
// every message, in order.
TEST_F (BandViewServer, AClientThatStopsReadingIsDroppedAndTheOthersGetEverything)
{
    auto reader = connect();
    RawClient silent (port(), 4096);
    ASSERT_TRUE (silent.connected);
    ASSERT_TRUE (Harness::waitUntil ([&] { return band().getServer().clientCount() == 2; }));

    const auto base = reader->count();
    const auto padding = juce::String::repeatedString ("x", 3000);
    int sent = 0;

    while (band().getServer().clientCount() == 2 && sent < 20000)
    {
        for (int i = 0; i < 16; ++i, ++sent)
            band().getServer().publishState ("{\"type\":\"state\",\"n\":" + juce::String (sent) + ",\"pad\":\"" +
                                             padding + "\"}");

        ASSERT_TRUE (reader->waitFor ([&] (const auto& m) { return m.size() >= base + (size_t) sent; }, 10000));
    }

    EXPECT_EQ (band().getServer().clientCount(), 1);
    const auto all = reader->messages();
    ASSERT_EQ (all.size(), base + (size_t) sent);

    for (int i = 0; i < sent; ++i)
        ASSERT_EQ ((int) juce::JSON::parse (all[base + (size_t) i])["n"], i);

    show.cue (1);
    EXPECT_TRUE (
        reader->waitFor ([] (const auto& m) { return juce::JSON::parse (m.back())["cued"] == juce::var (2); }));
}

// Whatever length a client's frames declare and however much it streams, the player holds no
// more than a few tens of kilobytes for it: a frame or a message longer than the server takes
// closes the connection as its header arrives ("message too big"), and the phones on the view
// hear on.
TEST_F (BandViewServer, AClientDeclaringOrStreamingMegabytesIsClosedAndHoldsNoMemory)
{
    auto phone = connect();

    struct Case
    {
        const char* what;
        uint64_t declared, sent;
        int frames;
    };

    const Case cases[] = {
        {"a frame declaring almost 2 GB, 16 MB of it sent", 0x7fff0000u, 16u << 20, 1},
        {"a frame declaring 2^63 - 1 bytes", 0x7fffffffffffffffu, 1u << 20, 1},
        {"a frame of 6 MB, sent whole", 6u << 20, 6u << 20, 1},
        {"a message of 8 MB in frames of 60 KiB", 60u << 10, 60u << 10, 140},
        {"a frame declaring 2 GB, none of it sent", 0x7fff0000u, 0, 1},
    };

    for (size_t c = 0; c < std::size (cases); ++c)
    {
        const auto& test = cases[c];
        RawClient hostile (port());
        ASSERT_TRUE (hostile.connected && hostile.upgraded()) << test.what;
        const PeakResident peak;
        uint64_t taken = 0;

        for (int f = 0; f < test.frames; ++f)
        {
            if (!hostile.frameHeader (test.declared, f == test.frames - 1, f == 0 ? 1 : 0))
                break;

            const auto n = hostile.stream (test.sent);
            taken += n;

            if (n < test.sent)
                break;
        }

        EXPECT_TRUE (hostile.closedByServer()) << test.what;
        // Its close frame comes first, unless what the client still sends resets the connection.
        if (test.sent == 0)
        {
            EXPECT_EQ (hostile.closeCode, 1009) << test.what;
        }

        EXPECT_LT (peak.growth(), 2 << 20) << test.what << ": " << taken << " bytes sent";
        RecordProperty ("growthKiB" + std::to_string (c), std::to_string (peak.growth() / 1024));
        RecordProperty ("sentKiB" + std::to_string (c), std::to_string (taken / 1024));

        // Gone from the server even while it keeps its end open (at the stream's timeout); the
        // phone is still there, and hears the show's next change.
        ASSERT_TRUE (
            Harness::waitUntil ([&] { return band().getServer().clientCount() == 1; }, (int) timeLimitMs (10000)))
            << test.what;
        const auto cued = (int) (c % 3);
        show.cue (cued);
        EXPECT_TRUE (phone->waitFor ([&] (const auto& m)
                                     { return juce::JSON::parse (m.back())["cued"] == juce::var (cued + 1); }))
            << test.what;
    }
}

// As many clients as the view takes, each declaring almost 2 GB and streaming megabytes at once:
// together they make the player hold no more than one of them could, and all are closed.
TEST_F (BandViewServer, AFullViewOfClientsStreamingAtOnceHoldsNoMemory)
{
    auto phone = connect();
    std::vector<std::unique_ptr<RawClient>> hostile;

    for (int i = 0; i < WebServer::maxClients; ++i)
    {
        hostile.push_back (std::make_unique<RawClient> (port()));
        ASSERT_TRUE (hostile.back()->connected && hostile.back()->upgraded());
    }

    const PeakResident peak;
    std::atomic<int> closed{0};
    std::vector<std::thread> senders;

    for (auto& client : hostile)
        senders.emplace_back (
            [&closed, &client]
            {
                if (client->frameHeader (0x7fff0000u))
                    client->stream (4u << 20);

                closed += client->closedByServer() ? 1 : 0;
            });

    for (auto& t : senders)
        t.join();

    EXPECT_EQ (closed.load(), WebServer::maxClients);
    // A thread-sanitized build's allocator and shadow memory grow by themselves, by tens of MB.
    EXPECT_LT (peak.growth(), (4 << 20) * (timingIsMeasured() ? 1 : 16));
    RecordProperty ("growthKiB", std::to_string (peak.growth() / 1024));
    ASSERT_TRUE (Harness::waitUntil ([&] { return band().getServer().clientCount() == 1; }));
    show.cue (1);
    EXPECT_TRUE (phone->waitFor ([] (const auto& m) { return juce::JSON::parse (m.back())["cued"] == juce::var (2); }));
}

// A phone that says nothing but answers the server's pings, as a browser does, stays as long as
// it likes; a connection that answers nothing is closed once the idle time has passed, and its
// place is free again.
TEST_F (BandViewServer, ASilentPhoneStaysWhileItAnswersPingsAndADeadOneIsClosed)
{
    auto phone = connect();
    RawClient dead (port());
    ASSERT_TRUE (dead.connected && dead.upgraded());
    ASSERT_TRUE (Harness::waitUntil ([&] { return band().getServer().clientCount() == 2; }));

    EXPECT_TRUE (dead.closedByServer ((int) timeLimitMs (WebServer::idleMs * 3)));
    EXPECT_TRUE (Harness::waitUntil ([&] { return band().getServer().clientCount() == 1; }));
    AppHarness::pump (WebServer::idleMs);

    EXPECT_FALSE (phone->isClosed());
    EXPECT_EQ (band().getServer().clientCount(), 1);
    show.cue (2);
    EXPECT_TRUE (phone->waitFor ([] (const auto& m) { return juce::JSON::parse (m.back())["cued"] == juce::var (3); }));
}

namespace
{
juce::String textOf (const char* id)
{
    return "return document.getElementById('" + juce::String (id) + "').textContent;";
}

// Milliseconds since the epoch, as the page's clock counts them too.
double epochMs()
{
    return (double) juce::Time::currentTimeMillis();
}
} // namespace

// The page in a real browser: it shows the song that plays, what is left of it and what comes
// next; it follows a change of song within 200 ms, and after the server went away and came back
// on its port (as when the player is restarted) it is connected again within a second, saying
// "reconnecting" meanwhile.
TEST_F (BandViewServer, ThePageInABrowserFollowsTheShowAndReconnects)
{
    WebDriver browser;
    ASSERT_TRUE (browser.available()) << browser.getError();
    const auto url = "http://127.0.0.1:" + juce::String (port()) + "/";
    ASSERT_TRUE (browser.open (url));

    show.play();
    h.audio().renderSeconds (1.2);
    AppHarness::pump (200);
    EXPECT_TRUE (browser.waitFor ("return document.getElementById('title').textContent === 'Song 1';"));
    // What is left reads as the stage view writes it.
    const auto left = TimeText::countdown (TimeText::read (show).remaining, true);
    EXPECT_TRUE (browser.waitFor ("return document.getElementById('remaining').textContent === '" + left + "';"))
        << browser.run (textOf ("remaining")).toString() << " for " << left;
    EXPECT_EQ (browser.run (textOf ("artist")).toString(), "Artist 1");
    EXPECT_EQ (browser.run (textOf ("transport")).toString(), "PLAYING");
    EXPECT_TRUE (browser.run (textOf ("next")).toString().startsWith ("Next: Song 2"));
    EXPECT_TRUE (browser.run (textOf ("next")).toString().contains ("A Minor"));
    EXPECT_EQ ((int) browser.run ("return document.querySelectorAll('#rows li').length;"), 3);
    EXPECT_TRUE ((bool) browser.run ("return document.querySelector('#rows li').classList.contains('playing');"));

    // The page notes when its title changes, by its own clock.
    browser.run ("window.changedAt = 0; new MutationObserver(() => { if (!window.changedAt) "
                 "window.changedAt = performance.timeOrigin + performance.now(); })"
                 ".observe(document.getElementById('title'), { childList: true, characterData: true, subtree: true });"
                 "return true;");
    const auto changed = epochMs();
    show.nextTrack();
    AppHarness::pump (50);
    ASSERT_TRUE (browser.waitFor ("return document.getElementById('title').textContent === 'Song 2';"));
    const auto followedMs = (double) browser.run ("return window.changedAt;") - changed;
    RecordProperty ("followedMs", juce::String (followedMs, 1).toStdString());
    EXPECT_LT (followedMs, timeLimitMs (200));
    EXPECT_GT (followedMs, -5.0);

    const auto served = port();
    const auto stopping = epochMs();
    band().stop();
    // The player's quit waits for this.
    RecordProperty ("stoppedMs", juce::String (epochMs() - stopping, 1).toStdString());
    EXPECT_LT (epochMs() - stopping, timeLimitMs (1500));
    ASSERT_TRUE (browser.waitFor ("return document.getElementById('connection').classList.contains('shown');"));
    EXPECT_EQ (browser.run (textOf ("connection")).toString(), "reconnecting");

    auto settings = band().getSettings();
    settings.port = served;
    const auto restarted = epochMs();
    ASSERT_TRUE (band().apply (settings));
    ASSERT_TRUE (browser.waitFor ("return !document.getElementById('connection').classList.contains('shown');", 5000));
    RecordProperty ("reconnectedMs", juce::String (epochMs() - restarted, 1).toStdString());
    EXPECT_LT (epochMs() - restarted, timeLimitMs (1000));
    EXPECT_EQ (browser.run (textOf ("title")).toString(), "Song 2");
}

// The page's Fade out and Panic buttons act on a locked show for whoever typed the PIN, through
// the same intake as every other remote; without the PIN they are refused.
TEST_F (BandViewServer, ThePagesFadeAndPanicButtonsActOnTheLockedShowWithThePin)
{
    WebDriver browser;
    ASSERT_TRUE (browser.available()) << browser.getError();
    setPin ("4711");
    show.setLocked (true);
    ASSERT_TRUE (browser.open ("http://127.0.0.1:" + juce::String (port()) + "/"));
    show.play();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Playing; }));
    // The page has its socket once it shows the state.
    ASSERT_TRUE (AppHarness::waitUntil (
        [&] { return (bool) browser.run ("return document.getElementById('transport').textContent.startsWith('PLAYING');"); }));

    const auto press = [&] (const char* command, const char* pin)
    {
        now += 100;
        browser.run (juce::String ("document.getElementById('pin').value = '") + pin +
                     "'; document.querySelector('[data-command=" + command + "]').click(); return true;");
    };

    press ("fade", "1234");
    AppHarness::pump (300);
    EXPECT_FALSE (show.getTransport().isFading());

    press ("fade", "4711");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getTransport().isFading(); }));
    press ("panic", "4711");
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return show.getState() == Stopped; }));
    EXPECT_EQ (show.getIntake().lastActed()->command, TransportCommand::panic);
    EXPECT_EQ (show.getIntake().lastActed()->source, CommandSource::webView);
    EXPECT_TRUE (show.isLocked());
}

// A transposed song is named on every phone with the key it is heard in, in the song's line and
// in its row of the set.
TEST_F (BandViewServer, ThePageNamesTheKeyHeard)
{
    SongSettings settings;
    settings.transposeSemitones = 2;
    show.setSongSettings (0, settings);

    WebDriver browser;
    ASSERT_TRUE (browser.available()) << browser.getError();
    ASSERT_TRUE (browser.open ("http://127.0.0.1:" + juce::String (port()) + "/"));
    // Song 1 is tagged C: two semitones up it is heard in D.
    EXPECT_TRUE (browser.waitFor ("return document.getElementById('key').textContent === 'D Major (+2)';"))
        << browser.run (textOf ("key")).toString();
    EXPECT_TRUE (browser.waitFor ("return document.querySelector('#rows li .k').textContent === 'D Major (+2)';"));
    EXPECT_EQ (browser.run ("return document.querySelectorAll('#rows li .k')[1].textContent;").toString(), "A Minor");
}

// web.xml as other programs write it, and as the player writes it back: the PIN only as a salted
// hash, a fresh salt each time it is set.
TEST (BandViewSettings, WebXmlIsReadInItsFormAndThePinIsKeptOnlyHashed)
{
    const auto read = WebSettings::fromXml ("<web enabled=\"1\" address=\"127.0.0.1\" port=\"8080\"/>");
    EXPECT_TRUE (read.enabled);
    EXPECT_EQ (read.address, "127.0.0.1");
    EXPECT_EQ (read.port, 8080);
    EXPECT_TRUE (read.pinHash.isEmpty());

    struct Case
    {
        const char* xml;
        bool enabled;
        const char* address;
        int port;
    };

    const Case cases[] = {
        {"", false, "127.0.0.1", 8080},
        {"<osc port=\"9\"/>", false, "127.0.0.1", 8080},
        {"<web enabled=\"0\" address=\"192.168.1.20\" port=\"9090\"/>", false, "192.168.1.20", 9090},
        {"<web enabled=\"1\" address=\"stage.local\" port=\"70000\"/>", true, "127.0.0.1", 8080},
        {"<web enabled=\"1\" address=\"10.0.0.300\" port=\"-1\"/>", true, "127.0.0.1", 8080},
        {"<web enabled=\"1\" address=\"::1\" port=\"8081\"/>", true, "127.0.0.1", 8081},
    };

    for (const auto& c : cases)
    {
        const auto s = WebSettings::fromXml (c.xml);
        EXPECT_EQ (s.enabled, c.enabled) << c.xml;
        EXPECT_EQ (s.address, c.address) << c.xml;
        EXPECT_EQ (s.port, c.port) << c.xml;
    }

    auto kept = read;
    kept.pinHash = PinHash::make ("2468");
    const auto text = kept.toXml();
    EXPECT_TRUE (text.startsWith ("<web enabled=\"1\" address=\"127.0.0.1\" port=\"8080\" pinHash=\"sha256:"));
    EXPECT_FALSE (text.contains ("2468"));
    EXPECT_EQ (WebSettings::fromXml (text), kept);
    EXPECT_TRUE (PinHash::matches ("2468", kept.pinHash));
    EXPECT_FALSE (PinHash::matches ("2469", kept.pinHash));
    EXPECT_FALSE (PinHash::matches ("", kept.pinHash));
    EXPECT_NE (PinHash::make ("2468"), kept.pinHash);
    EXPECT_FALSE (PinHash::matches ("2468", "sha256:0:00:00"));
    EXPECT_FALSE (PinHash::matches ("2468", "2468"));
}

namespace
{
// The player as it starts with no web.xml: the band view off.
struct BandViewDialog : ::testing::Test
{
    BandViewDialog() { h.initialise(); }

    PlaylistPanel& panel() { return h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel; }

    BandViewPanel* openPanel()
    {
        panel().performMenuItem (PlaylistPanel::bandView);
        BandViewPanel* found = nullptr;
        Harness::waitUntil (
            [&]
            {
                for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                    if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                        if (auto* p = dynamic_cast<BandViewPanel*> (d->getContentComponent()))
                            found = p;
                return found != nullptr;
            });
        return found;
    }

    AppHarness h{{}, false};
};

int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort();
}
} // namespace

// "Band view…" opens the dialog: switched on there the page is served at the address it shows
// as text and as a QR code, and the choice and the PIN's hash are kept in web.xml. The locked
// show refuses the changes.
TEST_F (BandViewDialog, SwitchedOnInTheDialogItServesAndIsKept)
{
    EXPECT_FALSE (h.app().getBandView().getServer().isRunning());
    auto* dialog = openPanel();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->address.getText(), "This computer only (127.0.0.1)");
    EXPECT_EQ (dialog->port.getText(), "8080");
    EXPECT_EQ (dialog->qr.getModules(), 0);

    const auto port = freeLoopbackPort();
    dialog->port.setText (juce::String (port));
    dialog->enabled.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (h.app().getBandView().getServer().isRunning());

    const auto url = "http://127.0.0.1:" + juce::String (port) + "/";
    EXPECT_EQ (dialog->status.getText(), "Band view on at " + url);
    EXPECT_EQ (dialog->qr.getText(), url);
    EXPECT_GE (dialog->qr.getModules(), 21);
    EXPECT_EQ (HttpGet::get (port, "/").status, 200);
    EXPECT_EQ (SettingsFolder::file ("web.xml").loadFileAsString().trim(),
               "<web enabled=\"1\" address=\"127.0.0.1\" port=\"" + juce::String (port) + "\"/>");

    dialog->pin.setText ("97531");
    dialog->setPin.triggerClick();
    AppHarness::pump (50);
    const auto kept = SettingsFolder::web();
    EXPECT_TRUE (PinHash::matches ("97531", kept.pinHash));
    EXPECT_FALSE (SettingsFolder::file ("web.xml").loadFileAsString().contains ("97531"));
    EXPECT_TRUE (dialog->pin.isEmpty());

    h.show().setLocked (true);
    AppHarness::pump (50);
    EXPECT_FALSE (dialog->enabled.isEnabled());
    dialog->enabled.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (h.app().getBandView().getServer().isRunning());
    EXPECT_TRUE (dialog->enabled.getToggleState());

    for (const auto& line : h.traceLines())
        EXPECT_EQ (line.find ("97531"), std::string::npos) << line;
}

namespace
{
// The built program with folders of its own and the band view on `port`; its trace is read until
// the band view is on.
struct Player
{
    Player (const juce::File& home, int port)
    {
        const auto config = home.getChildFile ("config");
        config.getChildFile ("lumora-trova").createDirectory();
        config.getChildFile ("lumora-trova/web.xml")
            .replaceWithText ("<web enabled=\"1\" address=\"127.0.0.1\" port=\"" + juce::String (port) + "\"/>");
        SpawnedProcess::Options options;
        options.discardErrors = true;

        for (const auto* name : {"config", "state", "cache", "runtime"})
            home.getChildFile (name).createDirectory();

        options.environment = {{"XDG_CONFIG_HOME", config.getFullPathName().toStdString()},
                               {"XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toStdString()},
                               {"XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toStdString()},
                               {"XDG_RUNTIME_DIR", home.getChildFile ("runtime").getFullPathName().toStdString()},
                               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
        process = std::make_unique<SpawnedProcess> (std::vector<std::string>{LUMORA_PROGRAM}, options);
        std::string line;

        while (process->readLine (line, (int) timeLimitMs (20000)))
            if (line.rfind ("Band view on", 0) == 0)
            {
                serving = true;
                break;
            }
    }

    ~Player() { quit(); }

    void quit()
    {
        if (process == nullptr)
            return;

        process->kill (SIGTERM);
        process->wait (10000);
        process.reset();
    }

    std::unique_ptr<SpawnedProcess> process;
    bool serving = false;
};
} // namespace

// The page left open while the player quits says "reconnecting", and is connected again within a
// second of the next start's band view coming on.
TEST (BandViewProgram, ThePageReconnectsWhenThePlayerStartsAgain)
{
    juce::TemporaryFile home{".lumora-home"};
    home.getFile().createDirectory();
    const auto port = freeLoopbackPort();
    WebDriver browser;
    ASSERT_TRUE (browser.available()) << browser.getError();

    auto player = std::make_unique<Player> (home.getFile(), port);
    ASSERT_TRUE (player->serving);
    ASSERT_TRUE (browser.open ("http://127.0.0.1:" + juce::String (port) + "/"));
    ASSERT_TRUE (browser.waitFor ("return document.getElementById('transport').textContent === 'STOPPED';", 10000));

    player->quit();
    ASSERT_TRUE (browser.waitFor ("return document.getElementById('connection').classList.contains('shown');"));
    EXPECT_EQ (browser.run (textOf ("connection")).toString(), "reconnecting");

    player = std::make_unique<Player> (home.getFile(), port);
    ASSERT_TRUE (player->serving);
    const auto started = epochMs();
    ASSERT_TRUE (browser.waitFor ("return !document.getElementById('connection').classList.contains('shown');", 5000));
    RecordProperty ("reconnectedMs", juce::String (epochMs() - started, 1).toStdString());
    EXPECT_LT (epochMs() - started, timeLimitMs (1000));
    home.getFile().deleteRecursively();
}
