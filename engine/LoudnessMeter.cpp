/*
 * Measures a song's integrated loudness and true peak by decoding it whole through libebur128, and
 * remembers the results in a map backed by an append-only text file. `measure` asks `cached`
 * first, decodes on a miss and hands the result to `keep`. A kept result holds while the file's
 * size and modification time stay the same. The mutex guards the map and its loading but is not
 * held during the decoding, so lookups from other threads do not wait for it.
 */
#include "engine/LoudnessMeter.h"

#include <cmath>
#include <vector>

#include <ebur128.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int blockFrames = 1 << 15;

struct StateDeleter
{
    // ebur128_destroy takes the pointer's address to null it; here that is the parameter, not the
    // unique_ptr's own pointer.
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

using State = std::unique_ptr<ebur128_state, StateDeleter>;

// One line per song: size, modification time (ns), LUFS, dBTP, then the path to the line's end
// (a path may hold tabs; one holding a line break is never kept).
juce::String lineFor (const juce::String& path, juce::int64 size, juce::int64 modifiedNs,
                      const LoudnessMeter::Measurement& m)
{
    return juce::String (size) + "\t" + juce::String (modifiedNs) + "\t" + juce::String (m.integratedLufs, 3) + "\t" +
           juce::String (m.truePeakDbtp, 3) + "\t" + path + "\n";
}

bool appendLine (const juce::File& file, const juce::String& line)
{
    // One write with O_APPEND: lines of two players measuring at once never interleave.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const auto* bytes = line.toRawUTF8();
    const auto length = line.getNumBytesAsUTF8();
    const auto written = ::write (fd, bytes, length);
    ::close (fd);
    return written == (ssize_t) length;
}
} // namespace

LoudnessMeter::LoudnessMeter (const juce::File& cacheFolder)
    : cacheFile (cacheFolder.getChildFile ("loudness.txt"))
{
}

juce::File LoudnessMeter::defaultCacheFolder()
{
    // As the XDG base directory rules say: a relative XDG_CACHE_HOME is ignored.
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = cacheHome.startsWithChar ('/')
                          ? juce::File (cacheHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("lumora-trova");
}

std::optional<LoudnessMeter::Key> LoudnessMeter::keyOf (const juce::File& song)
{
    struct stat info;

    // A folder or a device gets no key, so it is neither looked up nor kept.
    if (::stat (song.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    return Key { (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
}

// Call with `lock` held. The cache file is read once per object, so lines another player appends
// later are not seen here.
void LoudnessMeter::loadOnce()
{
    if (loaded)
        return;

    loaded = true;
    juce::StringArray lines;
    cacheFile.readLines (lines);

    // Later lines are newer: they replace earlier ones of the same path.
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        auto rest = line;

        // Only the first four tabs split the line, so a path with tabs of its own stays whole in
        // `rest`.
        for (int i = 0; i < 4 && rest.containsChar ('\t'); ++i)
        {
            fields.add (rest.upToFirstOccurrenceOf ("\t", false, false));
            rest = rest.fromFirstOccurrenceOf ("\t", false, false);
        }

        if (fields.size() != 4 || ! rest.startsWithChar ('/'))
            continue; // a line cut short (a crash while writing it) or not ours

        const auto path = rest;
        Kept entry;
        entry.key.size = fields[0].getLargeIntValue();
        entry.key.modifiedNs = fields[1].getLargeIntValue();
        entry.measurement.integratedLufs = fields[2].getDoubleValue();
        entry.measurement.truePeakDbtp = fields[3].getDoubleValue();
        kept[path] = entry;
    }
}

std::optional<LoudnessMeter::Measurement> LoudnessMeter::cached (const juce::File& song)
{
    const auto key = keyOf (song);

    if (! key.has_value())
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (lock);
    loadOnce();
    const auto found = kept.find (song.getFullPathName());

    // A file changed since it was measured misses here; its next kept measurement replaces the
    // entry.
    if (found == kept.end() || found->second.key.size != key->size || found->second.key.modifiedNs != key->modifiedNs)
        return std::nullopt;

    return found->second.measurement;
}

void LoudnessMeter::keep (const juce::File& song, const Key& key, const Measurement& measurement)
{
    const auto path = song.getFullPathName();

    // A line break would spread the path over two lines of the cache file.
    if (path.containsAnyOf ("\r\n"))
        return;

    const std::lock_guard<std::mutex> guard (lock);
    // Loading comes before the insertion: done later, it could replace the fresh result with an
    // older line.
    loadOnce();
    kept[path] = { key, measurement };

    // If the write fails, only the line on disk is lost: the map still answers during this
    // object's life.
    if (cacheFile.getParentDirectory().createDirectory())
        appendLine (cacheFile, lineFor (path, key.size, key.modifiedNs, measurement));
}

std::optional<LoudnessMeter::Measurement> LoudnessMeter::measure (juce::AudioFormatManager& formats,
                                                                  const juce::File& song)
{
    if (auto known = cached (song))
        return known;

    const auto before = keyOf (song);
    const auto measured = measureNow (formats, song);

    // Kept only when the file did not change while it was decoded.
    if (measured.has_value() && before.has_value())
        if (const auto after = keyOf (song);
            after.has_value() && after->size == before->size && after->modifiedNs == before->modifiedNs)
            keep (song, *before, *measured);

    return measured;
}

std::optional<LoudnessMeter::Measurement> LoudnessMeter::measureNow (juce::AudioFormatManager& formats,
                                                                     const juce::File& song)
{
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return std::nullopt;

    const auto channels = static_cast<int> (reader->numChannels);
    State state (ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (reader->sampleRate),
                               EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));

    if (state == nullptr)
        return std::nullopt;

    // A mono song is counted as if played on both speakers, which reads about 3 LU higher than one
    // channel alone.
    if (channels == 1)
        ebur128_set_channel (state.get(), 0, EBUR128_DUAL_MONO);

    juce::AudioBuffer<float> buffer (channels, blockFrames);
    std::vector<float> interleaved (static_cast<size_t> (blockFrames * channels));

    for (juce::int64 at = 0; at < reader->lengthInSamples; at += blockFrames)
    {
        // The last block may be short: 100000 frames make three blocks of 32768 and one of 1696.
        const auto frames = static_cast<int> (juce::jmin<juce::int64> (blockFrames, reader->lengthInSamples - at));

        // A failed read gives up the whole measurement, as a partial one would be taken for the
        // song's.
        if (! reader->read (&buffer, 0, frames, at, true, true))
            return std::nullopt;

        for (int c = 0; c < channels; ++c)
        {
            const auto* from = buffer.getReadPointer (c);

            // libebur128 takes interleaved samples here: in stereo, frame 3 of channel 1 lands at
            // 3 * 2 + 1 = 7.
            for (int i = 0; i < frames; ++i)
                interleaved[static_cast<size_t> (i * channels + c)] = from[i];
        }

        if (ebur128_add_frames_float (state.get(), interleaved.data(), static_cast<size_t> (frames)) != EBUR128_SUCCESS)
            return std::nullopt;
    }

    double lufs = 0.0, peak = 0.0;

    // A silent song has a loudness of minus infinity, so it gets no measurement, and with nothing
    // kept it is decoded again at the next call.
    if (ebur128_loudness_global (state.get(), &lufs) != EBUR128_SUCCESS || ! std::isfinite (lufs))
        return std::nullopt;

    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;

        if (ebur128_true_peak (state.get(), static_cast<unsigned int> (c), &channelPeak) == EBUR128_SUCCESS)
            peak = juce::jmax (peak, channelPeak);
    }

    // The peak is a linear amplitude, 0.5 giving about -6.02 dB; the floor keeps log10 away from
    // zero and ends the scale at -200 dB.
    return Measurement { lufs, 20.0 * std::log10 (juce::jmax (peak, 1.0e-10)) };
}
