#include "app/LumoraZEVApplication.h"
#include "ui/MainContentComponent.h"

LumoraZEVApplication::MainWindow::MainWindow (const juce::String& name, Show& show, AudioOutput& audioOutput,
                                              MidiLinks& midiLinks, juce::AudioDeviceManager& deviceManager)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false)
{
    // Put on the desktop only once built: on X, switching to the native title bar brings a
    // window that is already on the desktop to the front, which shows it at 128 x 128 for as
    // long as the content takes to build.
    setUsingNativeTitleBar (true);
    mainContent = new MainContentComponent (show, audioOutput, midiLinks, deviceManager);
    setContentOwned (mainContent, true);
    // Without a known screen there is nothing to centre on (and the framework would crash trying).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize (getWidth(), getHeight());

    addToDesktop();
    setVisible (true);
    mainContent->reopenStageView();
}

LumoraZEVApplication::MainWindow::~MainWindow()
{
    // The content goes before the window itself.
    mainContent = nullptr;
    clearContentComponent();
}

void LumoraZEVApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
