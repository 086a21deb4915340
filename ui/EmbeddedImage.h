#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's pictures, compiled in as PNG data and decoded through the framework's image
// cache. The large ones (up to 6001 x 5082 px, 122 MB decoded) are only ever shown in small
// boxes: the build averages each down to twice its box (sharp on displays scaled up to 200 %)
// and embeds that copy, so the program never decodes the full-size picture.
class EmbeddedImage
{
public:
    // The picture at its own size, shared through the cache.
    static juce::Image load (const void* data, int numBytes);

    // The copy the window draws in a box of the given size: it fits twice the box with the
    // picture's proportions kept.
    static juce::Image reducedForBox (const juce::Image& source, int boxWidth, int boxHeight);

    // Each target pixel is the average of the source pixels it covers, so thin strokes survive
    // a large reduction instead of breaking up as a two-by-two sample would.
    static juce::Image reducedToFit (const juce::Image& source, int maxWidth, int maxHeight);
};
