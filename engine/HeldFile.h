#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

#include "engine/HoldBudget.h"

// A song file's bytes, copied into memory by the copier thread far faster than real time, so
// that once the copy is complete the song plays on whatever its storage does (a stall, a pulled
// stick, the file deleted or cut short). The copy is the size the file had when it was opened;
// a file that ends sooner ends the copy there. Nothing is held until `hold`, which the opener
// calls once a reader has taken the file: a file that does not fit what is left of the engine's
// budget (or that the memory refuses) is never held, and its song reads its storage as it plays.
//
// Threads: created by whoever opens the song, which alone calls `hold` before handing it to the
// copier; the copier thread alone writes the bytes and moves `copied` forward (release); readers
// read only the bytes below `copied` (acquire).
class HeldFile
{
public:
    HeldFile (std::unique_ptr<juce::InputStream> source, juce::int64 size);
    ~HeldFile();

    // Takes the memory for the whole file from `budget`, which has it back when the copy goes.
    // False when the file does not fit what is left or the memory cannot be had: the copy never
    // starts, and nothing of it is ever complete.
    bool hold (std::shared_ptr<HoldBudget> budget);
    // Gives the memory back before the copy started (the song's other files did not fit).
    void letGo();

    juce::int64 getSize() const noexcept { return size; }
    juce::int64 getCopied() const noexcept { return copied.load (std::memory_order_acquire); }
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }
    bool isHeld() const noexcept { return held; }
    // The copy stopped at a read that threw: it is never complete, and the song reads its storage.
    bool hasFailed() const noexcept { return abandoned.load (std::memory_order_acquire); }
    const char* getData() const noexcept { return static_cast<const char*> (bytes.getData()); }

    // Copier thread: copies the next chunk. False once the copy is complete.
    bool copyMore();

    static constexpr int chunkBytes = 1 << 20;

private:
    std::unique_ptr<juce::InputStream> source;
    const juce::int64 size;
    juce::MemoryBlock bytes;
    bool held = false;
    std::shared_ptr<HoldBudget> budget;
    std::atomic<juce::int64> copied { 0 };
    std::atomic<bool> complete { false }, abandoned { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldFile)
};
