#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's pictures, compiled in as PNG data and decoded through the framework's image
// cache. The large ones (up to 6001 x 5082 px, 122 MB decoded) are only ever shown in small
// boxes, so a component keeps a copy averaged down to twice its box (sharp on displays scaled
// up to 200 %) and the full-size picture is let go as soon as the copy exists.
class EmbeddedImage
{
public:
    // The picture at its own size, shared through the cache.
    static juce::Image load (const void* data, int numBytes);

    // A copy that fits twice the given box with the picture's proportions kept.
    static juce::Image loadForBox (const void* data, int numBytes, int boxWidth, int boxHeight);

    // Each target pixel is the average of the source pixels it covers, so thin strokes survive
    // a large reduction instead of breaking up as a two-by-two sample would.
    static juce::Image reducedToFit (const juce::Image& source, int maxWidth, int maxHeight);
};
