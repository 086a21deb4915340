#include "engine/HeldFile.h"

HeldFile::HeldFile (std::unique_ptr<juce::InputStream> sourceStream, juce::int64 fileSize)
    : source (std::move (sourceStream)),
      size (juce::jmax ((juce::int64) 0, fileSize)),
      bytes ((size_t) size, false)
{
    if (source == nullptr || size == 0)
        complete.store (true);
}

bool HeldFile::copyMore()
{
    if (isComplete())
        return false;

    const auto from = copied.load (std::memory_order_relaxed);
    const auto wanted = (int) juce::jmin ((juce::int64) chunkBytes, size - from);
    const auto got = source->read (static_cast<char*> (bytes.getData()) + from, wanted);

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
