#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/RenderCache.h"
#include "engine/TransposeRender.h"
#include "harness/TestAudioFiles.h"
#include "harness/ToneFrequency.h"

// Named, not anonymous: the tests are compiled in bundles, beside other files' helpers.
namespace transpose_render_tests
{
constexpr double rate = 44100.0;
// An odd length, so that no block size of the stretcher divides it.
constexpr int songFrames = 44100 + 12345;
constexpr double pi = 3.14159265358979323846;

juce::AudioBuffer<float> tone (double hz, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, songFrames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < songFrames; ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * hz * i / rate));

    return buffer;
}

// A short decaying burst of noise every `every` frames, from `first` on: a click track.
constexpr int clickEvery = 11025, firstClick = 4410;
// The R3 engine moves a shifted click by up to 1.7 ms at five or six semitones (0.8 ms within
// two), whatever the click; a click channel routed to `click` is not shifted at all.
constexpr double clickTolerance = 2.0 * rate / 1000.0;

juce::AudioBuffer<float> clicks()
{
    juce::AudioBuffer<float> buffer (1, songFrames);
    buffer.clear();

    for (int at = firstClick; at + 441 < songFrames; at += clickEvery)
        for (int i = 0; i < 441; ++i)
            buffer.setSample (0, at + i,
                              0.8f * (float) std::sin (2.0 * pi * 1500.0 * i / rate) * std::exp (-i / 90.0f));

    return buffer;
}

double frequencyOf (const juce::AudioBuffer<float>& buffer, int channel = 0)
{
    return toneFrequency (buffer, channel, rate);
}

// Where each click is: the peak of its energy over a millisecond, searched near each click of
// the source. A pitch shift smears a click's first samples; its energy is what the ear places.
std::vector<double> onsetsOf (const juce::AudioBuffer<float>& buffer)
{
    const auto* x = buffer.getReadPointer (0);
    constexpr int window = 44, reach = 2205;
    std::vector<double> onsets;

    for (int click = firstClick; click + reach < buffer.getNumSamples(); click += clickEvery)
    {
        std::vector<double> energy;

        for (int i = click - reach; i < click + reach; ++i)
        {
            double sum = 0.0;

            for (int k = -window / 2; k < window / 2; ++k)
                sum += (double) x[i + k] * x[i + k];

            energy.push_back (sum);
        }

        const auto peak = std::max_element (energy.begin(), energy.end());
        onsets.push_back (click - reach + (double) std::distance (energy.begin(), peak));
    }

    return onsets;
}

double cents (double hz, double wanted)
{
    return 1200.0 * std::log2 (hz / wanted);
}

bool render (const juce::File& source, const juce::File& target, int semitones, std::vector<bool> shifted = {})
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    TransposeRender job ({source, target, semitones, false, std::move (shifted)});
    return job.run (formats);
}

// Every shift of the range on a 440 Hz tone and on a click track: the render is exactly the
// song's length, the tone lands on its shifted pitch within a cent, and the clicks stay where
// they were within clickTolerance (the stretcher's own delay taken out).
TEST (TransposeRender, EveryShiftKeepsTheLengthLandsOnThePitchAndKeepsTheTiming)
{
    TestAudioFiles::Folder folder;
    const auto toneFile = TestAudioFiles::writeFloatWav (folder.file ("tone.wav"), tone (440.0), rate);
    const auto clickFile = TestAudioFiles::writeFloatWav (folder.file ("clicks.wav"), clicks(), rate);
    const auto clicksBefore = onsetsOf (clicks());
    ASSERT_GE (clicksBefore.size(), 4u);

    for (int n = -6; n <= 6; ++n)
    {
        SCOPED_TRACE ("shift " + std::to_string (n));
        const auto toneOut = folder.file ("tone" + juce::String (n) + ".wav");
        const auto clickOut = folder.file ("clicks" + juce::String (n) + ".wav");
        ASSERT_TRUE (render (toneFile, toneOut, n));
        ASSERT_TRUE (render (clickFile, clickOut, n));

        double outRate = 0.0;
        const auto shiftedTone = TestAudioFiles::readWav (toneOut, &outRate);
        EXPECT_EQ (outRate, rate);
        ASSERT_EQ (shiftedTone.getNumSamples(), songFrames);
        EXPECT_NEAR (cents (frequencyOf (shiftedTone), 440.0 * std::pow (2.0, n / 12.0)), 0.0, 1.0);

        const auto shiftedClicks = TestAudioFiles::readWav (clickOut);
        ASSERT_EQ (shiftedClicks.getNumSamples(), songFrames);
        const auto onsets = onsetsOf (shiftedClicks);
        ASSERT_EQ (onsets.size(), clicksBefore.size());

        for (size_t i = 0; i < onsets.size(); ++i)
            EXPECT_NEAR (onsets[i], clicksBefore[i], clickTolerance) << "click " << i;

        EXPECT_FALSE (folder.file ("tone" + juce::String (n) + ".wav.part").exists());
    }
}

// A channel sent to the click bus is copied as it is, sample for sample, beside a shifted one.
TEST (TransposeRender, AnUnshiftedChannelIsCopiedExactly)
{
    TestAudioFiles::Folder folder;
    auto both = tone (440.0, 2);
    const auto clickTrack = clicks();
    both.copyFrom (1, 0, clickTrack, 0, 0, songFrames);
    const auto source = TestAudioFiles::writeFloatWav (folder.file ("song.wav"), both, rate);
    const auto target = folder.file ("out.wav");

    ASSERT_TRUE (render (source, target, 3, {true, false}));
    const auto out = TestAudioFiles::readWav (target);
    ASSERT_EQ (out.getNumSamples(), songFrames);
    ASSERT_EQ (out.getNumChannels(), 2);

    for (int i = 0; i < songFrames; ++i)
        ASSERT_EQ (out.getSample (1, i), clickTrack.getSample (0, i)) << "frame " << i;

    EXPECT_NEAR (cents (frequencyOf (out, 0), 440.0 * std::pow (2.0, 3 / 12.0)), 0.0, 1.0);
}

// A file no reader takes leaves nothing behind, not even a part of a render.
TEST (TransposeRender, AnUnreadableSourceFailsAndLeavesNothing)
{
    TestAudioFiles::Folder folder;
    const auto source = folder.file ("broken.wav");
    source.replaceWithText ("not audio");
    const auto target = folder.file ("out.wav");

    EXPECT_FALSE (render (source, target, 2));
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (folder.file ("out.wav.part").exists());
}

// The cache's names: another shift, formants, unshifted channels or a changed file is another
// render; the same song asked again is the same one. Trimming keeps the bound, oldest out first.
TEST (RenderCache, NamesFollowTheFileAndTheSettingsAndTheBoundIsKept)
{
    TestAudioFiles::Folder folder;
    const auto source = TestAudioFiles::writeFloatWav (folder.file ("song.wav"), tone (440.0), rate);
    const RenderCache cache (folder.file ("cache"), 3000);

    const auto name = cache.targetFor (source, 2, false, {});
    ASSERT_TRUE (name.has_value());
    EXPECT_EQ (*name, *cache.targetFor (source, 2, false, {}));
    EXPECT_NE (*name, *cache.targetFor (source, 3, false, {}));
    EXPECT_NE (*name, *cache.targetFor (source, 2, true, {}));
    EXPECT_NE (*name, *cache.targetFor (source, 2, false, {true, false}));
    EXPECT_FALSE (cache.targetFor (folder.file ("gone.wav"), 2, false, {}).has_value());

    source.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    EXPECT_NE (*name, *cache.targetFor (source, 2, false, {}));

    // Four renders of 1000 bytes, used one after another: the bound of 3000 drops the oldest,
    // unless it is kept.
    cache.getFolder().createDirectory();
    std::vector<juce::File> renders;

    for (int i = 0; i < 4; ++i)
    {
        renders.push_back (cache.getFolder().getChildFile (juce::String (i) + ".wav"));
        juce::MemoryBlock bytes (1000, true);
        renders.back().replaceWithData (bytes.getData(), bytes.getSize());
        renders.back().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10 - i));
    }

    cache.trim ({renders[0]});
    EXPECT_TRUE (renders[0].exists());
    EXPECT_FALSE (renders[1].exists());
    EXPECT_TRUE (renders[2].exists());
    EXPECT_TRUE (renders[3].exists());
    EXPECT_LE (cache.bytesHeld(), 3000);
}
} // namespace transpose_render_tests
