#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The key vocabulary: wheel codes ("1A".."12B"), short key names ("Am", "Db") and long key
// names ("A Minor", "C# Major"). Both lookups compare whole texts byte for byte, case-sensitive,
// with nothing trimmed. Pure functions: callable from any thread.
class KeyNotation
{
public:
    // Key value 0..24 of a wheel code or a short key name, 0 for the empty text; std::nullopt
    // for every other text (long key names included), so "no match" is distinct from "no key".
    static std::optional<std::uint8_t> keyControllerValue (const std::string& keyText);

    // Long key name of a wheel code or short key name; "" for every other text.
    static std::string longKeyName (const std::string& keyText);

    // The key `semitones` away, in the notation it was given in (a wheel code stays a wheel code:
    // "8A" +2 is "10A"; "Am" +2 is "Bm"), round the octave both ways. The text as it is for a shift
    // of 0 and for a text that names no key (the empty text included).
    static std::string shiftedKey (const std::string& keyText, int semitones);

    // What the views show for a song heard `semitones` away from its key text: the shifted key's
    // long name and the shift ("B Minor (+2)"); for a shift of 0 the long name, or the text itself
    // when it names no key, as ever. A text naming no key keeps its words beside the shift.
    static std::string heardKeyName (const std::string& keyText, int semitones);

    struct Entry
    {
        std::uint8_t value;
        const char* wheelCode;
        const char* shortName;
        const char* longName;
    };

    // The 24 keys, ordered by key value 1..24 (the empty text, value 0, is not an entry).
    static const Entry entries[24];
};
