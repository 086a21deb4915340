#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

// What the musician set for one song: what the set does after it, its trim, and the MIDI
// messages sent as it starts. A plain value; the defaults play the song as a set without
// settings always did. Kept on its row (message thread) and in the set list file's
// `#LUMORA-SONG:` line (model/SettingsLine reads and writes it).
struct SongSettings
{
    enum class After
    {
        next, // the following song joins without a gap
        stop, // the set stops at the song's end and the following song is cued
        wait  // the following song starts after waitSeconds of silence
    };

    using MidiBytes = std::vector<std::uint8_t>;

    // One channel of the song's own file (1-based) sent to a named output bus.
    struct RoutePair
    {
        int channel = 1;
        juce::String bus;
        bool operator== (const RoutePair& other) const { return channel == other.channel && bus == other.bus; }
    };

    // A file that starts with the song and plays sample-locked with it, all its channels to one bus.
    struct Stem
    {
        juce::String bus;
        juce::File file;
        bool operator== (const Stem& other) const { return bus == other.bus && file == other.file; }
    };

    After after = After::next;
    double waitSeconds = 0.0;
    double trimDb = 0.0;
    std::vector<MidiBytes> midi;
    // Empty: the file's channels 1 and 2 go to `pa` and the rest are not heard.
    std::vector<RoutePair> route;
    std::vector<Stem> stems;
    // Semitones the song is heard shifted by (0: as recorded), and whether its formants are kept.
    int transposeSemitones = 0;
    bool keepFormants = false;
    // Pairs of the file's line this player does not know, as written ("key=value"), written back.
    juce::StringArray unknown;

    static constexpr double minWaitSeconds = 0.1, maxWaitSeconds = 600.0;
    static constexpr double minTrimDb = -24.0, maxTrimDb = 12.0;
    // What one song may send as it starts: a few program and bank changes, a patch dump or two;
    // more is taken for a damaged or crafted line.
    static constexpr size_t maxMidiMessages = 64, maxSysexBytes = 4096;
    static constexpr int minTranspose = -6, maxTranspose = 6;
    static constexpr int maxChannels = 64, maxStems = 16;

    bool operator== (const SongSettings& other) const
    {
        return after == other.after && waitSeconds == other.waitSeconds && trimDb == other.trimDb
               && midi == other.midi && route == other.route && stems == other.stems
               && transposeSemitones == other.transposeSemitones && keepFormants == other.keepFormants
               && unknown == other.unknown;
    }

    bool operator!= (const SongSettings& other) const { return ! operator== (other); }
    bool isDefault() const { return *this == SongSettings(); }
};
