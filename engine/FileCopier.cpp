#include "engine/FileCopier.h"

#include <algorithm>

#include "base/Guarded.h"
#include "base/ThreadEnd.h"

FileCopier::FileCopier() : juce::Thread ("song-copier")
{
    startThread (juce::Thread::Priority::normal);
}

FileCopier::~FileCopier()
{
    // A copy waits on its storage at most one chunk's read.
    ThreadEnd::await (*this, 2000, "Song copier slow to stop: waiting for the read in progress");
}

void FileCopier::add (std::shared_ptr<HeldFile> file)
{
    {
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (file));
    }

    notify();
}

std::shared_ptr<HeldFile> FileCopier::nextToCopy()
{
    const juce::ScopedLock sl (lock);

    // Copies finished, or held by this thread alone, leave the queue.
    queue.erase (std::remove_if (queue.begin(), queue.end(), [] (const auto& file) {
                     return file->isComplete() || file.use_count() == 1;
                 }),
                 queue.end());

    return queue.empty() ? nullptr : queue.front();
}

void FileCopier::run()
{
    while (! threadShouldExit())
    {
        if (auto file = nextToCopy())
            guarded ("Song copier", [&] { file->copyMore(); });
        else
            wait (-1);
    }
}
