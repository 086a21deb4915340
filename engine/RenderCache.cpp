/*
 * Maps a source file and its transpose settings to a file name in one folder, and keeps that
 * folder within a byte limit. No index is held: the name is a hash of everything that shapes the
 * render, and the order of use lives in the files' modification times. A lookup therefore only
 * computes a path, touch() renews the time, and trim() sorts by it to pick what to delete.
 */
#include "engine/RenderCache.h"

#include "engine/LoudnessMeter.h"

#include <algorithm>

#include <sys/stat.h>

namespace
{
// FNV-1a: the same name for the same text on every build and machine.
juce::uint64 fingerprint (const juce::String& text)
{
    juce::uint64 hash = 14695981039346656037ULL;

    // Hashes byte by byte up to the terminating zero; the unsigned multiplication wraps modulo
    // 2^64, as the hash expects.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * 1099511628211ULL;

    return hash;
}
} // namespace

RenderCache::RenderCache (const juce::File& cacheFolder, juce::int64 bound)
    : folder (cacheFolder)
    , maxBytes (bound)
{
}

juce::File RenderCache::defaultFolder()
{
    return LoudnessMeter::defaultCacheFolder().getChildFile ("transposed");
}

std::optional<juce::File> RenderCache::targetFor (const juce::File& source, int semitones, bool keepFormants,
                                                  const std::vector<bool>& shifted) const
{
    struct stat info;

    // A missing path or a folder ends here; a link to a regular file passes, since stat follows
    // links.
    if (::stat (source.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return std::nullopt;

    // Lists the channels left alone: {true, false, true, false} gives "1,3,". An empty vector
    // gives the same text as all channels shifted, so both share one render.
    juce::String unshifted;

    for (size_t c = 0; c < shifted.size(); ++c)
        if (!shifted[c])
            unshifted << (int) c << ",";

    const auto identity = source.getFullPathName() + "|" + juce::String ((juce::int64) info.st_size) + "|" +
                          juce::String ((juce::int64) info.st_mtim.tv_sec) + "." +
                          juce::String ((juce::int64) info.st_mtim.tv_nsec) + "|" + juce::String (semitones) + "|" +
                          (keepFormants ? "formants" : "") + "|" + unshifted + "|" + TransposeRender::engineVersion();
    // Padding to 16 digits gives names of one length.
    return folder.getChildFile (juce::String::toHexString ((juce::int64) fingerprint (identity)).paddedLeft ('0', 16) +
                                ".wav");
}

void RenderCache::touch (const juce::File& render)
{
    render.setLastModificationTime (juce::Time::getCurrentTime());
}

juce::int64 RenderCache::bytesHeld() const
{
    juce::int64 bytes = 0;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        bytes += file.getSize();

    return bytes;
}

void RenderCache::trim (const std::set<juce::File>& keep) const
{
    // A part file older than a minute belongs to no render still running: one writes every block.
    for (const auto& part : folder.findChildFiles (juce::File::findFiles, false, "*.wav.part"))
        if (part.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1))
            part.deleteFile();

    // A marker of a render in progress outlives its render only when the player did not end.
    for (const auto& marker : folder.findChildFiles (juce::File::findFiles, false, "*.rendering"))
        if (marker.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::days (1))
            marker.deleteFile();

    auto renders = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    std::sort (renders.begin(), renders.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });
    auto bytes = bytesHeld();

    for (const auto& render : renders)
    {
        // With a limit of 4 GB, 4.5 GB held in 300 MB renders loses two.
        if (bytes <= maxBytes)
            break;

        // Kept renders still count towards the total, so the folder can stay above the limit.
        if (keep.count (render) == 0)
        {
            // The size has to be read before the file is gone.
            bytes -= render.getSize();
            render.deleteFile();
        }
    }
}
