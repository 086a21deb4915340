/*
 * Builds the band view's settings form and carries each edit to BandView. Edits take one of two
 * paths, applyChoices for the switch, address and port or applyPin for the PIN, and both copy the
 * current settings, alter their own fields and hand the copy to BandView::apply. Both first ask
 * Show whether changes are refused, and end in refresh, which reads back from BandView. Show's
 * settings notifications lead to the same refresh.
 */
#include "ui/BandViewPanel.h"

#include "ui/PlayerDialog.h"
#include "web/PinHash.h"

BandViewPanel::BandViewPanel (BandView& b, Show& s)
    : bandView (b)
    , show (s)
{
    offered = addresses();
    const auto& settings = bandView.getSettings();

    // A stored address whose interface is absent now still gets an entry, so the indexOf below
    // always finds it and opening the panel doesn't switch to another address.
    if (!offered.contains (settings.address))
        offered.add (settings.address);

    // Items follow the order of `offered`, so an item's index is also its index there. Ids start
    // at 1 because a ComboBox reserves 0 for no selection.
    for (int i = 0; i < offered.size(); ++i)
        address.addItem (offered[i] == "127.0.0.1" ? "This computer only (127.0.0.1)" : offered[i], i + 1);

    address.setSelectedItemIndex (offered.indexOf (settings.address), juce::dontSendNotification);
    enabled.setToggleState (settings.enabled, juce::dontSendNotification);
    port.setInputRestrictions (5, "0123456789");
    port.setTextToShowWhenEmpty ("port", juce::Colours::grey);
    port.setText (juce::String (settings.port), false);
    pin.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    pin.setInputRestrictions (32);
    pin.setTextToShowWhenEmpty ("new PIN (empty: read-only)", juce::Colours::grey);

    enabled.onClick = [this] { applyChoices(); };
    address.onChange = [this] { applyChoices(); };
    port.onReturnKey = [this] { applyChoices(); };
    port.onFocusLost = [this] { applyChoices(); };
    pin.onReturnKey = [this] { applyPin(); };
    setPin.onClick = [this] { applyPin(); };

    for (auto* c :
         std::initializer_list<juce::Component*>{&enabled, &address, &port, &pin, &setPin, &pinState, &status, &qr})
        addAndMakeVisible (c);

    status.setColour (juce::Label::textColourId, juce::Colours::white);
    pinState.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    show.addListener (this);
    refresh();
    setSize (440, 520);
}

BandViewPanel::~BandViewPanel()
{
    // The show is held by reference and would otherwise go on calling a destroyed panel.
    show.removeListener (this);
}

void BandViewPanel::open (BandView& bandView, Show& s, juce::Component* centreAround)
{
    PlayerDialog::launch (std::make_unique<BandViewPanel> (bandView, s), title, centreAround);
}

void BandViewPanel::closeAll()
{
    PlayerDialog::closeAllShowing<BandViewPanel>();
}

juce::StringArray BandViewPanel::addresses()
{
    juce::StringArray list{"127.0.0.1"};

    // Passing false leaves out IPv6; null addresses, the loopback already listed and duplicates
    // are skipped.
    for (const auto& a : juce::IPAddress::getAllAddresses (false))
        if (!a.isNull() && a != juce::IPAddress::local())
            list.addIfNotAlreadyThere (a.toString());

    return list;
}

void BandViewPanel::applyChoices()
{
    if (show.refusesChanges())
    {
        refresh();
        return;
    }

    auto settings = bandView.getSettings();
    settings.enabled = enabled.getToggleState();
    // With nothing selected the index is -1, which jmax turns into 0, the loopback.
    settings.address = offered[juce::jmax (0, address.getSelectedItemIndex())];
    const auto typed = port.getText().getIntValue();
    // Accepts 1 to 65535: 70000, 0 or an empty field (read as 0) gives the default port.
    settings.port = juce::isPositiveAndBelow (typed, 65536) && typed > 0 ? typed : WebSettings::defaultPort;

    // Leaving the port field also lands here, so unchanged settings aren't applied again.
    if (settings != bandView.getSettings())
        bandView.apply (settings);

    refresh();
}

void BandViewPanel::applyPin()
{
    if (show.refusesChanges())
    {
        refresh();
        return;
    }

    auto settings = bandView.getSettings();
    settings.pinHash = pin.isEmpty() ? juce::String() : PinHash::make (pin.getText());
    // The typed PIN leaves the field as soon as its hash is taken.
    pin.clear();
    bandView.apply (settings);
    refresh();
}

void BandViewPanel::showChanged (int changes)
{
    if ((changes & Show::settingsChanged) != 0)
        refresh();
}

// Writes the switch and port without notification, so a refresh can't return as a user's edit.
void BandViewPanel::refresh()
{
    const auto& settings = bandView.getSettings();
    enabled.setToggleState (settings.enabled, juce::dontSendNotification);
    port.setText (juce::String (settings.port), false);

    for (auto* c : std::initializer_list<juce::Component*>{&enabled, &address, &port, &pin, &setPin})
        c->setEnabled (!show.isLocked());

    pinState.setText (settings.pinHash.isNotEmpty() ? "A PIN is set: phones that know it run the transport"
                                                    : "No PIN: the band view is read-only",
                      juce::dontSendNotification);
    status.setText (bandView.getStatus(), juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, bandView.failed() ? juce::Colour (0xFFFFC0CB) : juce::Colours::white);
    qr.setText (bandView.getAddress());
}

void BandViewPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void BandViewPanel::resized()
{
    // At 440 by 520 the inner area is 416 wide: address 300, gap 8, port 108. The rows use 148 of
    // its 496 height, leaving the QR code 408 by 340.
    auto area = getLocalBounds().reduced (12);
    enabled.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);
    auto line = area.removeFromTop (28);
    address.setBounds (line.removeFromLeft (300));
    line.removeFromLeft (8);
    port.setBounds (line);
    area.removeFromTop (6);
    line = area.removeFromTop (28);
    setPin.setBounds (line.removeFromRight (90));
    line.removeFromRight (8);
    pin.setBounds (line);
    pinState.setBounds (area.removeFromTop (24));
    status.setBounds (area.removeFromTop (28));
    qr.setBounds (area.reduced (4));
}
