#include "base/Trace.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace
{
// Lines reach standard output through this queue and a thread of its own, so a slow or blocked
// output never holds up the thread that traces (message, MIDI input, key sender, read-ahead).
// Producers take the lock only to append a line; the writer takes it only to take the queue.
class TraceWriter
{
public:
    TraceWriter()
    {
        std::thread ([this] { run(); }).detach();
    }

    void push (std::string line)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (queued.size() >= Trace::queueCapacity)
        {
            ++dropped;
            return;
        }

        // The writer waits only on an empty queue: one wake-up per burst of lines, not per line.
        const auto wasEmpty = queued.empty();
        queued.push_back (std::move (line));

        if (wasEmpty)
            wake.notify_one();
    }

    bool flush (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return drained.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                 [this] { return queued.empty() && ! writing && dropped == 0; });
    }

    std::mutex sinkMutex;
    Trace::Sink sink;

private:
    void run()
    {
        std::deque<std::string> batch;

        for (;;)
        {
            size_t droppedNow = 0;
            {
                std::unique_lock<std::mutex> lock (mutex);
                writing = false;
                drained.notify_all();
                wake.wait (lock, [this] { return ! queued.empty() || dropped > 0; });
                batch.swap (queued);
                droppedNow = dropped;
                dropped = 0;
                writing = true;
            }

            for (auto& line : batch)
                writeLine (line);

            if (droppedNow > 0)
            {
                auto note = "Trace: " + std::to_string (droppedNow) + " lines dropped (output blocked)";
                writeLine (note);
            }

            batch.clear();
        }
    }

    // One write per line: lines stay whole whatever else writes to the same output. Once the
    // output is gone (EPIPE: whoever read it has closed it) nothing is written again; lines are
    // still taken off the queue, so callers and flush never wait for it. Writer thread only.
    void writeLine (std::string& line)
    {
        if (outputGone)
            return;

        line.push_back ('\n');
        const char* data = line.data();
        auto left = line.size();

        while (left > 0)
        {
            const auto written = ::write (STDOUT_FILENO, data, left);

            if (written < 0 && errno == EINTR)
                continue;

            if (written < 0 && errno == EPIPE)
                outputGone = true;

            if (written <= 0)
                return;

            data += written;
            left -= (size_t) written;
        }
    }

    std::mutex mutex;
    std::condition_variable wake, drained;
    std::deque<std::string> queued;
    size_t dropped = 0;
    bool writing = false;
    bool outputGone = false; // writer thread only
};

// Never destroyed: the writer may still be blocked on the output when the program ends.
TraceWriter& writer()
{
    static auto* instance = new TraceWriter();
    return *instance;
}
} // namespace

void Trace::line (const juce::String& text)
{
    line (text.toStdString());
}

void Trace::line (const std::string& bytes)
{
    auto& w = writer();
    {
        const std::lock_guard<std::mutex> lock (w.sinkMutex);

        if (w.sink)
            w.sink (bytes);
    }

    w.push (bytes);
}

void Trace::setSink (Sink sink)
{
    auto& w = writer();
    const std::lock_guard<std::mutex> lock (w.sinkMutex);
    w.sink = std::move (sink);
}

bool Trace::flush (int timeoutMs)
{
    return writer().flush (timeoutMs);
}
