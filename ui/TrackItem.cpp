#include "ui/TrackItem.h"

#include "model/KeyNotation.h"
#include "model/SongRecord.h"

namespace
{
juce::String fileNameOf (const juce::String& path)
{
    return path.substring (path.lastIndexOf ("/") + 1);
}
} // namespace

TrackItem::TrackItem (const juce::String& artistText,
                      const juce::String& titleText,
                      const juce::String& keyText,
                      const juce::String& path,
                      bool isEvenRow)
    : evenRow (isEvenRow),
      artist (artistText),
      title (titleText),
      key (keyText),
      filePath (path),
      fileName (fileNameOf (path))
{
    keyShown = keyShownFor (key, 0);
    setSize (defaultWidth, rowHeight);
}

TrackItem::TrackItem (const SongRecord& record)
    : unreadable (record.unreadable),
      empty (record.empty),
      cutShort (record.cutShort),
      artist (record.artist),
      title (record.title),
      key (record.key),
      filePath (record.filePath),
      fileName (record.fileName),
      recordId (record.id)
{
    keyShown = keyShownFor (key, record.settings.transposeSemitones);
    setSize (defaultWidth, rowHeight);
}

TrackItem::~TrackItem() = default;

juce::String TrackItem::getFilePath() const
{
    return filePath;
}

juce::String TrackItem::getKey() const
{
    return key;
}

juce::String TrackItem::keyShownFor (const juce::String& keyText, int semitones)
{
    if (semitones == 0)
        return KeyNotation::longKeyName (keyText.toStdString());

    return KeyNotation::heardKeyName (keyText.toStdString(), semitones);
}

void TrackItem::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto background = selected ? juce::Colours::navy
                                     : (evenRow ? juce::Colours::lightsteelblue : juce::Colours::deepskyblue);
    g.fillAll (background);

    // A row whose file could not be read is dimmed and says so where its key would be.
    const auto textColour = unreadable ? juce::Colours::white.withAlpha (0.5f) : juce::Colours::white;
    const auto threeTexts = artist.isNotEmpty() || title.isNotEmpty();
    const auto keyBox = threeTexts ? juce::Rectangle<int> (425, 0, 75, h) : juce::Rectangle<int> (w - 80, 0, 75, h);

    g.setColour (textColour);
    g.setFont (14.0f);

    if (threeTexts)
    {
        g.drawText (artist, 5, 0, 200, h, juce::Justification::left, true);
        g.drawText (title, 150, 0, w - 275, h, juce::Justification::left, true);
    }
    else
    {
        g.drawText (fileName, 5, 0, w - 80, h, juce::Justification::left, true);
    }

    if (note.isNotEmpty())
    {
        g.setFont (10.0f);
        g.drawText (note, keyBox.getX() - 325, h - 12, 320, 12, juce::Justification::right, true);
        g.setFont (14.0f);
    }

    if (unreadable || cutShort)
    {
        g.setFont (12.0f);
        g.drawText (unreadable ? (empty ? "empty" : "can't read") : "cut short", keyBox, juce::Justification::left, true);
        return;
    }

    const auto& longKey = keyShown;

    // The row whose audio is heard shows its key box inverted, readable from a few steps away
    // and never taken for the highlighted (cued) row; a play triangle stands in for a missing key.
    if (playing)
    {
        const auto marker = keyBox.withX (keyBox.getX() - 3).withRight (w);
        g.setColour (juce::Colours::white);
        g.fillRect (marker);
        g.setColour (background);

        if (longKey.isEmpty())
        {
            juce::Path triangle;
            const auto cx = (float) marker.getX() + 12.0f, cy = (float) h * 0.5f;
            triangle.addTriangle (cx - 5.0f, cy - 7.0f, cx - 5.0f, cy + 7.0f, cx + 7.0f, cy);
            g.fillPath (triangle);
            return;
        }
    }

    g.drawText (longKey, keyBox, juce::Justification::left, true);
}

void TrackItem::resized()
{
    repaint();
}

void TrackItem::mouseDown (const juce::MouseEvent& e)
{
    // A right click opens the set list's menu; it does not cue the row.
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu();

        return;
    }

    if (onClick)
        onClick();
}

void TrackItem::mouseDrag (const juce::MouseEvent& e)
{
    // A click that slips by a pixel or two selects the row; it never reorders the set.
    if (e.getDistanceFromDragStart() < dragThreshold)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || container->isDragAndDropActive())
        return;

    container->startDragging (juce::var ("reorder track"), this, juce::ScaledImage(), false, nullptr);

    if (onDragStarted)
        onDragStarted();
}
