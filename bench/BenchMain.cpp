#include <juce_events/juce_events.h>

#include "BenchTable.h"

// With no argument every section runs; otherwise only those named (engine, setlist, midi,
// decoders, window, setlistfile, audiooutput, loudness, stageview).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray wanted;
    for (int i = 1; i < argc; ++i)
        wanted.add (argv[i]);

    const auto run = [&] (const char* name, void (*section)()) {
        if (wanted.isEmpty() || wanted.contains (name))
            section();
    };

    std::printf ("| figure | measured | target |\n|---|---|---|\n");
    run ("engine", runEngineBench);
    run ("setlist", runSetListBench);
    run ("midi", runMidiBench);
    run ("decoders", runDecoderBench);
    run ("window", runWindowBench);
    run ("setlistfile", runSetListFileBench);
    run ("audiooutput", runAudioOutputBench);
    run ("loudness", runLoudnessBench);
    run ("stageview", runStageViewBench);
    return 0;
}
