#pragma once

#include <ctime>

#include <sys/resource.h>

// How long a call held its thread up: its wall time when it waited for something (a voluntary
// context switch: a lock, the disk), else the CPU time it used, so that preemption by other
// programs or the hypervisor is not counted as the call's own. Shared by the autosave and decoder
// tests and the benchmark.
namespace SetListAutosaveTiming
{
struct Call
{
    double blockedMs = 0.0, wallMs = 0.0;
};

template <typename Work>
Call measure (Work&& work)
{
    const auto now = [] (clockid_t clock)
    {
        timespec t{};
        ::clock_gettime (clock, &t);
        return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_nsec) / 1.0e6;
    };

    rusage before{}, after{};
    ::getrusage (RUSAGE_THREAD, &before);
    const auto wall = now (CLOCK_MONOTONIC), cpu = now (CLOCK_THREAD_CPUTIME_ID);
    work();
    const auto wallMs = now (CLOCK_MONOTONIC) - wall, cpuMs = now (CLOCK_THREAD_CPUTIME_ID) - cpu;
    ::getrusage (RUSAGE_THREAD, &after);
    return { after.ru_nvcsw != before.ru_nvcsw ? wallMs : cpuMs, wallMs };
}
} // namespace SetListAutosaveTiming
