#pragma once

// The calling thread's clock in milliseconds, less the time the thread has spent ready to run but
// waiting for a core (the scheduler's run delay). A gap measured with it holds the thread's own
// work and waits (a freeze, storage it waits on) but not a busy neighbour that took the cores:
// tests that hold the message thread to a limit measure with it, so that they still catch a
// freeze on a machine where every core runs another test.
// Reads the kernel's scheduler statistics; where they are missing it is the plain clock.
namespace OwnTime
{
double nowMs();
// The time the calling thread has waited for a core so far.
double runDelayMs();
} // namespace OwnTime
