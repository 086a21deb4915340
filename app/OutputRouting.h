#pragma once

#include "devices/AudioOutput.h"
#include "model/OutputBuses.h"
#include "show/Show.h"

// The machine's output buses: read from outputs.xml at the start, given to the engine and the
// audio output, written back when the musician changes them in the Outputs dialog. Says once in
// the window and the trace what of the file was left out, and which buses the device open has
// no channels for. Message thread.
class OutputRouting : private AudioOutput::Listener
{
public:
    OutputRouting (Show& show, AudioOutput& audioOutput);
    ~OutputRouting() override;

    static juce::File file();
    // The buses as the engine plays them.
    static std::vector<OutputBus> forEngine (const OutputBuses& outputs);

    void start();
    const OutputBuses& getBuses() const noexcept { return buses; }
    // Takes effect at once and is kept in outputs.xml.
    void change (const OutputBuses& newBuses);

private:
    void apply();
    void audioOutputChanged() override;

    Show& show;
    AudioOutput& audio;
    OutputBuses buses;
    juce::String toldUnheard; // the last "... have no output" said

    JUCE_DECLARE_NON_COPYABLE (OutputRouting)
};
