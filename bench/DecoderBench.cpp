// Figures of the decoders, printed as rows of the benchmark table:
//  - decode throughput (x real time) of our MP3 and WAV readers beside JUCE's own readers and sox
//    on the same files, reading 256-frame blocks as the engine does;
//  - the worst single 256-frame read of our readers, against 10 % of the block period;
//  - the time to open each test file, the first time and once its scan is kept.

#include <chrono>
#include <ctime>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"
#include "harness/PcmFiles.h"
#include "harness/TestAudioFiles.h"

#include "BenchTable.h"

namespace
{
constexpr int block = 256;

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::File fixture (const juce::String& name)
{
    return juce::File (LUMORA_MP3_FIXTURES).getChildFile (name);
}

// CPU time of the calling thread: what a read costs without the preemptions of a shared machine.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_nsec) / 1.0e6;
}

struct DecodeFigures
{
    double timesRealTime = 0.0;
    double worstReadMs = 0.0, readMs999 = 0.0, worstReadCpuMs = 0.0;
};

DecodeFigures decodeInBlocks (juce::AudioFormat& format, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (2, block);
    DecodeFigures figures;
    std::vector<double> readMs;
    readMs.reserve (static_cast<size_t> (reader->lengthInSamples / block + 1));
    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
    {
        const auto readStarted = std::chrono::steady_clock::now();
        const auto cpuStarted = threadCpuMs();
        reader->read (&buffer, 0, block, pos, true, true);
        figures.worstReadCpuMs = juce::jmax (figures.worstReadCpuMs, threadCpuMs() - cpuStarted);
        readMs.push_back (msSince (readStarted));
    }

    const auto audioMs = 1000.0 * static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
    figures.timesRealTime = audioMs / msSince (started);
    figures.worstReadMs = percentile (readMs, 1.0);
    figures.readMs999 = percentile (readMs, 0.999);
    return figures;
}

double soxTimesRealTime (const juce::File& file, double seconds)
{
    juce::ChildProcess sox;
    const auto started = std::chrono::steady_clock::now();

    if (! sox.start (juce::StringArray { "sox", file.getFullPathName(), "-n" }))
        return 0.0;

    sox.waitForProcessToFinish (120000);
    return sox.getExitCode() == 0 ? seconds * 1000.0 / msSince (started) : 0.0;
}

juce::String times (double x)
{
    return x > 0.0 ? juce::String (x, 0) + " x real time" : juce::String ("failed");
}

void throughput (const char* kind, const char* target, juce::AudioFormat& ours, juce::AudioFormat& juces, const juce::File& file, double seconds)
{
    const auto our = decodeInBlocks (ours, file);
    const auto theirs = decodeInBlocks (juces, file);
    const auto periodMs = 1000.0 * block / 44100.0;

    row ((juce::String ("decode ") + kind + ", our reader").toRawUTF8(), times (our.timesRealTime),
         target);
    row ((juce::String ("decode ") + kind + ", JUCE 7.0.5 reader").toRawUTF8(), times (theirs.timesRealTime), "");
    row ((juce::String ("decode ") + kind + ", sox to null").toRawUTF8(), times (soxTimesRealTime (file, seconds)), "");
    row ((juce::String ("single 256-frame read, ") + kind + ", our reader / block period: worst, 99.9th percentile, worst in thread CPU time").toRawUTF8(),
         juce::String (100.0 * our.worstReadMs / periodMs, 2) + " %, " + juce::String (100.0 * our.readMs999 / periodMs, 2) + " %, "
             + juce::String (100.0 * our.worstReadCpuMs / periodMs, 2) + " %",
         "< 10 %");
}

void openTimes (TestAudioFiles::Folder& folder)
{
    std::vector<juce::File> files;

    for (const char* name : { "cbr", "vbr", "vbr-noheader", "mpeg2", "mpeg25", "mono", "id3v1", "id3v2", "two-id3v2",
                              "cover", "padding", "long", "long-noheader" })
        files.push_back (fixture (juce::String (name) + ".mp3"));

    files.push_back (PcmFiles::write (folder.file ("open16.wav"), { PcmFiles::Container::wav, 16, false, 2, 44100 }, 441000));
    files.push_back (PcmFiles::write (folder.file ("open24.aiff"), { PcmFiles::Container::aiff, 24, false, 2, 48000 }, 480000));

    for (const auto& file : files)
    {
        SndfileAudioFormat wav;
        Mpg123AudioFormat mp3;
        auto& format = file.hasFileExtension ("mp3") ? static_cast<juce::AudioFormat&> (mp3) : wav;
        const auto open = [&]
        {
            const auto started = std::chrono::steady_clock::now();
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
            return reader != nullptr ? msSince (started) : -1.0;
        };

        const auto first = open();
        mp3.waitForScans();
        std::vector<double> later;

        for (int i = 0; i < 9; ++i)
            later.push_back (open());

        const auto target = file.getFileName() == "long.mp3" ? "< 2 ms"
                          : file.getFileName() == "long-noheader.mp3" ? "first time: one full scan, kept"
                                                                      : "";
        row (("open " + file.getFileName() + ", first time / later (median)").toRawUTF8(),
             juce::String (first, 3) + " / " + juce::String (percentile (later, 0.5), 3) + " ms", target);
    }
}
// A seek far into a ten-minute MP3 and the read of one block there: with the first reader of a
// file with a LAME header (no frame index yet: libmpg123 reads frame headers up to the target),
// and once the background scan has kept the index.
void farSeeks()
{
    const auto file = fixture ("long.mp3");
    Mpg123AudioFormat format;
    const auto seekAndRead = [&] (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer (2, block);
        const auto started = std::chrono::steady_clock::now();
        reader.read (&buffer, 0, block, 540 * 44100, true, true);
        return msSince (started);
    };

    std::unique_ptr<juce::AudioFormatReader> first (format.createReaderFor (file.createInputStream().release(), true));
    const auto withoutIndex = seekAndRead (*first);
    format.waitForScans();
    std::unique_ptr<juce::AudioFormatReader> later (format.createReaderFor (file.createInputStream().release(), true));
    const auto withIndex = seekAndRead (*later);

    row ("seek to 9:00 in a 10-minute MP3 and read a block: first reader / once indexed",
         juce::String (withoutIndex, 3) + " / " + juce::String (withIndex, 3) + " ms", "< 1 ms once indexed");
}
} // namespace

void runDecoderBench()
{
    TestAudioFiles::Folder folder;

    // Ten minutes of MP3 (LAME, 128 kbit/s) and one minute of 16-bit stereo WAV.
    Mpg123AudioFormat ourMp3;
    juce::MP3AudioFormat juceMp3;
    throughput ("MP3 44.1 kHz stereo 128 kbit/s", "faster than JUCE's", ourMp3, juceMp3, fixture ("long.mp3"), 600.0);

    const auto wav = PcmFiles::write (folder.file ("decode.wav"), { PcmFiles::Container::wav, 16, false, 2, 44100 }, 60 * 44100);
    SndfileAudioFormat ourWav;
    juce::WavAudioFormat juceWav;
    throughput ("WAV 44.1 kHz stereo 16-bit", "at least JUCE's", ourWav, juceWav, wav, 60.0);

    openTimes (folder);
    farSeeks();
}
