/*
 * Renders a song at another pitch into a 32-bit WAV file, shifting only the chosen channels. run
 * prepares the files and render makes two passes, one for the stretcher to study the song and one
 * to process it. Each finished block goes to the writer and, if the song is small enough, to
 * memory as well; framesDone then publishes it. readRendered copies those frames while the render
 * is still going, and staysAhead judges from its pace whether playing can begin before it ends.
 */
#include "engine/TransposeRender.h"

#include <cmath>

#include <rubberband/RubberBandStretcher.h>

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

// The channels of `buffer` named in `channels`, as the stretcher takes them.
std::vector<float*> pointersTo (juce::AudioBuffer<float>& buffer, const std::vector<int>& channels)
{
    std::vector<float*> pointers;

    for (const auto channel : channels)
        pointers.push_back (buffer.getWritePointer (channel));

    return pointers;
}
} // namespace

TransposeRender::TransposeRender (Job newJob)
    : job (std::move (newJob))
{
}

juce::String TransposeRender::engineVersion()
{
    return juce::String ("rubberband-") + RUBBERBAND_VERSION + "-r3";
}

// An empty list shifts every channel; a channel beyond a non-empty list is left alone. With {true,
// false}, channel 0 is shifted and channels 1 and 2 are not.
bool TransposeRender::isShifted (int channel) const
{
    return job.shifted.empty() || (channel < (int) job.shifted.size() && job.shifted[(size_t) channel]);
}

bool TransposeRender::run (juce::AudioFormatManager& formats)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.source));
    // A second reader for the unshifted channels, which are read at the frame being written while
    // the first reader runs ahead to feed the stretcher.
    std::unique_ptr<juce::AudioFormatReader> plain (formats.createReaderFor (job.source));

    if (reader == nullptr || plain == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;

    length.store (reader->lengthInSamples);
    sampleRate.store (reader->sampleRate);
    channelCount.store ((int) reader->numChannels);
    job.target.getParentDirectory().createDirectory();
    const auto part = job.target.getSiblingFile (job.target.getFileName() + ".part");
    // A file output stream appends to a file that exists, so a leftover part must go first.
    part.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (part);

    if (!stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    const auto rendered = render (*reader, *plain, *writer);
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the part is deleted or moved.
    writer.reset();

    if (!rendered)
    {
        part.deleteFile();
        return false;
    }

    // Reached only after a complete render, so one that failed or was stopped leaves an earlier
    // target as it was.
    job.target.deleteFile();
    return part.moveFileTo (job.target);
}

// Studies the whole song, then processes it; the stretcher compensates its own delay in offline
// mode and, told the input's length, gives exactly that many frames. Unshifted channels are read
// at the frame being written, so they stay aligned with what the stretcher gives.
bool TransposeRender::render (juce::AudioFormatReader& reader, juce::AudioFormatReader& plain,
                              juce::AudioFormatWriter& writer)
{
    const auto total = reader.lengthInSamples;
    const auto channels = (int) reader.numChannels;
    std::vector<int> shiftedChannels;

    // Position i in this list is the stretcher's channel i. If channels 0 and 2 are shifted, its
    // channel 1 is the song's channel 2.
    for (int c = 0; c < channels; ++c)
        if (isShifted (c))
            shiftedChannels.push_back (c);

    const auto options = Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner |
                         Stretcher::OptionThreadingNever | Stretcher::OptionChannelsTogether |
                         (job.keepFormants ? Stretcher::OptionFormantPreserved : Stretcher::OptionFormantShifted);
    const auto shifts = !shiftedChannels.empty();
    std::unique_ptr<Stretcher> stretcher;

    if (shifts)
    {
        // Time ratio 1.0 keeps the length; the pitch scale doubles every 12 semitones, so +12
        // gives 2.0 and -12 gives 0.5.
        stretcher = std::make_unique<Stretcher> ((size_t) reader.sampleRate, shiftedChannels.size(), options, 1.0,
                                                 std::pow (2.0, job.semitones / 12.0));
        stretcher->setExpectedInputDuration ((size_t) total);
        stretcher->setMaxProcessSize (blockFrames);
    }

    juce::AudioBuffer<float> in (channels, blockFrames), out (channels, blockFrames);
    // Keeps at least one channel even when nothing is shifted.
    juce::AudioBuffer<float> shiftedOut ((int) juce::jmax<size_t> (1, shiftedChannels.size()), blockFrames);
    auto inPointers = pointersTo (in, shiftedChannels);
    std::vector<int> all (shiftedChannels.size());

    for (size_t i = 0; i < all.size(); ++i)
        all[i] = (int) i;

    auto outPointers = pointersTo (shiftedOut, all);

    // Study.
    for (juce::int64 at = 0; shifts && at < total; at += blockFrames)
    {
        if (stopping.load())
            return false;

        const auto frames = (int) juce::jmin<juce::int64> (blockFrames, total - at);
        reader.read (&in, 0, frames, at, true, true);
        // The last argument is true for the final block only, which tells the stretcher that its
        // study is complete.
        stretcher->study (inPointers.data(), (size_t) frames, at + frames >= total);
        progress.store (studyShare * (float) (at + frames) / (float) total, std::memory_order_relaxed);
    }

    if ((juce::int64) channels * total * (juce::int64) sizeof (float) <= maxHeldBytes)
    {
        // Sized once, before held is released, and never again during the render: readRendered may
        // be copying from this buffer on another thread. Its contents mean nothing beyond
        // framesDone.
        memory.setSize (channels, (int) total, false, false, true);
        held.store (true, std::memory_order_release);
    }

    // Started after the study pass, so framesPerSecond measures only the pace at which output
    // appears.
    processStartedMs.store (juce::Time::getMillisecondCounterHiRes());
    juce::int64 written = 0;

    // Writes `frames` of the shifted output (none: only unshifted channels), with the unshifted
    // channels read at the same frames.
    const auto writeOut = [&] (int frames)
    {
        // Anything past the song's length is dropped, and having nothing left to write counts as
        // success.
        frames = (int) juce::jmin<juce::int64> (frames, total - written);

        if (frames <= 0)
            return true;

        out.clear();
        // Reads all channels from the file; the shifted ones are then overwritten with the
        // stretcher's output.
        plain.read (&out, 0, frames, written, true, true);

        for (size_t i = 0; i < shiftedChannels.size(); ++i)
            out.copyFrom (shiftedChannels[i], 0, shiftedOut, (int) i, 0, frames);

        if (!writer.writeFromAudioSampleBuffer (out, 0, frames))
            return false;

        if (held.load (std::memory_order_relaxed))
            for (int c = 0; c < channels; ++c)
                memory.copyFrom (c, (int) written, out, c, 0, frames);

        written += frames;
        // Released after the samples are in memory, so a thread that acquires this count also sees
        // every frame below it.
        framesDone.store (written, std::memory_order_release);
        progress.store (studyShare + (1.0f - studyShare) * (float) written / (float) total, std::memory_order_relaxed);
        return true;
    };

    const auto drain = [&]
    {
        // The stretcher's output does not match its input block for block, so whatever is ready is
        // taken after each process call, in pieces that fit shiftedOut. A count of zero or less
        // ends the loop.
        for (auto available = stretcher->available(); available > 0; available = stretcher->available())
        {
            const auto frames =
                (int) stretcher->retrieve (outPointers.data(), (size_t) juce::jmin (available, blockFrames));

            if (!writeOut (frames))
                return false;
        }

        return true;
    };

    // Process.
    for (juce::int64 at = 0; at < total; at += blockFrames)
    {
        if (stopping.load())
            return false;

        const auto frames = (int) juce::jmin<juce::int64> (blockFrames, total - at);

        if (!shifts)
        {
            shiftedOut.clear();
            if (!writeOut (frames))
                return false;
            continue;
        }

        reader.read (&in, 0, frames, at, true, true);
        stretcher->process (inPointers.data(), (size_t) frames, at + frames >= total);

        if (!drain())
            return false;
    }

    // The stretcher gives exactly the input's length; should it ever give less, the end is silence.
    shiftedOut.clear();

    // writeOut trims the block to what remains, so this ends exactly at total. Unshifted channels
    // still come from the file here.
    while (written < total)
        if (!writeOut (blockFrames))
            return false;

    return !stopping.load();
}

int TransposeRender::readRendered (float* const* dest, int channels, juce::int64 from, int frames) const noexcept
{
    if (!held.load (std::memory_order_acquire))
        return 0;

    const auto done = framesDone.load (std::memory_order_acquire);
    // With 10000 frames done, asking for 512 from 9800 gives 200; asking from beyond the finished
    // part gives 0.
    const auto count = (int) juce::jlimit<juce::int64> (0, frames, done - from);

    for (int c = 0; c < channels && count > 0; ++c)
        if (dest[c] != nullptr)
            juce::FloatVectorOperations::copy (
                dest[c], memory.getReadPointer (juce::jmin (c, memory.getNumChannels() - 1), (int) from), count);

    return count;
}

double TransposeRender::framesPerSecond() const noexcept
{
    const auto started = processStartedMs.load();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Zero means the pace is not known yet, which staysAhead takes as a no until the render is
    // complete.
    return started > 0.0 && seconds > 0.0 ? (double) getFramesDone() / seconds : 0.0;
}

bool TransposeRender::staysAhead (double rate, juce::int64 leadFrames) const noexcept
{
    const auto total = getLength();
    const auto done = getFramesDone();
    const auto pace = framesPerSecond();

    if (!isHeldInMemory() || total <= 0)
        return false;

    if (done >= total)
        return true;

    if (done < juce::jmin (leadFrames, total) || pace <= 0.0)
        return false;

    // The gap to the frame heard shrinks only while the render is slower than real time; it is
    // smallest when the render ends.
    const auto secondsToEnd = (double) (total - done) / pace;
    // Assumes playing starts now at frame 0. With 10000000 frames in total, 2000000 done and a
    // rate of 44100, a pace of 40000 needs 200 seconds; playing is then at 8820000, a gap of
    // 1180000. At a pace of 36000 the gap is only 200000, too little for a lead of 441000.
    return pace >= rate || (double) total - rate * secondsToEnd >= (double) leadFrames;
}
