#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include <juce_core/juce_core.h>

// One row of the benchmark table: what was measured, the figure, the target.
inline void row (const char* what, const juce::String& value, const char* target)
{
    std::printf ("| %s | %s | %s |\n", what, value.toRawUTF8(), target);
    std::fflush (stdout);
}

template <typename T>
T percentile (std::vector<T> v, double p)
{
    std::sort (v.begin(), v.end());
    return v[static_cast<size_t> (p * static_cast<double> (v.size() - 1))];
}

juce::File writeNoiseWav (const juce::File& file, double seconds);

void runEngineBench();
void runSetListBench();
void runMidiBench();
void runDecoderBench();
void runFormatBench();
void runWindowBench();
void runSetListFileBench();
void runAudioOutputBench();
void runLoudnessBench();
void runStageViewBench();
void runSongLevelBench();
void runRemoteBench();
void runWebBench();
void runRoutingBench();
void runLoadedSetBench();
void runMemoryBench();
void runTransposeBench();
void runPlayingCostBench();

// The load the loaded-set section starts, each in a child process of the bench.
[[noreturn]] void busyLikeACompiler();
void writeAndSyncForever (const char* path);
