/*
 * Edits the settings of one song and gives them to the show on OK. The dialog keeps the row's id
 * rather than its index, since the row may be deleted while it is open, and looks the index up
 * when it needs the row. showSettings() fills the fields; a change in a field wired to
 * fieldsChanged() runs chosen(), which builds a complete SongSettings from the fields, and OK is
 * enabled only if that succeeds. applyAndClose() runs chosen() once more and hands over the
 * result.
 */
#include "ui/SongSettingsDialog.h"

#include <cmath>

#include "model/SettingsLine.h"

namespace
{
// One message per line; commas separate messages too, as in the set list file.
constexpr int routeHeight = 50;

juce::StringArray messageLines (const juce::String& text)
{
    // "B0 07 64, C0 05" followed by a blank line gives two entries, "B0 07 64" and "C0 05".
    // Trimming comes before the removal of empty strings, so that a line of spaces is dropped as
    // well.
    juce::StringArray lines;
    lines.addTokens (text.replaceCharacter (',', '\n'), "\n", "");
    lines.trim();
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

// Members are built in the order of their declaration, and transposer is declared before show and
// rowId. It is therefore given the parameters s and id, as the two members hold nothing yet at
// that point.
SongSettingsDialog::SongSettingsDialog (Show& s, juce::int64 id)
    : show (s)
    , rowId (id)
    , transposer (s, id)
{
    after.addItem ("go on to the next song", afterNext);
    after.addItem ("stop, with the next song cued", afterStop);
    after.addItem ("wait, then the next song", afterWait);
    trim.setRange (SongSettings::minTrimDb, SongSettings::maxTrimDb, 0.5);
    trim.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 22);
    midi.setMultiLine (true);
    midi.setReturnKeyStartsNewLine (true);
    midiWords.setJustificationType (juce::Justification::topLeft);

    for (auto* c :
         std::initializer_list<juce::Component*>{&afterLabel, &after, &waitSeconds, &trimLabel, &trim, &midiLabel,
                                                 &midi, &midiWords, &loudness, &problem, &ok, &cancel})
        addAndMakeVisible (c);

    after.onChange = [this] { fieldsChanged(); };
    waitSeconds.onTextChange = [this] { fieldsChanged(); };
    midi.onTextChange = [this] { fieldsChanged(); };
    ok.onClick = [this] { applyAndClose(); };
    addAndMakeVisible (route);
    route.onChange = [this] { fieldsChanged(); };
    cancel.onClick = [this] { close(); };

    const auto* row = show.tracks[show.getSetList().indexOfId (rowId)];

    // If the row is already gone, original stays a default SongSettings and the fields show that.
    if (row != nullptr)
        original = row->settings;

    // Has to exist before showSettings() below: filling the fields runs fieldsChanged(), and
    // chosen() reads stems through this pointer without testing it.
    stems = std::make_unique<StemEditor> (original.stems,
                                          row != nullptr ? juce::File (row->getFilePath()).getParentDirectory() : juce::File());
    addAndMakeVisible (stemsLabel);
    addAndMakeVisible (*stems);

    showLoudness();
    showSettings (original);
    addAndMakeVisible (transposer);
    // resized() hands out fixed heights, so a row added there needs its height and its gap of 6
    // added here too.
    setSize (460, 360 + 26 + StemEditor::wantedHeight + TransposeEditor::height + 6 + routeHeight);
    show.addListener (this);
}

SongSettingsDialog::~SongSettingsDialog()
{
    show.removeListener (this);
}

void SongSettingsDialog::showChanged (int changes)
{
    if ((changes & (Show::marksChanged | Show::settingsChanged)) != 0)
        showLoudness();
}

// A row deleted meanwhile keeps the last words said of it.
void SongSettingsDialog::showLoudness()
{
    if (const auto* row = show.tracks[show.getSetList().indexOfId (rowId)])
        loudness.setText (loudnessText (*row), juce::dontSendNotification);
}

juce::DialogWindow* SongSettingsDialog::open (Show& show, int index, juce::Component* parent)
{
    const auto* row = show.tracks[index];

    if (row == nullptr)
        return nullptr;

    juce::DialogWindow::LaunchOptions options;
    // The window owns the dialog from here on and deletes it with itself.
    options.content.setOwned (new SongSettingsDialog (show, row->id));
    options.dialogTitle = "Song settings: " + (row->title.isNotEmpty() ? row->title : row->fileName);
    options.componentToCentreAround = parent;
    options.useNativeTitleBar = false;
    options.resizable = false;
    return options.launchAsync();
}

void SongSettingsDialog::showSettings (const SongSettings& settings)
{
    const auto choice = settings.after == SongSettings::After::stop   ? afterStop
                        : settings.after == SongSettings::After::wait ? afterWait
                                                                      : afterNext;
    after.setSelectedId (choice, juce::dontSendNotification);
    // A song that does not wait shows 2 seconds in the disabled field, as a starting value should
    // the user choose to wait.
    waitSeconds.setText (
        SettingsLine::formatNumber (settings.after == SongSettings::After::wait ? settings.waitSeconds : 2.0), false);
    trim.setValue (settings.trimDb, juce::dontSendNotification);

    juce::StringArray lines;
    for (const auto& message : settings.midi)
        lines.add (SettingsLine::formatMessage (message));

    midi.setText (lines.joinIntoString ("\n"), false);
    transposer.showSettings (settings);
    // The route comes last because show() calls onChange, and with it fieldsChanged(), at once; by
    // then the other fields already hold this song's values.
    route.show (settings.route);
    fieldsChanged();
}

void SongSettingsDialog::fieldsChanged()
{
    waitSeconds.setEnabled (after.getSelectedId() == afterWait);

    juce::StringArray words;
    for (const auto& line : messageLines (midi.getText()))
    {
        // A line has no comma in it and is not empty, so it is taken as one message and front() is
        // the one to describe. A bad line is quoted in its own place, which keeps the words level
        // with the lines typed.
        const auto message = SettingsLine::parseMidi (line);
        words.add (message ? SettingsLine::describe (message->front()) : "not a whole MIDI message: " + line);
    }

    midiWords.setText (words.joinIntoString ("\n"), juce::dontSendNotification);

    const auto valid = chosen().has_value();
    // The range in this sentence is plain text, while chosen() tests against
    // SongSettings::minWaitSeconds and maxWaitSeconds; a change of those limits has to be made
    // here as well.
    problem.setText (valid ? juce::String() : "Check the seconds (0.1 to 600), the MIDI messages and the route.",
                     juce::dontSendNotification);
    ok.setEnabled (valid);
}

std::optional<SongSettings> SongSettingsDialog::chosen() const
{
    // Starting from the song's own settings keeps the value of anything that has no field in this
    // dialog.
    auto settings = original;
    settings.trimDb = trim.getValue();
    settings.after = after.getSelectedId() == afterStop   ? SongSettings::After::stop
                     : after.getSelectedId() == afterWait ? SongSettings::After::wait
                                                          : SongSettings::After::next;
    // The seconds count only for a wait. With another choice they are stored as 0 and the text is
    // not parsed, so something invalid left in the disabled field does not block OK.
    settings.waitSeconds = 0.0;

    if (settings.after == SongSettings::After::wait)
    {
        const auto seconds = SettingsLine::parseNumber (waitSeconds.getText().trim());

        if (!seconds || *seconds < SongSettings::minWaitSeconds || *seconds > SongSettings::maxWaitSeconds)
            return std::nullopt;

        settings.waitSeconds = *seconds;
    }

    // Here all messages are parsed together, joined by commas as in the set list file, so one bad
    // message makes the whole result empty.
    const auto messages = SettingsLine::parseMidi (messageLines (midi.getText()).joinIntoString (","));

    if (!messages)
        return std::nullopt;

    settings.midi = *messages;
    const auto routed = route.chosen();

    if (!routed)
        return std::nullopt;

    settings.route = *routed;

    settings.stems = stems->getStems();
    transposer.applyTo (settings);
    return settings;
}

juce::String SongSettingsDialog::loudnessText (const SongRecord& row) const
{
    if (!row.loudness)
        return show.getLevelling().on ? "Loudness: not measured yet" : "Loudness: measured when songs are levelled";

    // Rounded to one decimal before formatting: -14.26 becomes -142.6, then -143, then -14.3.
    auto text = "Loudness: " + SettingsLine::formatNumber (std::round (row.loudness->lufs * 10.0) / 10.0) +
                " LUFS, peak " + SettingsLine::formatNumber (std::round (row.loudness->truePeakDbtp * 10.0) / 10.0) +
                " dBTP";

    if (show.isLevelCapped (row))
        text << " (too quiet to level: its peaks allow "
             << SettingsLine::formatNumber (std::round (show.songGainDb (row) * 10.0) / 10.0) << " dB)";

    return text;
}

void SongSettingsDialog::applyAndClose()
{
    const auto settings = chosen();
    // The row is looked up again at this moment. If it was deleted meanwhile the index is
    // negative, the settings are dropped and the dialog just closes.
    const auto index = show.getSetList().indexOfId (rowId);

    if (!settings)
        return;

    if (index >= 0)
        show.setSongSettings (index, *settings);

    close();
}

void SongSettingsDialog::close()
{
    // Ending the modal state only asks for the window to go; it is deleted later from the message
    // loop, so the button's click handler that led here can still finish.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void SongSettingsDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    // Takes a row of the given height off the top and a gap of 6 below it, so the order of the
    // calls is the order on screen.
    auto line = [&area] (int height)
    {
        auto r = area.removeFromTop (height);
        area.removeFromTop (6);
        return r;
    };

    auto afterRow = line (24);
    afterLabel.setBounds (afterRow.removeFromLeft (110));
    waitSeconds.setBounds (afterRow.removeFromRight (60));
    after.setBounds (afterRow.withTrimmedRight (6));

    auto trimRow = line (24);
    trimLabel.setBounds (trimRow.removeFromLeft (110));
    trim.setBounds (trimRow);

    midiLabel.setBounds (line (20));
    auto midiRow = line (110);
    // Both halves come out equal: of 440 pixels the editor gets 220 - 3 = 217, and the 223 left
    // lose 6 for the gap, which is 217 again.
    midi.setBounds (midiRow.removeFromLeft (midiRow.getWidth() / 2 - 3));
    midiWords.setBounds (midiRow.withTrimmedLeft (6));

    // line() adds the gap of 6 itself, so the route takes 50 in all: 44 for the editor, of which
    // 24 go to its text and 20 to its words.
    route.setBounds (line (routeHeight - 6));
    stemsLabel.setBounds (line (20));
    stems->setBounds (line (StemEditor::wantedHeight));

    transposer.setBounds (line (TransposeEditor::height));
    loudness.setBounds (line (40));
    problem.setBounds (line (20));

    auto buttons = area.removeFromBottom (28);
    cancel.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    ok.setBounds (buttons.removeFromRight (90));
}
