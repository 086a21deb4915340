#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "harness/XDisplayProbe.h"
#include "ui/MainContentComponent.h"

namespace
{
struct Window : ::testing::Test
{
    MainContentComponent& content() { return *h.app().getMainWindow()->mainContent; }
    RainbowPanel& mainPanel() { return content().rainbowPanel; }
    TransportPanel& transport() { return mainPanel().transportPanel; }
    VolumeBar& volume() { return content().volumeBar; }

    juce::Rectangle<int> inContent (juce::Component& c) { return content().getLocalArea (&c, c.getLocalBounds()); }

    // Paints the whole window content as the screen would get it.
    juce::Image snapshot() { return content().createComponentSnapshot (content().getLocalBounds(), true, 1.0f); }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& app = h.show();
};

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// The smallest rectangle holding every pixel for which `matches` holds, within `area`.
template <typename Pred>
juce::Rectangle<int> extentOf (const juce::Image& image, juce::Rectangle<int> area, Pred matches)
{
    area = area.getIntersection (image.getBounds());
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    return left > right ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

// A black window that counts its paints.
struct PaintCounter : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }

    int paints = 0;
};

bool isWhite (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200 && c.getAlpha() > 200; }
} // namespace

//==============================================================================
TEST_F (Window, EveryPanelHasItsBounds)
{
    struct Case { juce::Component* c; juce::Rectangle<int> inParent; juce::Rectangle<int> inContentArea; };
    const Case cases[] = {
        { &content(), { 0, 0, 730, 800 }, { 0, 0, 730, 800 } },
        { &mainPanel(), { 10, 10, 580, 780 }, { 10, 10, 580, 780 } },
        { &volume(), { 590, 10, 100, 780 }, { 590, 10, 100, 780 } },
        { &transport(), { 40, 35, 400, 72 }, { 50, 45, 400, 72 } },
        { &mainPanel().playlistPanel, { 40, 150, 500, 500 }, { 50, 160, 500, 500 } },
        { &mainPanel().interfaceConnectPanel, { 35, 695, 510, 40 }, { 45, 705, 510, 40 } },
        { volume().linkButton.get(), { 0, 670, 80, 80 }, { 590, 680, 80, 80 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.c->getName() + " " + c.inParent.toString());
        EXPECT_EQ (c.c->getBounds(), c.inParent);
        EXPECT_EQ (inContent (*c.c), c.inContentArea);
    }

    EXPECT_EQ (content().getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), juce::Colours::black);
    EXPECT_EQ (&mainPanel().playlistPanel.songSelectButton.getLookAndFeel(), &content().lookAndFeel);
}

// Other content sizes follow the same cuts; 50 px or less leaves both columns empty.
TEST_F (Window, LayoutAtOtherSizes)
{
    struct Case { int w; juce::Rectangle<int> volume; juce::Rectangle<int> main; };
    const Case cases[] = {
        { 400, { 260, 10, 100, 780 }, { 10, 10, 250, 780 } },
        { 150, { 10, 10, 100, 780 }, { 10, 10, 0, 780 } },
        { 100, { 10, 10, 50, 780 }, { 10, 10, 0, 780 } },
        { 50, { 10, 10, 0, 780 }, { 10, 10, 0, 780 } },
        { 30, { 10, 10, 0, 780 }, { 10, 10, 0, 780 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        content().setSize (c.w, 800);
        EXPECT_EQ (volume().getBounds(), c.volume);
        EXPECT_EQ (mainPanel().getBounds(), c.main);
    }
}

TEST_F (Window, FrameInDeepSkyBlueOnBlack)
{
    const auto image = snapshot();
    struct Case { int x, y; juce::Colour colour; };
    const Case cases[] = {
        { 1, 400, juce::Colours::black }, { 5, 400, juce::Colours::deepskyblue }, { 9, 400, juce::Colours::black },
        { 724, 400, juce::Colours::deepskyblue }, { 728, 400, juce::Colours::black },
        { 365, 5, juce::Colours::deepskyblue }, { 365, 794, juce::Colours::deepskyblue },
        { 700, 400, juce::Colours::black },  // the empty strip right of the volume column
        { 30, 400, juce::Colours::black },   // the main panel's background
    };

    for (const auto& c : cases)
        EXPECT_EQ (image.getPixelAt (c.x, c.y), c.colour) << c.x << ", " << c.y;
}

// The logo keeps its proportions, touches the left edge of its 96 x 96 box at (483, 25) and
// is centred vertically in it.
TEST_F (Window, LogoFitsItsBoxAtTheLeftEdgeCentredVertically)
{
    auto& panel = mainPanel();
    const auto box = juce::Rectangle<int> (483, 25, 96, 96);

    const auto real = render (panel);
    const auto drawn = extentOf (real, box.expanded (8), [] (juce::Colour c) { return c != juce::Colours::black; });
    EXPECT_TRUE (box.contains (drawn)) << drawn.toString();
    EXPECT_GT (drawn.getWidth(), 80);

    // A solid stand-in with the logo's proportions shows the placement exactly.
    const auto logo = panel.logoImage;
    panel.logoImage = juce::Image (juce::Image::ARGB, 6001 / 25, 5082 / 25, true);
    panel.logoImage.clear (panel.logoImage.getBounds(), juce::Colours::red);
    const auto image = render (panel);
    panel.logoImage = logo;

    const auto red = extentOf (image, box.expanded (8), [] (juce::Colour c) { return c.getRed() > 120 && c.getGreen() < 60; });
    EXPECT_EQ (red.getX(), 483);
    EXPECT_EQ (red.getRight(), 579);
    EXPECT_NEAR (red.getY(), 32, 1);
    EXPECT_NEAR (red.getBottom(), 114, 1);
    EXPECT_NEAR ((red.getY() - 25) - (121 - red.getBottom()), 0, 1);
}

//==============================================================================
// Keys are handled from the first paint on; every key is traced and consumed, Backspace
// deletes the selected track.
TEST_F (Window, KeysReachTheContentFromTheFirstPaintOn)
{
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 4410), "A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4410), "B");
    app.setCurrentIndex (1);
    WindowInput input (*h.app().getMainWindow());
    h.clearTrace();

    // The window has not been painted yet: the key is not handled here.
    const juce::KeyPress backspace (juce::KeyPress::backspaceKey);
    EXPECT_FALSE (input.key (backspace));
    EXPECT_EQ (app.tracks.size(), 2);
    EXPECT_TRUE (h.traceLines().empty());

    snapshot();  // the first paint

    struct Case { juce::KeyPress key; int tracksAfter; };
    const Case cases[] = {
        { juce::KeyPress ('a'), 2 },
        { juce::KeyPress (juce::KeyPress::returnKey), 2 },
        { backspace, 1 },
        { backspace, 0 },
        { backspace, 0 },  // empty list: traced and consumed, nothing else
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        h.clearTrace();
        EXPECT_TRUE (input.key (c.key));
        EXPECT_EQ (app.tracks.size(), c.tracksAfter);
        const auto lines = h.traceLines();
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.front().rfind ("0x", 0), 0u) << lines.front();
    }
}

//==============================================================================
// The buttons take their places at the first paint; the constructor's layout ran before
// they existed.
TEST (TransportPanel, ButtonsArePlacedByTheFirstPaint)
{
    Show show;
    TransportPanel panel (show);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 400, 72));
    EXPECT_EQ (panel.backButton->getBounds(), juce::Rectangle<int> (0, 0, 100, 108));  // sized to its image
    EXPECT_EQ (panel.playButton->getBounds(), juce::Rectangle<int> (0, 0, 100, 108));

    const auto image = render (panel);

    struct Case { juce::ImageButton* button; const char* name; juce::Rectangle<int> bounds; const juce::Image* picture; };
    const Case cases[] = {
        { panel.backButton.get(), "BackButton", { 45, 15, 30, 42 }, &panel.backImage },
        { panel.rewindButton.get(), "RewindButton", { 112, 15, 40, 42 }, &panel.rewindImage },
        { panel.fastForwardButton.get(), "FastForwardButton", { 189, 15, 40, 42 }, &panel.fastForwardImage },
        { panel.stopButton.get(), "StopButton", { 266, 15, 30, 42 }, &panel.stopImage },
        { panel.playButton.get(), "PlayButton", { 333, 15, 30, 42 }, &panel.playImage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.button->getName(), c.name);
        EXPECT_EQ (c.button->getBounds(), c.bounds);
        EXPECT_EQ (c.button->getNormalImage(), *c.picture);
        // Something of the picture is drawn inside the slice, nothing between the slices.
        EXPECT_FALSE (extentOf (image, c.bounds, isWhite).isEmpty());
    }

    EXPECT_EQ (panel.backImage.getBounds(), juce::Rectangle<int> (0, 0, 100, 108));
    EXPECT_EQ (panel.rewindImage.getBounds(), juce::Rectangle<int> (0, 0, 147, 108));
    EXPECT_EQ (panel.stopImage.getBounds(), juce::Rectangle<int> (0, 0, 108, 108));
    EXPECT_TRUE (extentOf (image, { 76, 15, 36, 42 }, [] (juce::Colour c) { return c.getAlpha() > 0; }).isEmpty());

    // The white capsule outline: drawn at the ends and along the top, nothing filled.
    EXPECT_TRUE (isWhite (image.getPixelAt (200, 1)));
    EXPECT_TRUE (isWhite (image.getPixelAt (1, 36)));
    EXPECT_EQ (image.getPixelAt (200, 8).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
}

// Idle at full opacity, 70 % under the pointer, tinted pink while held.
TEST (TransportPanel, ButtonStatesDimAndTint)
{
    Show show;
    TransportPanel panel (show);
    render (panel);
    auto& stop = *panel.stopButton;
    const juce::Point<int> centre (15, 21);

    const auto idle = render (stop).getPixelAt (centre.x, centre.y);
    stop.setState (juce::Button::buttonOver);
    const auto over = render (stop).getPixelAt (centre.x, centre.y);
    stop.setState (juce::Button::buttonDown);
    const auto down = render (stop).getPixelAt (centre.x, centre.y);

    EXPECT_EQ (idle.getAlpha(), 255);
    EXPECT_NEAR (over.getAlpha(), 178, 2);
    EXPECT_EQ (down.getAlpha(), 255);
    EXPECT_GT (down.getRed(), 240);
    EXPECT_LT (down.getGreen(), idle.getGreen() - 15);  // the pink overlay
    EXPECT_EQ (stop.getDownImage(), panel.stopImage);
}

// Clicks on the pictures drive the application's transport; a click on a see-through part
// of a picture does nothing.
TEST_F (Window, TransportButtonsDriveTheApplication)
{
    for (int t = 1; t <= 3; ++t)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (t) + ".wav"), t, 44100), "8A");
    AppHarness::pump (100);
    WindowInput input (*h.app().getMainWindow());
    auto& panel = transport();
    const juce::Point<int> centre (15, 21);

    input.click (*panel.fastForwardButton, { 20, 21 });
    EXPECT_EQ (app.currentIndex, 1);
    input.click (*panel.fastForwardButton, { 20, 21 });
    input.click (*panel.rewindButton, { 20, 21 });
    EXPECT_EQ (app.currentIndex, 1);

    input.click (*panel.playButton, { 2, 3 });  // outside the triangle
    AppHarness::pump (50);
    EXPECT_EQ (app.getState(), Stopped);

    input.click (*panel.playButton, { 12, 21 });
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Playing; }));
    EXPECT_EQ (app.playingIndex, 1);
    renderAndPump (h, 20);

    input.click (*panel.stopButton, centre);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Paused; }));
    EXPECT_GT (app.getTransportSource().getCurrentPosition(), 0.0);

    input.click (*panel.backButton, centre);
    EXPECT_EQ (app.getState(), Stopped);
    EXPECT_EQ (app.getTransportSource().getCurrentPosition(), 0.0);
}

//==============================================================================
// The wedge: 33 lines from y 100 down in steps of 17, each shorter than the one above; those
// at and below the level lit blue, those above white.
TEST_F (Window, VolumeLinesAreLitFromTheLevelDown)
{
    auto image = render (volume());
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ (image.getPixelAt (20, 100 + 17 * i), juce::Colours::deepskyblue) << i;

    EXPECT_EQ (image.getPixelAt (20, 108), juce::Colours::black);  // between lines
    EXPECT_EQ (image.getPixelAt (83, 100), juce::Colours::deepskyblue);  // the top line reaches x 85
    EXPECT_EQ (image.getPixelAt (88, 100), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (26, 644), juce::Colours::deepskyblue);  // the bottom one about 28.3
    EXPECT_EQ (image.getPixelAt (31, 644), juce::Colours::black);
    EXPECT_FALSE (extentOf (image, { 10, 50, 80, 20 }, isWhite).isEmpty());  // "VOLUME"
    EXPECT_TRUE (extentOf (image, { 0, 0, 100, 48 }, isWhite).isEmpty());

    volume().level = 300.0f;  // between the lines at 287 and 304
    image = render (volume());
    EXPECT_EQ (image.getPixelAt (20, 287), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (20, 304), juce::Colours::deepskyblue);
    EXPECT_EQ (image.getPixelAt (20, 100), juce::Colours::white);

    volume().level = 644.0f;  // the bottom line itself is lit
    image = render (volume());
    EXPECT_EQ (image.getPixelAt (20, 627), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (20, 644), juce::Colours::deepskyblue);
}

TEST_F (Window, GainFollowsTheLevelLinearlyAndClamps)
{
    struct Case { float y; float gain; };
    const Case cases[] = {
        { 100.0f, 1.0f }, { 380.5f, 0.5f }, { 644.0f, 1.0f - 544.0f / 561.0f }, { 661.0f, 0.0f },
        { 90.0f, 1.0f }, { 99.0f, 1.0f }, { 700.0f, 0.0f }, { 645.0f, 1.0f - 545.0f / 561.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (volume().gainForLevel (c.y), c.gain, 1e-5f) << c.y;
}

// Press sets the level, drag sets level and gain, release applies the gain of the last level;
// only inside the level area (x 15 to 85, y 90 to 661).
TEST_F (Window, VolumePressDragReleaseRules)
{
    AppHarness::pump (100);
    WindowInput input (*h.app().getMainWindow());
    auto& bar = volume();

    // The gain always matches the lit lines: it changes with the level, wherever the button goes up.
    struct Step { char action; int x, y; float level; bool pressed; float gain; };
    const Step steps[] = {
        { 'p', 50, 380, 380.0f, true, 1.0f - 280.0f / 561.0f },      // press: level and gain
        { 'r', 50, 380, 380.0f, false, 1.0f - 280.0f / 561.0f },     // release inside: unchanged
        { 'p', 50, 95, 95.0f, true, 1.0f },                          // above the top line: clamped
        { 'r', 50, 95, 95.0f, false, 1.0f },
        { 'p', 50, 661, 661.0f, true, 0.0f },
        { 'd', 50, 500, 500.0f, true, 1.0f - 400.0f / 561.0f },      // drag inside: level and gain
        { 'd', 90, 300, 500.0f, true, 1.0f - 400.0f / 561.0f },      // outside: nothing
        { 'd', 50, 200, 200.0f, true, 1.0f - 100.0f / 561.0f },      // back inside, still held
        { 'r', 95, 200, 200.0f, true, 1.0f - 100.0f / 561.0f },      // release outside: stays pressed
        { 'p', 10, 300, 200.0f, true, 1.0f - 100.0f / 561.0f },      // press outside: nothing
        { 'd', 50, 150, 150.0f, true, 1.0f - 50.0f / 561.0f },       // ... but still pressed
        { 'r', 50, 640, 150.0f, false, 1.0f - 50.0f / 561.0f },      // release keeps the stored level
        { 'p', 50, 662, 150.0f, false, 1.0f - 50.0f / 561.0f },      // just below the area
        { 'd', 50, 400, 150.0f, false, 1.0f - 50.0f / 561.0f },      // not pressed: drag does nothing
        { 'r', 50, 400, 150.0f, false, 1.0f - 50.0f / 561.0f },
        { 'p', 50, 300, 300.0f, true, 1.0f - 200.0f / 561.0f },      // press inside, release outside:
        { 'r', 95, 700, 300.0f, true, 1.0f - 200.0f / 561.0f },      // what is lit is what is heard
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String::charToString (s.action) + " " + juce::String (s.x) + ", " + juce::String (s.y));
        if (s.action == 'p')
            input.press (bar, { s.x, s.y });
        else if (s.action == 'd')
            input.drag (bar, { s.x, s.y });
        else
            input.release (bar, { s.x, s.y });

        EXPECT_EQ (bar.level, s.level);
        EXPECT_EQ (bar.pressed, s.pressed);
        EXPECT_NEAR (app.getGain(), s.gain, 1e-5f);
    }

    // The wheel changes nothing.
    input.wheel (bar, { 50, 300 }, 0.5f);
    EXPECT_EQ (bar.level, 300.0f);
    EXPECT_NEAR (app.getGain(), 1.0f - 200.0f / 561.0f, 1e-5f);
}

// The link button flips both MIDI links and its picture; its see-through corner does not answer.
TEST_F (Window, LinkButtonSwitchesTheLinks)
{
    AppHarness::pump (100);
    WindowInput input (*h.app().getMainWindow());
    auto& bar = volume();
    auto& button = *bar.linkButton;
    EXPECT_EQ (button.getName(), "LinkButton");
    EXPECT_EQ (button.getNormalImage(), bar.linkOnImage);

    input.click (button, { 2, 2 });
    EXPECT_TRUE (app.isLinkEnabled());

    input.click (button, { 40, 40 });
    EXPECT_FALSE (bar.linkOn);
    EXPECT_FALSE (app.isLinkEnabled());
    EXPECT_FALSE (app.getKeySender().isEnabled());
    EXPECT_EQ (button.getNormalImage(), bar.linkOffImage);

    input.click (button, { 40, 40 });
    EXPECT_TRUE (app.isLinkEnabled());
    EXPECT_TRUE (app.getKeySender().isEnabled());
    EXPECT_EQ (button.getNormalImage(), bar.linkOnImage);
}

//==============================================================================
TEST (LookAndFeel, ColoursOverTheDarkScheme)
{
    LULookAndFeel lf;
    const std::pair<int, juce::uint32> cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF000000 }, { juce::TextButton::buttonColourId, 0xFF555555 },
        { juce::ComboBox::backgroundColourId, 0xFF000080 }, { juce::ComboBox::textColourId, 0xFFFFFFFF },
        { juce::ComboBox::outlineColourId, 0xFF000080 }, { juce::ComboBox::buttonColourId, 0xFFFFFFFF },
        { juce::ComboBox::arrowColourId, 0xFFFFFFFF }, { juce::PopupMenu::backgroundColourId, 0xFF000080 },
        { juce::PopupMenu::textColourId, 0xFFFFFFFF }, { juce::PopupMenu::highlightedBackgroundColourId, 0xFFFFFFFF },
        { juce::PopupMenu::highlightedTextColourId, 0xFF000080 }, { juce::Label::backgroundColourId, 0xFF000080 },
        { juce::Label::textColourId, 0xFFFFFFFF },
        { juce::TextButton::textColourOffId, 0xFFFFFFFF }, { juce::TextButton::textColourOnId, 0xFFFFFFFF },
        { juce::TextEditor::backgroundColourId, 0xFF263238 },  // the dark scheme's widget background
    };

    for (const auto& [id, argb] : cases)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << std::hex << id;
}

namespace
{
struct TextButtonDrawing : ::testing::Test
{
    TextButtonDrawing()
    {
        button.setLookAndFeel (&lf);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::navy);
        button.setButtonText ("SONG SELECT");
        button.setSize (130, 40);
    }

    ~TextButtonDrawing() override { button.setLookAndFeel (nullptr); }

    LULookAndFeel lf;
    juce::TextButton button;
};
} // namespace

// Fill, outline and text of "SONG SELECT": navy at 0.9 saturation and alpha, a white 1.9 px
// outline inset 1.45 px with corners of 19, white text in the box (9, 4, 112, 32).
TEST_F (TextButtonDrawing, SongSelectButton)
{
    const auto image = render (button);
    const auto fill = juce::Colours::navy.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f);

    EXPECT_TRUE (near (image.getPixelAt (65, 33), fill)) << image.getPixelAt (65, 33).toString();
    EXPECT_TRUE (near (image.getPixelAt (5, 20), fill));
    EXPECT_TRUE (near (image.getPixelAt (65, 1), juce::Colours::white, 6)) << image.getPixelAt (65, 1).toString();
    EXPECT_TRUE (near (image.getPixelAt (1, 20), juce::Colours::white, 6));
    EXPECT_TRUE (near (image.getPixelAt (128, 20), juce::Colours::white, 6));
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);  // the rounded corner

    // The text alone: toggled on, the button has no outline (its on-colour is white as well).
    button.setToggleState (true, juce::dontSendNotification);
    const auto text = extentOf (render (button), button.getLocalBounds(), isWhite);
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (juce::Rectangle<int> (9, 4, 112, 32).contains (text)) << text.toString();
    EXPECT_GT (text.getWidth(), 80);
    EXPECT_NEAR (text.getCentreX(), 65, 2);
    EXPECT_NEAR (text.getCentreY(), 20, 2);
    EXPECT_GE (text.getHeight(), 9);  // capitals of a 15 px font

    // Hover and press change nothing.
    button.setState (juce::Button::buttonDown);
    EXPECT_EQ (render (button).getPixelAt (65, 33), image.getPixelAt (65, 33));
}

TEST_F (TextButtonDrawing, DisabledToggledAndNarrowButtons)
{
    button.setEnabled (false);
    auto image = render (button);
    EXPECT_TRUE (near (image.getPixelAt (65, 33), juce::Colours::navy.withMultipliedSaturation (0.9f).withAlpha (0.5f)));
    const auto text = extentOf (image, { 9, 4, 112, 32 }, [] (juce::Colour c) { return c.getRed() > 100; });
    ASSERT_FALSE (text.isEmpty());
    button.setEnabled (true);

    // Toggled on: no outline, the text in the toggled-on colour.
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
    button.setToggleState (true, juce::dontSendNotification);
    image = render (button);
    EXPECT_FALSE (isWhite (image.getPixelAt (65, 1)));
    EXPECT_TRUE (extentOf (image, { 0, 0, 130, 40 }, isWhite).isEmpty());
    EXPECT_FALSE (extentOf (image, { 9, 4, 112, 32 }, [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 80; }).isEmpty());

    // So narrow that the indents leave no width: no text.
    button.setSize (8, 40);
    image = render (button);
    EXPECT_TRUE (extentOf (image, { 0, 0, 8, 40 }, [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 80; }).isEmpty());
}

// The keyboard focus makes the fill more saturated (1.3 instead of 0.9).
TEST_F (Window, FocusedTextButtonIsMoreSaturated)
{
    AppHarness::pump (100);
    auto& button = mainPanel().playlistPanel.songSelectButton;
    const auto base = juce::Colour (0xFF6080A0);
    button.setColour (juce::TextButton::buttonColourId, base);
    const auto unfocused = render (button).getPixelAt (65, 33);
    EXPECT_TRUE (near (unfocused, base.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f)));

    button.setWantsKeyboardFocus (true);
    button.grabKeyboardFocus();
    if (! button.hasKeyboardFocus (true))
        GTEST_SKIP() << "the test display gave the window no focus";

    const auto focused = render (button).getPixelAt (65, 33);
    EXPECT_TRUE (near (focused, base.withMultipliedSaturation (1.3f).withMultipliedAlpha (0.9f))) << focused.toString();
}

// The look and feel is destroyed first of the content's members; nothing may still use it
// then, not even a drop-down menu that is open when the window closes.
TEST (WindowTeardown, NothingUsesTheLookAndFeelWhenItGoes)
{
    AppHarness h;
    AppHarness::pump (100);
    auto& box = h.app().getMainWindow()->mainContent->rainbowPanel.interfaceConnectPanel.outputBox;
    box.showPopup();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return box.isPopupActive(); }));
    AppHarness::pump (100);

    // The framework reports a look and feel destroyed while in use on standard error.
    const juce::File errors (juce::File::createTempFile ("stderr"));
    std::fflush (stderr);
    const auto savedStderr = dup (2);
    const auto file = open (errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2 (file, 2);
    h.shutdown();
    AppHarness::pump (50);
    std::fflush (stderr);
    dup2 (savedStderr, 2);
    close (file);
    close (savedStderr);

    const auto report = errors.loadFileAsString();
    errors.deleteFile();
    EXPECT_FALSE (report.contains ("Assertion failure")) << report;
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// A window with nothing to paint lets the timer thread sleep (the framework's window ticked at the
// display's rate for as long as it existed), and a repaint asked for after that long quiet still
// reaches the screen at once.
TEST (IdleWindow, LetsTheTimerThreadSleepAndPaintsARepaintAtOnce)
{
    PaintCounter window;

    window.setBounds (100, 100, 300, 200);
    window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    window.setVisible (true);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return window.paints > 0; }, static_cast<int> (timeLimitMs (5000))));

    // The back-buffer is let go after three idle seconds; then the tick stops.
    AppHarness::pump (4500);
    const auto before = threadWakeUps ("JUCE Timer");
    AppHarness::pump (1000);
    // With no timer of any kind the thread still looks every 100 ms; the tick woke it 300 times.
    EXPECT_LT (threadWakeUps ("JUCE Timer") - before, 40);

    // Once after the tick stopped, once while it has slowed to a tick a second.
    for (const auto quietMs : { 0, 700 })
    {
        AppHarness::pump (quietMs);
        const auto painted = window.paints;
        const auto askedAt = juce::Time::getMillisecondCounterHiRes();
        window.repaint();
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return window.paints > painted; }, 2000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - askedAt, timeLimitMs (100.0)) << quietMs;
    }
}

// The message loop handles the events Xlib has already read from the display before it waits:
// Xlib reads events while it waits for a reply, and they do not wake the loop. The same call
// sends the requests Xlib holds in its buffer (a window shown from a click, the file chooser,
// could stay off the screen). Either waited until the mouse next moved.
TEST (WindowSystem, TheLoopHandlesEventsXlibReadEarlyBeforeItWaits)
{
    PaintCounter window;

    XDisplayProbe probe;
    ASSERT_TRUE (probe.isOpen());
    const auto handle = [&] { return (unsigned long) (juce::pointer_sized_int) window.getWindowHandle(); };
    const auto limit = static_cast<int> (timeLimitMs (2000));

    window.setBounds (100, 100, 300, 200);
    window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    window.setVisible (true);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return probe.isViewable (handle()) && window.paints > 0; }, limit));
    AppHarness::pump (300);

    // The reply to the pointer query comes after the expose event: Xlib reads both.
    const auto painted = window.paints;
    probe.sendExpose (handle());
    juce::Desktop::getMousePosition();
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return window.paints > painted; }, limit));
}
