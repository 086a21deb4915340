#pragma once

#include <vector>

#include <juce_core/juce_core.h>

// The named buses of this machine's audio output and the device channels each plays on, as
// kept in outputs.xml:
//   <outputs>
//     <bus name="pa" channels="1 2" gain="0"/>
//     <bus name="click" channels="3" gain="0" mute="1"/>
//   </outputs>
// `pa` is the audience's bus and is always there (on channels 1 and 2 when the file does not
// place it). Reading is forgiving: each bad bus is left out and said once in `problems`.
// A plain value; any thread.
struct OutputBuses
{
    struct Bus
    {
        juce::String name;
        std::vector<int> channels; // 1-based device output channels, one or two
        double gainDb = 0.0;
        bool muted = false;

        bool operator== (const Bus& other) const
        {
            return name == other.name && channels == other.channels && gainDb == other.gainDb && muted == other.muted;
        }
    };

    std::vector<Bus> buses{Bus{"pa", {1, 2}}};

    static constexpr double minGainDb = -60.0, maxGainDb = 12.0;
    static constexpr int maxDeviceChannels = 32, maxBuses = 32, maxBusChannels = 2;

    const Bus* find (const juce::String& name) const;
    // The highest device channel a bus plays on (2 at least: the audience's pair).
    int channelsNeeded() const;
    // The buses that need a channel beyond `deviceChannels`, joined for a musician: "click and guide".
    juce::StringArray busesBeyond (int deviceChannels) const;

    static OutputBuses parse (const juce::String& xml, juce::StringArray& problems);
    juce::String format() const;

    bool operator== (const OutputBuses& other) const { return buses == other.buses; }
    bool operator!= (const OutputBuses& other) const { return !operator== (other); }

private:
    static juce::String check (const Bus& bus, const std::vector<Bus>& accepted);
    static Bus read (const juce::XmlElement& element, juce::String& problem);
};
