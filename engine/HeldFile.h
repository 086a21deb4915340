#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

// A song file's bytes, copied into memory by the copier thread far faster than real time, so
// that once the copy is complete the song plays on whatever its storage does (a stall, a pulled
// stick, the file deleted or cut short). The copy is the size the file had when it was opened;
// a file that ends sooner ends the copy there.
//
// Threads: created by whoever opens the song; the copier thread alone writes the bytes and
// moves `copied` forward (release); readers read only the bytes below `copied` (acquire).
class HeldFile
{
public:
    HeldFile (std::unique_ptr<juce::InputStream> source, juce::int64 size);

    juce::int64 getSize() const noexcept { return size; }
    juce::int64 getCopied() const noexcept { return copied.load (std::memory_order_acquire); }
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }
    const char* getData() const noexcept { return static_cast<const char*> (bytes.getData()); }

    // Copier thread: copies the next chunk. False once the copy is complete.
    bool copyMore();

    static constexpr int chunkBytes = 1 << 20;

private:
    std::unique_ptr<juce::InputStream> source;
    const juce::int64 size;
    juce::MemoryBlock bytes;
    std::atomic<juce::int64> copied { 0 };
    std::atomic<bool> complete { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldFile)
};
