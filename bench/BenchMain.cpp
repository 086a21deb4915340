#include <cstring>

#include <juce_events/juce_events.h>

#include "BenchTable.h"

// With no argument every section but `loaded` (20 minutes of a set under load) runs; otherwise
// only those named (engine, setlist, midi, decoders, formats, window, setlistfile, audiooutput,
// loudness, remote, stageview, web, memory, transpose, routing, playing, loaded).
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--busy") == 0)
        busyLikeACompiler();

    if (argc >= 3 && std::strcmp (argv[1], "--fsync-writer") == 0)
    {
        writeAndSyncForever (argv[2]);
        return 1;
    }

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
    run ("formats", runFormatBench);
    run ("window", runWindowBench);
    run ("setlistfile", runSetListFileBench);
    run ("audiooutput", runAudioOutputBench);
    run ("loudness", runLoudnessBench);
    run ("stageview", runStageViewBench);
    run ("songlevel", runSongLevelBench);
    run ("remote", runRemoteBench);
    run ("web", runWebBench);
    run ("memory", runMemoryBench);
    run ("transpose", runTransposeBench);
    run ("routing", runRoutingBench);
    run ("playing", runPlayingCostBench);

    if (wanted.contains ("loaded"))
        runLoadedSetBench();

    return 0;
}
