/*
 * Encodes a text once, when it changes, and keeps the modules row by row for paint to scale up.
 */
#include "ui/QrCodeView.h"

#include <qrencode.h>

void QrCodeView::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    // Reset first, so that empty text or a failed encoding leaves no code to draw.
    modules = 0;
    dark.clear();

    if (text.isNotEmpty())
        if (auto* code = QRcode_encodeString (text.toRawUTF8(), 0, QR_ECLEVEL_M, QR_MODE_8, 1))
        {
            modules = code->width;
            dark.resize ((size_t) (modules * modules));

            // libqrencode keeps the colour in the lowest bit of each byte; the other bits are
            // dropped.
            for (size_t i = 0; i < dark.size(); ++i)
                dark[i] = (code->data[i] & 1) != 0;

            QRcode_free (code);
        }

    repaint();
}

void QrCodeView::paint (juce::Graphics& g)
{
    if (modules == 0)
        return;

    // 25 modules make a side of 33; in 200 px each module gets 6 px, and the 198 px square starts
    // at 1.
    const auto side = modules + 2 * quietZone;
    const auto scale = juce::jmax (1, juce::jmin (getWidth(), getHeight()) / side);
    const auto origin = juce::Point<int> ((getWidth() - side * scale) / 2, (getHeight() - side * scale) / 2);
    g.setColour (juce::Colours::white);
    g.fillRect (origin.x, origin.y, side * scale, side * scale);
    g.setColour (juce::Colours::black);

    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (dark[(size_t) (y * modules + x)])
                g.fillRect (origin.x + (x + quietZone) * scale, origin.y + (y + quietZone) * scale, scale, scale);
}
