// Figures of the FLAC, Ogg Vorbis, Opus and M4A readers, printed as rows of the benchmark table:
//  - decode throughput (x real time, on one core) of our reader, reading 256-frame blocks as the
//    engine's read-ahead does, beside FFmpeg's command line decoding the same four-minute file
//    with one thread to nowhere: with its own decoder, and for Vorbis and Opus also with the
//    reference libraries (libvorbis, libopus), which libsndfile decodes with;
//  - a seek to a random frame and the read of one block there (a rehearsal's click on the
//    progress bar), for the formats whose seeks land early and decode up to the frame;
//  - adding 1,000 FLAC songs to the set list beside TagLib alone reading their tags (in
//    SetListBench.cpp, with the WAV figure).

#include <chrono>

#include "BenchTable.h"
#include "show/Show.h"

namespace
{
constexpr int block = 256;

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::File fixture (const juce::String& name)
{
    return juce::File (LUMORA_FORMAT_FIXTURES).getChildFile (name);
}

// The best of three runs: the shared machine's other work only ever slows a run down.
template <typename Run>
double bestOfThree (Run&& run)
{
    auto best = 0.0;

    for (int i = 0; i < 3; ++i)
        best = juce::jmax (best, run());

    return best;
}

double ourTimesRealTime (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return 0.0;

    juce::AudioBuffer<float> buffer (2, block);
    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
        reader->read (&buffer, 0, block, pos, true, true);

    return 1000.0 * (double) reader->lengthInSamples / reader->sampleRate / msSince (started);
}

// Median and worst of 50 seeks to random frames, each with the read of one block there.
std::pair<double, double> seekAndReadMs (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {0.0, 0.0};

    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (3);
    std::vector<double> ms;

    for (int i = 0; i < 50; ++i)
    {
        const auto at = (juce::int64) (random.nextDouble() * (double) (reader->lengthInSamples - block));
        const auto started = std::chrono::steady_clock::now();
        reader->read (&buffer, 0, block, at, true, true);
        ms.push_back (msSince (started));
    }

    return {percentile (ms, 0.5), percentile (ms, 1.0)};
}

// `decoder` empty: FFmpeg's own choice.
double ffmpegTimesRealTime (const juce::File& file, double seconds, const juce::String& decoder)
{
    juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-threads", "1"};

    if (decoder.isNotEmpty())
        command.addArray ({"-c:a", decoder});

    command.addArray ({"-i", file.getFullPathName(), "-f", "null", "-"});
    juce::ChildProcess ffmpeg;
    const auto started = std::chrono::steady_clock::now();

    if (!ffmpeg.start (command))
        return 0.0;

    ffmpeg.waitForProcessToFinish (120000);
    return ffmpeg.getExitCode() == 0 ? seconds * 1000.0 / msSince (started) : 0.0;
}
} // namespace

void runFormatBench()
{
    Show show; // the formats as the player registers them
    constexpr double seconds = 240.0;
    const struct
    {
        const char* kind;
        const char* file;
        const char* library; // the reference library, when FFmpeg has a decoder of its own
    } formats[] = {
        {"FLAC 44.1 kHz stereo 16-bit", "signal.flac", ""},
        {"Ogg Vorbis 44.1 kHz stereo q6", "signal.ogg", "libvorbis"},
        {"Opus 48 kHz stereo 192 kbit/s", "signal.opus", "libopus"},
        {"M4A AAC 44.1 kHz stereo 256 kbit/s", "signal.m4a", ""},
        {"M4A ALAC 44.1 kHz stereo 16-bit", "signal.alac.m4a", ""},
    };
    const auto ratio = [] (double ours, double theirs) { return juce::String (theirs > 0.0 ? ours / theirs : 0.0, 2); };

    for (const auto& f : formats)
    {
        const auto file = fixture (f.file);
        const auto ours = bestOfThree ([&] { return ourTimesRealTime (show.getFormatManager(), file); });
        const auto ffmpeg = bestOfThree ([&] { return ffmpegTimesRealTime (file, seconds, {}); });
        auto measured = juce::String (juce::roundToInt (ours)) + " / " + juce::String (juce::roundToInt (ffmpeg)) +
                        " x real time (" + ratio (ours, ffmpeg) + " x FFmpeg's";

        if (juce::String library (f.library); library.isNotEmpty())
        {
            const auto same = bestOfThree ([&] { return ffmpegTimesRealTime (file, seconds, library); });
            measured << "; FFmpeg through " << library << ": " << juce::roundToInt (same) << " x, ours "
                     << ratio (ours, same) << " x";
        }

        row ((juce::String ("decode ") + f.kind + ", our reader / ffmpeg -threads 1 to null").toRawUTF8(),
             measured + ")", ">= 100 x real time and >= 0.8 x FFmpeg's");
    }

    for (const auto* name : {"signal.ogg", "signal.opus", "signal.m4a"})
    {
        const auto [median, worst] = seekAndReadMs (show.getFormatManager(), fixture (name));
        row ((juce::String ("seek to a random frame of a four-minute ") + name +
              " and read a block: median / worst of 50")
                 .toRawUTF8(),
             juce::String (median, 2) + " / " + juce::String (worst, 2) + " ms", "");
    }
}
