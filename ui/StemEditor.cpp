/*
 * Edits a song's stems as a scrolling column of lines, each pairing a file with the bus it goes
 * to. The lines are the only state: the constructor, addStem and removeStem change them and then
 * lay them out again, and getStems reads the result back from the combo boxes. Picked files go
 * through addStem as well, so its limit holds for them too.
 */
#include "ui/StemEditor.h"

#include "show/SetListDocument.h"

namespace
{
// The buses a band names most; any other is typed in.
const char* const commonBuses[] = {"pa", "click", "guide", "ears", "bass", "keys"};
} // namespace

StemEditor::Line::Line (StemEditor& owner, const SongSettings::Stem& stem)
    : file (stem.file)
{
    bus.setEditableText (true);

    // The ids start at 1 because a ComboBox keeps 0 for "nothing selected".
    for (int i = 0; i < (int) std::size (commonBuses); ++i)
        bus.addItem (commonBuses[i], i + 1);

    bus.setText (stem.bus, juce::dontSendNotification);
    name.setText (file.getFileName() + (file.existsAsFile() ? juce::String() : juce::String (" (missing)")),
                  juce::dontSendNotification);
    name.setTooltip (file.getFullPathName());
    // The index is looked up at the click, not stored, because removing a line moves those after
    // it up by one.
    remove.onClick = [this, &owner] { owner.removeStem (owner.lines.indexOf (this)); };

    for (auto* c : std::initializer_list<juce::Component*>{&bus, &name, &remove})
        addAndMakeVisible (c);
}

void StemEditor::Line::resized()
{
    auto area = getLocalBounds().reduced (0, 1);
    bus.setBounds (area.removeFromLeft (100));
    remove.setBounds (area.removeFromRight (70));
    name.setBounds (area.reduced (6, 0));
}

StemEditor::StemEditor (const std::vector<SongSettings::Stem>& stems, const juce::File& songFolder)
    : add (juce::String (juce::CharPointer_UTF8 ("Add stem\xe2\x80\xa6")))
    , folder (songFolder)
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    empty.setColour (juce::Label::textColourId, juce::Colours::grey);
    add.onClick = [this] { pickFiles(); };

    for (auto* c : std::initializer_list<juce::Component*>{&viewport, &add})
        addAndMakeVisible (c);

    content.addChildComponent (empty);

    for (const auto& stem : stems)
        lines.add (new Line (*this, stem));

    layOutLines();
}

StemEditor::~StemEditor() = default;

std::vector<SongSettings::Stem> StemEditor::getStems() const
{
    std::vector<SongSettings::Stem> stems;

    // A line with no bus named goes to `pa`, as a new one does.
    for (const auto* line : lines)
    {
        // The text is trimmed before its colons go: " ears: " becomes "ears", and a lone ":"
        // becomes empty and so falls back to `pa`.
        const auto bus = line->bus.getText().trim().removeCharacters (":");
        stems.push_back ({bus.isNotEmpty() ? bus : juce::String ("pa"), line->file});
    }

    return stems;
}

void StemEditor::addStem (const juce::File& file)
{
    // Checked for each file, so a selection of several fills the free places and the rest are left
    // out.
    if (lines.size() >= SongSettings::maxStems)
        return;

    lines.add (new Line (*this, {"pa", file}));
    layOutLines();
}

void StemEditor::removeStem (int index)
{
    if (!juce::isPositiveAndBelow (index, lines.size()))
        return;

    // The click that asked for it is still being handled by the line's button.
    std::unique_ptr<Line> removed (lines.removeAndReturn (index));
    // The empty lambda only carries the line, which is destroyed with it once the message loop has
    // run it. It is held by a shared_ptr because the std::function that callAsync takes must be
    // copyable, which a captured unique_ptr would prevent.
    juce::MessageManager::callAsync ([gone = std::shared_ptr<Line> (std::move (removed))] {});
    layOutLines();
}

void StemEditor::setBus (int index, const juce::String& busName)
{
    // An OwnedArray gives null for an index out of range, so such a call changes nothing.
    if (auto* line = lines[index])
        line->bus.setText (busName, juce::dontSendNotification);
}

void StemEditor::pickFiles()
{
    // Kept in a member because launchAsync returns at once and the chooser has to outlive this
    // method.
    chooser = std::make_unique<juce::FileChooser> ("Add stems: files that start with the song", folder,
                                                   SetListDocument::songPatterns);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectMultipleItems;
    chooser->launchAsync (flags,
                          [safe = juce::Component::SafePointer<StemEditor> (this)] (const juce::FileChooser& chosen)
                          {
                              if (safe != nullptr)
                                  for (const auto& file : chosen.getResults())
                                      safe->addStem (file);
                          });
}

void StemEditor::layOutLines()
{
    const auto width = juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness());
    // At least one line high, so the label for an empty list has room; three lines make 78 pixels,
    // with tops at 0, 26 and 52.
    content.setSize (width, juce::jmax (1, lines.size()) * lineHeight);
    empty.setVisible (lines.isEmpty());
    empty.setBounds (0, 0, width, lineHeight);

    for (int i = 0; i < lines.size(); ++i)
    {
        content.addAndMakeVisible (lines[i]);
        lines[i]->setBounds (0, i * lineHeight, width, lineHeight);
    }

    add.setEnabled (lines.size() < SongSettings::maxStems);
}

void StemEditor::resized()
{
    auto area = getLocalBounds();
    add.setBounds (area.removeFromBottom (24).removeFromLeft (110));
    area.removeFromBottom (8);
    viewport.setBounds (area);
    layOutLines();
}
