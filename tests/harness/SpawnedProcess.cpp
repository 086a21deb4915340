/*
 * Starts a program in a forked child and gives the test its output line by line, its exit status
 * and the means to signal it. The constructor builds the environment, the argument arrays and the
 * pipe, then forks, and the child sets up its streams, folder and user before exec. A child id of
 * -1 means there is no process left to wait for, signal or kill, and each method that reaps the
 * child sets it so. A second route, callAsNobody, forks without exec and carries a function's
 * returned text back over its own pipe.
 */
#include "harness/SpawnedProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The user is switched last, because clearing the groups and setting the group need the privileges
// that setuid gives up. The user's number serves as the group's too.
bool becomeNobody (uid_t nobody)
{
    return ::setgroups (0, nullptr) == 0 && ::setgid (nobody) == 0 && ::setuid (nobody) == 0;
}
} // namespace

SpawnedProcess::SpawnedProcess (const std::vector<std::string>& arguments)
    : SpawnedProcess (arguments, Options())
{
}

SpawnedProcess::SpawnedProcess (const std::vector<std::string>& arguments, const Options& options)
{
    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed in a process with threads.
    std::vector<std::string> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back (*variable);

    // Changes apply in order, so a later pair with the same name replaces an earlier one.
    for (const auto& [name, value] : options.environment)
    {
        // With the equals sign in the prefix, a change to LANG removes "LANG=C" but leaves
        // "LANGUAGE=en" alone.
        const auto prefix = name + "=";
        environment.erase (std::remove_if (environment.begin(), environment.end(),
                                           [&] (const std::string& v) { return v.rfind (prefix, 0) == 0; }),
                           environment.end());

        if (value.has_value())
            environment.push_back (prefix + *value);
    }

    std::vector<char*> argv, envp;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    // Taken only once the environment is complete: adding a string later could move the others and
    // leave these pointers dangling.
    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    int pipeFds[2];

    // Both ends close themselves at exec. The copy that dup2 makes on standard output does not
    // inherit the flag and stays open in the new program.
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return;

    // Looked up before the fork, since getpwnam is not async-signal-safe.
    const auto nobody = nobodyUid();
    const int nullFd = options.discardErrors ? ::open ("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    child = ::fork();

    if (child == 0)
    {
        ::dup2 (pipeFds[1], STDOUT_FILENO);

        if (nullFd >= 0)
            ::dup2 (nullFd, STDERR_FILENO);

        // Entered before the user changes, so the folder is opened with the test's own rights.
        // Status 126 tells a failed setup from 127, a failed exec. execve does not search PATH, so
        // the first argument has to be a path.
        if (! options.workingFolder.empty() && ::chdir (options.workingFolder.c_str()) != 0)
            ::_exit (126);

        if (options.asNobody && ! becomeNobody (nobody))
            ::_exit (126);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (pipeFds[1]);
    // With the parent's write end closed, the child's exit can bring the end of file that readLine
    // looks for.
    output = pipeFds[0];

    if (nullFd >= 0)
        ::close (nullFd);
}

// The source is left with -1 in both handles, so its destructor neither kills the child nor closes
// the pipe.
SpawnedProcess::SpawnedProcess (SpawnedProcess&& other) noexcept
    : child (std::exchange (other.child, -1))
    , output (std::exchange (other.output, -1))
    , buffered (std::move (other.buffered))
    , ended (other.ended)
{
}

SpawnedProcess::~SpawnedProcess()
{
    // A child already reaped has id -1 here, so a process number the system has since reused is
    // not signalled. Waiting after the kill leaves no zombie.
    if (child > 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }

    if (output >= 0)
        ::close (output);
}

bool SpawnedProcess::readLine (std::string& line, int timeoutMs)
{
    // One deadline covers the whole call, so output that arrives in pieces does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // Buffered lines are served before time and end are checked: if one read brings "a\nb\n",
        // the second call returns "b" without touching the pipe, even after the end.
        if (const auto end = buffered.find ('\n'); end != std::string::npos)
        {
            line = buffered.substr (0, end);
            buffered.erase (0, end + 1);
            return true;
        }

        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (ended || output < 0 || left <= 0)
            return false;

        pollfd wait{ output, POLLIN, 0 };

        // A timeout or an interrupted poll goes round again, and the check of the time left
        // decides whether to give up.
        if (::poll (&wait, 1, static_cast<int> (left)) <= 0)
            continue;

        char chunk[4096];
        const auto n = ::read (output, chunk, sizeof (chunk));

        if (n <= 0)
            ended = true;
        else
            buffered.append (chunk, static_cast<size_t> (n));
    }
}

// Polls every 2 ms. The pipe is not drained here, so a child that prints more than the pipe holds
// must be read with readLine first, or it blocks until the timeout.
int SpawnedProcess::wait (int timeoutMs)
{
    if (child <= 0)
        return -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;

    for (;;)
    {
        if (::waitpid (child, &status, WNOHANG) == child)
            break;

        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
            child = -1;
            return -1;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    child = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

bool SpawnedProcess::hasEnded (int& status)
{
    // The status is handed out once: after a call that returned 0, the next one reports -1.
    if (child <= 0)
    {
        status = -1;
        return true;
    }

    int raw = 0;

    if (::waitpid (child, &raw, WNOHANG) != child)
        return false;

    child = -1;
    status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    return true;
}

void SpawnedProcess::kill (int signal)
{
    if (child > 0)
        ::kill (child, signal);
}

std::string SpawnedProcess::callAsNobody (const std::function<std::string()>& work)
{
    int pipeFds[2];

    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return "(no pipe)";

    const auto asNobody = isRoot();
    const auto nobody = nobodyUid();
    const auto pid = ::fork();

    if (pid == 0)
    {
        ::close (pipeFds[0]);
        const auto result = asNobody && ! becomeNobody (nobody) ? std::string ("(could not become nobody)") : work();

        // A pipe may take only part of a long text, so the rest is written in further rounds.
        for (size_t written = 0; written < result.size();)
        {
            const auto n = ::write (pipeFds[1], result.data() + written, result.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t> (n);
        }

        ::_exit (0);
    }

    ::close (pipeFds[1]);
    std::string result;
    char chunk[4096];

    // Reads to the end of file before waiting for the child. Waiting first would deadlock on a
    // result larger than the pipe's capacity.
    for (ssize_t n; (n = ::read (pipeFds[0], chunk, sizeof (chunk))) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append (chunk, static_cast<size_t> (n));
    }

    ::close (pipeFds[0]);
    ::waitpid (pid, nullptr, 0);
    return result;
}

bool SpawnedProcess::isRoot()
{
    return ::geteuid() == 0;
}

uid_t SpawnedProcess::nobodyUid()
{
    // Falls back to a fixed number when the system has no such entry.
    const auto* entry = ::getpwnam ("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}
