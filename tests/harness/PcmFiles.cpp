/*
 * Builds audio files in memory field by field and saves each in one go. Bytes collects the output
 * in either byte order. write() lays out the samples first, then puts the matching header in
 * front, while the crafted writers take header fields as given and fill the data with zeros. Since
 * write() stores the values of expectedSample(), a test can compute what a reader should return.
 */
#include "harness/PcmFiles.h"

#include <cmath>

namespace PcmFiles
{
namespace
{
// Integers end up in le or be, which write the low n bytes of a word and drop the rest. Negative
// values go in as two's complement: le16 (-2) writes FE FF.
struct Bytes
{
    void le16 (int v) { le (static_cast<juce::uint32> (v), 2); }
    void le32 (juce::uint32 v) { le (v, 4); }
    void be16 (int v) { be (static_cast<juce::uint32> (v), 2); }
    void be32 (juce::uint32 v) { be (v, 4); }
    void text (const char* s) { data.write (s, strlen (s)); }
    void zeros (int n) { data.writeRepeatedByte (0, (size_t) n); }

    void le (juce::uint32 v, int n)
    {
        // Lowest byte first: 0x123456 with n = 3 becomes 56 34 12.
        for (int i = 0; i < n; ++i)
            byte (static_cast<juce::uint8> (v >> (8 * i)));
    }

    void be (juce::uint32 v, int n)
    {
        // Highest of the n bytes first: 0x123456 with n = 3 becomes 12 34 56.
        for (int i = n - 1; i >= 0; --i)
            byte (static_cast<juce::uint8> (v >> (8 * i)));
    }

    void byte (juce::uint8 b) { data.writeByte (static_cast<char> (b)); }

    // The 80-bit extended float AIFF stores its rate in.
    void extended (double value)
    {
        int exponent = 0;
        const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
        // The bias is 16383; the 1 comes off because this format's mantissa lies in 1 to 2, not
        // 0.5 to 1. 44100 is 0.6729 * 2^16, which gives 16398, or 0x400E.
        be16 (16383 + exponent - 1);
        // The leading one bit is stored explicitly and lands in bit 63: for 44100 the top 16 bits
        // are 0xAC44.
        const auto bits = static_cast<juce::uint64> (std::ldexp (mantissa, 64));
        be32 (static_cast<juce::uint32> (bits >> 32));
        be32 (static_cast<juce::uint32> (bits));
    }

    juce::File save (const juce::File& file) const
    {
        file.replaceWithData (data.getData(), data.getDataSize());
        return file;
    }

    // Grows geometrically: a MemoryBlock reallocates to the exact size on every append, which
    // made writing a file byte by byte quadratic.
    juce::MemoryOutputStream data;
};

constexpr int wavFormatPcm = 1, wavFormatFloat = 3, wavFormatExtensible = 0xFFFE;
} // namespace

float expectedSample (int channel, juce::int64 frame)
{
    // The remainder lies in 0 to 32748, so k lies in -16374 to 16374, about half of full scale.
    // Frame 1 of channel 1 gives 37 + 1001 - 16374 = -15336. As 32749 is prime, steps of 37 visit
    // every remainder before one returns.
    const auto k = (frame * 37 + channel * 1001) % 32749 - 16374;
    return static_cast<float> (k) / 32768.0f;
}

juce::File write (const juce::File& file, const Layout& layout, int numFrames)
{
    const auto bytesPerSample = layout.bits / 8;
    const auto blockAlign = bytesPerSample * layout.channels;
    const auto dataBytes = static_cast<juce::uint32> (blockAlign * numFrames);
    const auto bigEndian = layout.container == Container::aiff;

    Bytes samples;

    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < layout.channels; ++ch)
        {
            const auto value = expectedSample (ch, i);
            // The product is already whole, so lround changes the type and not the value.
            const auto k = static_cast<juce::int32> (std::lround (value * 32768.0f));
            juce::uint32 word = 0;

            // A float keeps its bit pattern. An integer is shifted up to the same level in a wider
            // word: k = 1 is 0x100 in 24 bits and 0x10000 in 32.
            if (layout.isFloat)
                std::memcpy (&word, &value, 4);
            else
                word = static_cast<juce::uint32> (k) << (layout.bits - 16);

            if (bigEndian)
                samples.be (word, bytesPerSample);
            else
                samples.le (word, bytesPerSample);
        }
    }

    Bytes out;

    if (bigEndian)
    {
        out.text ("FORM");
        // The size leaves out FORM's own 8 bytes. For 100 frames of 16-bit stereo it is 46 + 400 =
        // 446.
        out.be32 (4 + 8 + 18 + 8 + 8 + dataBytes);
        out.text ("AIFF");
        out.text ("COMM");
        out.be32 (18);
        out.be16 (layout.channels);
        out.be32 (static_cast<juce::uint32> (numFrames));
        out.be16 (layout.bits);
        out.extended (layout.sampleRate);
        out.text ("SSND");
        out.be32 (8 + dataBytes);
        // SSND's offset and block size: with both 0 the samples follow at once.
        out.be32 (0);
        out.be32 (0);
    }
    else
    {
        const auto extensible = layout.container == Container::wavExtensible;
        const auto fmtBytes = extensible ? 40u : 16u;
        out.text ("RIFF");
        // With 400 bytes of samples this is 436 for the 16-byte fmt chunk and 460 for the 40-byte
        // one.
        out.le32 (4 + 8 + fmtBytes + 8 + dataBytes);
        out.text ("WAVE");
        out.text ("fmt ");
        out.le32 (fmtBytes);
        out.le16 (extensible ? wavFormatExtensible : layout.isFloat ? wavFormatFloat : wavFormatPcm);
        out.le16 (layout.channels);
        out.le32 (static_cast<juce::uint32> (layout.sampleRate));
        out.le32 (static_cast<juce::uint32> (layout.sampleRate * blockAlign));
        out.le16 (blockAlign);
        out.le16 (layout.bits);

        if (extensible)
        {
            // Bytes still to come in this chunk: 2 for the valid bits, 4 for the speaker mask and
            // 16 for the GUID.
            out.le16 (22);
            out.le16 (layout.bits);
            // Front centre for mono, otherwise front left and front right.
            out.le32 (layout.channels == 1 ? 0x4u : 0x3u);
            // The sub-format GUID: PCM or IEEE float.
            out.le32 (layout.isFloat ? 3u : 1u);
            const juce::uint8 tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
            out.data.write (tail, sizeof (tail));
        }

        out.text ("data");
        out.le32 (dataBytes);
    }

    out.data.write (samples.data.getData(), samples.data.getDataSize());
    return out.save (file);
}

juce::File writeCraftedWav (const juce::File& file, int formatTag, int channels, juce::uint32 sampleRate,
                            juce::uint32 bytesPerSecond, int blockAlign, int bits, int dataBytes)
{
    Bytes out;
    out.text ("RIFF");
    // Both sizes match the bytes written, so a reader is tested on the fmt fields and not on a
    // cut-off file.
    out.le32 (static_cast<juce::uint32> (4 + 8 + 16 + 8 + dataBytes));
    out.text ("WAVE");
    out.text ("fmt ");
    out.le32 (16);
    out.le16 (formatTag);
    out.le16 (channels);
    out.le32 (sampleRate);
    out.le32 (bytesPerSecond);
    out.le16 (blockAlign);
    out.le16 (bits);
    out.text ("data");
    out.le32 (static_cast<juce::uint32> (dataBytes));
    out.zeros (dataBytes);
    return out.save (file);
}

juce::File writeCraftedAiff (const juce::File& file, int channels, juce::uint32 numFrames, int bits,
                             double sampleRate, int dataBytes)
{
    Bytes out;
    out.text ("FORM");
    // The 16 covers SSND's 8-byte header, its offset and its block size.
    out.be32 (static_cast<juce::uint32> (4 + 8 + 18 + 16 + dataBytes));
    out.text ("AIFF");
    out.text ("COMM");
    out.be32 (18);
    out.be16 (channels);
    out.be32 (numFrames);
    out.be16 (bits);
    out.extended (sampleRate);
    out.text ("SSND");
    out.be32 (static_cast<juce::uint32> (8 + dataBytes));
    out.be32 (0);
    out.be32 (0);
    out.zeros (dataBytes);
    return out.save (file);
}

juce::File writeRandom (const juce::File& file, int numBytes, juce::int64 seed, const juce::MemoryBlock& prefix)
{
    juce::Random random (seed);
    juce::MemoryBlock data (prefix);
    const auto prefixSize = prefix.getSize();
    // Growing the block keeps the prefix, and the random bytes go behind it. The same seed, size
    // and prefix give the same file.
    data.setSize (prefixSize + static_cast<size_t> (numBytes));

    for (int i = 0; i < numBytes; ++i)
        data[prefixSize + static_cast<size_t> (i)] = static_cast<char> (random.nextInt (256));

    file.replaceWithData (data.getData(), data.getSize());
    return file;
}
} // namespace PcmFiles
