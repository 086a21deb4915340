#pragma once

#include <optional>

#include <juce_core/juce_core.h>

#include "model/Levelling.h"
#include "model/SongSettings.h"

// The set list file's own lines, which other players skip as comments:
//   #LUMORA-SONG:after=wait 2.5;trim=-3.5;midi=C0 05,B0 07 64;transpose=+2;formants=1
//                                                                (before a song's path)
//   #LUMORA-SET:level=-16   or   #LUMORA-SET:level=off          (once, after #EXTM3U)
// Reading is forgiving: a bad value leaves its pair at the default, the rest of the line stands,
// and the problem is given back in words. Plain functions: any thread.
class SettingsLine
{
public:
    static constexpr const char* songTag = "#LUMORA-SONG:";
    static constexpr const char* setTag = "#LUMORA-SET:";

    // The pairs after the song tag; problems get one entry per bad pair.
    static SongSettings parseSong (const juce::String& pairs, juce::StringArray& problems);
    // Only the pairs that differ from the defaults, and the unknown ones; empty when none.
    static juce::String formatSong (const SongSettings& settings);

    // Nothing when the line holds no valid level.
    static std::optional<Levelling> parseSet (const juce::String& pairs, juce::StringArray& problems);
    static juce::String formatSet (const Levelling& levelling);

    // "C0 05,B0 07 64": messages of hex bytes, separated by commas. Nothing when any message
    // is not a whole MIDI message, or there are more than a song may send
    // (SongSettings::maxMidiMessages, maxSysexBytes of SysEx in all).
    static std::optional<std::vector<SongSettings::MidiBytes>> parseMidi (const juce::String& text);
    static juce::String formatMidi (const std::vector<SongSettings::MidiBytes>& messages);
    static juce::String formatMessage (const SongSettings::MidiBytes& message);
    // A message in plain words: "program change 6 on channel 1".
    static juce::String describe (const SongSettings::MidiBytes& message);

    // "+2", "-3", "0": a shift in semitones as the line and the views write it.
    static juce::String formatTranspose (int semitones);
    // "1-2:pa,3:click": song channels (1-based, a range or one) to output buses. A pair that is
    // not one is left out and said in `problems`; the others stand.
    static std::vector<SongSettings::RoutePair> parseRoute (const juce::String& text, juce::StringArray& problems);
    static juce::String formatRoute (const std::vector<SongSettings::RoutePair>& route);

    // "-3.5", "2", "0.25": locale-free, no trailing zeros.
    static juce::String formatNumber (double value);
    // Nothing unless the whole text is a decimal number (an optional sign, digits, a point).
    static std::optional<double> parseNumber (const juce::String& text);

private:
    static bool readPair (const juce::String& key, const juce::String& value, SongSettings& settings);
    static int parseChannel (const juce::String& text);
    static bool readAfter (const juce::String& value, SongSettings& settings);
    static bool readTranspose (const juce::String& key, const juce::String& value, SongSettings& settings);
    static std::optional<SongSettings::MidiBytes> parseMessage (const juce::String& text);
    static bool isWholeMessage (const SongSettings::MidiBytes& bytes);
};
