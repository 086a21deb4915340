#pragma once

#include <atomic>
#include <optional>

#include <juce_core/juce_core.h>

#include "model/KeyNotation.h"
#include "model/SongSettings.h"

// One song of the set list as the model holds it: what its file is, what its tags say, and what
// the player found out about it. A plain record: no view, no repaint. The set list owns its
// records and changes them only through its own operations.
struct SongRecord
{
    SongRecord (const juce::String& artistText, const juce::String& titleText, const juce::String& keyText,
                const juce::String& path)
        : artist (artistText),
          title (titleText),
          key (keyText),
          filePath (path),
          fileName (path.substring (path.lastIndexOf ("/") + 1)),
          id (nextId())
    {
    }

    juce::String getFilePath() const { return filePath; }
    juce::String getKey() const { return key; }
    // The key the song is heard in, in the notation of its key text (its transposition applied),
    // and the name the views give it ("B Minor (+2)").
    juce::String getHeardKey() const
    {
        return KeyNotation::shiftedKey (key.toStdString(), settings.transposeSemitones);
    }
    juce::String getHeardKeyName() const
    {
        return KeyNotation::heardKeyName (key.toStdString(), settings.transposeSemitones);
    }

    const juce::String artist;
    const juce::String title;
    // The key text: the comment before its first " - ".
    const juce::String key;
    const juce::String filePath;
    const juce::String fileName;
    // Names the row for as long as the program runs, whatever happens to its place.
    const juce::int64 id;
    // The song's length in whole seconds as its tags give it, -1 when unknown; once the player has
    // opened or played the song, the length it found.
    int lengthSeconds = -1;
    // Its file could not be played (not there, not readable); `empty` when it holds no audio.
    bool unreadable = false;
    bool empty = false;
    // Its data ended before the length its header gives (a file cut short): it played to there.
    bool cutShort = false;
    // How long its data lasted when it was played to an early end (0: it never was).
    double playedSeconds = 0.0;
    // What the musician set for the song (after, trim, MIDI).
    SongSettings settings;
    // What its stems are like (one missing, another length): empty when there is nothing to say.
    juce::String stemNote;

    // The song's loudness as measured for levelling (nothing until measured, or when it cannot
    // be): integrated loudness in LUFS and true peak in dBTP.
    struct Loudness
    {
        double lufs = 0.0, truePeakDbtp = 0.0;
    };

    std::optional<Loudness> loudness;

    // Ids are handed out on any thread (the loader makes records on its own).
    static juce::int64 nextId()
    {
        static std::atomic<juce::int64> last { 0 };
        return ++last;
    }
};
