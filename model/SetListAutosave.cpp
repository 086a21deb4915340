#include "model/SetListAutosave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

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

SetListAutosave::SetListAutosave (const juce::File& stateFolder)
    : juce::Thread ("set autosave")
    , folder (stateFolder)
{
    if (! makeFolder (folder))
        lastError = "Cannot keep the set: the folder " + folder.getFullPathName() + " cannot be made ("
                    + juce::String (std::strerror (errno)) + ").";

    // The previous run's set stays for "Reopen last set" whatever this run does. When the
    // previous run changed nothing there is no last-set to move, and the older copy stays.
    if (currentSetFile().existsAsFile())
        std::rename (currentSetFile().getFullPathName().toRawUTF8(), lastSetFile().getFullPathName().toRawUTF8());

    // At the normal priority on purpose: a writer niced below the message thread, preempted
    // under load while it held the lock for its swap, kept the message thread waiting for tens
    // of milliseconds (priority inversion).
    startThread();
}

SetListAutosave::~SetListAutosave()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_one();
    waitForThreadToExit (-1); // the pending snapshot is written first: that is the point of it
}

void SetListAutosave::setChanged (const std::vector<SetListFile::Entry>& entries)
{
    // The copy shares the entries' texts (reference-counted), so it costs little; the snapshot
    // it replaces, if the writer has not taken it, is freed after the lock is released.
    std::optional<std::vector<SetListFile::Entry>> snapshot (entries);

    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.swap (snapshot);
        ++handedOver;
    }

    changed.notify_one();
}

bool SetListAutosave::flush (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto target = handedOver;
    return written.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return done >= target; });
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
    const std::lock_guard<std::mutex> guard (lock);
    return lastError;
}

int SetListAutosave::getSavesWritten() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return savesWritten;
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

void SetListAutosave::run()
{
    for (;;)
    {
        std::optional<std::vector<SetListFile::Entry>> snapshot;
        juce::int64 number = 0;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return pending.has_value() || stopping; });

            if (! pending.has_value())
                return;

            snapshot.swap (pending);
            number = handedOver;
        }

        const auto result = SetListFile::save (currentSetFile(), *snapshot);

        if (result.failed())
            Trace::line ("Autosave: " + result.getErrorMessage());

        {
            const std::lock_guard<std::mutex> guard (lock);
            done = number;
            lastError = result.getErrorMessage();
            savesWritten += result.wasOk() ? 1 : 0;
        }

        written.notify_all();
    }
}
