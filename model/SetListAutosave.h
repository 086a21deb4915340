#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "model/SetListFile.h"

// Keeps the set on disk as it changes, so that a crash or a power cut loses nothing: the message
// thread hands over a snapshot after every change, and a thread of its own writes the newest one
// to last-set.m3u8 in the state folder with SetListFile::save (atomic). Snapshots handed over
// while a write runs are coalesced: only the newest is written next.
//
// The thread that hands snapshots over (the message thread) is never blocked by the disk: it
// copies the entries and holds a lock for a swap. The state folder's last-set.m3u8 of the
// previous run is kept as previous-set.m3u8 for "Reopen last set".
class SetListAutosave : private juce::Thread
{
public:
    // Creates the state folder (0700) when missing and moves the previous run's set aside: the
    // only disk work on the constructing thread, done once at start.
    explicit SetListAutosave (const juce::File& stateFolder = defaultStateFolder());

    // Writes what is still pending, then stops the thread.
    ~SetListAutosave() override;

    // Any thread (the message thread): the set as it is now. Returns without waiting for disk.
    void setChanged (const std::vector<SetListFile::Entry>& entries);

    // Waits until the newest snapshot handed over is written (or failed). False on timeout.
    bool flush (int timeoutMs = 10000);

    // The file this run writes.
    juce::File currentSetFile() const;

    // The set as the previous run left it ("Reopen last set"); it may not exist.
    juce::File lastSetFile() const;

    // Why the newest write failed, or empty. Any thread.
    juce::String getLastError() const;

    // Lists written since the start (fewer than snapshots when bursts coalesce). Any thread.
    int getSavesWritten() const;

    // $XDG_STATE_HOME/lumora-trova, or ~/.local/state/lumora-trova.
    static juce::File defaultStateFolder();

private:
    void run() override;

    const juce::File folder;

    // Guarded by `lock`: the snapshot waiting for the writer, the count of snapshots handed over
    // and written, the last error. The writer thread holds `lock` only to take a snapshot.
    mutable std::mutex lock;
    std::condition_variable changed, written;
    std::optional<std::vector<SetListFile::Entry>> pending;
    juce::int64 handedOver = 0, done = 0;
    int savesWritten = 0;
    juce::String lastError;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetListAutosave)
};
