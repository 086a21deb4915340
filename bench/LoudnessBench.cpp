// Figures of the loudness meter, printed as rows of the benchmark table:
//  - its integrated loudness beside ffmpeg's ebur128 filter on a music-like signal (ffmpeg is
//    installed by scripts/bench.sh; the row says so when it is missing);
//  - the time to measure an 80-minute set of MP3s and of WAVs with one song per core (no cache).

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/LoudnessMeter.h"
#include "harness/TestAudioFiles.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

#include "BenchTable.h"

namespace
{
struct Formats : juce::AudioFormatManager
{
    Formats()
    {
        registerFormat (new SndfileAudioFormat(), true);
        registerFormat (new Mpg123AudioFormat(), false);
    }
};

// Something like a song: chords of decaying harmonic tones on a beat, a noise "hi-hat", a quiet
// verse and a loud chorus (so that the gates matter), differing left and right. 16-bit WAV.
juce::File writeMusic (const juce::File& file, double seconds)
{
    constexpr double rate = 44100.0;
    const auto frames = static_cast<int> (rate * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (42);
    const double roots[] = { 110.0, 146.83, 130.81, 98.0 };

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto root = roots[static_cast<int> (t / 2.0) % 4];
        const auto section = std::fmod (t, 40.0) < 20.0 ? 0.12 : 0.45; // verse, chorus
        double left = 0.0, right = 0.0;

        for (int h = 1; h <= 6; ++h)
        {
            const auto tone =
                std::sin (2.0 * juce::MathConstants<double>::pi * root * h * (h % 2 == 0 ? 1.5 : 1.0) * t) / h;
            left += tone * (h % 3 == 0 ? 0.6 : 1.0);
            right += tone * (h % 3 == 1 ? 0.6 : 1.0);
        }

        const auto decay = std::exp (-beat * 4.0);
        const auto hat = std::fmod (t, 0.25) < 0.03 ? (random.nextFloat() * 2.0f - 1.0f) * 0.3 : 0.0;
        buffer.setSample (0, i, static_cast<float> (section * (left * decay * 0.4 + hat)));
        buffer.setSample (1, i, static_cast<float> (section * (right * decay * 0.4 + hat * 0.8)));
    }

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// ffmpeg's integrated loudness of the file, or NaN when ffmpeg is not there.
double ffmpegLufs (const juce::File& file)
{
    juce::ChildProcess ffmpeg;

    if (! ffmpeg.start (juce::StringArray{ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af",
                                         "ebur128=peak=true", "-f", "null", "-" },
                       juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return std::nan ("");

    const auto output = ffmpeg.readAllProcessOutput();
    const auto summary = output.fromLastOccurrenceOf ("Summary:", true, false);
    const auto integrated = summary.fromFirstOccurrenceOf ("I:", false, false).trimStart();
    return integrated.isEmpty() ? std::nan ("") : integrated.getDoubleValue();
}

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (600000) && process.getExitCode() == 0;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) / 1.0e9;
}

// Wall and CPU time to measure `count` copies of `song` with `threads` songs at a time, no cache:
// on a shared machine the wall time says what the others left, the CPU time what it costs.
juce::String measureSet (const juce::File& song, int count, int threads)
{
    const auto cpuStarted = processCpuSeconds();
    std::atomic<int> next{ 0 };
    std::vector<std::thread> workers;
    const auto started = std::chrono::steady_clock::now();

    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&]
            {
                Formats formats; // one per worker: nothing shared between the threads
                while (next++ < count)
                    LoudnessMeter::measureNow (formats, song);
            });

    for (auto& worker : workers)
        worker.join();

    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return juce::String (wall, 1) + " s on " + juce::String (threads) + " cores (CPU time " +
           juce::String (processCpuSeconds() - cpuStarted, 1) + " s)";
}
} // namespace

void runLoudnessBench()
{
    TestAudioFiles::Folder folder;
    Formats formats;
    const auto music = writeMusic (folder.file ("music.wav"), 120.0);
    const auto ours = LoudnessMeter::measureNow (formats, music);
    const auto theirs = ffmpegLufs (music);

    if (! ours.has_value())
        row ("integrated loudness of a music-like signal, ours / ffmpeg ebur128", "not measured", "within 0.3 LU");
    else if (std::isnan (theirs))
        row ("integrated loudness of a music-like signal, ours / ffmpeg ebur128",
             juce::String (ours->integratedLufs, 2) + " LUFS / ffmpeg not installed", "within 0.3 LU");
    else
        row ("integrated loudness of a music-like signal, ours / ffmpeg ebur128",
             juce::String (ours->integratedLufs, 2) + " / " + juce::String (theirs, 1) + " LUFS (difference " +
                 juce::String (std::abs (ours->integratedLufs - theirs), 2) + " LU)",
             "within 0.3 LU");

    // An 80-minute set: twenty 4-minute songs, each measured from scratch, one per core.
    const auto song = writeMusic (folder.file ("song.wav"), 240.0);
    const auto mp3 = folder.file ("song.mp3");
    const auto cores = juce::jmax (1, juce::SystemStats::getNumCpus());
    row ("measure an 80-minute set of 16-bit WAVs (20 songs), one song per core", measureSet (song, 20, cores), "");

    if (run ({ "lame", "--quiet", "-b", "192", song.getFullPathName(), mp3.getFullPathName() }))
        row ("measure an 80-minute set of 192 kbit/s MP3s (20 songs), one song per core", measureSet (mp3, 20, cores),
             "");
}
