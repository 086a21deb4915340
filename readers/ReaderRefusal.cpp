/*
 * Keeps one refusal reason per thread for whoever asked for a reader, and names a file's real type
 * from its opening bytes. `note` overwrites the reason and `take` empties it.
 */
#include "readers/ReaderRefusal.h"

#include <cstring>

namespace
{
thread_local juce::String lastReason;

bool startsWith (const unsigned char* bytes, int size, const char* magic, int at = 0)
{
    const auto length = (int) std::strlen (magic);
    return size >= at + length && std::memcmp (bytes + at, magic, (size_t) length) == 0;
}

// An MPEG audio frame header: 11 sync bits, a layer, a bitrate index and a rate that exist.
bool isMpegFrame (const unsigned char* b, int size)
{
    // Layer bits 00, bitrate index 15 and rate index 3 are ruled out, so FF FB 90 passes while FF
    // F1, the start of an AAC ADTS frame, fails on its layer.
    return size >= 4 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0 && (b[2] & 0xF0) != 0xF0 &&
           (b[2] & 0x0C) != 0x0C;
}
} // namespace

void ReaderRefusal::note (const juce::String& reason)
{
    lastReason = reason;
}

juce::String ReaderRefusal::take()
{
    return std::exchange (lastReason, {});
}

juce::String ReaderRefusal::sniff (juce::InputStream& stream)
{
    // The longest test needs 12 bytes, a tag at offset 8. After a failed seek `size` is 0, so no
    // test matches.
    unsigned char b[16]{};
    const auto start = stream.getPosition();
    const auto size = stream.setPosition (0) ? stream.read (b, (int) sizeof (b)) : 0;
    stream.setPosition (start);

    if (startsWith (b, size, "ID3") || isMpegFrame (b, size))
        return "MP3";
    if (startsWith (b, size, "fLaC"))
        return "FLAC";
    if (startsWith (b, size, "OggS"))
        return "Ogg";
    if (startsWith (b, size, "ftyp", 4))
        return "MP4";
    if ((startsWith (b, size, "RIFF") || startsWith (b, size, "RF64")) && startsWith (b, size, "WAVE", 8))
        return "WAV";
    if (startsWith (b, size, "FORM") && (startsWith (b, size, "AIFF", 8) || startsWith (b, size, "AIFC", 8)))
        return "AIFF";

    return {};
}
