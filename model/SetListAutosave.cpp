#include "model/SetListAutosave.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <juce_events/juce_events.h>

#include "base/Trace.h"

namespace
{
// Makes the folder and any missing parent, each readable by its owner only.
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    if (folder.getParentDirectory() == folder || ! makeFolder (folder.getParentDirectory()))
        return false;

    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || errno == EEXIST;
}
} // namespace

// Guarded by `lock`: the snapshot waiting for the writer, the count of snapshots handed over and
// written, the last error, the stop request and the writer's end. The writer thread holds `lock`
// only to take a snapshot and to note a result.
struct SetListAutosave::Shared
{
    juce::File target;
    // The set's levelling goes to SetListFile::save; a test's writer takes the entries alone.
    std::function<juce::Result (const juce::File&, const std::vector<SetListFile::Entry>&, const std::optional<Levelling>&)> writer;
    std::shared_ptr<Listener> listener; // handed to the message thread with each report

    std::mutex lock;
    std::condition_variable changed, written;
    std::optional<std::vector<SetListFile::Entry>> pending;
    std::optional<Levelling> pendingLevelling; // goes with `pending`
    juce::int64 handedOver = 0, done = 0;
    int savesWritten = 0;
    juce::String lastError;
    bool stopping = false, finished = false;
    // The owner stopped waiting for a write that did not end: nothing is posted any more.
    bool abandoned = false;
};

// Message thread only.
struct SetListAutosave::Listener
{
    ProblemListener call;
};

SetListAutosave::SetListAutosave (const juce::File& stateFolder, Writer writer)
    : folder (stateFolder)
    , shared (std::make_shared<Shared>())
    , listener (std::make_shared<Listener>())
{
    shared->target = currentSetFile();
    if (writer)
        shared->writer = [w = std::move (writer)] (const auto& list, const auto& entries, const auto&) { return w (list, entries); };
    else
        shared->writer = &SetListFile::save;
    shared->listener = listener;

    if (! makeFolder (folder))
        shared->lastError = "Cannot keep the set: the folder " + folder.getFullPathName() + " cannot be made (" +
                            juce::String (std::strerror (errno)) + ").";

    // The previous run's set stays for "Reopen last set" whatever this run does. When the
    // previous run changed nothing there is no last-set to move, and the older copy stays.
    if (currentSetFile().existsAsFile())
        std::rename (currentSetFile().getFullPathName().toRawUTF8(), lastSetFile().getFullPathName().toRawUTF8());

    // At the normal priority on purpose: a writer niced below the message thread, preempted
    // under load while it held the lock for its swap, kept the message thread waiting for tens
    // of milliseconds (priority inversion). Detached: the destructor waits for its end through
    // `finished`, and a writer stuck in a hung write is left to end with the process.
    std::thread ([state = shared] { run (state); }).detach();
}

SetListAutosave::~SetListAutosave()
{
    // Posted reports that arrive after this are dropped.
    listener->call = nullptr;

    std::unique_lock<std::mutex> guard (shared->lock);
    shared->stopping = true;
    shared->changed.notify_one();

    // The pending snapshot is written first: that is the point of it. A write that does not end
    // keeps its snapshot; the set is lost only on a folder that takes none.
    if (! shared->written.wait_for (guard, std::chrono::milliseconds (stopWaitMs), [this] { return shared->finished; }))
    {
        shared->abandoned = true;
        Trace::line ("Autosave: the state folder did not answer within " + juce::String (stopWaitMs / 1000) +
                     " s; quitting without waiting for it");
    }
}

void SetListAutosave::setChanged (const std::vector<SetListFile::Entry>& entries, const std::optional<Levelling>& levelling)
{
    // The copy shares the entries' texts (reference-counted), so it costs little; the snapshot
    // it replaces, if the writer has not taken it, is freed after the lock is released.
    std::optional<std::vector<SetListFile::Entry>> snapshot (entries);

    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->pending.swap (snapshot);
        shared->pendingLevelling = levelling;
        ++shared->handedOver;
    }

    shared->changed.notify_one();
}

bool SetListAutosave::flush (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (shared->lock);
    const auto target = shared->handedOver;
    return shared->written.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                     [&] { return shared->done >= target; });
}

void SetListAutosave::setProblemListener (ProblemListener newListener)
{
    listener->call = std::move (newListener);
}

juce::File SetListAutosave::currentSetFile() const
{
    return folder.getChildFile ("last-set.m3u8");
}

juce::File SetListAutosave::lastSetFile() const
{
    return folder.getChildFile ("previous-set.m3u8");
}

juce::String SetListAutosave::getLastError() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->lastError;
}

int SetListAutosave::getSavesWritten() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->savesWritten;
}

juce::File SetListAutosave::defaultStateFolder()
{
    // As the XDG base directory rules say: a relative XDG_STATE_HOME is ignored.
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    const auto base =
        stateHome.startsWithChar ('/')
            ? juce::File (stateHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
    return base.getChildFile ("lumora-trova");
}

// On the writer thread: hands the message thread what the window should now say.
void SetListAutosave::report (const std::shared_ptr<Listener>& listener, const juce::String& problem)
{
    juce::MessageManager::callAsync (
        [listener, problem]
        {
            if (listener->call)
                listener->call (problem);
        });
}

// The writer thread. It owns `reported` (what the message thread was last told) and shares the
// rest through `shared`.
void SetListAutosave::run (std::shared_ptr<Shared> shared)
{
    juce::Thread::setCurrentThreadName ("set autosave");
    juce::String reported;

    for (;;)
    {
        std::optional<std::vector<SetListFile::Entry>> snapshot;
        std::optional<Levelling> levelling;
        juce::int64 number = 0;

        {
            std::unique_lock<std::mutex> guard (shared->lock);
            shared->changed.wait (guard, [&] { return shared->pending.has_value() || shared->stopping; });

            if (! shared->pending.has_value())
            {
                shared->finished = true;
                shared->written.notify_all();
                return;
            }

            snapshot.swap (shared->pending);
            levelling = shared->pendingLevelling;
            number = shared->handedOver;
        }

        const auto result = shared->writer (shared->target, *snapshot, levelling);
        const auto problem = result.getErrorMessage();

        if (result.failed())
            Trace::line ("Autosave: " + problem);

        if (problem != reported)
        {
            reported = problem;

            // Held while posting: a writer left behind in a hung write that returns after its
            // owner gave up on it (the program may be ending) posts nothing.
            const std::lock_guard<std::mutex> guard (shared->lock);

            if (! shared->abandoned)
                report (shared->listener, problem);
        }

        {
            const std::lock_guard<std::mutex> guard (shared->lock);
            shared->done = number;
            shared->lastError = problem;
            shared->savesWritten += result.wasOk() ? 1 : 0;
        }

        shared->written.notify_all();
    }
}
