#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

// What an Ogg file's pages say of its audio, read from the pages themselves: which logical
// stream holds Vorbis or Opus (its first page at the file's start), Opus's pre-skip, and the
// granule position of the stream's last page, which is where its audio ends to the frame.
class OggPages
{
public:
    enum class Codec
    {
        vorbis,
        opus
    };

    struct AudioStream
    {
        std::uint32_t serial = 0;
        Codec codec = Codec::vorbis;
        int preSkip = 0; // frames decoded before the first one the encoder was given (Opus)
        // The stream's first page of audio is also its last (a song of a few seconds).
        bool onePage = false;
    };

    // The first Vorbis or Opus stream among those that begin the file; none when the file does
    // not start with an Ogg page or none of its first streams is audio of these two.
    // The stream is left where it was.
    static std::optional<AudioStream> findAudio (juce::InputStream& stream);

    // The granule position of the last whole page of stream `serial` that ends a packet; none
    // when the file's last few megabytes hold no such page. Pages are checked by their CRC, so bytes of a packet that
    // look like a page are passed over. The stream is left where it was.
    static std::optional<juce::int64> lastGranule (juce::InputStream& stream, std::uint32_t serial);

    // True when the stream is an Ogg Vorbis or Opus file of its whole headers and no page of
    // audio: a recording stopped before it started. A file cut short in its headers is not one.
    static bool holdsNoFrames (juce::InputStream& stream);
};
