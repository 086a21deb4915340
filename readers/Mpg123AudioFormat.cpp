/*
 * Opens MP3 streams and spares later openings of the same file a full scan. Each opening looks the
 * file up in the cache, then stores the scan it had to make itself or queues one on a single
 * background thread.
 */
#include "readers/Mpg123AudioFormat.h"

#include "readers/Mpg123Reader.h"
#include "readers/StreamOrigin.h"

Mpg123AudioFormat::Mpg123AudioFormat()
    : ReadOnlyAudioFormat ("MP3 file", juce::StringArray { ".mp3" })
{
    Mpg123Reader::prepareLibrary();
}

Mpg123AudioFormat::~Mpg123AudioFormat()
{
    // Jobs use this object and its cache, so wait up to ten seconds for them before the members
    // go.
    if (scanner != nullptr)
        scanner->removeAllJobs (true, 10000);
}

juce::ThreadPool& Mpg123AudioFormat::getScanner()
{
    const std::lock_guard<std::mutex> lock (scannerLock);

    if (scanner == nullptr)
        scanner = std::make_unique<juce::ThreadPool> (1);

    return *scanner;
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return {};
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    // Only a file on disk can be recognised again later; other streams are scanned each time.
    juce::File file;

    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (sourceStream))
        file = fileStream->getFile();
    else if (auto* origin = dynamic_cast<StreamOrigin*> (sourceStream))
        file = origin->getOriginFile();

    // An empty key means no known file: nothing is looked up, stored or queued.
    const auto key = file != juce::File() ? Mp3ScanCache::keyFor (file) : juce::String();
    auto reader = Mpg123Reader::open (sourceStream, key.isNotEmpty() ? cache.find (key) : nullptr);

    if (reader == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    if (key.isNotEmpty())
    {
        // The claim is asked last because it succeeds once per key; a reader wanting no scan must
        // not use it up.
        if (auto scan = reader->getScanMadeAtOpening())
            cache.store (key, std::move (scan));
        else if (reader->wantsScan() && cache.claimScan (key))
            getScanner().addJob ([this, file, key]
                                 {
                                     if (auto entry = Mpg123Reader::scanFile (file))
                                         cache.store (key, std::move (entry));
                                 });
    }

    return reader.release();
}

void Mpg123AudioFormat::waitForScans()
{
    // The count includes a running job, so at zero its result, if any, is already stored.
    while (getScanner().getNumJobs() > 0)
        juce::Thread::sleep (1);
}
