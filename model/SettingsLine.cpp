/*
 * Turns the settings of a song or a set into one line of key=value pairs split by semicolons, and
 * back. The parsing side splits the line, cuts each pair at its first equals sign and hands the
 * value to a reader for its key, which writes to the settings only once the value has passed its
 * checks. The formatting side builds text that the same readers accept. Nothing is kept between
 * calls: bad pairs are told through the caller's problems list, which is added to and not cleared.
 */
#include "model/SettingsLine.h"

namespace
{
juce::StringArray pairsOf (const juce::String& text)
{
    // The empty third argument gives quote marks no special meaning, so a semicolon between quotes
    // still splits. Empty pieces, as in "trim=2;;", are dropped without a problem.
    juce::StringArray pairs;
    pairs.addTokens (text, ";", "");
    pairs.trim();
    pairs.removeEmptyStrings();
    return pairs;
}

// The bytes a channel or system message holds, its status byte included; 0 for SysEx (up to F7).
int lengthOf (std::uint8_t status)
{
    // The mask takes C0 to DF together, program change and channel pressure, which carry one data
    // byte: 0xD3 & 0xE0 is 0xC0, so 2. The status must be 0x80 or above, which isWholeMessage
    // checks before it asks.
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;

    switch (status)
    {
        case 0xF0:
            return 0;
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;
    }
}

juce::String onChannel (const SongSettings::MidiBytes& m)
{
    // The low four bits count channels from 0, people count from 1: status 0x93 is on channel 4.
    return " on channel " + juce::String ((m[0] & 0x0F) + 1);
}
} // namespace

//==============================================================================
SongSettings SettingsLine::parseSong (const juce::String& text, juce::StringArray& problems)
{
    SongSettings settings;

    for (const auto& pair : pairsOf (text))
    {
        // Without an equals sign the whole pair becomes the key and the value is empty, so a bare
        // "trim" is reported as not valid and a bare unknown word is kept as it stands.
        const auto key = pair.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false).trim();

        // A route can be partly good, so parseRoute reports its own bad parts and the rest is
        // kept. The other known keys succeed or fail as a whole through readPair. A later pair of
        // the same key replaces what an earlier one set.
        if (key == "route")
            settings.route = parseRoute (value, problems);
        else if (key != "after" && key != "trim" && key != "midi" && key != "transpose" && key != "formants")
            settings.unknown.add (pair);
        else if (!readPair (key, value, settings))
            problems.add (pair + " is not a valid setting, so " + key + " is left as it would be without it");
    }

    return settings;
}

// Takes only the keys parseSong lets through: whatever is not matched below is read as MIDI, so a
// new key needs its branch here as well as its name there. False means the settings were not
// touched.
bool SettingsLine::readPair (const juce::String& key, const juce::String& value, SongSettings& settings)
{
    if (key == "after")
        return readAfter (value, settings);

    if (key == "transpose" || key == "formants")
        return readTranspose (key, value, settings);

    if (key == "trim")
    {
        const auto db = parseNumber (value);

        // Both limits are allowed: -24 and 12 pass, 12.5 does not.
        if (!db || *db < SongSettings::minTrimDb || *db > SongSettings::maxTrimDb)
            return false;

        settings.trimDb = *db;
        return true;
    }

    const auto midi = parseMidi (value);

    if (!midi)
        return false;

    settings.midi = *midi;
    return true;
}

bool SettingsLine::readAfter (const juce::String& value, SongSettings& settings)
{
    if (value == "next" || value == "stop")
    {
        settings.after = value == "next" ? SongSettings::After::next : SongSettings::After::stop;
        return true;
    }

    // The blank is part of the match, so "wait" without a number fails here, and the number starts
    // at character 5 of "wait 2.5".
    if (!value.startsWith ("wait "))
        return false;

    const auto seconds = parseNumber (value.substring (5).trim());

    if (!seconds || *seconds < SongSettings::minWaitSeconds || *seconds > SongSettings::maxWaitSeconds)
        return false;

    // Set only after the range check, so a refused wait changes neither the mode nor the seconds.
    settings.after = SongSettings::After::wait;
    settings.waitSeconds = *seconds;
    return true;
}

// "transpose=+2", "transpose=-3" (whole semitones in range); "formants=1" or "formants=0".
bool SettingsLine::readTranspose (const juce::String& key, const juce::String& value, SongSettings& settings)
{
    if (key == "formants")
    {
        if (value != "0" && value != "1")
            return false;

        settings.keepFormants = value == "1";
        return true;
    }

    // All leading signs are cut off, so the difference in length counts them: "+2" has one and may
    // pass, "+-2" has two and is refused. The limit of two digits keeps the integer conversion far
    // from overflow.
    const auto digits = value.trimCharactersAtStart ("+-");

    if (value.length() - digits.length() > 1 || digits.isEmpty() || digits.length() > 2 ||
        !digits.containsOnly ("0123456789"))
        return false;

    // Read from the value and not from the digits, as the minus sign is needed here.
    const auto semitones = value.getIntValue();

    if (semitones < SongSettings::minTranspose || semitones > SongSettings::maxTranspose)
        return false;

    settings.transposeSemitones = semitones;
    return true;
}

juce::String SettingsLine::formatTranspose (int semitones)
{
    // Only the plus has to be added: a negative number brings its own sign, and 0 has none.
    return (semitones > 0 ? "+" : "") + juce::String (semitones);
}

juce::String SettingsLine::formatSong (const SongSettings& settings)
{
    juce::StringArray pairs;

    // The default, next, writes nothing. The seconds are written only for wait, the one mode that
    // uses them.
    if (settings.after == SongSettings::After::stop)
        pairs.add ("after=stop");
    else if (settings.after == SongSettings::After::wait)
        pairs.add ("after=wait " + formatNumber (settings.waitSeconds));

    if (settings.trimDb != 0.0)
        pairs.add ("trim=" + formatNumber (settings.trimDb));

    if (!settings.midi.empty())
        pairs.add ("midi=" + formatMidi (settings.midi));

    if (settings.transposeSemitones != 0)
        pairs.add ("transpose=" + formatTranspose (settings.transposeSemitones));

    if (settings.keepFormants)
        pairs.add ("formants=1");

    if (! settings.route.empty())
        pairs.add ("route=" + formatRoute (settings.route));

    // Unknown pairs go last, wherever they stood in the line that was read.
    pairs.addArray (settings.unknown);
    return pairs.joinIntoString (";");
}

//==============================================================================
std::vector<SongSettings::RoutePair> SettingsLine::parseRoute (const juce::String& text, juce::StringArray& problems)
{
    std::vector<SongSettings::RoutePair> route;
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    parts.trim();
    parts.removeEmptyStrings();

    for (const auto& part : parts)
    {
        const auto channels = part.upToFirstOccurrenceOf (":", false, false).trim();
        const auto bus = part.fromFirstOccurrenceOf (":", false, false).trim();
        // A single channel such as "3:click" has no dash, so the whole "3" is read as the first
        // channel and used as the last too.
        const auto first = parseChannel (channels.upToFirstOccurrenceOf ("-", false, false).trim());
        const auto last = channels.containsChar ('-') ? parseChannel (channels.fromFirstOccurrenceOf ("-", false, false).trim())
                                                      : first;

        // The test last < first refuses a backward range like 4-2 and also a last channel that is
        // no channel, since parseChannel gives 0 for it. A bus name may not hold the signs that
        // divide the line.
        if (!part.containsChar (':') || bus.isEmpty() || bus.containsAnyOf (":;=") || first == 0 || last < first)
        {
            problems.add ("route " + part + " is not a channel and a bus, so it is ignored");
            continue;
        }

        // A range becomes one entry for each channel: "1-2:pa" gives 1 to pa and 2 to pa.
        for (auto channel = first; channel <= last; ++channel)
            route.push_back ({ channel, bus });
    }

    return route;
}

// A channel of a song, 1 to SongSettings::maxChannels; 0 when the text is none.
int SettingsLine::parseChannel (const juce::String& text)
{
    // Three digits at most always fit an int. The text "0" also gives 0 and so counts as no
    // channel.
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly ("0123456789"))
        return 0;

    const auto channel = text.getIntValue();
    return channel <= SongSettings::maxChannels ? channel : 0;
}

// Channels in a row to one bus are written as one range: 1-2:pa,3:click.
juce::String SettingsLine::formatRoute (const std::vector<SongSettings::RoutePair>& route)
{
    juce::StringArray parts;

    // The step is at the end of the body: i jumps past the run just written. Only neighbours in
    // the list are joined, so 2:pa followed by 1:pa stays two parts and the order is kept.
    for (size_t i = 0; i < route.size();)
    {
        auto last = i;

        while (last + 1 < route.size() && route[last + 1].bus == route[i].bus && route[last + 1].channel == route[last].channel + 1)
            ++last;

        parts.add (juce::String (route[i].channel) + (last > i ? "-" + juce::String (route[last].channel) : juce::String())
                   + ":" + route[i].bus);
        i = last + 1;
    }

    return parts.joinIntoString (",");
}

//==============================================================================
std::optional<Levelling> SettingsLine::parseSet (const juce::String& text, juce::StringArray& problems)
{
    std::optional<Levelling> levelling;

    for (const auto& pair : pairsOf (text))
    {
        const auto key = pair.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false).trim();

        // Other keys are passed over without a problem being added.
        if (key != "level")
            continue;

        const auto target = parseNumber (value);

        // "off" returns a Levelling, so the caller can tell it from a line that names no level,
        // which returns nothing.
        if (value == "off")
            levelling = Levelling();
        else if (target && *target >= Levelling::minTargetLufs && *target <= Levelling::maxTargetLufs)
            levelling = Levelling{true, *target};
        else
            problems.add (pair + " is not a valid level, so songs are not levelled");
    }

    return levelling;
}

juce::String SettingsLine::formatSet (const Levelling& levelling)
{
    return "level=" + (levelling.on ? formatNumber (levelling.targetLufs) : juce::String ("off"));
}

//==============================================================================
std::optional<std::vector<SongSettings::MidiBytes>> SettingsLine::parseMidi (const juce::String& text)
{
    std::vector<SongSettings::MidiBytes> messages;
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    size_t sysexBytes = 0;

    // Counted before anything is decoded, so an overlong list is refused early.
    if ((size_t) parts.size() > SongSettings::maxMidiMessages)
        return std::nullopt;

    for (const auto& part : parts)
    {
        const auto message = parseMessage (part);

        if (!message)
            return std::nullopt;

        // The sum grows only for SysEx, as the left side is tested first, and it runs over the
        // whole list: two messages of 2048 bytes reach the limit of 4096 and pass, one more is
        // refused. front() is valid because parseMessage never returns an empty message.
        if (message->front() == 0xF0 && (sysexBytes += message->size()) > SongSettings::maxSysexBytes)
            return std::nullopt;

        messages.push_back (*message);
    }

    return messages;
}

std::optional<SongSettings::MidiBytes> SettingsLine::parseMessage (const juce::String& text)
{
    juce::StringArray hex;
    hex.addTokens (text, " \t", "");
    hex.removeEmptyStrings();
    SongSettings::MidiBytes bytes;

    for (const auto& h : hex)
    {
        // Exactly two digits, so "5" and "0x05" are refused and each value fits a byte.
        if (h.length() != 2 || !h.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        bytes.push_back ((std::uint8_t) h.getHexValue32());
    }

    if (!isWholeMessage (bytes))
        return std::nullopt;

    return bytes;
}

bool SettingsLine::isWholeMessage (const SongSettings::MidiBytes& bytes)
{
    if (bytes.empty() || bytes[0] < 0x80)
        return false;

    // Data bytes stay below 0x80. The one exception is F7 as the last byte of a SysEx message.
    for (size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i] >= 0x80 && !(bytes[0] == 0xF0 && i == bytes.size() - 1 && bytes[i] == 0xF7))
            return false;

    const auto length = lengthOf (bytes[0]);

    // SysEx has no fixed length, so its end is checked instead: "F0 F7" is the shortest that
    // passes, "F0 05" lacks the end.
    if (length == 0)
        return bytes.size() >= 2 && bytes.back() == 0xF7;

    return (int) bytes.size() == length;
}

juce::String SettingsLine::formatMidi (const std::vector<SongSettings::MidiBytes>& messages)
{
    juce::StringArray parts;

    for (const auto& message : messages)
        parts.add (formatMessage (message));

    return parts.joinIntoString (",");
}

juce::String SettingsLine::formatMessage (const SongSettings::MidiBytes& message)
{
    juce::StringArray hex;

    // The padding matters: 5 must become "05", or parseMessage would refuse it.
    for (const auto byte : message)
        hex.add (juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase());

    return hex.joinIntoString (" ");
}

juce::String SettingsLine::describe (const SongSettings::MidiBytes& m)
{
    // This check comes first because the cases below read m[1] and m[2] without looking at the
    // size.
    if (!isWholeMessage (m))
        return "not a whole MIDI message";

    switch (m[0] & 0xF0)
    {
        case 0x80:
            return "note off " + juce::String (m[1]) + onChannel (m);
        case 0x90:
            return "note on " + juce::String (m[1]) + " velocity " + juce::String (m[2]) + onChannel (m);
        case 0xC0:
            return "program change " + juce::String (m[1] + 1) + onChannel (m);
        case 0xB0:
            // Controllers 0 and 32 are the two halves of a MIDI bank select.
            if (m[1] == 0 || m[1] == 32)
                return juce::String ("bank select ") + (m[1] == 0 ? "MSB " : "LSB ") + juce::String (m[2]) +
                       onChannel (m);

            return "control change " + juce::String (m[1]) + " value " + juce::String (m[2]) + onChannel (m);
        default:
            break;
    }

    if (m[0] == 0xF0)
        return "SysEx of " + juce::String ((int) m.size()) + " bytes";

    return "MIDI message " + formatMessage (m);
}

//==============================================================================
juce::String SettingsLine::formatNumber (double value)
{
    auto text = juce::String (value, 3);

    // 2.0 goes from "2.000" to "2." to "2". Without the test for a point, a text like "600" would
    // lose its own zeros.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    return text == "-0" ? juce::String ("0") : text;
}

std::optional<double> SettingsLine::parseNumber (const juce::String& text)
{
    const auto digits = text.trimCharactersAtStart ("+-");

    // Signs are counted by length as in readTranspose. Letters are refused, so "1e5" is no number,
    // and so is "1.2.3" with its two points.
    if (text.length() - digits.length() > 1 || digits.isEmpty() || !digits.containsOnly ("0123456789.") ||
        digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits == ".")
        return std::nullopt;

    // juce's reader is its own, so a locale's decimal comma cannot change it.
    return text.getDoubleValue();
}
