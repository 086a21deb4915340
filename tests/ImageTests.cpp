#include <gtest/gtest.h>

#include "BinaryData.h"
#include "harness/TestAudioFiles.h"
#include "ui/EmbeddedImage.h"

namespace
{
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

const Picture pictures[] = {
    { "back.png", BinaryData::back_png, BinaryData::back_pngSize, 100, 108 },
    { "rewind.png", BinaryData::rewind_png, BinaryData::rewind_pngSize, 147, 108 },
    { "fast_forward.png", BinaryData::fast_forward_png, BinaryData::fast_forward_pngSize, 147, 108 },
    { "stop.png", BinaryData::stop_png, BinaryData::stop_pngSize, 108, 108 },
    { "play.png", BinaryData::play_png, BinaryData::play_pngSize, 100, 108 },
    { "logo.png", BinaryData::logo_png, BinaryData::logo_pngSize, 6001, 5082 },
    { "link_on.png", BinaryData::link_on_png, BinaryData::link_on_pngSize, 2085, 2084 },
    { "link_off.png", BinaryData::link_off_png, BinaryData::link_off_pngSize, 2085, 2084 },
    { "loop_on.png", BinaryData::loop_on_png, BinaryData::loop_on_pngSize, 2085, 2085 },
    { "loop_off.png", BinaryData::loop_off_png, BinaryData::loop_off_pngSize, 2085, 2085 },
};

juce::uint32 bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const juce::uint8*> (p);
    return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
}

juce::Image decode (const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    return juce::PNGImageFormat().decodeImage (in);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

double transparentShare (const juce::Image& image)
{
    int transparent = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            transparent += image.getPixelAt (x, y).getAlpha() == 0 ? 1 : 0;
    return (double) transparent / (image.getWidth() * image.getHeight());
}
} // namespace

// The header says what the file is: 8 bits per channel, colour with alpha, at the table's size.
TEST (Images, EmbeddedPngsAreEightBitRgbaAtTheirSizes)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        ASSERT_GT (p.size, 33);
        EXPECT_EQ (std::string (p.data + 12, 4), "IHDR");
        EXPECT_EQ (bigEndian32 (p.data + 16), (juce::uint32) p.width);
        EXPECT_EQ (bigEndian32 (p.data + 20), (juce::uint32) p.height);
        EXPECT_EQ (p.data[24], 8);  // bit depth
        EXPECT_EQ (p.data[25], 6);  // colour type: RGB with alpha
    }
}

// Buttons hit-test on alpha: every picture stands on transparent surroundings and has an
// opaque body, and no two pictures are the same.
TEST (Images, PicturesHaveTransparentSurroundingsAndOpaqueBodies)
{
    std::vector<juce::Image> small;

    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto image = EmbeddedImage::reducedToFit (decode (p.data, (size_t) p.size), 100, 100);
        ASSERT_TRUE (image.hasAlphaChannel());
        const auto w = image.getWidth(), h = image.getHeight();

        for (const auto corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();

        const auto share = transparentShare (image);
        EXPECT_GT (share, 0.15);
        EXPECT_LT (share, 0.85);

        for (const auto& other : small)
            EXPECT_FALSE (samePixels (other, image));

        small.push_back (image);
    }
}

// Anyone can remake the pictures: the committed generator draws exactly the committed pixels.
TEST (Images, GeneratorRedrawsTheCommittedPictures)
{
    TestAudioFiles::Folder folder;
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { LUMORA_IMAGE_GENERATOR, folder.dir.getFullPathName() }));
    generator.readAllProcessOutput();
    ASSERT_EQ (generator.getExitCode(), 0u);

    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        juce::MemoryBlock remade;
        ASSERT_TRUE (folder.file (p.name).loadFileAsData (remade));
        const auto committed = decode (p.data, (size_t) p.size);
        const auto fresh = decode (remade.getData(), remade.getSize());
        ASSERT_EQ (fresh.getBounds(), committed.getBounds());

        const juce::Image::BitmapData a (committed, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (fresh, juce::Image::BitmapData::readOnly);
        int differing = 0;

        for (int y = 0; y < committed.getHeight(); ++y)
            differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) a.lineStride) != 0 ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}

// The reduction averages: a one-pixel line in a 100 px picture keeps its share of the ink at
// a tenth of the size instead of vanishing or turning solid.
TEST (Images, ReductionAveragesTheCoveredPixels)
{
    juce::Image source (juce::Image::ARGB, 100, 50, true);
    for (int y = 0; y < 50; ++y)
        source.setPixelAt (37, y, juce::Colours::white);

    const auto reduced = EmbeddedImage::reducedToFit (source, 10, 10);
    ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (0, 0, 10, 5));
    const auto alpha = reduced.getPixelAt (3, 2).getAlpha();
    EXPECT_NEAR (alpha, 255 / 10, 2);
    EXPECT_EQ (reduced.getPixelAt (4, 2).getAlpha(), 0);

    // Already small enough: the very same picture comes back.
    EXPECT_EQ (EmbeddedImage::reducedToFit (source, 200, 200), source);
}
