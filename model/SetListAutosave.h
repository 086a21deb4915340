#pragma once

#include <functional>
#include <memory>

#include "model/SetListFile.h"

// Keeps the set on disk as it changes, so that a crash or a power cut loses nothing: the message
// thread hands over a snapshot after every change, and a thread of its own writes the newest one
// to last-set.m3u8 in the state folder with SetListFile::save (atomic). Snapshots handed over
// while a write runs are coalesced: only the newest is written next.
//
// The thread that hands snapshots over (the message thread) is never blocked by the disk: it
// copies the entries and holds a lock for a swap. The state folder's last-set.m3u8 of the
// previous run is kept as previous-set.m3u8 for "Reopen last set". A write that never returns
// (a hung network folder) holds up neither the message thread nor the quit: the destructor
// waits a bounded time and leaves the writer behind.
class SetListAutosave
{
public:
    // Writes a set list; SetListFile::save unless a test puts another in its place.
    using Writer = std::function<juce::Result (const juce::File& list, const std::vector<SetListFile::Entry>& entries)>;

    // Creates the state folder (0700) when missing and moves the previous run's set aside: the
    // only disk work on the constructing thread, done once at start. A second player is given
    // a folder of its own.
    explicit SetListAutosave (const juce::File& stateFolder = defaultStateFolder(), Writer writer = {});

    // Writes what is still pending, waiting for it at most stopWaitMs, then stops the thread (or,
    // when a write hangs, lets it end on its own). On the message thread.
    ~SetListAutosave();

    // Any thread (the message thread): the set as it is now. Returns without waiting for disk.
    void setChanged (const std::vector<SetListFile::Entry>& entries,
                     const std::optional<Levelling>& levelling = std::nullopt);

    // Waits until the newest snapshot handed over is written (or failed). False on timeout.
    bool flush (int timeoutMs = 10000);

    // Called on the message thread when writing the set starts failing or fails for another
    // reason (`problem` in words for the window), and with an empty string once a write works
    // again. Set on the message thread; calls already posted when it changes go to the new one.
    using ProblemListener = std::function<void (const juce::String& problem)>;
    void setProblemListener (ProblemListener listener);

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

    // How long the destructor waits for the last write before it leaves the writer behind.
    static constexpr int stopWaitMs = 3000;

private:
    struct Shared;
    struct Listener;

    static void run (std::shared_ptr<Shared> shared);
    static void report (const std::shared_ptr<Listener>& listener, const juce::String& problem);

    const juce::File folder;

    // What the writer thread uses: shared with it, so that a writer left behind in a hung write
    // still finds it after this object is gone.
    std::shared_ptr<Shared> shared;

    // Message thread only: the listener the writer's reports are posted to.
    std::shared_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetListAutosave)
};
