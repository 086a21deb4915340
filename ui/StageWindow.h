#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/StageView.h"

// The stage view's own window, "Lumora stage": resizable, F11 makes it full-screen on the monitor
// it is on and back. Its place, size and full-screen state are kept in a small file under the
// user's settings and taken up the next time it opens; a stage view the musician left open when
// the player quit opens again at the next start, one they closed does not. Every other key goes
// to the main window's handler, so the page-turner keys run the show whichever window has the
// keyboard. Message thread.
class StageWindow : public juce::DocumentWindow
{
public:
    StageWindow (Show& show, AudioOutput& audioOutput, juce::LookAndFeel& windowLook,
                 std::function<bool (const juce::KeyPress&)> mainWindowKeys, std::function<void()> onClose);
    ~StageWindow() override;

    static constexpr const char* title = "Lumora stage";

    StageView& getView() noexcept { return view; }

    void setStageFullScreen (bool on);
    bool isStageFullScreen() const noexcept { return fullScreen; }

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The musician closes it: it stays closed at the next start.
    void closedByMusician();
    // The last run left it open.
    static bool wasOpenAtQuit();

    // $XDG_CONFIG_HOME/lumora-trova/stage-view.xml, ~/.config when XDG_CONFIG_HOME is not set.
    static juce::File placementFile();

private:
    void restorePlacement();
    void savePlacement() const;
    juce::Rectangle<int> monitorArea() const;
    void askWindowManagerForFullScreen (bool on);

    StageView view;
    std::function<bool (const juce::KeyPress&)> forwardKey;
    std::function<void()> closed;
    bool fullScreen = false;
    bool openAtNextStart = true;
    juce::Rectangle<int> windowedBounds; // the bounds to go back to from full screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageWindow)
};
