#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One song of the set list: the track record and the row that shows it. The application's
// `tracks` owns the items; the playlist roll places them. Message thread only.
class TrackItem : public juce::Component
{
public:
    TrackItem (const juce::String& artist,
               const juce::String& title,
               const juce::String& key,
               const juce::String& filePath,
               bool evenRow);
    ~TrackItem() override;

    juce::String getFilePath() const;
    juce::String getKey() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool selected = false;
    bool evenRow = false;
    // Marks the set list keeps on the row: its audio is what is heard; its file could not be read.
    bool playing = false;
    bool unreadable = false;
    const juce::String artist;
    const juce::String title;
    const juce::String key;
    const juce::String filePath;
    const juce::String fileName;
    // Names the row for as long as the program runs, whatever happens to its place or its address.
    const juce::int64 id;
    // The song's length in whole seconds as its tags give it, -1 when unknown (set lists keep it).
    int lengthSeconds = -1;

    static constexpr int defaultWidth = 500;
    static constexpr int rowHeight = 30;
    // A press has to move this far before it drags the row: a click that slips stays a click.
    static constexpr int dragThreshold = 5;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackItem)
};
