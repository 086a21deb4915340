#include <gtest/gtest.h>

#include "model/KeyNotation.h"

namespace
{
struct Row
{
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
        const auto minorPitch = (8 + 7 * (n - 1)) % 12;
        const auto majorPitch = (minorPitch + 3) % 12;
        EXPECT_EQ (KeyNotation::keyControllerValue (std::to_string (n) + "A"), 13 + minorPitch);
        EXPECT_EQ (KeyNotation::keyControllerValue (std::to_string (n) + "B"), 1 + majorPitch);
    }
}

TEST (KeyNotation, NearMissesMatchNothing)
{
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
