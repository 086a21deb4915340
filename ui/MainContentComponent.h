#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/HeldKeys.h"
#include "ui/LULookAndFeel.h"
#include "ui/RainbowPanel.h"
#include "ui/StageWindow.h"
#include "ui/VolumeBar.h"

// The main window's content: the main panel at the left, the volume column at the right, the
// frame, and the keyboard entry point (Backspace deletes the selected track, Ctrl+O and Ctrl+S
// open and save set lists, Ctrl+L locks and unlocks the show, Ctrl+D opens and closes the stage
// view, the page-turner keys run the transport, Ctrl+Shift+F fades out and Ctrl+Shift+P is the
// panic). It owns the stage view's window while that is open.
class MainContentComponent : public juce::Component, public juce::KeyListener
{
public:
    MainContentComponent (Show& show, AudioOutput& audioOutput, MidiLinks& midiLinks, MidiRemote& midiRemote,
                          juce::AudioDeviceManager& deviceManager);
    ~MainContentComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyStateChanged;

    // The transport command a key stands for, if any.
    static std::optional<TransportCommand> transportCommandFor (const juce::KeyPress& key);
    // Ctrl+Shift+F fades out, Ctrl+Shift+P is the panic.
    static juce::KeyPress fadeKey();
    static juce::KeyPress panicKey();

    void toggleStageView();
    // Opens the stage view when the last run left it open (the main window is on the desktop).
    void reopenStageView();
    StageWindow* getStageWindow() const noexcept { return stageWindow.get(); }

    VolumeBar volumeBar;
    RainbowPanel rainbowPanel;
    LULookAndFeel lookAndFeel;

private:
    void closeStageViewSoon();
    void requestFromKeys (TransportCommand command, const juce::KeyPress& key);

    Show& show;
    AudioOutput& audio;
    std::unique_ptr<StageWindow> stageWindow;
    HeldKeys heldKeys;

    // The top-level window this component also listens to: on X the window itself can hold
    // the keyboard focus, and keys would then never pass through this component.
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
