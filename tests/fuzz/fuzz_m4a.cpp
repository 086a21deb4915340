// Any bytes as an M4A file for our FFmpeg reader, its edit list and iTunSMPB included
// (ReadThrough.h).
#include "ReadThrough.h"
#include "readers/Mp4AudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Mp4AudioFormat m4a;
    readThrough (m4a, data, size);
    return 0;
}
