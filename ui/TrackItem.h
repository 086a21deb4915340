#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

struct SongRecord;

// The row that shows one song of the set list: artist, title and the key as a long key name, the
// marks the musician reads (selected, playing, unreadable). The playlist roll makes one per
// record, keeps its marks up to date and tells the show what the musician does with it.
// Message thread only.
class TrackItem : public juce::Component
{
public:
    TrackItem (const juce::String& artist,
               const juce::String& title,
               const juce::String& key,
               const juce::String& filePath,
               bool evenRow);
    explicit TrackItem (const SongRecord& record);
    ~TrackItem() override;

    juce::String getFilePath() const;
    juce::String getKey() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the row does with the musician's mouse; set by the roll that shows it.
    std::function<void()> onClick;
    std::function<void()> onMenu;
    std::function<void()> onDragStarted;

    bool selected = false;
    bool evenRow = false;
    // Marks: its audio is what is heard; its file could not be read (or holds no audio).
    bool playing = false;
    bool unreadable = false;
    bool empty = false;
    bool cutShort = false;
    // A small note on what the musician set for the song and its level ("stop after",
    // "too quiet to level"); empty for a song played as it is.
    juce::String note;
    // The key as the row shows it: its long name, with the shift of a transposed song.
    juce::String keyShown;
    const juce::String artist;
    const juce::String title;
    const juce::String key;
    const juce::String filePath;
    const juce::String fileName;
    // The record the row shows (0 for a row made on its own).
    const juce::int64 recordId = 0;

    // What the key box shows for a key text heard `semitones` away ("B Minor (+2)"); for no
    // shift the long name only, nothing for a text that names no key.
    static juce::String keyShownFor (const juce::String& keyText, int semitones);

    static constexpr int defaultWidth = 500;
    static constexpr int rowHeight = 30;
    // A press has to move this far before it drags the row: a click that slips stays a click.
    static constexpr int dragThreshold = 5;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackItem)
};
