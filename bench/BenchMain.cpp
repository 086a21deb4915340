#include <juce_events/juce_events.h>

#include "BenchTable.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("| figure | measured | target |\n|---|---|---|\n");
    runEngineBench();
    runSetListBench();
    runMidiBench();
    runDecoderBench();
    runWindowBench();
    return 0;
}
