/*
 * Translates between the show and the JSON text exchanged with browsers. Outgoing messages are
 * built by a chained writer that places the commas itself, with helpers filling in names, times
 * and the following song. Incoming text passes checks of its encoding and its digit runs before it
 * is parsed, and becomes a request that holds a PIN and perhaps a command. Row numbers in the
 * messages count from 1, while the show's indexes count from 0.
 */
#include "web/WebMessages.h"

#include <cmath>

#include "model/KeyNotation.h"

namespace
{
// A small JSON writer: juce::JSON writes doubles with every digit they hold.
class Json
{
public:
    // Takes text that is already valid JSON and writes it unescaped; plain strings have to go
    // through text instead.
    Json& raw (const juce::String& text)
    {
        separate();
        out << text;
        return *this;
    }

    // Must be followed by exactly one value or opened bracket, since pendingValue holds back the
    // next comma. The name is written without escaping.
    Json& key (const char* name)
    {
        separate();
        out << '"' << name << "\":";
        pendingValue = true;
        return *this;
    }

    Json& text (const juce::String& value) { return raw (quoted (value)); }
    Json& number (double value)
    {
        // JSON has no infinity or NaN, so these become null; other values get three decimals.
        return raw (std::isfinite (value) ? juce::String (value, 3) : juce::String ("null"));
    }
    Json& integer (int value) { return raw (juce::String (value)); }
    Json& boolean (bool value) { return raw (value ? "true" : "false"); }
    Json& null() { return raw ("null"); }

    Json& open (char bracket)
    {
        separate();
        out << bracket;
        first = true;
        return *this;
    }

    Json& close (char bracket)
    {
        // No separate() here, as a closing bracket takes no comma. What was closed is itself an
        // element of the enclosing object or array, so the next one there needs a comma.
        out << bracket;
        first = false;
        return *this;
    }

    juce::String toString() const { return out; }

    static juce::String quoted (const juce::String& value)
    {
        juce::String result ("\"");

        for (auto p = value.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c == '"' || c == '\\')
                result << '\\' << juce::String::charToString (c);
            else if (c < 0x20)
                result << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else
                result << juce::String::charToString (c);
        }

        return result + "\"";
    }

private:
    void separate()
    {
        // For {"a":1,"b":2} the first key finds first set and writes no comma, each value uses up
        // pendingValue, and the second key finds neither and writes the comma.
        if (pendingValue)
            pendingValue = false;
        else if (!first)
            out << ',';

        first = false;
    }

    juce::String out;
    bool first = true, pendingValue = false;
};

juce::String keyName (const SongRecord& row)
{
    // A key that KeyNotation has no long name for is shown as the row holds it.
    const auto longName = juce::String (KeyNotation::longKeyName (row.getKey().toStdString()));
    return longName.isNotEmpty() ? longName : row.getKey();
}

// A song with neither title nor artist is named by its file, as its row is.
juce::String titleOf (const SongRecord& row)
{
    return row.title.isEmpty() && row.artist.isEmpty() ? row.fileName : row.title;
}

const char* afterName (const SongSettings& settings)
{
    switch (settings.after)
    {
        case SongSettings::After::stop:
            return "stop";
        case SongSettings::After::wait:
            return "wait";
        case SongSettings::After::next:
            break;
    }

    return "next";
}

void writeFollowing (Json& json, const Show& show)
{
    const auto following = show.whatFollows();
    const auto* row = show.tracks[following.index];
    json.key ("next");

    if (row == nullptr)
    {
        json.null();
        return;
    }

    json.open ('{').key ("row").integer (following.index + 1).key ("title").text (titleOf (*row));
    json.key ("key").text (keyName (*row));
    // goesOn is asked first: when the show will not go on, the answer is "stop" and the wait below
    // is 0, whatever waitSeconds holds.
    json.key ("after").text (!following.goesOn ? "stop" : following.waitSeconds > 0.0 ? "wait" : "next");
    json.key ("wait").number (following.goesOn ? following.waitSeconds : 0.0).close ('}');
}

// The times of the frame heard now, as the stage view shows them.
void writeTimes (Json& json, const Show& show)
{
    const auto length = show.getSongFrames();
    const auto seconds = show.getSongSeconds();

    // Written as a negated comparison so that NaN also ends here. Past this point the rate below
    // is a division by a positive number.
    if (length <= 0 || !(seconds > 0.0))
    {
        json.key ("elapsed").null().key ("remaining").null().key ("length").null();
        return;
    }

    // The heard frame is held within the song, so neither elapsed nor remaining can be negative.
    const auto heard = juce::jlimit ((juce::int64) 0, length, show.getHeardFrame());
    // The rate comes from the song's own length: 441000 frames in 10 s give 44100, so at frame
    // 88200 elapsed is 2 and remaining is 8.
    const auto rate = (double) length / seconds;
    json.key ("elapsed").number ((double) heard / rate);
    json.key ("remaining").number ((double) (length - heard) / rate);
    json.key ("length").number (seconds);
}
} // namespace

juce::String WebMessages::stateName (const Show& show)
{
    switch (show.getState())
    {
        case Playing:
        case Starting:
        case Switching:
            return "playing";
        case Paused:
        case Pausing:
            return "paused";
        case Cueing:
            return "cued";
        case Stopped:
        case Stopping:
            break;
    }

    // A stopped show with a track change requested counts as cued, the same condition under which
    // state() fills in its "cued" row.
    return show.trackChangeRequested ? "cued" : "stopped";
}

juce::String WebMessages::state (const Show& show)
{
    Json json;
    json.open ('{').key ("type").text ("state").key ("state").text (stateName (show));
    const auto index = show.getShownIndex();
    const auto* row = show.tracks[index];
    // Without a shown row the number is null, while title, artist and key stay present as empty
    // strings.
    json.key ("row");

    if (row != nullptr)
        json.integer (index + 1);
    else
        json.null();

    json.key ("title").text (row != nullptr ? titleOf (*row) : juce::String());
    json.key ("artist").text (row != nullptr ? row->artist : juce::String());
    json.key ("key").text (row != nullptr ? keyName (*row) : juce::String());
    writeTimes (json, show);
    writeFollowing (json, show);

    const auto left = show.getSetLeft();
    json.key ("setLeft")
        .open ('{')
        .key ("seconds")
        .number (left.seconds)
        .key ("songs")
        .integer (left.songs)
        .close ('}');

    const auto* cued = show.trackChangeRequested ? show.tracks[show.currentIndex] : nullptr;
    json.key ("cued");

    if (cued != nullptr)
        json.integer (show.currentIndex + 1);
    else
        json.null();

    json.key ("locked").boolean (show.isLocked());
    return json.close ('}').toString();
}

juce::String WebMessages::rows (const Show& show)
{
    Json json;
    json.open ('{').key ("type").text ("rows").key ("rows").open ('[');

    for (int i = 0; i < show.tracks.size(); ++i)
    {
        const auto& row = *show.tracks.getUnchecked (i);
        json.open ('{').key ("row").integer (i + 1).key ("title").text (titleOf (row)).key ("artist").text (row.artist);
        json.key ("key").text (keyName (row)).key ("length");

        // A negative length is sent as null; a length of 0 is still sent as a number.
        if (row.lengthSeconds >= 0)
            json.number ((double) row.lengthSeconds);
        else
            json.null();

        json.key ("after").text (afterName (row.settings));

        if (row.settings.after == SongSettings::After::wait)
            json.key ("wait").number (row.settings.waitSeconds);

        json.key ("unreadable").boolean (row.unreadable).close ('}');
    }

    return json.close (']').close ('}').toString();
}

juce::String WebMessages::refused (const juce::String& reason)
{
    Json json;
    return json.open ('{').key ("type").text ("refused").key ("reason").text (reason).close ('}').toString();
}

// A run of more digits than the reader's int exponent takes, outside the strings.
bool WebMessages::hasLongNumber (const char* data, size_t size)
{
    bool inString = false, escaped = false;
    size_t digits = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];

        if (inString)
        {
            // Uses escaped as the previous character left it: a quote after a backslash does not
            // end the string. In a doubled backslash the second one clears the flag, so a quote
            // after it does.
            inString = escaped || c != '"';
            escaped = !escaped && c == '\\';
            continue;
        }

        inString = c == '"';
        // Anything but a digit starts the count again, so 12.345 counts as runs of two and three.
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;

        if (digits > maxDigits)
            return true;
    }

    return false;
}

// Has three outcomes: a request left as constructed when the text is no command message, kind
// unknown when the command is missing or not in the table, and kind command with its value.
WebMessages::Request WebMessages::read (const char* data, size_t size)
{
    Request request;

    // WebSocket text is UTF-8: anything else is no message of ours. The framework's reader
    // overflows on long numbers, which no message of ours holds.
    if (!juce::CharPointer_UTF8::isValidString (data, (int) size) || hasLongNumber (data, size))
        return request;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (data, (int) size));

    if (!parsed.isObject() || parsed["type"].toString() != "command")
        return request;

    static const std::pair<const char*, TransportCommand> names[] = {
        {"play", TransportCommand::play},           {"pause", TransportCommand::pause},
        {"next", TransportCommand::nextTrack},      {"previous", TransportCommand::previousTrack},
        {"start", TransportCommand::returnToStart}, {"fade", TransportCommand::fade},
        {"panic", TransportCommand::panic},
    };

    const auto& pin = parsed["pin"];
    // A PIN sent as a number, such as 1234 without quotes, is read as empty, and PinGuard::check
    // accepts no empty PIN.
    request.pin = pin.isString() ? pin.toString() : juce::String();
    request.kind = Request::Kind::unknown;
    const auto& command = parsed["command"];

    if (!command.isString())
        return request;

    // Names match exactly, including case, so "Play" stays unknown.
    for (const auto& [name, value] : names)
        if (command.toString() == name)
        {
            request.kind = Request::Kind::command;
            request.command = value;
        }

    return request;
}
