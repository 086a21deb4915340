#include "show/LoudnessSurvey.h"

#include "base/ThreadEnd.h"
#include "base/Trace.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

LoudnessSurvey::LoudnessSurvey (juce::AudioFormatManager& formatsToUse, Delivery onMeasured,
                                const juce::File& cacheFolder)
    : juce::Thread ("loudness survey")
    , formats (formatsToUse)
    , meter (cacheFolder)
    , receiver (std::make_shared<Receiver>())
{
    receiver->deliver = std::move (onMeasured);
}

LoudnessSurvey::~LoudnessSurvey()
{
    receiver->alive = false;
    signalThreadShouldExit();
    notify();
    // A song being measured is finished first: the meter reads it in blocks of a second or less.
    stopThread (-1);
}

void LoudnessSurvey::measure (const juce::String& path)
{
    if (!asked.insert (path).second)
        return;

    ++receiver->outstanding;

    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting.push_back (path);
    }

    if (!isThreadRunning())
        startThread (juce::Thread::Priority::background);

    notify();
}

void LoudnessSurvey::run()
{
    // Niced on Linux, where the thread's priority class alone changes nothing: the decoding
    // gives way to the player's own threads on a busy machine.
    ::setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid), 10);

    while (!threadShouldExit())
    {
        const auto path = nextPath();

        if (path.isEmpty())
        {
            wait (failed.empty() ? -1 : recheckMs);
            recheckFailed();
            continue;
        }

        const juce::File file (path);
        const auto before = FileState::of (file);
        const auto measurement = meter.measure (formats, file);

        if (measurement)
        {
            failed.erase (path);
        }
        else
        {
            Trace::line ("Loudness not measured: " + path);
            failed[path] = before;
        }

        post (path, measurement);
    }
}

juce::String LoudnessSurvey::nextPath()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (waiting.empty())
        return {};

    auto path = waiting.front();
    waiting.pop_front();
    return path;
}

// A file back from a stick plugged in again, or changed since, is asked for once more.
void LoudnessSurvey::recheckFailed()
{
    for (auto& [path, state] : failed)
    {
        if (threadShouldExit())
            return;

        const auto now = FileState::of (juce::File (path));

        if (now == state || !now.exists)
            continue;

        state = now;
        ++receiver->outstanding;
        const std::lock_guard<std::mutex> guard (lock);
        waiting.push_back (path);
    }
}

LoudnessSurvey::FileState LoudnessSurvey::FileState::of (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    return {true, file.getSize(), file.getLastModificationTime().toMilliseconds()};
}

void LoudnessSurvey::post (const juce::String& path, std::optional<LoudnessMeter::Measurement> measurement)
{
    juce::MessageManager::callAsync (
        [target = receiver, path, measurement]
        {
            if (target->alive)
                target->deliver (path, measurement);

            --target->outstanding;
        });
}
