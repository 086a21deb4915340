// Figures of levelling songs, printed as rows of the benchmark table:
//  - the show measuring an 80-minute set (20 four-minute WAVs) on its survey thread while a song
//    plays on a real-time device: the time it takes and the underruns meanwhile;
//  - the audio callback's time with every song at a levelling gain beside the same songs at unity.

#include <cmath>

#include "harness/ShowHarness.h"
#include "harness/TestAudioFiles.h"

#include "BenchTable.h"

namespace
{
juce::File writeTone (const juce::File& file, double seconds, float amplitude)
{
    constexpr double rate = 44100.0;
    const auto frames = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v * 0.8f);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

void measureTheSet (const TestAudioFiles::Folder& folder)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.recordSeconds = 5.0;
    ShowHarness h (config);
    auto& show = h.show();
    const auto song = writeTone (folder.file ("song.wav"), 240.0, 0.2f);

    // Twenty names for the same audio: each is measured, as a set of different songs would be.
    for (int i = 0; i < 20; ++i)
    {
        const auto copy = folder.file ("song" + juce::String (i) + ".wav");
        song.copyFileTo (copy);
        h.addTrack (copy);
    }

    show.play();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    show.setLevelling (true, -16.0);
    Harness::waitUntil ([&] { return show.getSurvey().isIdle(); }, 600000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto underruns = show.getEngine().getUnderrunCount();
    show.pause();

    row ("levelling: measure an 80-minute set (20 WAVs) on the survey thread while a song plays",
         juce::String (seconds, 1) + " s, " + juce::String (underruns) + " underruns", "<= 30 s, 0 underruns");
}

// The median callback time over `seconds` of songs played at `gainDb`.
double medianCallbackNs (const TestAudioFiles::Folder& folder, double trimDb)
{
    VirtualAudioBackend::Config config;
    config.timeCallbacks = true;
    config.recordSeconds = 30.0;
    ShowHarness h (config);
    auto& show = h.show();
    h.addTrack (writeTone (folder.file ("level.wav"), 25.0, 0.3f));
    SongSettings settings;
    settings.trimDb = trimDb;
    show.setSongSettings (0, settings);
    show.play();
    Harness::pump (50);
    h.audio().renderBlocks (4000);
    show.pause();

    auto durations = h.audio().getCallbackCpuDurations();
    return (double) percentile (durations, 0.5);
}
} // namespace

void runSongLevelBench()
{
    TestAudioFiles::Folder folder;
    measureTheSet (folder);

    // Each measured twice, the lower median kept: the first run in a process warms caches the
    // later ones find warm.
    const auto unity = juce::jmin (medianCallbackNs (folder, 0.0), medianCallbackNs (folder, 0.0));
    const auto levelled = juce::jmin (medianCallbackNs (folder, -7.5), medianCallbackNs (folder, -7.5));
    row ("levelling: audio callback median CPU time, songs at -7.5 dB / at unity",
         juce::String (levelled / 1000.0, 2) + " us / " + juce::String (unity / 1000.0, 2) + " us (" +
             juce::String ((levelled / unity - 1.0) * 100.0, 1) + " %)",
         "within 1 %");
}
