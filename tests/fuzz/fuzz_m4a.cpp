// Any bytes as an M4A file for our FFmpeg reader, its edit list and iTunSMPB included
// (ReadThrough.h).
#include "ReadThrough.h"
#include "readers/FfmpegAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static FfmpegAudioFormat m4a (FfmpegAudioFormat::Container::m4a);
    readThrough (m4a, data, size);
    return 0;
}
