/*
 * Draws the large view for the stage: the time left, the song, what comes next and the state of
 * the sound. The ticker and the audio output's listener both lead to refresh(), which reads the
 * show anew and passes each text to setText(); that stores it and repaints its area only if it
 * differs. resized() works out the areas and the size of the digits, and paint() draws the stored
 * texts into them. Texts and areas are both indexed by Field, so a new field needs a text in
 * refresh(), an area in layOutRows() and a look in fontFor() and colourFor().
 */
#include "ui/StageView.h"

#include <cmath>

#include "model/KeyNotation.h"
#include "ui/TimeText.h"

namespace
{
// Widest text the remaining time takes: a long song's minutes, or a short rest with tenths.
const char* const widestCountdown = "00:00.0";

juce::Font digitsFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// The height of the digits' ink per unit of font height, in the type the look and feel draws.
float digitInkShare()
{
    // Measured once, on the first call, from the outlines of all ten digits at font height 100:
    // ink 72 high gives a share of 0.72. The floor of 0.1 keeps the division in layOutRows() from
    // blowing up if the font yields no outline.
    static const auto share = []
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (digitsFont (100.0f), "0123456789", 0.0f, 0.0f);
        juce::Path ink;
        glyphs.createPath (ink);
        return juce::jmax (0.1f, ink.getBounds().getHeight() / 100.0f);
    }();
    return share;
}

juce::String keyName (const SongRecord& row)
{
    return row.getHeardKeyName();
}
} // namespace

StageView::StageView (Show& s, AudioOutput& audioOutput)
    : bar (s)
    , show (s)
    , audio (audioOutput)
    , ticker (s, [this] { refresh(); })
{
    // An opaque component must cover its whole bounds itself, which paint() does by filling with
    // black first.
    setOpaque (true);
    setWantsKeyboardFocus (false);
    addAndMakeVisible (bar);
    audio.addListener (this);
    // Sets off resized(), so the areas are laid out before refresh() asks for them to be
    // repainted.
    setSize (960, 540);
    refresh();
}

StageView::~StageView()
{
    // Only the audio listener is removed by hand; the ticker takes itself off the show in its own
    // destructor.
    audio.removeListener (this);
}

void StageView::audioOutputChanged()
{
    refresh();
}

//==============================================================================
void StageView::resized()
{
    // The margin follows the shorter side: at 960 by 540 it is 0.03 * 540 = 16.2, so 16 pixels.
    const auto margin = juce::roundToInt (0.03f * (float) juce::jmin (getWidth(), getHeight()));
    layOutRows (getLocalBounds().reduced (margin));
    repaint();
}

// Top to bottom: state and set, the digits, elapsed and bar, title, artist and key, next, device.
// Row heights are shares of the view's height, so the type scales with the window.
void StageView::layOutRows (juce::Rectangle<int> area)
{
    const auto h = (float) getHeight();
    // Shares are of the full height, not of what the margin leaves: 0.06 of 540 is 32 pixels.
    const auto rows = [h] (float share) { return juce::roundToInt (share * h); };

    auto top = area.removeFromTop (rows (0.06f));
    areas[transport] = top.removeFromLeft (juce::roundToInt ((float) top.getWidth() * 0.58f));
    areas[setLeft] = top;
    area.removeFromTop (rows (0.02f));

    // The digits are as tall as their share of the view, unless the view is too narrow for them.
    digitsFontHeight = digitShare * h / digitInkShare();
    // Dividing by the ink share makes the digits themselves, not the font's box, reach the height
    // wanted: 180 pixels at a share of 0.72 need a font of 250. The width is then tested with the
    // widest countdown rather than the current text, so the digits keep their size while the time
    // runs down.
    const auto widest = digitsFont (digitsFontHeight).getStringWidthFloat (widestCountdown);

    // Text width grows in step with font height, so one scaling is enough: 1200 wide in an area of
    // 900 turns a font of 300 into 225.
    if (widest > (float) area.getWidth())
        digitsFontHeight *= (float) area.getWidth() / widest;

    areas[remaining] = area.removeFromTop (juce::roundToInt (digitsFontHeight));
    area.removeFromTop (rows (0.01f));

    auto progress = area.removeFromTop (rows (0.06f));
    areas[elapsed] = progress.removeFromLeft (juce::roundToInt ((float) progress.getWidth() * 0.18f));
    // The bar is half as high as its row and centred in it, but at least 4 pixels, so that it
    // stays visible in a small window.
    bar.setBounds (progress.withSizeKeepingCentre (progress.getWidth(), juce::jmax (4, progress.getHeight() / 2)));

    // From here rows are cut from the bottom upwards, which leaves whatever the digits did not use
    // to the title in the middle.
    areas[device] = area.removeFromBottom (rows (0.05f));
    areas[next] = area.removeFromBottom (rows (0.07f));
    area.removeFromBottom (rows (0.02f));
    auto people = area.removeFromBottom (rows (0.08f));
    areas[artist] = people.removeFromLeft (juce::roundToInt ((float) people.getWidth() * 0.62f));
    areas[key] = people;
    area.removeFromTop (rows (0.02f));
    // The title gets the space left over, up to 0.13 of the view's height, and is centred in it.
    areas[title] = area.withSizeKeepingCentre (area.getWidth(), juce::jmin (area.getHeight(), rows (0.13f)));
}

//==============================================================================
void StageView::setText (Field field, const juce::String& text)
{
    // refresh() runs every 100 ms while a song plays, and most texts are the same as before;
    // leaving early saves their repaint.
    if (texts[(size_t) field] == text)
        return;

    texts[(size_t) field] = text;
    repaint (areas[(size_t) field]);
}

// The key heard, and how far its render is while play waits for it.
juce::String StageView::keyLine (const SongRecord& row) const
{
    const auto words = Transpositions::words (show.transpositionOf (row));
    const auto name = keyName (row);
    // Either part may be empty; the two spaces appear only between a name and words that are both
    // there.
    return words.isEmpty() ? name : name.isEmpty() ? words : name + "  " + words;
}

void StageView::refresh()
{
    // Times, song and bar all come from this one reading, so they belong to the same moment.
    const auto reading = TimeText::read (show);
    const auto* row = show.tracks[reading.song.index];
    const auto warn = reading.hasSong && reading.remaining < warningSeconds;

    // The warning changes the colour of the digits and not their text, so setText() would not see
    // it; the area is repainted here.
    if (warn != warning)
    {
        warning = warn;
        repaint (areas[remaining]);
    }

    setText (transport, transportText());
    setText (setLeft,
             "set " + TimeText::countdown (reading.setSeconds, false) + "  " + songsAfterText (reading.songsAfter));
    // A running wait comes before the countdown, even when there is a song to count down.
    setText (remaining, reading.song.waiting ? waitText (reading.song.waitLeftSeconds)
                        : reading.hasSong    ? TimeText::countdown (reading.remaining, true)
                                             : "-:--");
    setText (elapsed, reading.hasSong ? TimeText::clock (reading.elapsed) : "-:--");
    setText (title, row != nullptr ? row->title : juce::String());
    setText (artist, row != nullptr ? row->artist : juce::String());
    setText (key, row != nullptr ? keyLine (*row) : juce::String());
    setText (next, nextText (reading.song.following));

    // While the device is open this line is left to the buses that are not heard; otherwise it
    // describes the device's state.
    const auto& status = audio.getStatus();
    setText (device, status.state != AudioOutput::State::open ? AudioOutput::describe (status)
                                                              : AudioOutput::describeUnheard (audio.getUnheardBuses()));
    bar.setFraction (reading.fraction);
}

// The wait before the song shown, in seconds and tenths rounded up: "WAIT 2.5".
juce::String StageView::waitText (double seconds)
{
    // 2.41 seconds become 24.1 tenths, rounded up to 25, shown as 2.5. The tiny amount taken off
    // absorbs floating-point error: 0.30000000000000004 would otherwise be rounded up to 0.4
    // instead of 0.3.
    return "WAIT " + juce::String (std::ceil (juce::jmax (0.0, seconds) * 10.0 - 1e-9) / 10.0, 1);
}

// The last song says so, rather than "+0 songs".
juce::String StageView::songsAfterText (int songs)
{
    if (songs <= 0)
        return "last song";

    return "+" + juce::String (songs) + (songs == 1 ? " song" : " songs");
}

juce::String StageView::transportText() const
{
    // A requested track change is announced whatever the state is. If there is no row at the
    // current index, the state is shown as usual.
    if (show.trackChangeRequested)
        if (const auto* cued = show.tracks[show.currentIndex])
            return "CUED: next play starts " + cued->title;

    switch (show.getState())
    {
        case Playing:
        case Starting:
        case Switching:
            // The set runs on, but nothing reaches the stage: said as plainly as the device's line.
            return audio.getStatus().state != AudioOutput::State::open ? soundlessText : "PLAYING";
        case Paused:
        case Pausing:
            return "PAUSED";
        case Stopped:
        case Stopping:
        case Cueing:
            break;
    }

    return "STOPPED";
}

// Show::whatFollows decides; this only words it.
juce::String StageView::nextText (const ShownSong::Following& following) const
{
    const auto* row = show.tracks[following.index];

    if (row == nullptr)
        return "Next: end of the set";

    const auto keyText = keyName (*row);
    // The bytes are the UTF-8 form of a middle dot; juce::String has to be told so, as it takes a
    // plain char literal for ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    return "Next: " + row->title + (keyText.isNotEmpty() ? dot + keyText : juce::String()) +
           (!following.goesOn             ? "  (stops before it)"
            : following.waitSeconds > 0.0 ? "  (after " + juce::String (following.waitSeconds, 1) + " s)"
                                          : "  (goes on)");
}

//==============================================================================
juce::Font StageView::fontFor (Field field) const
{
    // The digits use the size found in layOutRows(), already fitted to the width; the other fields
    // take 0.9 of their row's height.
    if (field == remaining)
        return digitsFont (digitsFontHeight);

    const auto height = (float) areas[(size_t) field].getHeight() * 0.9f;
    return field == title || field == key ? juce::Font (height, juce::Font::bold) : juce::Font (height);
}

juce::Colour StageView::colourFor (Field field) const
{
    switch (field)
    {
        case remaining:
            return warning ? juce::Colour (warningColour) : juce::Colours::white;
        case title:
        case key:
            return juce::Colours::white;
        case next:
            return juce::Colour (SongProgressBar::fillColour);
        case device:
            return juce::Colour (deviceTroubleColour);
        case transport:
            // The colour follows the stored text, so the words about missing sound and their
            // colour change together.
            if (texts[(size_t) transport] == soundlessText)
                return juce::Colour (deviceTroubleColour);
            return show.getState() == Playing ? juce::Colour (0xFF7CFC00) : juce::Colour (0xFFFFD700);
        // Named one by one without a default, so that a compiler which checks enum switches can
        // point out a new field; these take the colour below.
        case setLeft:
        case elapsed:
        case artist:
        case numFields:
            break;
    }

    return juce::Colour (0xFFB0C4DE);
}

void StageView::paint (juce::Graphics& g)
{
    ++paints;
    g.fillAll (juce::Colours::black);

    for (int i = 0; i < numFields; ++i)
    {
        const auto field = (Field) i;
        const auto& area = areas[(size_t) i];

        // setText() asks for one area to be repainted, so a tick that changed only the digits
        // draws only the fields that meet that area.
        if (texts[(size_t) i].isEmpty() || !g.clipRegionIntersects (area))
            continue;

        const auto justification = field == remaining || field == title ? juce::Justification::centred
                                   : field == setLeft || field == key   ? juce::Justification::centredRight
                                                                        : juce::Justification::centredLeft;
        g.setFont (fontFor (field));
        g.setColour (colourFor (field));
        // Each text stays on one line: one too long is squeezed to as little as 0.7 of its width,
        // then cut off with dots.
        g.drawFittedText (texts[(size_t) i], area, justification, 1, 0.7f);
    }
}
