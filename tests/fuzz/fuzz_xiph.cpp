// Any bytes as a FLAC, Ogg Vorbis or Opus file for our libsndfile readers of them
// (ReadThrough.h).
#include "ReadThrough.h"
#include "readers/SndfileAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static SndfileAudioFormat flac (SndfileAudioFormat::Container::flac);
    static SndfileAudioFormat ogg (SndfileAudioFormat::Container::ogg);
    readThrough (flac, data, size);
    readThrough (ogg, data, size);
    return 0;
}
