/*
 * Draws one row of the set list and passes presses and drags on to the application. The texts are
 * fixed at construction; the colours follow `selected` and `evenRow`, which are read at each
 * paint.
 */
#include "app/TrackItem.h"

#include "app/LumoraZEVApplication.h"
#include "midi/KeyNotation.h"

namespace
{
juce::String fileNameOf (const juce::String& path)
{
    // Without a slash `lastIndexOf` gives -1, so the substring starts at 0 and the whole text is
    // the name; in "/music/a.wav" the last slash is at 6 and the name starts at 7.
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

void TrackItem::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (selected ? juce::Colours::navy
                        : (evenRow ? juce::Colours::lightsteelblue : juce::Colours::deepskyblue));

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);

    const auto longKey = juce::String (KeyNotation::longKeyName (key.toStdString()));

    // One of the two texts is enough for the column layout; the file name stands in only when both
    // are empty.
    if (artist.isNotEmpty() || title.isNotEmpty())
    {
        g.drawText (artist, 5, 0, 200, h, juce::Justification::left, true);
        g.drawText (title, 150, 0, w - 275, h, juce::Justification::left, true);
        g.drawText (longKey, 425, 0, 75, h, juce::Justification::left, true);
    }
    else
    {
        g.drawText (fileName, 5, 0, w - 80, h, juce::Justification::left, true);
        // This key column follows the right edge: at width 500 it runs from 420 to 495, while the
        // one above always starts at 425.
        g.drawText (longKey, w - 80, 0, 75, h, juce::Justification::left, true);
    }
}

void TrackItem::resized()
{
    repaint();
}

void TrackItem::mouseDown (const juce::MouseEvent&)
{
    if (auto* app = LumoraZEVApplication::getApp())
        app->trackClicked (this);
}

void TrackItem::mouseDrag (const juce::MouseEvent&)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Drag events keep coming while the mouse moves, so a drag already under way must not be
    // started again.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    container->startDragging (juce::var ("reorder track"), this, juce::ScaledImage(), false, nullptr);

    if (auto* app = LumoraZEVApplication::getApp())
        app->draggedTrack = this;
}
