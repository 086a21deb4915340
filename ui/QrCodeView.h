#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text as a QR code (libqrencode), black modules on a white square with its quiet zone, as
// large as the component allows in whole pixels. Empty text draws nothing. Message thread.
class QrCodeView : public juce::Component
{
public:
    void setText (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }
    // Modules per side, 0 when there is no code.
    int getModules() const noexcept { return modules; }

    void paint (juce::Graphics& g) override;

private:
    juce::String text;
    int modules = 0;
    std::vector<bool> dark;

    static constexpr int quietZone = 4;
};
