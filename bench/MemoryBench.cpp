// Figures of the memory songs hold: a 2-hour 96 kHz stereo recording (a sparse 16-bit WAV of
// 2.8 GB, more than the default budget of songs held whole) played through the engine as a
// device would take it, its first minute and a minute from its middle after a seek. The
// memory held is the growth of the process's resident set while it plays.

#include <fcntl.h>
#include <unistd.h>

#include "engine/PlaybackEngine.h"
#include "harness/TestAudioFiles.h"
#include "readers/SndfileAudioFormat.h"

#include "BenchTable.h"

namespace
{
juce::int64 residentBytes()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return (juce::int64) resident * sysconf (_SC_PAGESIZE);
}

// A 16-bit stereo WAV at `rate` whose frames are a hole in the file: silence that takes no disk.
juce::File writeSparseWav (const juce::File& file, double rate, double seconds)
{
    const auto dataBytes = (juce::uint32) (seconds * rate) * 4u;
    juce::MemoryOutputStream header;
    TestAudioFiles::writeWavHeader (header, dataBytes, (int) rate);
    file.replaceWithData (header.getData(), header.getDataSize());
    const auto total = (off_t) header.getDataSize() + (off_t) dataBytes;
    return ::truncate (file.getFullPathName().toRawUTF8(), total) == 0 ? file : juce::File();
}
} // namespace

void runMemoryBench()
{
    constexpr double rate = 96000.0;
    TestAudioFiles::Folder folder;
    const auto file = writeSparseWav (folder.file ("concert.wav"), rate, 2 * 3600.0);

    if (file == juce::File())
    {
        row ("memory held while a 2-hour 96 kHz stereo file plays", "no sparse file here", "under the budget + 100 MB");
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new SndfileAudioFormat(), true);
    PlaybackEngine engine (formats);
    constexpr int block = 512;
    engine.prepareToPlay (block, rate);
    const auto before = residentBytes();
    auto most = before;

    if (!engine.load (file))
    {
        row ("memory held while a 2-hour 96 kHz stereo file plays", "the file did not open",
             "under the budget + 100 MB");
        return;
    }

    engine.start();
    juce::AudioBuffer<float> buffer (2, block);

    const auto play = [&] (double seconds)
    {
        for (int i = 0; i < (int) (seconds * rate / block); ++i)
        {
            engine.waitForReadAhead (block, 10000);
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));

            if (i % 256 == 0)
                most = juce::jmax (most, residentBytes());
        }
    };

    play (60.0);
    engine.seek ((juce::int64) (3600.0 * rate));
    play (60.0);
    const auto budget = engine.getMemoryBudget().getLimit();
    const auto held = most - before;
    const auto size = [] (juce::int64 bytes) { return juce::File::descriptionOfSizeInBytes (bytes); };
    row ("memory held while a 2-hour 96 kHz stereo file plays",
         juce::String ((double) held / 1.0e6, 1) + " MB (the file " + size (file.getSize()) + ", " +
             (engine.isHeldInMemory() ? "held" : "streamed") + ", budget " + size (budget) + ", read-ahead " +
             juce::String ((double) engine.getReadAheadBytes() / 1.0e6, 1) + " MB, underruns " +
             juce::String (engine.getUnderrunCount()) + ")",
         "under the budget + 100 MB");
}
