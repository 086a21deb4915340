#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/VirtualAudioDevice.h"
#include "show/Show.h"

// What every test of the player has: a show playing through the virtual audio device whose
// output the test reads, the trace as lines, and a home folder of its own (runtime, state and
// settings folders), so that nothing is written to the user's folders and players of different
// tests never meet. AppHarness runs it inside the whole application with its window;
// ShowHarness runs the show alone, as the remote and the transport see it.
class Harness
{
public:
    explicit Harness (VirtualAudioBackend::Config config);
    virtual ~Harness();

    virtual Show& show() = 0;
    VirtualAudioBackend& audio() { return *backend; }

    // Lets posted messages and change notifications arrive.
    static void pump (int milliseconds = 20);
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

    // Appends a row as a file chosen into the list would, without reading its tags: the first
    // row of an empty list becomes selected and current.
    SongRecord* addTrack (const juce::File& file, const juce::String& key = {},
                          const juce::String& artist = "Artist", const juce::String& title = "Title");

    // Waits until every song asked for (files, folders, lists, the command line) is in the list.
    bool waitForSongs (int timeoutMs = 10000);

    std::vector<std::string> traceLines() const;
    void clearTrace();
    int countTrace (const std::string& line) const;

    juce::File homeFolder() const { return home.getFile(); }
    juce::File stateFolder() const { return homeFolder().getChildFile ("STATE_HOME"); }

protected:
    // Engines wait for their read-ahead before each block rendered by hand, as a running device
    // gives it the time of a block.
    void waitForReadAheadBeforeBlocks();

    juce::TemporaryFile home { ".lumora-home" };
    std::shared_ptr<VirtualAudioBackend> backend;

private:
    mutable std::mutex traceMutex;
    std::vector<std::string> lines;
};
