#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "show/Show.h"
#include "ui/QrCodeView.h"
#include "web/BandView.h"

// "Band view…": switches the band's web page on and off, chooses where it is reached (this
// computer only, or one network interface's address) and its port, sets the PIN that lets a
// phone run the transport (kept only as a salted hash; an empty PIN clears it), and shows the
// address as text and as a QR code for phones to scan. Every change is applied at once; the lock
// refuses them as it refuses the other remote settings. Message thread only.
class BandViewPanel : public juce::Component, private Show::Listener
{
public:
    BandViewPanel (BandView& bandView, Show& show);
    ~BandViewPanel() override;

    static void open (BandView& bandView, Show& show, juce::Component* centreAround);
    static constexpr const char* title = "Band view";
    static void closeAll();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The addresses offered: the loopback first, then each network interface's IPv4 address.
    static juce::StringArray addresses();

    juce::ToggleButton enabled{"Band view on"};
    juce::ComboBox address;
    juce::TextEditor port, pin;
    juce::TextButton setPin{"Set PIN"};
    juce::Label pinState, status;
    QrCodeView qr;

    void applyChoices();
    void applyPin();

private:
    void showChanged (int changes) override;
    void refresh();

    BandView& bandView;
    Show& show;
    juce::StringArray offered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandViewPanel)
};
