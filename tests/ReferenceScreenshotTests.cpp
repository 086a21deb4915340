#include <functional>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/MainContentComponent.h"

// The window as the musician sees it, compared pixel by pixel with screenshots kept in
// tests/reference/. Each picture button shows in every state that draws it differently. The
// text is drawn in the fonts of the Debian setup that scripts/install-deps.sh makes (the
// framework takes the first of its preferred sans-serif fonts that is installed).
// LUMORA_UPDATE_REFERENCE_IMAGES=1 writes the current renders as the new references instead.

namespace
{
const juce::File referenceFolder (LUMORA_REFERENCE_IMAGES);

// A pixel may differ this much per channel from the reference: rounding, nothing visible.
constexpr int tolerance = 2;

// Parts of the window left out of the comparison, each named for what it shows. Every other
// pixel of the window is compared.
struct AreaLeftOut
{
    const char* shows;
    juce::Rectangle<int> area;
};
const std::vector<AreaLeftOut> areasLeftOut {
    // The main panel's device status lines (at 40, 736 in the panel, which sits at 10, 10): they
    // name the machine's devices. The device status tests read them.
    { "the state of the audio output and the MIDI links", { 50, 746, 500, 42 } },
    // The time line under the set list (at 40, 655 in the panel): it reads the song loaded and the
    // set's length, which move with the device's blocks. The time readout tests read it.
    { "the song's and the set's times", { 50, 665, 500, 36 } },
};

struct Difference
{
    int worst = 0;
    juce::Point<int> where;
    juce::Colour actual, expected;
    int pixelsOverTolerance = 0;
};

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

Difference compare (const juce::Image& actual, const juce::Image& expected)
{
    Difference d;

    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            if (std::any_of (areasLeftOut.begin(), areasLeftOut.end(),
                             [x, y] (const AreaLeftOut& a) { return a.area.contains (x, y); }))
                continue;

            const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);
            const auto distance = channelDistance (a, e);
            d.pixelsOverTolerance += distance > tolerance ? 1 : 0;

            if (distance > d.worst)
                d = { distance, { x, y }, a, e, d.pixelsOverTolerance };
        }

    return d;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

struct WindowState
{
    const char* name;
    std::function<void (MainContentComponent&)> set;
};

void PrintTo (const WindowState& state, std::ostream* os)
{
    *os << state.name;
}

std::vector<juce::Button*> pictureButtons (MainContentComponent& content)
{
    auto& transport = content.rainbowPanel.transportPanel;
    return { transport.backButton.get(), transport.rewindButton.get(), transport.fastForwardButton.get(),
             transport.stopButton.get(), transport.playButton.get(),
             content.rainbowPanel.playlistPanel.loopButton.get(), content.volumeBar.linkButton.get() };
}

void setAll (MainContentComponent& content, juce::Button::ButtonState state)
{
    for (auto* b : pictureButtons (content))
        b->setState (state);
}

const WindowState states[] = {
    { "rows", [] (MainContentComponent&) {} },
    { "buttons-hovered", [] (MainContentComponent& c) { setAll (c, juce::Button::buttonOver); } },
    { "buttons-pressed", [] (MainContentComponent& c) { setAll (c, juce::Button::buttonDown); } },
    { "loop-off-link-off",
      [] (MainContentComponent& c)
      {
          c.rainbowPanel.playlistPanel.loopButton->triggerClick();
          c.volumeBar.linkButton->triggerClick();
          // A click flashes the button down for 100 ms.
          AppHarness::pump (300);
          setAll (c, juce::Button::buttonNormal);
      } },
};

struct ReferenceScreenshot : ::testing::TestWithParam<WindowState>
{
    MainContentComponent& content() { return *h.app().getMainWindow()->mainContent; }

    TestAudioFiles::Folder folder;
    AppHarness h;
    Show& app = h.show();
};
} // namespace

// A few rows (the first selected and current, nothing playing), then the buttons in the state
// the case names; the pointer's real position plays no part.
TEST_P (ReferenceScreenshot, WindowMatchesTheReference)
{
    const auto& state = GetParam();
    const std::pair<const char*, const char*> songs[] = {
        { "Ana Ruiz", "Morning Light" }, { "The Quiet Hours", "Harbour Lights" }, { "Mira Sol", "Long Road Home" }
    };
    const char* keys[] = { "8A", "11B", "Am" };

    for (int i = 0; i < 3; ++i)
        h.addTrack (TestAudioFiles::writeMarkedWav (folder.file (juce::String (i) + ".wav"), i + 1, 4410), keys[i],
                    songs[i].first, songs[i].second);

    auto& window = content();
    window.rainbowPanel.playlistPanel.playlistRoll->layoutTracks();
    AppHarness::pump (50);
    setAll (window, juce::Button::buttonNormal);
    state.set (window);

    const auto render = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    const auto file = referenceFolder.getChildFile (juce::String ("window-") + state.name + ".png");

    if (juce::SystemStats::getEnvironmentVariable ("LUMORA_UPDATE_REFERENCE_IMAGES", {}) == "1")
    {
        ASSERT_TRUE (writePng (render, file)) << file.getFullPathName();
        std::cout << "wrote " << file.getFullPathName() << std::endl;
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reference.isValid()) << "no reference at " << file.getFullPathName();
    ASSERT_EQ (render.getBounds(), reference.getBounds());

    const auto d = compare (render, reference);

    if (d.worst > tolerance)
    {
        const auto saved = juce::File::getCurrentWorkingDirectory().getChildFile ("reference-mismatch").getChildFile (file.getFileName());
        writePng (render, saved);
        ADD_FAILURE() << d.pixelsOverTolerance << " pixels differ by more than " << tolerance << "; the worst by "
                      << d.worst << " at " << d.where.toString() << ": " << d.actual.toDisplayString (true)
                      << " instead of " << d.expected.toDisplayString (true) << " (render saved as "
                      << saved.getFullPathName() << ")";
    }
    else
    {
        std::cout << "worst difference " << d.worst << " at " << d.where.toString() << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P (Window, ReferenceScreenshot, ::testing::ValuesIn (states),
                          [] (const ::testing::TestParamInfo<WindowState>& p)
                          {
                              return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString();
                          });
