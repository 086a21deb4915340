#include <gtest/gtest.h>

#include "app/TrackItem.h"

namespace
{
juce::Image render (TrackItem& item, int width = 488)
{
    item.setBounds (0, 0, width, 30);
    juce::Image image (juce::Image::RGB, width, 30, true);
    juce::Graphics g (image);
    item.paintEntireComponent (g, false);
    return image;
}

bool isText (juce::Colour c)
{
    return c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235;
}

// Columns [from, to) that hold at least one text pixel.
int textColumns (const juce::Image& image, int from, int to)
{
    int columns = 0;

    for (int x = from; x < std::min (to, image.getWidth()); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (isText (image.getPixelAt (x, y)))
            {
                ++columns;
                break;
            }

    return columns;
}

int lastTextColumn (const juce::Image& image)
{
    for (int x = image.getWidth() - 1; x >= 0; --x)
        if (textColumns (image, x, x + 1) > 0)
            return x;

    return -1;
}
} // namespace

TEST (TrackItem, RecordFieldsAndDerivedFileName)
{
    const TrackItem item ("Artist", "Title", "8A", "/music/sets/one.wav", true);
    EXPECT_EQ (item.getFilePath(), "/music/sets/one.wav");
    EXPECT_EQ (item.getKey(), "8A");
    EXPECT_EQ (item.fileName, "one.wav");
    EXPECT_FALSE (item.selected);
    EXPECT_TRUE (item.evenRow);
    EXPECT_EQ (item.getWidth(), 500);
    EXPECT_EQ (item.getHeight(), 30);

    EXPECT_EQ (TrackItem ("", "", "", "no-slash.mp3", false).fileName, "no-slash.mp3");
    EXPECT_EQ (TrackItem ("", "", "", "/ends/with/", false).fileName, "");
}

TEST (TrackItem, BackgroundShadeFollowsSelectionAndRowParity)
{
    struct Case
    {
        bool selected, even;
        juce::Colour expected;
    };

    const Case cases[] = {
        { true, true, juce::Colours::navy },
        { true, false, juce::Colours::navy },
        { false, true, juce::Colours::lightsteelblue },
        { false, false, juce::Colours::deepskyblue },
    };

    for (const auto& c : cases)
    {
        TrackItem item ("", "", "", "/x/y.wav", c.even);
        item.selected = c.selected;
        const auto image = render (item);
        EXPECT_EQ (image.getPixelAt (300, 2), c.expected) << c.selected << c.even;
        EXPECT_EQ (image.getPixelAt (487, 29), c.expected);
    }
}

TEST (TrackItem, ThreeTextLayoutPutsEachTextInItsBox)
{
    TrackItem item ("ABBA", "Waterloo", "8A", "/x/waterloo.wav", false);
    const auto image = render (item);

    EXPECT_EQ (textColumns (image, 0, 5), 0);
    EXPECT_GT (textColumns (image, 5, 60), 10);    // artist from x 5
    EXPECT_EQ (textColumns (image, 60, 150), 0);   // short artist ends well before the title
    EXPECT_GT (textColumns (image, 150, 210), 10); // title from x 150
    EXPECT_EQ (textColumns (image, 260, 425), 0);
    EXPECT_GT (textColumns (image, 425, 488), 20); // "A Minor" from x 425

    // A key text that is no key shows nothing in the key box.
    TrackItem unknown ("ABBA", "Waterloo", "energy 7", "/x/waterloo.wav", false);
    EXPECT_EQ (textColumns (render (unknown), 425, 488), 0);
}

TEST (TrackItem, LongTextsEndInAnEllipsisAndTheKeyIsCutAtTheRowEdge)
{
    // A long artist alone: it stops at its 200 px box (x 5 to 205), nothing beyond.
    TrackItem longArtist ("An Artist Whose Name Goes On And On Far Beyond The Box", "", "", "/x/a.wav", false);
    const auto artistImage = render (longArtist);
    EXPECT_LE (lastTextColumn (artistImage), 205);
    EXPECT_GE (lastTextColumn (artistImage), 185);

    // In the roll's 488 px rows the key box (x 425 to 500) is cut at the edge, leaving 63 px:
    // the longest key names still show whole, as in a 500 px row.
    for (const auto* key : { "11A", "12A", "4B" }) // "F# Minor", "C# Minor", "G# Major"
    {
        TrackItem keyed ("A", "B", key, "/x/a.wav", false);
        const auto wide = render (keyed, 500);
        const auto narrow = render (keyed, 488);
        EXPECT_GT (textColumns (narrow, 425, 488), 20) << key;
        EXPECT_EQ (textColumns (narrow, 425, 488), textColumns (wide, 425, 500)) << key;
        EXPECT_LT (lastTextColumn (wide), 488) << key;
    }
}

TEST (TrackItem, FileNameLayoutWhenThereIsNeitherArtistNorTitle)
{
    TrackItem item ("", "", "8B", "/music/intro-loop.wav", true);
    const auto image = render (item);
    const auto w = image.getWidth();

    EXPECT_GT (textColumns (image, 5, 80), 30);           // the file name
    EXPECT_EQ (textColumns (image, 150, w - 80), 0);
    EXPECT_GT (textColumns (image, w - 80, w - 5), 20);   // "C Major" at w - 80

    // Only a title: the three-text layout with an empty artist box.
    TrackItem titleOnly ("", "Solo", "8B", "/music/solo.wav", true);
    const auto titled = render (titleOnly);
    EXPECT_EQ (textColumns (titled, 0, 150), 0);
    EXPECT_GT (textColumns (titled, 150, 200), 10);
}
