#include <gtest/gtest.h>

#include "ui/TrackItem.h"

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

// The row whose audio is heard is told apart from the highlighted (cued) row at a glance: its key
// box is inverted, with a play triangle when it has no key; a row that cannot be read is dimmed
// and says so where its key would be.
TEST (TrackItem, PlayingAndUnreadableMarks)
{
    const auto whiteShare = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                white += image.getPixelAt (x, y) == juce::Colours::white ? 1 : 0;
        return (double) white / (double) (area.getWidth() * area.getHeight());
    };
    const juce::Rectangle<int> keyBox (425, 0, 63, 30);

    for (const auto selected : { false, true })
    {
        SCOPED_TRACE (selected ? "selected" : "not selected");
        TrackItem keyed ("Artist", "Title", "8A", "/a.wav", true);
        keyed.selected = selected;
        const auto background = selected ? juce::Colours::navy : juce::Colours::lightsteelblue;
        const auto plain = render (keyed);
        EXPECT_LT (whiteShare (plain, keyBox), 0.3);
        EXPECT_EQ (plain.getPixelAt (480, 2), background);

        keyed.playing = true;
        const auto marked = render (keyed);
        EXPECT_GT (whiteShare (marked, keyBox), 0.6);
        EXPECT_GT (textColumns (plain, 425, 488), 20);
        // The key text is still there, in the row's own colour on the white box.
        int keyPixels = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 425; x < 488; ++x)
                keyPixels += marked.getPixelAt (x, y).getBrightness() < 0.95f ? 1 : 0;
        EXPECT_GT (keyPixels, 40);
        // The rest of the row is as before.
        for (int x = 0; x < 420; x += 7)
            for (int y = 0; y < 30; y += 3)
                ASSERT_EQ (marked.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << ", " << y;
    }

    TrackItem keyless ("Artist", "Title", "", "/b.wav", false);
    keyless.playing = true;
    const auto triangle = render (keyless);
    EXPECT_EQ (triangle.getPixelAt (434, 15), juce::Colours::deepskyblue);  // inside the triangle
    EXPECT_EQ (triangle.getPixelAt (470, 15), juce::Colours::white);

    TrackItem unreadable ("Artist", "Title", "8A", "/gone.wav", false);
    const auto readable = render (unreadable);
    unreadable.unreadable = true;
    const auto dimmed = render (unreadable);
    EXPECT_EQ (textColumns (dimmed, 0, 488), 0);  // no full-white text anywhere
    EXPECT_GT (textColumns (readable, 0, 140), 10);
}
