#pragma once

#include <memory>

#include <juce_core/juce_core.h>

// The decoders ask for a few hundred bytes at a time. A file (or a held song whose copy may not
// have reached the part read yet) is read through a 64 KB buffer, one system call per 64 KB
// instead of one per request; a block of memory is read directly: a buffer would only copy it
// again, and refill and zero-fill itself on every seek outside it. Null when no buffer is wanted.
inline std::unique_ptr<juce::BufferedInputStream> bufferUnlessInMemory (juce::InputStream& stream)
{
    if (dynamic_cast<juce::MemoryInputStream*> (&stream) != nullptr)
        return nullptr;

    return std::make_unique<juce::BufferedInputStream> (stream, 1 << 16);
}
