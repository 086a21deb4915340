/*
 * Decodes embedded pictures and shrinks them by averaging blocks of source pixels. Both reducing
 * methods end in reducedToFit, which takes one scale for both axes, splits the source into
 * whole-pixel blocks without gaps or overlap, and sums one target row at a time.
 */
#include "ui/EmbeddedImage.h"

#include <vector>

juce::Image EmbeddedImage::load (const void* data, int numBytes)
{
    return juce::ImageCache::getFromMemory (data, numBytes);
}

juce::Image EmbeddedImage::reducedForBox (const juce::Image& source, int boxWidth, int boxHeight)
{
    return reducedToFit (source, 2 * boxWidth, 2 * boxHeight);
}

juce::Image EmbeddedImage::reducedToFit (const juce::Image& source, int maxWidth, int maxHeight)
{
    if (! source.isValid())
        return source;

    const auto sw = source.getWidth();
    const auto sh = source.getHeight();
    // The tighter side decides: 400 x 100 into 100 x 50 gives min (0.25, 0.5) = 0.25, so 100 x 25.
    const auto scale = juce::jmin ((double) maxWidth / sw, (double) maxHeight / sh);

    // Past this point the target is no larger than the source, so each block holds at least one
    // pixel and count below is never zero.
    if (scale >= 1.0)
        return source;

    const auto dw = juce::jmax (1, juce::roundToInt (sw * scale));
    const auto dh = juce::jmax (1, juce::roundToInt (sh * scale));
    // Fixes four bytes per pixel, which the offsets below rely on.
    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    juce::Image result (juce::Image::ARGB, dw, dh, true);

    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    // The source columns each target column covers.
    std::vector<int> columnStart ((size_t) dw + 1);
    // Integer division spreads the remainder: 5 columns into 2 give 0, 2 and 5, the last entry
    // closing the final block.
    for (int x = 0; x <= dw; ++x)
        columnStart[(size_t) x] = (int) ((juce::int64) x * sw / dw);

    std::vector<juce::uint32> sums ((size_t) dw * 4);

    for (int y = 0; y < dh; ++y)
    {
        const auto rowStart = (int) ((juce::int64) y * sh / dh);
        const auto rowEnd = (int) ((juce::int64) (y + 1) * sh / dh);
        std::fill (sums.begin(), sums.end(), 0u);

        // Premultiplied channels average correctly byte by byte, whatever their order.
        for (int sy = rowStart; sy < rowEnd; ++sy)
        {
            const auto* line = in.getLinePointer (sy);

            for (int x = 0; x < dw; ++x)
            {
                auto* sum = sums.data() + 4 * x;

                for (int sx = columnStart[(size_t) x]; sx < columnStart[(size_t) x + 1]; ++sx)
                {
                    const auto* p = line + 4 * sx;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }

        auto* target = out.getLinePointer (y);

        for (int x = 0; x < dw; ++x)
        {
            const auto count = (juce::uint32) ((columnStart[(size_t) x + 1] - columnStart[(size_t) x]) * (rowEnd - rowStart));

            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
            for (int c = 0; c < 4; ++c)
                target[4 * x + c] = (juce::uint8) ((sums[(size_t) (4 * x + c)] + count / 2) / count);
        }
    }

    return result;
}
