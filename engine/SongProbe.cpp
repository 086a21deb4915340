#include "engine/SongProbe.h"

#include <cerrno>

#include <sys/stat.h>

#include "readers/Mpg123Reader.h"
#include "readers/OggPages.h"
#include "readers/SndfileReader.h"

namespace
{
// A file that opens but that no reader takes: told apart as empty when it is well formed and
// simply holds no audio.
bool holdsNoAudio (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    return stream.getTotalLength() == 0 || SndfileReader::holdsNoFrames (stream) ||
           Mpg123Reader::holdsNoFrames (stream) || OggPages::holdsNoFrames (stream);
}
} // namespace

SongProbe::Result SongProbe::check (juce::AudioFormatManager& formats, const juce::File& file)
{
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Result::missing : Result::unreadable;

    if (! S_ISREG (info.st_mode))
        return Result::unreadable; // a folder, a pipe or a device is no song

    if (info.st_size == 0)
        return Result::empty;

    if (const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        reader != nullptr && reader->lengthInSamples > 0)
        return Result::ok;

    return holdsNoAudio (file) ? Result::empty : Result::unreadable;
}

const char* SongProbe::describe (Result result)
{
    switch (result)
    {
        case Result::ok:
            return "ok";
        case Result::missing:
            return "not there";
        case Result::unreadable:
            return "can't read";
        case Result::empty:
            return "empty";
    }

    return "";
}
