/*
 * Lets the musician choose a song's shift and whether its formants are kept, and shows the
 * resulting key and the state of its render. showSettings fills the controls and applyTo copies
 * them back into the settings, while showStatus refreshes the texts after a choice.
 */
#include "ui/TransposeEditor.h"

#include "model/KeyNotation.h"
#include "model/SettingsLine.h"

namespace
{
// The combo box's ids are the shift plus this, as ids must be above 0.
constexpr int idOffset = 100;
constexpr int refreshMs = 250;
} // namespace

TransposeEditor::TransposeEditor (Show& s, juce::int64 id)
    : show (s)
    , rowId (id)
{
    // With the offset, a shift of -2 has id 98 and "none" has id 100.
    for (int n = SongSettings::minTranspose; n <= SongSettings::maxTranspose; ++n)
        shift.addItem (n == 0 ? juce::String ("none") : SettingsLine::formatTranspose (n) + " semitones", n + idOffset);

    for (auto* c :
         std::initializer_list<juce::Component*>{&shiftLabel, &shift, &formants, &heardKey, &render, &playPlain})
        addAndMakeVisible (c);

    shift.onChange = [this] { showStatus(); };
    playPlain.onClick = [this]
    {
        show.playUntransposed (show.getSetList().indexOfId (rowId));
        showStatus();
    };
    startTimer (refreshMs);
}

const SongRecord* TransposeEditor::row() const
{
    // The id is turned into an index at each call, so the song is still found after its row has
    // moved. The result can be null, which showStatus checks for.
    return show.tracks[show.getSetList().indexOfId (rowId)];
}

void TransposeEditor::showSettings (const SongSettings& settings)
{
    // Set without notification, so onChange does not run; showStatus is called once below, when
    // both controls hold their new values.
    shift.setSelectedId (settings.transposeSemitones + idOffset, juce::dontSendNotification);
    formants.setToggleState (settings.keepFormants, juce::dontSendNotification);
    showStatus();
}

void TransposeEditor::applyTo (SongSettings& settings) const
{
    settings.transposeSemitones =
        juce::jlimit (SongSettings::minTranspose, SongSettings::maxTranspose, shift.getSelectedId() - idOffset);
    settings.keepFormants = formants.getToggleState();
}

// The render's words are of the settings the song has now; the key follows the choice at once.
void TransposeEditor::showStatus()
{
    const auto* song = row();

    if (song == nullptr)
        return;

    const auto semitones = shift.getSelectedId() - idOffset;
    const auto name = juce::String (KeyNotation::heardKeyName (song->key.toStdString(), semitones));
    heardKey.setText (name.isEmpty() ? "Key: none" : "Key: " + name, juce::dontSendNotification);

    const auto status = show.transpositionOf (*song);
    render.setText (Transpositions::words (status), juce::dontSendNotification);
    // Offered only for a failed render whose plain playing has not been confirmed yet.
    playPlain.setVisible (status.stage == Transpositions::Stage::failed && !status.plainConfirmed);
    // Disabling the box leaves its tick as it was, and applyTo still stores it when the shift is
    // 0.
    formants.setEnabled (semitones != 0);
}

void TransposeEditor::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (24);
    shiftLabel.setBounds (top.removeFromLeft (110));
    shift.setBounds (top.removeFromLeft (140));
    top.removeFromLeft (8);
    formants.setBounds (top);

    area.removeFromTop (6);
    auto bottom = area.removeFromTop (24);
    heardKey.setBounds (bottom.removeFromLeft (200));
    playPlain.setBounds (bottom.removeFromRight (140));
    render.setBounds (bottom);
}
