/*
 * Writes WAV files with known samples, reads WAVs back and finds tracks again in a recording. The
 * marked, constant and float writers share one helper that creates the file. Marked samples hold a
 * track and a frame number; decode() recovers both from a left sample, and startsIn() runs it over
 * a whole recording.
 */
#include "harness/TestAudioFiles.h"

#include <cmath>

namespace TestAudioFiles
{
namespace
{
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                     double sampleRate, int bitsPerSample)
{
    // An output stream on an existing file appends, so the old file has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    jassert (stream != nullptr);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()),
                             bitsPerSample, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}
} // namespace

void writeWavHeader (juce::OutputStream& out, juce::uint32 dataBytes, int sampleRate)
{
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header gives 36, plus the data.
    out.writeInt ((int) (dataBytes + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
}

juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return writeWav (file, buffer, sampleRate, 32);
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return buffer;
}

float markedValue (int track, int frame)
{
    // Track 3, frame 5 gives 0.375 + 5/2^23. Frames below maxFrames (2^20) add less than 1/8, so
    // they cannot spill into the next track.
    return static_cast<float> (track) / 8.0f + static_cast<float> (frame) / static_cast<float> (1 << 23);
}

Mark decode (float left)
{
    if (left <= 0.0f)
        return {};

    // Scaling by a power of two is exact: 0.375 + 5/2^23 times 8 is just above 3, so the track is
    // 3 and the rest gives frame 5.
    const auto track = static_cast<int> (std::floor (left * 8.0f));
    const auto frame = static_cast<int> (std::lround ((left - static_cast<float> (track) / 8.0f) * (1 << 23)));
    return { track, frame };
}

juce::File writeMarkedWav (const juce::File& file, int track, int numFrames, double sampleRate, int numChannels)
{
    // Track 0 is excluded because its frame 0 would be 0.0, which decode() takes for silence.
    jassert (numFrames <= maxFrames && track >= 1 && track <= 6);
    juce::AudioBuffer<float> buffer (numChannels, numFrames);

    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, ch % 2 == 0 ? markedValue (track, i) : -markedValue (track, i));

    return writeWav (file, buffer, sampleRate, 32);
}

juce::File writeConstantWav (const juce::File& file, float value, int numFrames, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), value, numFrames);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -value, numFrames);
    return writeWav (file, buffer, sampleRate, 16);
}

// createTempFile() only picks an unused name; the folder exists after createDirectory().
Folder::Folder()
    : dir (juce::File::createTempFile ("lumora-test"))
{
    dir.createDirectory();
}

Folder::~Folder()
{
    dir.deleteRecursively();
}
} // namespace TestAudioFiles

// A track entered past its frame 0 gives no start, and one played twice gives two.
std::vector<TestAudioFiles::Start> TestAudioFiles::startsIn (const std::vector<float>& left)
{
    std::vector<Start> starts;

    for (size_t f = 0; f < left.size(); ++f)
        if (const auto mark = decode (left[f]); mark.track != 0 && mark.frame == 0)
            starts.push_back ({ mark.track, (juce::int64) f });

    return starts;
}
