/*
 * Carries one set of output buses between its file, the show's engine and the audio output. Both
 * start and change end in apply, which gives the engine linear gains and the audio output the
 * buses as they stand, then looks for buses the open device cannot play. Later device changes
 * reach that last check only once start has registered the listener.
 */
#include "app/OutputRouting.h"

#include "app/SettingsFolder.h"
#include "base/Trace.h"

OutputRouting::OutputRouting (Show& s, AudioOutput& audioOutput)
    : show (s)
    , audio (audioOutput)
{
}

OutputRouting::~OutputRouting()
{
    audio.removeListener (this);
}

juce::File OutputRouting::file()
{
    return SettingsFolder::file ("outputs.xml");
}

void OutputRouting::start()
{
    const auto where = file();
    juce::StringArray problems;

    if (!where.existsAsFile())
        problems.add ("no outputs file (" + where.getFullPathName() + "), so pa plays on 1 2");
    else
        buses = OutputBuses::parse (where.loadFileAsString(), problems);

    for (const auto& problem : problems)
        show.announce ("Outputs: " + problem);

    audio.addListener (this);
    apply();
}

void OutputRouting::change (const OutputBuses& newBuses)
{
    if (newBuses == buses)
        return;

    buses = newBuses;
    // Written as other tools write it: a line for each bus, ended by a line feed.
    SettingsFolder::replace (file(), buses.format(), "\n");
    Trace::line ("Outputs: " + buses.format().replace ("\n", " ").trim());
    apply();
}

std::vector<OutputBus> OutputRouting::forEngine (const OutputBuses& outputs)
{
    std::vector<OutputBus> buses;

    // A muted bus stays in the list with gain 0; -6 dB becomes about 0.5. The floor of -1000 dB
    // replaces the library's default of -100, which would turn very low gains into exact silence.
    for (const auto& bus : outputs.buses)
        buses.push_back (
            {bus.name, bus.channels, bus.muted ? 0.0f : juce::Decibels::decibelsToGain ((float) bus.gainDb, -1000.0f)});

    return buses;
}

void OutputRouting::apply()
{
    show.getEngine().setOutputBuses (forEngine (buses));
    audio.setOutputBuses (buses);
    audioOutputChanged();
}

// Said once for each set of buses without output, not at every look at the device.
void OutputRouting::audioOutputChanged()
{
    if (audio.getStatus().state != AudioOutput::State::open)
        return;

    const auto unheard = AudioOutput::describeUnheard (audio.getUnheardBuses());

    if (unheard != toldUnheard && unheard.isNotEmpty())
        show.announce (unheard);

    // Stored even when empty, so a shortage that goes away and comes back is announced again.
    toldUnheard = unheard;
}
