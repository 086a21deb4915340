/*
 * Serves reads from the in-memory copy where it reaches far enough and from the storage otherwise,
 * keeping one position for both.
 */
#include "engine/HeldFileStream.h"

HeldFileStream::HeldFileStream (const juce::File& origin, std::shared_ptr<HeldFile> heldFile,
                                std::unique_ptr<juce::InputStream> directStream)
    : file (origin), held (std::move (heldFile)), direct (std::move (directStream))
{
}

int HeldFileStream::read (void* destBuffer, int maxBytesToRead)
{
    // Worked out in 64 bits before the cast, since what is left of the file may exceed an int.
    const auto wanted = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), held->getSize() - position);

    if (wanted <= 0)
        return 0;

    const auto copied = held->getCopied();

    // While the copy is under way, a read reaching past it goes whole to the storage: at position
    // 900 with 1000 bytes copied, a read of 200 is not split.
    if (position + wanted <= copied)
    {
        std::memcpy (destBuffer, held->getData() + position, (size_t) wanted);
        position += wanted;
        return wanted;
    }

    // A complete copy that ends here is where the file itself ended.
    if (held->isComplete() || direct == nullptr)
    {
        const auto n = (int) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) wanted, copied - position));

        if (n > 0)
            std::memcpy (destBuffer, held->getData() + position, (size_t) n);

        position += n;
        return n;
    }

    // The storage stream's own position does not follow the reads served from memory.
    if (! direct->setPosition (position))
        return 0;

    const auto got = direct->read (destBuffer, wanted);
    // A negative result must not move the position back.
    position += juce::jmax (0, got);
    return got;
}

bool HeldFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, held->getSize(), newPosition);
    return true;
}
