#include <complex>

#include <gtest/gtest.h>

#include "TestHelpers.h"

// A song at another rate than the device's comes out of the virtual device as clean as the best
// converters make it: a -6 dBFS tone anywhere from 20 Hz to 20 kHz keeps its level within
// 0.01 dB, and nothing else in the whole band (images of the tone, aliases, noise) comes within
// 110 dB of it. Measured on the float output with a Kaiser window (side lobes below -170 dB)
// over 32768 frames in the middle of each tone.

namespace
{
constexpr double toneLevel = 0.5; // -6 dBFS
constexpr double toneSeconds = 1.0;
constexpr int fftSize = 32768;
constexpr double kaiserBeta = 18.0;
const double tones[] = {20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0};

struct RatePair
{
    const char* name;
    double fileRate, deviceRate;
};

void PrintTo (const RatePair& p, std::ostream* os)
{
    *os << p.name;
}

const RatePair ratePairs[] = {
    {"44k1-on-48k", 44100.0, 48000.0},
    {"48k-on-44k1", 48000.0, 44100.0},
    {"96k-on-48k", 96000.0, 48000.0},
};

// One song of the tones in turn, each for a second, the same on both channels.
juce::AudioBuffer<float> toneSequence (double sampleRate)
{
    const auto perTone = (int) (toneSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, perTone * (int) std::size (tones));

    for (size_t t = 0; t < std::size (tones); ++t)
        for (int i = 0; i < perTone; ++i)
        {
            const auto v =
                (float) (toneLevel * std::sin (juce::MathConstants<double>::twoPi * tones[t] * i / sampleRate));
            buffer.setSample (0, (int) t * perTone + i, v);
            buffer.setSample (1, (int) t * perTone + i, v);
        }

    return buffer;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 200 && term > 1e-300; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

std::vector<double> kaiserWindow (int n)
{
    std::vector<double> w ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto r = 2.0 * i / (n - 1) - 1.0;
        w[(size_t) i] = besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
    }

    return w;
}

void fft (std::vector<std::complex<double>>& a)
{
    const auto n = a.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; j & bit; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct ToneReading
{
    double gainDb = 0.0;  // the tone's level against the file's
    double worstDb = 0.0; // the strongest other component against the tone
    double worstHz = 0.0;
};

// The tone's level at its exact frequency, and the strongest bin away from it and from DC.
ToneReading readTone (const std::vector<float>& output, juce::int64 from, double hz, double rate)
{
    const auto window = kaiserWindow (fftSize);
    double windowSum = 0.0;
    std::vector<std::complex<double>> spectrum ((size_t) fftSize);
    std::complex<double> atTone = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        const auto x = (double) output[(size_t) (from + i)] * window[(size_t) i];
        windowSum += window[(size_t) i];
        spectrum[(size_t) i] = x;
        atTone += x * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / rate);
    }

    fft (spectrum);
    ToneReading reading;
    const auto amplitude = 2.0 * std::abs (atTone) / windowSum;
    reading.gainDb = 20.0 * std::log10 (amplitude / toneLevel);
    reading.worstDb = -400.0;
    // The window's main lobe spans six bins either side; twelve are left out.
    constexpr int lobe = 12;
    const auto toneBin = hz * fftSize / rate;

    for (int k = lobe; k <= fftSize / 2; ++k)
    {
        if (std::abs (k - toneBin) <= lobe)
            continue;

        const auto level = 20.0 * std::log10 (2.0 * std::abs (spectrum[(size_t) k]) / windowSum / amplitude + 1e-300);

        if (level > reading.worstDb)
        {
            reading.worstDb = level;
            reading.worstHz = k * rate / fftSize;
        }
    }

    return reading;
}

struct ResampledTones : ::testing::TestWithParam<RatePair>
{
};
} // namespace

TEST_P (ResampledTones, KeepTheirLevelAndLeaveNothingElseWithin110dB)
{
    const auto& pair = GetParam();
    TestAudioFiles::Folder folder;
    VirtualAudioBackend::Config config;
    config.sampleRate = pair.deviceRate;
    config.blockSize = 256;
    config.pace = VirtualAudioBackend::Pace::manual;
    config.recordSeconds = toneSeconds * (double) std::size (tones) + 4.0;
    AppHarness h (config);
    h.show().setPlaylistLoop (false);
    h.addTrack (TestAudioFiles::writeFloatWav (folder.file ("tones.wav"), toneSequence (pair.fileRate), pair.fileRate));
    playAndConfirm (h);
    h.audio().renderSeconds (toneSeconds * (double) std::size (tones) + 1.0);

    const auto output = h.audio().getChannel (0);
    juce::int64 start = 0;

    while (start < (juce::int64) output.size() && std::abs (output[(size_t) start]) < 1.0e-3f)
        ++start;

    for (size_t t = 0; t < std::size (tones); ++t)
    {
        SCOPED_TRACE (juce::String (tones[t]) + " Hz");
        const auto middle = start + (juce::int64) ((t + 0.5) * toneSeconds * pair.deviceRate);
        ASSERT_LE (middle + fftSize / 2, (juce::int64) output.size());
        const auto reading = readTone (output, middle - fftSize / 2, tones[t], pair.deviceRate);
        RecordProperty ((juce::String (tones[t]) + "Hz").toStdString(),
                        (juce::String (reading.gainDb, 5) + " dB, worst " + juce::String (reading.worstDb, 1) +
                         " dB at " + juce::String (reading.worstHz, 0) + " Hz")
                            .toStdString());
        std::printf ("%s %8.0f Hz: level %+.5f dB, strongest other %.1f dB at %.0f Hz\n", pair.name, tones[t],
                     reading.gainDb, reading.worstDb, reading.worstHz);
        EXPECT_NEAR (reading.gainDb, 0.0, 0.01);
        EXPECT_LE (reading.worstDb, -110.0) << "at " << reading.worstHz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ResampledTones, ::testing::ValuesIn (ratePairs),
                          [] (const ::testing::TestParamInfo<RatePair>& p)
                          { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });
