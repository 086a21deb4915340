/*
 * Tests the channel by which a second start of the program gives its files to the player already
 * running for the same runtime folder and display. The player is usually an InstanceChannel inside
 * this process, while starts are separate helper processes whose exit codes tell the outcome: 0
 * handed over, 3 became the player, 4 got no answer. Where the helper could not produce the bytes
 * or the timing, rawExchange speaks to the socket itself. Paths arrive through the message loop,
 * so a test must pump it before it looks at what was received, and a test that leaves it unpumped
 * plays a hung player.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestHelpers.h"
#include "harness/AppHarness.h"
#include "harness/SpawnedProcess.h"
#include "harness/TestAudioFiles.h"
#include "app/InstanceChannel.h"

namespace
{
// The paths handed to a channel of this process, batch by batch.
struct Received
{
    // One entry per hand-over. A start without files adds an empty array, so the size counts
    // starts rather than paths.
    std::vector<juce::StringArray> batches;

    // The returned function holds a pointer to this object, so a Received has to outlive its
    // channel and stay where it is. The tests declare it before the channel, which makes it the
    // later of the two to be destroyed.
    InstanceChannel::PathsCallback callback()
    {
        return [this] (const juce::StringArray& paths) { batches.push_back (paths); };
    }
};

// A second start of the program: the helper, with this runtime folder and the test's display.
SpawnedProcess startHelper (const juce::File& runtimeFolder, const std::vector<std::string>& arguments,
                            const juce::File& workingFolder = {})
{
    SpawnedProcess::Options options;
    options.environment.push_back ({ "XDG_RUNTIME_DIR", runtimeFolder.getFullPathName().toStdString() });
    options.workingFolder = workingFolder.getFullPathName().toStdString();
    options.discardErrors = true;
    // The program itself goes in front as argv[0]; the helper reads its arguments from index 1.
    std::vector<std::string> argv{ LUMORA_INSTANCE_HELPER };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    return SpawnedProcess (argv, options);
}

// Waits for the child to end while the message loop runs, as the player's would.
int waitPumping (SpawnedProcess& process, int timeoutMs = 10000)
{
    int status = -1;

    // A plain blocking wait would hold the message thread, the player in this process could not
    // take the files, and the helper would give up with exit code 4 instead of 0.
    if (! AppHarness::waitUntil ([&] { return process.hasEnded (status); }, timeoutMs))
        return process.wait (0); // kills it: -1

    return status;
}

// Speaks to a player's socket directly: sends `bytes` and returns its one-byte answer, or 0
// when it closed without one, or '?' when nothing came within the timeout.
char rawExchange (const juce::File& socketFile, const std::string& bytes, int timeoutMs = 5000)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure is zeroed and at most its size less one is copied, so the path stays
    // NUL-terminated; a longer path would be cut short.
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    // Close-on-exec keeps this descriptor out of programs started meanwhile, where an inherited
    // copy would hold the connection open.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        // A failed connection gets a letter of its own, so that it is not mistaken for a refusal
        // ('R'), a close without an answer (0) or silence ('?').
        return 'C';
    }

    // The player may close before it has read everything. MSG_NOSIGNAL turns that into an error
    // return instead of a SIGPIPE that would end the test process, and the result is ignored
    // because only the answer counts.
    [[maybe_unused]] const auto sent = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd wait{ fd, POLLIN, 0 };
    char answer = '?';

    // A close by the peer also wakes poll, and recv then returns 0 bytes, which gives the answer
    // 0. On a timeout poll returns 0, recv is not called and '?' stands.
    if (::poll (&wait, 1, timeoutMs) == 1 && ::recv (fd, &answer, 1, 0) != 1)
        answer = 0;

    ::close (fd);
    return answer;
}

// Threads of this process named `name`.
int threadsNamed (const std::string& name)
{
    int count = 0;

    // Linux lists one directory per live thread here. If the list cannot be opened the count stays
    // 0.
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;

            // The kernel ends the name with a newline, hence the trim. A thread that ends between
            // the listing and this read gives an empty text and is not counted.
            const auto comm =
                juce::File ("/proc/self/task/" + juce::String (entry->d_name) + "/comm").loadFileAsString().trim();
            count += comm.toStdString() == name ? 1 : 0;
        }

        ::closedir (dir);
    }

    return count;
}
} // namespace

TEST (InstanceChannel, ASecondStartHandsItsFilesOverInItsOrderAndExitsZero)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    // The spaces here and the non-ASCII letters below check that paths cross the socket unchanged.
    const auto cwd = folder.file ("where the second start was made");
    cwd.createDirectory();
    Received received;
    InstanceChannel player (received.callback(), runtime);
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    // The four arguments cover a plain relative name, a subfolder, an absolute path and a step
    // upwards. The helper makes them absolute against `cwd` before sending, since the player's own
    // working folder is a different one.
    auto second =
        startHelper (runtime, { "relative song.wav", "sub/Ünï two.mp3", "/absolute/set.m3u8", "../up.wav" }, cwd);
    // Each start is waited for before the next is made, which fixes the order of the batches
    // checked below.
    EXPECT_EQ (waitPumping (second), 0);
    auto third = startHelper (runtime, { "/third/a.wav" });
    EXPECT_EQ (waitPumping (third), 0);
    auto bare = startHelper (runtime, {}); // no files: the player comes forward
    EXPECT_EQ (waitPumping (bare), 0);

    ASSERT_TRUE (AppHarness::waitUntil ([&] { return received.batches.size() == 3; })) << received.batches.size();
    // "../up.wav" must arrive resolved: from <folder>/where the second start was made it becomes
    // <folder>/up.wav.
    EXPECT_EQ (received.batches[0],
               juce::StringArray (cwd.getChildFile ("relative song.wav").getFullPathName(),
                                  cwd.getFullPathName() + juce::String::fromUTF8 ("/sub/Ünï two.mp3"),
                                  "/absolute/set.m3u8", folder.file ("up.wav").getFullPathName()));
    EXPECT_EQ (received.batches[1], juce::StringArray ("/third/a.wav"));
    EXPECT_TRUE (received.batches[2].isEmpty());
}

TEST (InstanceChannel, PlayersWithOtherRuntimeFoldersOrOnOtherDisplaysNeverSeeEachOther)
{
    TestAudioFiles::Folder folder;
    // The channels in this process share one receiver, so a file that reached the wrong one would
    // show up whichever it was.
    Received received;
    InstanceChannel player (received.callback(), folder.file ("run"), "display-one");
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    struct Row
    {
        const char* what;
        juce::File runtime;
        const char* display;
    };

    // Each row changes one half of the identity and keeps the other, so both the folder and the
    // display are shown to separate players on their own.
    const Row rows[] = {
        { "another runtime folder, same display", folder.file ("other run"), "display-one" },
        { "same runtime folder, another display", folder.file ("run"), "display-two" },
    };

    // Keeps the earlier channels running while later ones start; a channel destroyed at the end of
    // its round could no longer be met by mistake.
    std::vector<std::unique_ptr<InstanceChannel>> others;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        others.push_back (std::make_unique<InstanceChannel> (received.callback(), row.runtime, row.display));
        // The file given here belongs to the start itself. A channel that becomes the player does
        // not report its own files through the callback, which is why the batches can still be
        // empty at the end.
        EXPECT_EQ (others.back()->start ({ "/song.wav" }), InstanceChannel::Role::player) << others.back()->getError();
    }

    // A whole other process with its own runtime folder becomes a player of its own.
    auto process = startHelper (folder.file ("third run"), { "/song.wav" });
    std::string line;
    EXPECT_TRUE (process.readLine (line, 10000));
    EXPECT_EQ (line, "player");
    // Without --serve-ms the helper runs its loop for 0 ms and then leaves with 3, the code for
    // having been the player.
    EXPECT_EQ (waitPumping (process), 3);

    // A misdirected batch would arrive through the message loop, so the loop gets time to deliver
    // one before the check that none came.
    AppHarness::pump (100);
    EXPECT_TRUE (received.batches.empty());
}

TEST (InstanceChannel, AStartByAnotherUserIsRefusedAndThePlayerCarriesOn)
{
    if (! SpawnedProcess::isRoot())
        GTEST_SKIP() << "needs root to connect as another user";

    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    Received received;
    InstanceChannel player (received.callback(), runtime);
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    // Opened up so that only the check of the peer's user stands in the way.
    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0755), 0);
    // Connecting to a Unix socket needs write permission on it, and reaching it needs search
    // permission on its folder. Without both changes the connection would fail with 'C' and the
    // user check would not be exercised.
    ASSERT_EQ (::chmod (player.getSocketFile().getFullPathName().toRawUTF8(), 0666), 0);
    const auto message = InstanceChannel::messageFor ({ "/intruder.wav" });
    const auto answer =
        SpawnedProcess::callAsNobody ([&] { return std::string (1, rawExchange (player.getSocketFile(), message)); });

    EXPECT_EQ (answer, "R");
    AppHarness::pump (100);
    EXPECT_TRUE (received.batches.empty());

    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0); // as a start expects it
    // A start by the right user after the refusal shows that the listener still accepts
    // connections.
    auto mine = startHelper (runtime, { "/mine.wav" });
    EXPECT_EQ (waitPumping (mine), 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return received.batches.size() == 1; }));
    EXPECT_EQ (received.batches[0], juce::StringArray ("/mine.wav"));
}

TEST (InstanceChannel, ForeignOversizedOrStalledMessagesAreRefusedAndThePlayerCarriesOn)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    Received received;
    InstanceChannel player (received.callback(), runtime);
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    // A message is the four letters "LTRV", a 32-bit payload length in the machine's byte order,
    // then the payload with a NUL after each path.
    std::string oversized ("LTRV");
    // One byte over the limit, and no payload follows: the refusal has to come from the announced
    // length alone, before any waiting for the rest.
    const auto tooLong = static_cast<juce::uint32> (InstanceChannel::maxMessageBytes + 1);
    oversized.append (reinterpret_cast<const char*> (&tooLong), sizeof (tooLong));
    auto unterminated = InstanceChannel::messageFor ({ "/a.wav" });
    unterminated.pop_back();
    // The payload "/a.wav" plus NUL is 7 bytes. With the NUL removed 6 remain, so the lowest
    // length byte (the first on a little-endian machine) goes from 7 to 6. The length is then
    // right and the missing terminator is the only reason left to refuse.
    unterminated[4] = static_cast<char> (unterminated[4] - 1);

    // These calls block the message thread and still get their 'R', so a refusal does not wait for
    // that thread as an acceptance does.
    EXPECT_EQ (rawExchange (player.getSocketFile(), "GET / HTTP/1.1\r\n\r\n"), 'R');
    EXPECT_EQ (rawExchange (player.getSocketFile(), oversized), 'R');
    EXPECT_EQ (rawExchange (player.getSocketFile(), unterminated), 'R');
    EXPECT_EQ (rawExchange (player.getSocketFile(), "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8"), 'R');

    // Half a message, then silence: the player drops it and goes on serving.
    const auto started = juce::Time::getMillisecondCounter();
    // Only 4 of the 8 header bytes are sent and the socket stays open. The 0 means the player
    // closed it; had the 5 s here run out first, the result would be '?'.
    EXPECT_EQ (rawExchange (player.getSocketFile(), "LTRV", 5000), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);

    auto second = startHelper (runtime, { "/after.wav" });
    EXPECT_EQ (waitPumping (second), 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return received.batches.size() == 1; }));
    EXPECT_EQ (received.batches[0], juce::StringArray ("/after.wav"));
}

TEST (InstanceChannel, ACrashedPlayersSocketIsReplacedByTheNextStart)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    // It would serve for 30 s, far longer than the test needs, so it is certainly still the player
    // when it is killed.
    auto crashed = startHelper (runtime, { "--serve-ms", "30000" });
    std::string line;
    // The helper prints "player" only after its start has succeeded, so the socket exists from
    // this line on. Killing it sooner could leave nothing to replace.
    ASSERT_TRUE (crashed.readLine (line, 10000));
    ASSERT_EQ (line, "player");
    crashed.kill (SIGKILL);
    // Returns once the process has ended, so the start below meets an abandoned socket and not a
    // live player.
    crashed.wait (10000);

    Received received;
    InstanceChannel player (received.callback(), runtime);
    ASSERT_TRUE (player.getSocketFile().exists()); // left behind by kill -9
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    auto second = startHelper (runtime, { "/song.wav" });
    EXPECT_EQ (waitPumping (second), 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return received.batches.size() == 1; }));
    EXPECT_EQ (received.batches[0], juce::StringArray ("/song.wav"));
}

TEST (InstanceChannel, StartsAtTheSameMomentMakeExactlyOnePlayerThatGetsTheOthersFiles)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    std::vector<SpawnedProcess> starts;

    // None of the four is waited for here, so they compete for the role. The winner serves for 4
    // s, which leaves the others time to reach it.
    for (int i = 0; i < 4; ++i)
        starts.push_back (startHelper (runtime, { "--serve-ms", "4000", "/start" + std::to_string (i) + ".wav" }));

    int players = 0, handedOver = 0;
    std::vector<std::string> got;

    for (auto& start : starts)
    {
        std::string line;
        std::vector<std::string> lines;

        // Reads until the output ends, so the winner's lines are complete before its status is
        // asked for. Blocking is fine here because the player is one of the helpers and does not
        // need this process's message loop.
        while (start.readLine (line, 15000))
            lines.push_back (line);

        const auto status = start.wait (15000);

        if (status == 3)
        {
            ++players;
            // Stops the test before front() and begin() + 1 are used on an empty list.
            ASSERT_FALSE (lines.empty());
            EXPECT_EQ (lines.front(), "player");
            // Drops the leading "player" line and keeps the "got <path>" lines.
            got.assign (lines.begin() + 1, lines.end());
        }
        else
        {
            EXPECT_EQ (status, 0);
            handedOver += status == 0 ? 1 : 0;
        }
    }

    EXPECT_EQ (players, 1);
    EXPECT_EQ (handedOver, 3);
    // Four starts less the winner leave three files; the winner's own file is not printed as
    // handed over.
    EXPECT_EQ (got.size(), 3u);
}

TEST (InstanceChannel, AClosedPlayerLeavesNoThreadAndNoSocket)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    // Linux keeps at most 15 characters of a thread name. This one has 14, so the exact comparison
    // in threadsNamed works.
    const std::string listener ("start listener");
    // The count covers the whole process, so a listener left by an earlier test would spoil the
    // checks below.
    ASSERT_EQ (threadsNamed (listener), 0);
    // Declared outside the block because the path is still needed once the channel is gone.
    juce::File socketFile;

    {
        Received received;
        InstanceChannel player (received.callback(), runtime);
        ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();
        socketFile = player.getSocketFile();
        EXPECT_TRUE (socketFile.exists());
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return threadsNamed (listener) == 1; })); // named once running
    }

    // The listener has returned once the channel is gone; the system may take a moment longer
    // to take its finished thread off the list.
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return threadsNamed (listener) == 0; }, 1000));
    EXPECT_FALSE (socketFile.exists());

    Received received;
    InstanceChannel next (received.callback(), runtime);
    // A start that brings a file becomes the player only if nobody is there to take it, so this
    // also shows that the closed channel no longer answers.
    EXPECT_EQ (next.start ({ "/x.wav" }, 500), InstanceChannel::Role::player) << next.getError();
}

TEST (InstanceChannel, TheRuntimeFolderMustBeThisUsersAlone)
{
    TestAudioFiles::Folder folder;
    const auto open = folder.file ("open");
    open.createDirectory();
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0755), 0);
    const auto privateOne = folder.file ("private");
    privateOne.createDirectory();
    ASSERT_EQ (::chmod (privateOne.getFullPathName().toRawUTF8(), 0700), 0);
    // The link points to the folder that is accepted under its own name, so the refusal can only
    // be due to the link.
    ASSERT_EQ (::symlink (privateOne.getFullPathName().toRawUTF8(), folder.file ("link").getFullPathName().toRawUTF8()),
               0);

    struct Row
    {
        const char* what;
        juce::File runtime;
        bool accepted;
    };

    const Row rows[] = {
        { "made by the player (0700)", folder.file ("new"), true },
        { "private", privateOne, true },
        { "readable by others", open, false },
        { "a symbolic link", folder.file ("link"), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Received received;
        InstanceChannel channel (received.callback(), row.runtime);
        const auto role = channel.start ({});
        EXPECT_EQ (role == InstanceChannel::Role::player, row.accepted) << channel.getError();
        // The error text must agree with the role: empty when the folder is accepted, filled when
        // it is refused.
        EXPECT_EQ (channel.getError().isEmpty(), row.accepted) << channel.getError();
    }

    ::unsetenv ("XDG_RUNTIME_DIR");
    // Without the variable the folder is named after the effective user, for example
    // /tmp/lumora-trova-1000 for user id 1000, so users do not share one.
    EXPECT_EQ (InstanceChannel::defaultRuntimeFolder().getFullPathName(),
               "/tmp/lumora-trova-" + juce::String (static_cast<int> (::geteuid())));
}

TEST (InstanceChannel, TheDisplayNamesTheDesktopWhateverScreenIsGiven)
{
    // The screen number after the dot is dropped, so ":0" and ":0.0" both give "_0" and their
    // starts find each other. Colons and slashes become underscores, as in "host/unix:3" to
    // "host_unix_3", which keeps the result usable within a file name.
    const std::pair<const char*, const char*> rows[] = {
        { ":0", "_0" },
        { ":0.0", "_0" },
        { ":77", "_77" },
        { "localhost:10.0", "localhost_10" },
        { "host/unix:3", "host_unix_3" },
    };

    for (const auto& [display, expected] : rows)
    {
        ::setenv ("DISPLAY", display, 1);
        EXPECT_EQ (InstanceChannel::currentDisplay(), expected) << display;
    }

    ::unsetenv ("DISPLAY");
    ::setenv ("WAYLAND_DISPLAY", "wayland-1", 1);
    // DISPLAY has to be unset for this check of the Wayland name, which is taken over as it is.
    EXPECT_EQ (InstanceChannel::currentDisplay(), "wayland-1");
}

// The player answers a start only once its message thread has taken the files: while the thread
// is held (the test does not pump) the start hears nothing; once it runs, `onPaths` has run
// before the answer.
TEST (InstanceChannel, ThePlayerAnswersOnlyOnceItsMessageThreadHasTakenTheFiles)
{
    TestAudioFiles::Folder folder;
    // Written by the connecting thread and read by this one, hence atomic. '-' stands for no
    // answer yet and is not a value rawExchange returns.
    std::atomic<char> answer { '-' };
    bool answeredBeforeTheyWereTaken = false;
    std::vector<juce::StringArray> batches;
    InstanceChannel player (
        [&] (const juce::StringArray& paths)
        {
            // Looks at the answer while the files are being taken: anything but '-' at this point
            // means the player answered too early.
            answeredBeforeTheyWereTaken = answer.load() != '-';
            batches.push_back (paths);
        },
        folder.file ("run"));
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    const auto message = InstanceChannel::messageFor ({ "/a.wav" });
    // rawExchange blocks until it is answered, so it needs a thread of its own; on this one the
    // loop could not be pumped and the answer would not come.
    std::thread start ([&] { answer = rawExchange (player.getSocketFile(), message); });
    // Half the limit is long enough for a premature answer to show and leaves the other half for
    // the files to be taken before the player gives up on them.
    juce::Thread::sleep (InstanceChannel::handOverLimitMs / 2);
    EXPECT_EQ (answer.load(), '-') << "answered while the message thread had not taken the files";

    EXPECT_TRUE (AppHarness::waitUntil ([&] { return ! batches.empty(); }));
    // The callback can finish before the answer has crossed the socket; the join makes sure it is
    // stored before it is read.
    start.join();
    EXPECT_EQ (answer.load(), 'A');
    EXPECT_FALSE (answeredBeforeTheyWereTaken);
    ASSERT_EQ (batches.size(), 1u);
    EXPECT_EQ (batches[0], juce::StringArray ("/a.wav"));
}

// A player whose message thread hangs (held here for 3 s: the test does not pump) does not
// swallow a later start's files: the start learns within the hand-over limit that the player
// does not answer, says so, and plays on its own; the files it kept never reach the frozen
// player once that runs again.
TEST (InstanceChannel, AStartThatTheRunningPlayerDoesNotAnswerPlaysOnItsOwn)
{
    TestAudioFiles::Folder folder;
    const auto runtime = folder.file ("run");
    Received received;
    InstanceChannel player (received.callback(), runtime);
    ASSERT_EQ (player.start ({}), InstanceChannel::Role::player) << player.getError();

    const auto started = juce::Time::getMillisecondCounter();
    auto second = startHelper (runtime, { "/kept.wav" });
    // Waits without pumping, unlike waitPumping, and so keeps the message thread held for as long
    // as the helper tries.
    const auto status = second.wait (static_cast<int> (timeLimitMs (3000)));
    const auto tookMs = juce::Time::getMillisecondCounter() - started;

    EXPECT_EQ (status, 4) << "not the start of a player that was not answered";
    // The time includes launching the helper process, which is what the 800 ms on top of the
    // hand-over limit leave room for.
    EXPECT_LT (tookMs, timeLimitMs (InstanceChannel::handOverLimitMs + 800.0));
    std::string line;
    EXPECT_TRUE (second.readLine (line, 1000));
    EXPECT_EQ (line, "The running player does not answer: playing on its own");

    // Anything still queued for the thread that was held would be delivered now, so the kept file
    // would show up here.
    AppHarness::pump (500);
    EXPECT_TRUE (received.batches.empty());

    // Answering again, it takes the next start's files.
    auto third = startHelper (runtime, { "/next.wav" });
    EXPECT_EQ (waitPumping (third), 0);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return received.batches.size() == 1; }));
    EXPECT_EQ (received.batches[0], juce::StringArray ("/next.wav"));
}

// What the player makes of a message's bytes: the paths exactly as sent, or a refusal. Paths
// must be well-formed UTF-8: an overlong '/' or NUL, a surrogate or a character past U+10FFFF
// would name another file than the bytes sent (the fuzz target found the overlong '/').
TEST (InstanceChannel, AMessageIsTakenOnlyWhenItNamesExactlyThePathsSent)
{
    // Takes the announced length apart from the payload, so that a row can make the two disagree.
    const auto withPayload = [] (const std::string& payload, juce::uint32 announced)
    {
        std::string message ("LTRV");
        message.append (reinterpret_cast<const char*> (&announced), sizeof (announced));
        return message + payload;
    };
    const auto payloadOf = [&] (const std::string& payload)
    { return withPayload (payload, static_cast<juce::uint32> (payload.size())); };

    struct Row
    {
        const char* what;
        std::string bytes;
        // nullopt stands for a refusal. An empty array is a valid message without paths, so the
        // two must stay apart.
        std::optional<juce::StringArray> paths;
    };

    // The NUL is appended as a one-character string because a literal turned into a std::string
    // ends at its first NUL. "\xaf" "etc" is split because a hex escape would otherwise take the
    // 'e' as another digit. For the length rows, "/a.wav" with its NUL is 7 bytes, announced once
    // as 8 and once as 6. The "another header" row keeps a valid length of 0, so only the last
    // letter of its header is wrong.
    const Row rows[] = {
        { "two paths", InstanceChannel::messageFor ({ "/a.wav", "/b c.mp3" }),
          juce::StringArray ("/a.wav", "/b c.mp3") },
        { "no path", InstanceChannel::messageFor ({}), juce::StringArray() },
        { "UTF-8", payloadOf ("/\xc3\x9cn\xc3\xaf/\xf0\x9f\x8e\xb5.wav" + std::string (1, '\0')),
          juce::StringArray (juce::String::fromUTF8 ("/\xc3\x9cn\xc3\xaf/\xf0\x9f\x8e\xb5.wav")) },
        { "overlong '/'", payloadOf ("/a\xc0\xaf..\xc0\xaf" "etc" + std::string (1, '\0')), std::nullopt },
        { "overlong NUL", payloadOf ("/a.wav\xc0\x80.mp3" + std::string (1, '\0')), std::nullopt },
        { "overlong in three bytes", payloadOf ("/\xe0\x80\xaf" + std::string (1, '\0')), std::nullopt },
        { "surrogate", payloadOf ("/\xed\xa0\x80" + std::string (1, '\0')), std::nullopt },
        { "past U+10FFFF", payloadOf ("/\xf4\x90\x80\x80" + std::string (1, '\0')), std::nullopt },
        { "cut short", payloadOf ("/\xe2\x82" + std::string (1, '\0')), std::nullopt },
        { "no NUL at the end", payloadOf ("/a.wav"), std::nullopt },
        { "shorter than announced", withPayload (std::string ("/a.wav") + '\0', 8), std::nullopt },
        { "longer than announced", withPayload (std::string ("/a.wav") + '\0', 6), std::nullopt },
        { "announced too long",
          withPayload ({}, static_cast<juce::uint32> (InstanceChannel::maxMessageBytes + 1)), std::nullopt },
        { "another header", "LTRW" + payloadOf ({}).substr (4), std::nullopt },
        { "half a header", "LTRV", std::nullopt },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto parsed = InstanceChannel::parseMessage (row.bytes.data(), row.bytes.size());
        EXPECT_EQ (parsed.has_value(), row.paths.has_value());

        // The mismatch above does not stop the loop, so both sides are checked before they are
        // dereferenced.
        if (parsed.has_value() && row.paths.has_value())
        {
            EXPECT_EQ (*parsed, *row.paths);
        }
    }
}
