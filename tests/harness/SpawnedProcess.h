#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// A child process of a test: its arguments, changes to its environment, its working folder and,
// when the test runs as root, another user; its standard output comes back through a pipe.
// The test's thread owns it; the destructor kills a child still running.
class SpawnedProcess
{
public:
    struct Options
    {
        std::string workingFolder;                                                   // empty: the test's
        std::vector<std::pair<std::string, std::optional<std::string>>> environment; // nullopt unsets
        bool asNobody = false;                                                       // root only
        bool discardErrors = false; // standard error to /dev/null (the framework's banner)
    };

    explicit SpawnedProcess (const std::vector<std::string>& arguments);
    SpawnedProcess (const std::vector<std::string>& arguments, const Options& options);
    SpawnedProcess (SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator= (SpawnedProcess&&) = delete;
    ~SpawnedProcess();

    pid_t pid() const { return child; }

    // The next line of its standard output (without the line end); false at its end or timeout.
    bool readLine (std::string& line, int timeoutMs);

    // Its exit status, or -1 when a signal ended it or it did not end within the timeout (then
    // it is killed).
    int wait (int timeoutMs);

    // Without waiting: true, with its exit status (-1 for a signal), once it has ended.
    bool hasEnded (int& status);

    void kill (int signal);

    // Runs `work` in a forked copy of this process as the user nobody (when root) or as this
    // user, and returns what it returned. Only for work that touches no other thread's state.
    static std::string callAsNobody (const std::function<std::string()>& work);

    static bool isRoot();
    static uid_t nobodyUid();

private:
    pid_t child = -1;
    int output = -1;
    std::string buffered;
    bool ended = false;
};
