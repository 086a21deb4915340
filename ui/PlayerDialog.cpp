/*
 * Hands a component over to a dialog window that opens without blocking the caller.
 */
#include "ui/PlayerDialog.h"

void PlayerDialog::launch (std::unique_ptr<juce::Component> content, const juce::String& title,
                           juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    // The window deletes the content, so the caller must keep no owning pointer.
    options.content.setOwned (content.release());
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colours::black;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = centreAround;
    options.launchAsync();
}
