/*
 * Finds keys in one table of 24 and moves them by semitones. `heardKeyName` shifts first and then
 * looks up the long name, which works because a shifted key keeps a notation the lookup reads.
 */
#include "model/KeyNotation.h"

// The order is relied on: value v stands at index v - 1, rising by semitones from C, twelve major
// and then twelve minor.
const KeyNotation::Entry KeyNotation::entries[24] = {
    { 1, "8B", "C", "C Major" },     { 2, "3B", "Db", "C# Major" },   { 3, "10B", "D", "D Major" },
    { 4, "5B", "Eb", "D# Major" },   { 5, "12B", "E", "E Major" },    { 6, "7B", "F", "F Major" },
    { 7, "2B", "Gb", "F# Major" },   { 8, "9B", "G", "G Major" },     { 9, "4B", "Ab", "G# Major" },
    { 10, "11B", "A", "A Major" },   { 11, "6B", "Bb", "A# Major" },  { 12, "1B", "B", "B Major" },
    { 13, "5A", "Cm", "C Minor" },   { 14, "12A", "Dbm", "C# Minor" }, { 15, "7A", "Dm", "D Minor" },
    { 16, "2A", "Ebm", "D# Minor" }, { 17, "9A", "Em", "E Minor" },   { 18, "4A", "Fm", "F Minor" },
    { 19, "11A", "Gbm", "F# Minor" }, { 20, "6A", "Gm", "G Minor" },  { 21, "1A", "Abm", "G# Minor" },
    { 22, "8A", "Am", "A Minor" },   { 23, "3A", "Bbm", "A# Minor" }, { 24, "10A", "Bm", "B Minor" },
};

std::optional<std::uint8_t> KeyNotation::keyControllerValue (const std::string& keyText)
{
    if (keyText.empty())
        return std::uint8_t { 0 };

    for (const auto& entry : entries)
        if (keyText == entry.wheelCode || keyText == entry.shortName)
            return entry.value;

    return std::nullopt;
}

std::string KeyNotation::longKeyName (const std::string& keyText)
{
    for (const auto& entry : entries)
        if (keyText == entry.wheelCode || keyText == entry.shortName)
            return entry.longName;

    return {};
}

std::string KeyNotation::shiftedKey (const std::string& keyText, int semitones)
{
    for (const auto& entry : entries)
    {
        const auto isWheel = keyText == entry.wheelCode;

        if (!isWheel && keyText != entry.shortName)
            continue;

        // Values 1..12 are the major keys from C up, 13..24 the minor ones.
        const auto mode = (entry.value - 1) / 12;
        // The remainder keeps the sign of `semitones`, so 12 is added before the last one. "8A"
        // (value 22) +2 gives mode 1, pitch 9 + 2 = 11 and index 23, "10A"; "C" -1 gives pitch 11,
        // "B".
        const auto pitch = ((entry.value - 1) % 12 + semitones % 12 + 12) % 12;
        const auto& shifted = entries[mode * 12 + pitch];
        return isWheel ? shifted.wheelCode : shifted.shortName;
    }

    return keyText;
}

std::string KeyNotation::heardKeyName (const std::string& keyText, int semitones)
{
    const auto shifted = shiftedKey (keyText, semitones);
    const auto longName = longKeyName (shifted);
    const auto name = longName.empty() ? shifted : longName;

    if (semitones == 0)
        return name;

    // A negative number brings its own minus sign; only the plus has to be added.
    const auto shift = "(" + std::string (semitones > 0 ? "+" : "") + std::to_string (semitones) + ")";
    // An empty key text gives the shift alone, without a leading space.
    return name.empty() ? shift : name + " " + shift;
}
