#include "harness/OwnTime.h"

#include <cstdio>

#include <juce_core/juce_core.h>

namespace OwnTime
{
double runDelayMs()
{
    // "time on a core, time waiting for one, slices", in nanoseconds.
    auto* file = std::fopen ("/proc/thread-self/schedstat", "r");

    if (file == nullptr)
        return 0.0;

    unsigned long long onCpu = 0, waiting = 0;
    const auto read = std::fscanf (file, "%llu %llu", &onCpu, &waiting);
    std::fclose (file);
    return read == 2 ? (double) waiting / 1.0e6 : 0.0;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes() - runDelayMs();
}
} // namespace OwnTime
