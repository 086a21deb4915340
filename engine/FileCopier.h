#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "engine/HeldFile.h"

// The thread that copies songs' files into memory, oldest first, a chunk at a time. A copy no
// one holds any more (its song was let go) is dropped unfinished. Sleeps while there is nothing
// to copy.
class FileCopier : private juce::Thread
{
public:
    FileCopier();
    ~FileCopier() override;

    // Any thread but the audio thread.
    void add (std::shared_ptr<HeldFile> file);

private:
    void run() override;
    std::shared_ptr<HeldFile> nextToCopy();

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<HeldFile>> queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileCopier)
};
