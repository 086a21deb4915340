#pragma once

#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/Mp3ScanCache.h"

struct mpg123_handle_struct;

// One MP3 file decoded by libmpg123: exact length (from the LAME header, or from a full scan of
// the frame headers), the encoder's delay and padding removed, sample-accurate seeking.
// Created on the message thread; read on the audio thread, where it neither allocates nor
// locks: libmpg123 decodes into a buffer sized here, which is spread over the caller's channels.
class Mpg123Reader : public juce::AudioFormatReader
{
public:
    // Null when libmpg123 finds no MPEG audio stream in it. `scan` is what an earlier full scan
    // of this file found, or null. On success the reader owns the stream; on failure the caller
    // keeps it.
    static std::unique_ptr<Mpg123Reader> open (juce::InputStream* stream, std::shared_ptr<const Mp3ScanCache::Entry> scan);

    // True when the stream holds tags and nothing else: an ID3v2 tag at the start and at most an
    // ID3v1 tag at the end, no MPEG frame (a download that stopped after the tag).
    static bool holdsNoFrames (juce::InputStream& stream);

    // Scans a whole file (slow: reads every frame header). Null when it holds no MPEG audio.
    static std::shared_ptr<const Mp3ScanCache::Entry> scanFile (const juce::File& file);

    // Sets libmpg123 up; the format calls it when it is registered, at start-up.
    static bool prepareLibrary();

    ~Mpg123Reader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // What the scan at opening found, when opening had to scan (no LAME header): for the cache.
    std::shared_ptr<const Mp3ScanCache::Entry> getScanMadeAtOpening() const { return scanMadeAtOpening; }
    // The length came from the LAME header and no frame index is known yet: far forward seeks
    // read frame headers up to the target until a scan has been made.
    bool wantsScan() const noexcept { return lengthFromHeader; }

    static constexpr int bufferFrames = 2048;

private:
    struct Decoder;

    explicit Mpg123Reader (juce::InputStream* stream);

    std::unique_ptr<Decoder> decoder;
    std::vector<float> interleaved;
    juce::int64 decodePosition = 0;
    bool lengthFromHeader = false;
    std::shared_ptr<const Mp3ScanCache::Entry> scanMadeAtOpening;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
};
