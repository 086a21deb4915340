#include <gtest/gtest.h>

#include "BinaryData.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/EmbeddedImage.h"
#include "ui/MainContentComponent.h"

namespace
{
const juce::File resources (LUMORA_RESOURCES);

// The full-size pictures the generator draws, kept in resources/.
struct Picture
{
    const char* name;
    int width;
    int height;
};

const Picture pictures[] = {
    { "back.png", 100, 108 },      { "rewind.png", 147, 108 },     { "fast_forward.png", 147, 108 },
    { "stop.png", 108, 108 },      { "play.png", 100, 108 },       { "logo.png", 6001, 5082 },
    { "link_on.png", 2085, 2084 }, { "link_off.png", 2085, 2084 }, { "loop_on.png", 2085, 2085 },
    { "loop_off.png", 2085, 2085 },
};

juce::MemoryBlock committed (const char* name)
{
    juce::MemoryBlock data;
    resources.getChildFile (name).loadFileAsData (data);
    return data;
}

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

juce::Image decode (const juce::MemoryBlock& data)
{
    return decode (data.getData(), data.getSize());
}

// The largest difference between two pictures of one size, over the premultiplied channels.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    const auto argbA = a.convertedToFormat (juce::Image::ARGB), argbB = b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData da (argbA, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (argbB, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth() * 4; ++x)
            largest = std::max (largest, std::abs (da.getLinePointer (y)[x] - db.getLinePointer (y)[x]));

    return largest;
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
TEST (Images, CommittedPngsAreEightBitRgbaAtTheirSizes)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto block = committed (p.name);
        const auto* data = static_cast<const char*> (block.getData());
        ASSERT_GT (block.getSize(), 33u);
        EXPECT_EQ (std::string (data + 12, 4), "IHDR");
        EXPECT_EQ (bigEndian32 (data + 16), (juce::uint32) p.width);
        EXPECT_EQ (bigEndian32 (data + 20), (juce::uint32) p.height);
        EXPECT_EQ (data[24], 8);  // bit depth
        EXPECT_EQ (data[25], 6);  // colour type: RGB with alpha
    }
}

// What the program decodes at start-up is what it draws: every embedded picture is 8-bit RGBA
// and no more than 192 px a side (twice the largest box, the logo's 96 px).
TEST (Images, EmbeddedPicturesAreSmall)
{
    ASSERT_GT (BinaryData::namedResourceListSize, 0);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_GT (size, 33);
        EXPECT_EQ (std::string (data + 12, 4), "IHDR");
        EXPECT_LE (bigEndian32 (data + 16), 192u);
        EXPECT_LE (bigEndian32 (data + 20), 192u);
        EXPECT_EQ (data[24], 8);
        EXPECT_EQ (data[25], 6);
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
        const auto image = EmbeddedImage::reducedToFit (decode (committed (p.name)), 100, 100);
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
        const auto kept = decode (committed (p.name));
        const auto fresh = decode (remade);
        ASSERT_EQ (fresh.getBounds(), kept.getBounds());

        const juce::Image::BitmapData a (kept, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (fresh, juce::Image::BitmapData::readOnly);
        int differing = 0;

        for (int y = 0; y < kept.getHeight(); ++y)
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

// The window draws the build's copies of the large pictures: each is the committed picture
// averaged down to twice the box the window draws it in, as laid out in the real window. PNG
// keeps colours unmultiplied by alpha: a colour equal to an alpha above half cannot come back
// exactly and is one step off.
TEST (Images, WindowDrawsCopiesAveragedForItsBoxes)
{
    AppHarness h;
    auto& content = *h.app().getMainWindow()->mainContent;
    auto& mainPanel = content.rainbowPanel;
    auto& playlist = mainPanel.playlistPanel;
    auto& volume = content.volumeBar;
    const juce::Rectangle<int> logoBox (mainPanel.logoArea.width, mainPanel.logoArea.height);

    struct Case
    {
        const char* picture;
        const juce::Image& drawn;
        juce::Rectangle<int> box;
    };
    const Case cases[] = {
        { "logo.png", mainPanel.logoImage, logoBox },
        { "loop_on.png", playlist.loopOnImage, playlist.loopButton->getLocalBounds() },
        { "loop_off.png", playlist.loopOffImage, playlist.loopButton->getLocalBounds() },
        { "link_on.png", volume.linkOnImage, volume.linkButton->getLocalBounds() },
        { "link_off.png", volume.linkOffImage, volume.linkButton->getLocalBounds() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        const auto full = decode (committed (c.picture));
        const auto averaged = EmbeddedImage::reducedToFit (full, 2 * c.box.getWidth(), 2 * c.box.getHeight());
        ASSERT_LT (averaged.getWidth(), full.getWidth());
        ASSERT_EQ (c.drawn.getBounds(), averaged.getBounds());
        EXPECT_LE (largestDifference (c.drawn, averaged), 1);
    }
}
