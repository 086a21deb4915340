#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "harness/WindowInput.h"
#include "ui/TimeText.h"

// The stage view: readable at any size (nothing overlaps, the remaining digits take at least a
// fifth of the height, in the warning colour in a song's last 30 s), and its window: Ctrl+D and
// the list's menu open and close it, F11 makes it full-screen on its monitor, it opens again where
// and as it was, and the main window's keys work from it.

namespace
{
juce::Image renderOf (juce::Component& view)
{
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

// The rows and columns of the image holding pixels of `colour`.
struct Ink
{
    juce::Rectangle<int> bounds;
    int pixels = 0;
};

Ink inkOf (const juce::Image& image, juce::Colour colour)
{
    int top = image.getHeight(), bottom = -1, left = image.getWidth(), right = -1, pixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                ++pixels;
            }

    return { pixels > 0 ? juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1) : juce::Rectangle<int>(), pixels };
}

struct StageSize
{
    int width, height;
};

void PrintTo (const StageSize& s, std::ostream* os)
{
    *os << s.width << " x " << s.height;
}

const StageSize stageSizes[] = { { 1920, 1080 }, { 1280, 720 }, { 800, 600 } };

// A set whose texts are long, playing its first song (3 s: in the warning colour), the third cued.
struct StageLayout : ::testing::TestWithParam<StageSize>
{
    StageLayout()
    {
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 3 * 44100), "8A",
                    "The Quiet Hours and the Long Evening Orchestra", "Harbour Lights Over the Northern Sea (Extended)");
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 44100), "11B", "Mira Sol",
                    "Long Road Home, Part of the Way Back Again");
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("c.wav"), 3, 44100), "Am", "Ana Ruiz", "Morning Light");
        playAndConfirm (h);
        renderAndPump (h, 20);
        h.show().cue (2);
    }

    TestAudioFiles::Folder folder;
    ShowHarness h;
    AudioOutput audio { h.devices() }; // not watching: its status names no output, a fault line
};
} // namespace

TEST_P (StageLayout, NothingOverlapsAndTheDigitsTakeAFifthOfTheHeight)
{
    const auto size = GetParam();
    StageView view (h.show(), audio);
    view.setSize (size.width, size.height);
    view.refresh();

    EXPECT_TRUE (view.getText (StageView::transport).startsWith ("CUED: next play starts Morning Light"));
    EXPECT_TRUE (view.getText (StageView::next).startsWith ("Next: Morning Light"));
    EXPECT_TRUE (view.getText (StageView::device).isNotEmpty());
    EXPECT_TRUE (view.isWarning());

    for (int i = 0; i < StageView::numFields; ++i)
    {
        const auto field = (StageView::Field) i;
        const auto area = view.getTextBounds (field);
        EXPECT_FALSE (view.getText (field).isEmpty()) << "field " << i;
        EXPECT_TRUE (view.getLocalBounds().contains (area)) << "field " << i << " at " << area.toString();
        EXPECT_FALSE (area.intersects (view.bar.getBounds())) << "field " << i << " and the bar";

        for (int j = i + 1; j < StageView::numFields; ++j)
            EXPECT_FALSE (area.intersects (view.getTextBounds ((StageView::Field) j)))
                << "fields " << i << " and " << j << ": " << area.toString() << ", "
                << view.getTextBounds ((StageView::Field) j).toString();
    }

    // Only the remaining digits are drawn in the warning colour: their ink is all inside their own
    // field, and tall enough.
    const auto digits = inkOf (renderOf (view), juce::Colour (StageView::warningColour));
    ASSERT_GT (digits.pixels, 0);
    EXPECT_TRUE (view.getTextBounds (StageView::remaining).contains (digits.bounds)) << digits.bounds.toString();
    EXPECT_GE (digits.bounds.getHeight(), 0.2 * size.height) << digits.bounds.toString();
}

INSTANTIATE_TEST_SUITE_P (Sizes, StageLayout, ::testing::ValuesIn (stageSizes),
                          [] (const ::testing::TestParamInfo<StageSize>& p)
                          { return std::to_string (p.param.width) + "x" + std::to_string (p.param.height); });

// The digits are white until the song's last 30 s, then in the warning colour.
TEST (StageWarning, TheLastThirtySecondsAreInTheWarningColour)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    AudioOutput audio (h.devices());
    h.addTrack (TestAudioFiles::writeConstantWav (folder.file ("long.wav"), 0.1f, 40 * 44100), "8A");
    StageView view (h.show(), audio);
    view.setSize (960, 540);
    playAndConfirm (h);
    renderAndPump (h, 4);
    view.refresh();

    const auto white = inkOf (renderOf (view), juce::Colours::white);
    EXPECT_FALSE (view.isWarning());
    EXPECT_EQ (view.getText (StageView::remaining), "0:40");
    EXPECT_TRUE (white.bounds.intersects (view.getTextBounds (StageView::remaining)));
    EXPECT_EQ (inkOf (renderOf (view), juce::Colour (StageView::warningColour)).pixels, 0);

    ASSERT_TRUE (h.show().seekSeconds (11.0));
    renderAndPump (h, 4);
    view.refresh();

    EXPECT_TRUE (view.isWarning());
    EXPECT_EQ (view.getText (StageView::remaining), "0:29");
    EXPECT_GT (inkOf (renderOf (view), juce::Colour (StageView::warningColour)).pixels, 0);
}

//==============================================================================
namespace
{
struct StageWindowKeys : ::testing::Test
{
    StageWindowKeys()
    {
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 5 * 44100), "8A", "Ana Ruiz", "Morning Light");
        paintWindowNow (h);
    }

    MainContentComponent& content() { return *h.app().getMainWindow()->mainContent; }
    StageWindow* stage() { return content().getStageWindow(); }

    // The key goes to the window that has the keyboard, as the windowing system sends it: the
    // test first gives that window the keyboard, as a click on it would (the window manager
    // answers in its own time).
    static bool pressIn (juce::Component& window, juce::Component& focused, const juce::KeyPress& key)
    {
        const auto focusedNow = AppHarness::waitUntil ([&] {
            focused.grabKeyboardFocus();
            return focused.hasKeyboardFocus (true);
        });
        EXPECT_TRUE (focusedNow) << "the window never took the keyboard";
        return WindowInput (window).key (key);
    }

    bool pressInStage (const juce::KeyPress& key) { return pressIn (*stage(), *stage(), key); }
    bool pressInMain (const juce::KeyPress& key) { return pressIn (*h.app().getMainWindow(), content(), key); }

    juce::Rectangle<int> monitorOf (juce::Component& window) const
    {
        return juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds())->totalArea;
    }

    TestAudioFiles::Folder folder;
    AppHarness h;
    const juce::KeyPress ctrlD { 'd', juce::ModifierKeys::commandModifier, 0 };
    const juce::KeyPress f11 { juce::KeyPress::F11Key };
};
} // namespace

// Ctrl+D in the main window opens the stage window and, from either window, closes it; the list's
// menu does the same; the remote keys pressed in the stage window run the show.
TEST_F (StageWindowKeys, CtrlDAndTheMenuOpenAndCloseItAndKeysReachTheShow)
{
    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    EXPECT_EQ (stage()->getName(), "Lumora stage");
    EXPECT_TRUE (stage()->isOnDesktop() && stage()->isVisible());
    EXPECT_TRUE (stage()->isResizable());

    pressInStage (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return h.show().getState() == Playing; }));

    pressInStage (ctrlD);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));

    auto& panel = content().rainbowPanel.playlistPanel;
    const auto menu = panel.createSetListMenu();
    auto hasItem = false;

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        hasItem = hasItem || (item.getItem().itemID == PlaylistPanel::stageView && item.getItem().text == "Stage view");

    EXPECT_TRUE (hasItem);
    panel.performMenuItem (PlaylistPanel::stageView);
    EXPECT_NE (stage(), nullptr);
    panel.performMenuItem (PlaylistPanel::stageView);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));

    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    pressInMain (ctrlD);
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));
}

// F11 covers the monitor the window is on and gives the window back; closed and opened again, it
// comes back at its size, and full-screen when it was.
TEST_F (StageWindowKeys, F11GoesFullScreenOnItsMonitorAndThePlacementIsRemembered)
{
    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    stage()->setBounds (120, 140, 700, 420);
    AppHarness::pump (200);
    const auto windowed = stage()->getBounds();
    const auto monitor = monitorOf (*stage());

    pressInStage (f11);
    EXPECT_TRUE (stage()->isStageFullScreen());
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage()->getScreenBounds() == monitor; }))
        << stage()->getScreenBounds().toString() << " instead of " << monitor.toString();

    pressInStage (f11);
    EXPECT_FALSE (stage()->isStageFullScreen());
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage()->getBounds().getWidth() == windowed.getWidth()
                                                     && stage()->getBounds().getHeight() == windowed.getHeight(); }))
        << stage()->getBounds().toString();

    pressInMain (ctrlD);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));
    ASSERT_TRUE (StageWindow::placementFile().existsAsFile());

    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    EXPECT_EQ (stage()->getWidth(), windowed.getWidth());
    EXPECT_EQ (stage()->getHeight(), windowed.getHeight());
    EXPECT_EQ (monitorOf (*stage()), monitor);
    EXPECT_FALSE (stage()->isStageFullScreen());
    // Where it was, however often it reopens (each reopening once moved it a title bar down).
    for (int reopening = 0; reopening < 2; ++reopening)
    {
        EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage()->getScreenPosition() == windowed.getPosition(); }))
            << stage()->getScreenPosition().toString() << " instead of " << windowed.getPosition().toString();
        pressInMain (ctrlD);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));
        pressInMain (ctrlD);
        ASSERT_NE (stage(), nullptr);
    }

    pressInStage (f11);
    pressInMain (ctrlD);
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return stage() == nullptr; }));
    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    EXPECT_TRUE (stage()->isStageFullScreen());
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return stage()->getScreenBounds() == monitor; }))
        << stage()->getScreenBounds().toString();
}

// A stage view left open when the player quit opens again at the next start, where it was; one
// the musician closed stays closed.
TEST (StageWindowReopen, AStageViewOpenAtQuitOpensAtTheNextStartAndOneClosedDoesNot)
{
    AppHarness h ({}, false);
    StageWindow::placementFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (StageWindow::placementFile().replaceWithText (
        "<STAGEVIEW x=\"100\" y=\"120\" width=\"640\" height=\"360\" fullScreen=\"0\" open=\"1\"/>"));
    h.initialise();
    auto& content = *h.app().getMainWindow()->mainContent;
    ASSERT_NE (content.getStageWindow(), nullptr);
    EXPECT_EQ (content.getStageWindow()->getWidth(), 640);
    EXPECT_EQ (content.getStageWindow()->getHeight(), 360);

    content.toggleStageView();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return content.getStageWindow() == nullptr; }));
    EXPECT_FALSE (StageWindow::wasOpenAtQuit());
    content.reopenStageView();
    EXPECT_EQ (content.getStageWindow(), nullptr);

    content.toggleStageView();
    ASSERT_NE (content.getStageWindow(), nullptr);
    h.shutdown();
    EXPECT_TRUE (StageWindow::wasOpenAtQuit());
}

// While a song plays with the audio output gone, the stage view does not say PLAYING in green: it
// says nothing reaches the stage, in the device's colour, with the device's line; once the output
// is back it says PLAYING again.
TEST_F (StageWindowKeys, APlayingSetWithTheOutputGoneSaysSoInTheDevicesColour)
{
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("long.wav"), 1, 44100 * 30));
    playAndConfirm (h);
    pressInMain (ctrlD);
    ASSERT_NE (stage(), nullptr);
    auto& view = stage()->getView();

    const auto greenIn = [&view] (StageView::Field field) {
        const auto area = view.getTextBounds (field);
        const auto image = view.createComponentSnapshot (area);
        int green = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                green += image.getPixelAt (x, y).getGreen() > 200 && image.getPixelAt (x, y).getRed() < 160 ? 1 : 0;
        return green;
    };

    ASSERT_TRUE (AppHarness::waitUntil ([&] { return view.getText (StageView::transport) == "PLAYING"; }));
    EXPECT_GT (greenIn (StageView::transport), 0);

    h.audio().unplug (true);
    ASSERT_TRUE (waitForOutputState (h, AudioOutput::State::gone, (int) timeLimitMs (5000)));
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return view.getText (StageView::transport) == StageView::soundlessText; }));
    EXPECT_EQ (greenIn (StageView::transport), 0);
    EXPECT_TRUE (view.getText (StageView::device).contains ("gone")) << view.getText (StageView::device);

    h.audio().plugIn (true);
    ASSERT_TRUE (waitForOutputState (h, AudioOutput::State::open, (int) timeLimitMs (5000)));
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return view.getText (StageView::transport) == "PLAYING"; }));
    EXPECT_TRUE (view.getText (StageView::device).isEmpty());
}

// A transposed song's key is the key heard, with the shift; while play waits for its render the
// stage view says how far it is (forty seconds take more than a moment to render).
TEST (StageTransposition, TheKeyHeardAndTheRendersProgressAreShown)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    AudioOutput audio (h.devices());
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 40 * 44100), "8A", "Ana Ruiz",
                "Morning Light");
    StageView view (h.show(), audio);
    view.setSize (960, 540);
    view.refresh();
    EXPECT_EQ (view.getText (StageView::key), "A Minor");

    SongSettings settings;
    settings.transposeSemitones = 2;
    h.show().setSongSettings (0, settings);
    h.show().play();
    view.refresh();
    EXPECT_TRUE (view.getText (StageView::key).startsWith ("B Minor (+2)  transposing "))
        << view.getText (StageView::key);

    ASSERT_TRUE (Harness::waitUntil ([&] { return h.show().getState() == Playing; }, (int) timeLimitMs (20000.0)));
    view.refresh();
    EXPECT_EQ (view.getText (StageView::key), "B Minor (+2)");
}

// During the wait before a song the stage view counts the wait down ("WAIT 2.5") under the title
// of the song that starts after it, holds the count while paused, and counts the rest of the
// wait in the set's time; the song's own countdown takes over once its first frame is heard.
TEST (StageWait, AWaitIsCountedDownUnderTheSongThatStartsAfterIt)
{
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    ShowHarness h (config);
    AudioOutput audio (h.devices());
    auto& show = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 22050), "8A", "Ana Ruiz", "Morning Light");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 3 * 44100), "11B", "Mira Sol", "Long Road Home");
    SongSettings waitAfter;
    waitAfter.after = SongSettings::After::wait;
    waitAfter.waitSeconds = 2.5;
    show.setSongSettings (0, waitAfter);
    StageView view (show, audio);
    view.setSize (960, 540);

    const auto waitShown = [&] {
        const auto& text = view.getText (StageView::remaining);
        return text.startsWith ("WAIT ") ? text.substring (5).getDoubleValue() : -1.0;
    };

    show.play();
    ASSERT_TRUE (Harness::waitUntil ([&] { return waitShown() >= 0.0; }, (int) timeLimitMs (5000)));
    const auto first = waitShown();
    EXPECT_LE (first, 2.5);
    EXPECT_GT (first, 1.0) << "the count began late";
    EXPECT_EQ (view.getText (StageView::title), "Long Road Home");
    EXPECT_GT (TimeText::read (show).setSeconds, 3.0 + first - 0.3) << "the set's time leaves the wait out";

    show.pause();
    const auto held = waitShown();
    Harness::pump (500);
    EXPECT_EQ (waitShown(), held) << "a paused wait counted on";

    show.play();
    Harness::pump (400);
    EXPECT_LT (waitShown(), held);
    EXPECT_GE (waitShown(), 0.0);

    ASSERT_TRUE (Harness::waitUntil ([&] { return waitShown() < 0.0; }, (int) timeLimitMs (5000)));
    EXPECT_TRUE (view.getText (StageView::remaining).startsWith ("0:0")) << view.getText (StageView::remaining);
    EXPECT_LT (show.getHeardSeconds(), 1.0) << "the wait was shown after the song began";
}
