#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// The player's dialogs (the audio output, the remote control): a window of their own, black,
// with the desktop's title bar, closed by Escape, owning their content. Message thread only.
class PlayerDialog
{
public:
    static void launch (std::unique_ptr<juce::Component> content, const juce::String& title,
                        juce::Component* centreAround);

    // Closes every dialog whose content is a `Content` (before what it shows goes away).
    template <typename Content>
    static void closeAllShowing()
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<Content*> (dialog->getContentComponent()) != nullptr)
                    delete dialog;
    }
};
