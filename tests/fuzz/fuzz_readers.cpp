// Any bytes as an audio file for our WAV/AIFF and MP3 readers (ReadThrough.h).
#include "ReadThrough.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static SndfileAudioFormat pcm;
    static Mpg123AudioFormat mp3;
    readThrough (pcm, data, size);
    readThrough (mp3, data, size);
    return 0;
}
