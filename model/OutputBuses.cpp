/*
 * Reads the output buses from XML, keeps those that pass and writes the list back as XML. `parse`
 * gives each element to `read` for its values and then to `check`, which compares it with the
 * buses accepted so far, so the earlier of two that clash stays. A refused bus is left out with
 * its reason in `problems`, and the others are still taken. When no accepted bus is named pa, one
 * is put first on channels 1 and 2.
 */
#include "model/OutputBuses.h"

#include "model/SettingsLine.h"

namespace
{
// A name with a line break or a tab in it would not come back the same from the file.
bool holdsControl (const juce::String& name)
{
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;

    return false;
}
} // namespace

// The pointer leads into `buses`, so it holds only until that list changes.
const OutputBuses::Bus* OutputBuses::find (const juce::String& name) const
{
    for (const auto& bus : buses)
        if (bus.name == name)
            return &bus;

    return nullptr;
}

int OutputBuses::channelsNeeded() const
{
    // Channels count from 1, so the highest number is also the count needed: buses on 1 2 and on 5
    // need 5. It is never below a stereo pair.
    int needed = 2;

    for (const auto& bus : buses)
        for (const auto channel : bus.channels)
            needed = juce::jmax (needed, channel);

    return needed;
}

juce::StringArray OutputBuses::busesBeyond (int deviceChannels) const
{
    juce::StringArray names;

    // One channel out of reach is enough: with a device of 4 channels, a bus on 4 5 is named.
    for (const auto& bus : buses)
        if (std::any_of (bus.channels.begin(), bus.channels.end(), [&] (int c) { return c > deviceChannels; }))
            names.add (bus.name);

    return names;
}

OutputBuses OutputBuses::parse (const juce::String& text, juce::StringArray& problems)
{
    OutputBuses outputs;
    // The framework's XML reader runs past the end of bytes that are not UTF-8.
    const auto valid = juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    const auto xml = valid ? juce::parseXML (text) : nullptr;

    if (xml == nullptr || !xml->hasTagName ("outputs"))
    {
        problems.add ("the outputs file is not an outputs list, so pa plays on 1 2");
        return outputs;
    }

    // Cleared only once the file is known to be an outputs list, so the return above keeps the
    // buses a new object starts with.
    outputs.buses.clear();

    for (const auto* element : xml->getChildWithTagNameIterator ("bus"))
    {
        // Counts accepted buses, so a refused one uses up no place. Leaving the loop makes this
        // problem appear once, however many follow.
        if ((int) outputs.buses.size() >= maxBuses)
        {
            problems.add ("more than " + juce::String (maxBuses) + " buses: the rest are left out");
            break;
        }

        juce::String problem;
        const auto bus = read (*element, problem);

        // `check` runs only on a bus that was read whole; otherwise the reason from `read` stands.
        if (problem.isEmpty())
            problem = check (bus, outputs.buses);

        if (problem.isEmpty())
            outputs.buses.push_back (bus);
        else
            problems.add ("bus " +
                          element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).trim() +
                          " is left out: " + problem);
    }

    // Also true when the file has a pa that was refused.
    if (outputs.find ("pa") == nullptr)
    {
        // The audience's pair takes 1 2 back from whatever bus the file put there.
        const auto onPair = [] (const Bus& bus)
        { return std::any_of (bus.channels.begin(), bus.channels.end(), [] (int c) { return c <= 2; }); };

        // Reported before the removal, while the names are still there. A bus on 2 3 is left out,
        // one on 3 4 stays, and so none shares a channel with pa.
        for (const auto& bus : outputs.buses)
            if (onPair (bus))
                problems.add ("bus " + bus.name + " is left out: pa plays on 1 2");

        outputs.buses.erase (std::remove_if (outputs.buses.begin(), outputs.buses.end(), onPair), outputs.buses.end());
        outputs.buses.insert (outputs.buses.begin(), Bus{"pa", {1, 2}});
    }

    return outputs;
}

OutputBuses::Bus OutputBuses::read (const juce::XmlElement& element, juce::String& problem)
{
    Bus bus;
    bus.name = element.getStringAttribute ("name").trim();
    bus.muted = element.getBoolAttribute ("mute", false);
    juce::StringArray channels;
    channels.addTokens (element.getStringAttribute ("channels"), " ,", "");
    // "1, 2" has two separators in a row, and the empty piece between them is no channel.
    channels.removeEmptyStrings();

    for (const auto& channel : channels)
    {
        const auto number = SettingsLine::parseNumber (channel);

        // The text is tested as well as the value: "2.0" and "+2" are refused although they stand
        // for a whole number.
        if (!number || *number != std::floor (*number) || channel.containsAnyOf ("+-.") || *number < 1 ||
            *number > maxDeviceChannels)
        {
            problem =
                "channel " + channel + " is not an output channel (1 to " + juce::String (maxDeviceChannels) + ")";
            return bus;
        }

        bus.channels.push_back ((int) *number);
    }

    // No gain attribute means 0 dB, while one that cannot be read as a number refuses the bus.
    const auto gain = element.hasAttribute ("gain")
                          ? SettingsLine::parseNumber (element.getStringAttribute ("gain").trim())
                          : std::optional<double> (0.0);

    // A level within range is rounded to three decimals: -3.14159 becomes -3.142.
    if (!gain || *gain < minGainDb || *gain > maxGainDb)
        problem = "its gain is not a level from -60 to +12 dB";
    else
        bus.gainDb = std::round (*gain * 1000.0) / 1000.0; // as it is written back

    return bus;
}

// Returns the first reason against the bus, or an empty text when it may be added. `accepted` must
// hold only buses that passed, since they decide which names and channels are taken.
juce::String OutputBuses::check (const Bus& bus, const std::vector<Bus>& accepted)
{
    if (bus.name.isEmpty() || bus.name.containsAnyOf (":,;=\"<>") || holdsControl (bus.name))
        return "it has no name, or one with a sign a song's route cannot name";

    if (bus.channels.empty() || (int) bus.channels.size() > maxBusChannels)
        return "a bus plays on one or two channels";

    if (bus.channels.size() == 2 && bus.channels[0] == bus.channels[1])
        return "it names one channel twice";

    for (const auto& other : accepted)
    {
        if (other.name == bus.name)
            return "there is a bus of that name already";

        // A channel belongs to one bus at most, so two buses are never sent to the same output.
        for (const auto channel : bus.channels)
            if (std::find (other.channels.begin(), other.channels.end(), channel) != other.channels.end())
                return "channel " + juce::String (channel) + " is bus " + other.name + "'s";
    }

    return {};
}

juce::String OutputBuses::format() const
{
    juce::String text ("<outputs>\n");

    for (const auto& bus : buses)
    {
        juce::StringArray channels;

        for (const auto channel : bus.channels)
            channels.add (juce::String (channel));

        // The ampersand is the one sign escaped here, as `check` refuses names with quotes, angle
        // brackets or control characters. Mute is written only when on, because `read` takes a
        // missing one as off.
        text << "  <bus name=\"" << bus.name.replace ("&", "&amp;") << "\" channels=\"" << channels.joinIntoString (" ")
             << "\" gain=\"" << SettingsLine::formatNumber (bus.gainDb) << "\"" << (bus.muted ? " mute=\"1\"" : "")
             << "/>\n";
    }

    return text + "</outputs>\n";
}
