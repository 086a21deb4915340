#include "harness/Harness.h"

#include <sys/stat.h>

#include "base/Trace.h"

Harness::Harness (VirtualAudioBackend::Config config)
    : backend (std::make_shared<VirtualAudioBackend> (config))
{
    Trace::setSink ([this] (const std::string& line)
                    {
                        const std::lock_guard<std::mutex> lock (traceMutex);
                        lines.push_back (line);
                    });

    const auto folder = home.getFile();

    for (const auto* variable : { "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
    {
        // Named after the part behind the first underscore: XDG_STATE_HOME gives STATE_HOME, the
        // name stateFolder() uses.
        const auto sub = folder.getChildFile (juce::String (variable).fromFirstOccurrenceOf ("_", false, false));
        sub.createDirectory();
        ::setenv (variable, sub.getFullPathName().toRawUTF8(), 1);
    }

    ::chmod (folder.getChildFile ("RUNTIME_DIR").getFullPathName().toRawUTF8(), 0700);

    // Players of different tests never meet on the OSC port or the desktop's bus: each takes a
    // free port, and only a test that starts a bus of its own names it.
    folder.getChildFile ("CONFIG_HOME/lumora-trova/osc.xml").create();
    folder.getChildFile ("CONFIG_HOME/lumora-trova/osc.xml").replaceWithText ("<osc port=\"0\" fromNetwork=\"0\"/>");
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
}

Harness::~Harness()
{
    // Both callbacks capture this. The backend is shared and can outlive the harness, so neither
    // may stay behind.
    backend->beforeManualBlock = nullptr;
    Trace::setSink (nullptr);
    home.getFile().deleteRecursively();
}

void Harness::waitForReadAheadBeforeBlocks()
{
    backend->beforeManualBlock = [this] {
        // A command's song is opened by the engine's opener: a running device would have played
        // silence meanwhile for as long as it took, and then the song from its start.
        show().getEngine().waitForRequest (5000);
        show().getEngine().waitForReadAhead (backend->config.blockSize, 5000);
    };
}

void Harness::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool Harness::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (2);
    }

    return true;
}

SongRecord* Harness::addTrack (const juce::File& file, const juce::String& key,
                               const juce::String& artist, const juce::String& title)
{
    auto record = std::make_unique<SongRecord> (artist, title, key, file.getFullPathName());
    // Kept for the caller, since the record itself is moved into the show.
    auto* row = record.get();
    std::vector<std::unique_ptr<SongRecord>> rows;
    rows.push_back (std::move (record));
    show().insertRows (std::move (rows), -1);
    return row;
}

bool Harness::waitForSongs (int timeoutMs)
{
    return waitUntil ([this] { return show().getLoader().isIdle(); }, timeoutMs);
}

std::vector<std::string> Harness::traceLines() const
{
    const std::lock_guard<std::mutex> lock (traceMutex);
    return lines;
}

void Harness::clearTrace()
{
    const std::lock_guard<std::mutex> lock (traceMutex);
    lines.clear();
}

int Harness::countTrace (const std::string& line) const
{
    // Counts on a copy, so the lock is not held meanwhile; a line has to match as a whole.
    const auto all = traceLines();
    return static_cast<int> (std::count (all.begin(), all.end(), line));
}
