#include <gtest/gtest.h>

#include "model/KeyNotation.h"

namespace
{
struct Row
{
    // 1 to 12 are the major keys by semitone up from C, 13 to 24 the minor keys in the same order:
    // C is 1, Cm is 13.
    int value;
    const char* wheel;
    const char* shortName;
    const char* longName;
};

// The whole vocabulary, written out independently of the code's table.
const Row vocabulary[] = {
    { 1, "8B", "C", "C Major" },      { 2, "3B", "Db", "C# Major" },    { 3, "10B", "D", "D Major" },
    { 4, "5B", "Eb", "D# Major" },    { 5, "12B", "E", "E Major" },     { 6, "7B", "F", "F Major" },
    { 7, "2B", "Gb", "F# Major" },    { 8, "9B", "G", "G Major" },      { 9, "4B", "Ab", "G# Major" },
    { 10, "11B", "A", "A Major" },    { 11, "6B", "Bb", "A# Major" },   { 12, "1B", "B", "B Major" },
    { 13, "5A", "Cm", "C Minor" },    { 14, "12A", "Dbm", "C# Minor" }, { 15, "7A", "Dm", "D Minor" },
    { 16, "2A", "Ebm", "D# Minor" },  { 17, "9A", "Em", "E Minor" },    { 18, "4A", "Fm", "F Minor" },
    { 19, "11A", "Gbm", "F# Minor" }, { 20, "6A", "Gm", "G Minor" },    { 21, "1A", "Abm", "G# Minor" },
    { 22, "8A", "Am", "A Minor" },    { 23, "3A", "Bbm", "A# Minor" },  { 24, "10A", "Bm", "B Minor" },
};
} // namespace

TEST (KeyNotation, EveryKeyOfTheVocabulary)
{
    EXPECT_EQ (KeyNotation::keyControllerValue (""), std::optional<std::uint8_t> (0));
    EXPECT_EQ (KeyNotation::longKeyName (""), "");

    for (const auto& row : vocabulary)
    {
        SCOPED_TRACE (row.longName);
        EXPECT_EQ (KeyNotation::keyControllerValue (row.wheel), std::optional<std::uint8_t> (row.value));
        EXPECT_EQ (KeyNotation::longKeyName (row.wheel), row.longName);

        // Short names are the same key as the wheel code: the same value, the same long name.
        EXPECT_EQ (KeyNotation::keyControllerValue (row.shortName), std::optional<std::uint8_t> (row.value));
        EXPECT_EQ (KeyNotation::longKeyName (row.shortName), row.longName);

        // Long names are output only.
        EXPECT_EQ (KeyNotation::keyControllerValue (row.longName), std::nullopt);
        EXPECT_EQ (KeyNotation::longKeyName (row.longName), "");
    }
}

TEST (KeyNotation, WheelCodesFollowTheCircleOfFifths)
{
    // Code nA is the minor key 8 + 7(n-1) semitones above C; nB its relative major, 3 higher.
    for (int n = 1; n <= 12; ++n)
    {
        // For n = 8, (8 + 49) % 12 = 9, so "8A" must give 13 + 9 = 22; the major is (9 + 3) % 12 =
        // 0, so "8B" must give 1.
        const auto minorPitch = (8 + 7 * (n - 1)) % 12;
        const auto majorPitch = (minorPitch + 3) % 12;
        EXPECT_EQ (KeyNotation::keyControllerValue (std::to_string (n) + "A"), 13 + minorPitch);
        EXPECT_EQ (KeyNotation::keyControllerValue (std::to_string (n) + "B"), 1 + majorPitch);
    }
}

TEST (KeyNotation, NearMissesMatchNothing)
{
    // The explicit length 3 keeps the trailing NUL; without it the string would end at "8A", a
    // valid code. The fullwidth literal is split because the A would otherwise be read as another
    // hex digit of the escape.
    const std::string nearMisses[] = { "8a", "am", "AM", " 8A", "8A ", "8A - 5", "C#", "G#", "C#m", "A#m",
                                       "13A", "0B", "12C", "0", "A minor", "8AB", std::string ("8A\0", 3),
                                       "\xef\xbc\x98" "A" /* fullwidth 8 */ };

    for (const auto& text : nearMisses)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (KeyNotation::keyControllerValue (text), std::nullopt);
        EXPECT_EQ (KeyNotation::longKeyName (text), "");
    }
}

// A transposed song's key in its own notation, round the octave both ways, and the key value
// that goes on the wire for it; a text naming no key stays as it is (no key stays 0).
TEST (KeyNotation, ShiftedKeysKeepTheirNotationAndWrapRoundTheOctave)
{
    struct Case
    {
        const char* key;
        int semitones;
        const char* heard;
        int value;
        const char* name;
    };

    const Case cases[] = {
        {"Am", 2, "Bm", 24, "B Minor (+2)"},
        {"8A", 2, "10A", 24, "B Minor (+2)"},
        {"Am", 3, "Cm", 13, "C Minor (+3)"},
        {"8A", 3, "5A", 13, "C Minor (+3)"},
        {"C", -1, "B", 12, "B Major (-1)"},
        {"8B", -1, "1B", 12, "B Major (-1)"},
        {"B", 1, "C", 1, "C Major (+1)"},
        {"1B", 1, "8B", 1, "C Major (+1)"},
        {"Cm", -6, "Gbm", 19, "F# Minor (-6)"},
        {"5A", 6, "11A", 19, "F# Minor (+6)"},
        {"Bbm", 6, "Em", 17, "E Minor (+6)"},
        {"3A", -5, "4A", 18, "F Minor (-5)"},
        {"Db", 0, "Db", 2, "C# Major"},
        {"12B", 5, "11B", 10, "A Major (+5)"},
        {"", 2, "", 0, "(+2)"},
        {"", 0, "", 0, ""},
        {"A Minor", 2, "A Minor", 0, "A Minor (+2)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " " + std::to_string (c.semitones));
        const auto heard = KeyNotation::shiftedKey (c.key, c.semitones);
        EXPECT_EQ (heard, c.heard);
        EXPECT_EQ (KeyNotation::keyControllerValue (heard).value_or (0), c.value);
        EXPECT_EQ (KeyNotation::heardKeyName (c.key, c.semitones), c.name);
    }

    // Every key, every shift: twelve semitones either way is the same key again.
    for (const auto& row : vocabulary)
        for (int n = -6; n <= 6; ++n)
        {
            EXPECT_EQ (KeyNotation::shiftedKey (KeyNotation::shiftedKey (row.wheel, n), -n), row.wheel);
            EXPECT_EQ (KeyNotation::shiftedKey (row.shortName, n + 12), KeyNotation::shiftedKey (row.shortName, n));
            EXPECT_EQ (KeyNotation::keyControllerValue (KeyNotation::shiftedKey (row.wheel, n)),
                       KeyNotation::keyControllerValue (KeyNotation::shiftedKey (row.shortName, n)));
        }
}
