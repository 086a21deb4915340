#include "engine/HeldFile.h"

#include <new>

#include "base/Guarded.h"

HeldFile::HeldFile (std::unique_ptr<juce::InputStream> sourceStream, juce::int64 fileSize)
    : source (std::move (sourceStream)),
      size (juce::jmax ((juce::int64) 0, fileSize))
{
}

HeldFile::~HeldFile()
{
    letGo();
}

bool HeldFile::hold (std::shared_ptr<HoldBudget> from)
{
    if (held || source == nullptr || from == nullptr || ! from->take (size))
        return held;

    try
    {
        bytes.setSize ((size_t) size, false);
    }
    catch (const std::bad_alloc&)
    {
        from->giveBack (size);
        return false;
    }

    held = true;
    budget = std::move (from);

    if (size == 0)
        complete.store (true, std::memory_order_release);

    return true;
}

void HeldFile::letGo()
{
    if (! held)
        return;

    held = false;
    bytes.reset();
    budget->giveBack (size);
    budget.reset();
}

bool HeldFile::copyMore()
{
    if (! held || isComplete() || hasFailed())
        return false;

    const auto from = copied.load (std::memory_order_relaxed);
    const auto wanted = (int) juce::jmin ((juce::int64) chunkBytes, size - from);
    // A storage that throws is left to the song's own reads, which meet it as it plays.
    int got = 0;

    if (! guarded ("Song copy", [&] { got = source->read (static_cast<char*> (bytes.getData()) + from, wanted); }))
    {
        source.reset();
        abandoned.store (true, std::memory_order_release);
        return false;
    }

    if (got > 0)
        copied.store (from + got, std::memory_order_release);

    // The end of the file, or of what is left of it: nothing more to copy.
    if (got <= 0 || from + got >= size)
    {
        source.reset();
        complete.store (true, std::memory_order_release);
        return false;
    }

    return true;
}
