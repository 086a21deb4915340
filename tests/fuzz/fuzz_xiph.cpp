// Any bytes as a FLAC file for our libsndfile reader of it, and as an Ogg Vorbis or Opus file for
// our FFmpeg reader of them, its pages' granule positions and pre-skip included, and for the
// check that tells an Ogg file of its headers only apart (ReadThrough.h).
#include "ReadThrough.h"
#include "readers/FfmpegAudioFormat.h"
#include "readers/OggPages.h"
#include "readers/SndfileAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static SndfileAudioFormat flac (SndfileAudioFormat::Container::flac);
    static FfmpegAudioFormat ogg (FfmpegAudioFormat::Container::ogg);
    readThrough (flac, data, size);
    readThrough (ogg, data, size);
    juce::MemoryInputStream stream (data, size, false);
    OggPages::holdsNoFrames (stream);
    return 0;
}
