#pragma once

#include <mutex>

#include <juce_audio_formats/juce_audio_formats.h>

#include "readers/Mp3ScanCache.h"
#include "readers/ReadOnlyAudioFormat.h"

// MP3 read through libmpg123, in place of JUCE's own reader: exact length, gapless, accurate
// seeks, and garbage refused. Opening stays quick: a file with a LAME header opens from that
// header, and its frame index is built once on a background thread for later openings; a file
// without one is scanned once when first opened. Reading only: no writer.
class Mpg123AudioFormat : public ReadOnlyAudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // Waits for the background scans queued so far (tests and benchmarks).
    void waitForScans();
    Mp3ScanCache& getScanCache() noexcept { return cache; }

private:
    juce::ThreadPool& getScanner();

    Mp3ScanCache cache;
    // Made with the first scan (an idle pool's thread wakes twice a second, for as long as it
    // lives); declared after the cache: its jobs write to the cache, so it goes first. Readers are
    // opened on several threads: the lock guards the pointer only.
    std::mutex scannerLock;
    std::unique_ptr<juce::ThreadPool> scanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormat)
};
