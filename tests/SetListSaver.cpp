// Saves the crash test's two sets in turn, without end, until the test kills it: first B (the
// test wrote A before starting it), then A, then B... "started" on standard output tells the
// test that the first save is under way.
#include <cstdio>

#include <unistd.h>

#include "SetListCrashSets.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <set list>\n", argv[0]);
        return 2;
    }

    const juce::File list (juce::String::fromUTF8 (argv[1]));
    const auto a = crashTestSet (false, list.getParentDirectory());
    const auto b = crashTestSet (true, list.getParentDirectory());
    [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, "started\n", 8);

    for (long i = 0;; ++i)
    {
        if (const auto result = SetListFile::save (list, i % 2 == 0 ? b : a); result.failed())
        {
            std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
            return 1;
        }
    }
}
