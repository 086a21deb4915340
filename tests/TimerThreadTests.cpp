#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace
{
struct Stamping : juce::Timer
{
    void timerCallback() override
    {
        if (firedAt == 0.0)
            firedAt = juce::Time::getMillisecondCounterHiRes();
    }

    double firedAt = 0.0;
};
} // namespace

// The timer thread sleeps until its next timer is due instead of looking every 100 ms, and a
// timer started in the middle of such a sleep still runs its whole first period: the sleep before
// its start is not counted off it (nor for a timer restarted with another period).
TEST (TimerThread, SleepsUntilItsNextTimerAndATimerStartedMeanwhileRunsItsWholePeriod)
{
    Stamping distant;
    distant.startTimer (8000);
    AppHarness::pump (300);

    const auto before = threadWakeUps ("JUCE Timer");
    AppHarness::pump (2000);
    EXPECT_LE (threadWakeUps ("JUCE Timer") - before, 6); // 20 with a look every 100 ms

    for (const auto restart : { false, true })
    {
        Stamping timer;

        if (restart)
            timer.startTimer (4000);

        AppHarness::pump (700);
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        timer.startTimer (400);
        ASSERT_TRUE (AppHarness::waitUntil ([&] { return timer.firedAt > 0.0; }, 3000));
        const auto firstPeriod = timer.firedAt - startedAt;
        EXPECT_GE (firstPeriod, 390.0) << "restarted " << restart;
        EXPECT_LT (firstPeriod, timeLimitMs (600.0)) << "restarted " << restart;
    }

    EXPECT_EQ (distant.firedAt, 0.0);
}
