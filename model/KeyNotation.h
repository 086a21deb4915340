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
