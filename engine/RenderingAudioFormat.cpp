/*
 * Keeps a process-wide map from a marker file's full path to its render, and makes audio readers
 * over those renders. Publishing fills the map and then writes the marker; opening a stream on
 * that marker looks its path up again and wraps the render found in a Reader. One mutex guards the
 * map, held only for the map access itself, not for disk work or reading.
 */
#include "engine/RenderingAudioFormat.h"

#include "readers/StreamOrigin.h"

class RenderingAudioFormat::Reader : public juce::AudioFormatReader
{
public:
    Reader (juce::InputStream* source, std::shared_ptr<TransposeRender> renderToRead)
        : juce::AudioFormatReader (source, "Rendering")
        , render (std::move (renderToRead))
    {
        sampleRate = render->getSampleRate();
        lengthInSamples = render->getLength();
        numChannels = (unsigned int) render->getChannels();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // With usesFloatingPointData set, JUCE passes float buffers through these int pointers,
        // hence the cast. A null channel is one the caller doesn't want and stays null.
        std::vector<float*> dest ((size_t) numDestChannels);

        for (int c = 0; c < numDestChannels; ++c)
            dest[(size_t) c] = destChannels[c] != nullptr
                                   ? reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer
                                   : nullptr;

        const auto copied = render->readRendered (dest.data(), juce::jmin (numDestChannels, (int) numChannels),
                                                  startSampleInFile, numSamples);

        // Whatever was not copied is zeroed: with 512 frames asked and 200 copied, 312 are cleared
        // from index 200. A negative count is taken as 0, so the whole block is cleared.
        for (auto* channel : dest)
            if (channel != nullptr && copied < numSamples)
                juce::FloatVectorOperations::clear (channel + juce::jmax (0, copied),
                                                    numSamples - juce::jmax (0, copied));

        return true;
    }

private:
    const std::shared_ptr<TransposeRender> render;
};

RenderingAudioFormat::RenderingAudioFormat()
    : juce::AudioFormat ("Render in progress", juce::StringArray (extension))
{
}

std::mutex& RenderingAudioFormat::lock()
{
    static std::mutex theLock;
    return theLock;
}

// Returns a bare reference: callers must hold lock() for as long as they use it.
std::map<juce::String, std::shared_ptr<TransposeRender>>& RenderingAudioFormat::published()
{
    static std::map<juce::String, std::shared_ptr<TransposeRender>> renders;
    return renders;
}

bool RenderingAudioFormat::publish (const juce::File& marker, std::shared_ptr<TransposeRender> render)
{
    {
        // The entry goes in before the marker is written, so whoever finds a newly written marker
        // also finds its render. Publishing the same path again replaces the entry.
        const std::lock_guard<std::mutex> guard (lock());
        published()[marker.getFullPathName()] = std::move (render);
    }

    // The engine opens the marker as a file: it holds a line saying what it is.
    return marker.replaceWithText ("render in progress\n");
}

void RenderingAudioFormat::withdraw (const juce::File& marker)
{
    {
        const std::lock_guard<std::mutex> guard (lock());
        published().erase (marker.getFullPathName());
    }

    marker.deleteFile();
}

std::shared_ptr<TransposeRender> RenderingAudioFormat::find (const juce::File& marker)
{
    const std::lock_guard<std::mutex> guard (lock());
    const auto found = published().find (marker.getFullPathName());
    return found != published().end() ? found->second : nullptr;
}

juce::AudioFormatReader* RenderingAudioFormat::createReaderFor (juce::InputStream* source,
                                                                bool deleteStreamIfOpeningFails)
{
    // The lookup needs a path, so the stream must reveal its file, either as a StreamOrigin, which
    // takes precedence, or as a plain file stream.
    const auto* origin = dynamic_cast<StreamOrigin*> (source);
    const auto* file = dynamic_cast<juce::FileInputStream*> (source);
    const auto marker = origin != nullptr ? origin->getOriginFile() : file != nullptr ? file->getFile() : juce::File();
    auto render = find (marker);

    // On refusal the source stays the caller's unless the flag is set; on success the reader owns
    // it.
    if (render == nullptr || !render->isHeldInMemory() || render->getLength() <= 0)
    {
        if (deleteStreamIfOpeningFails)
            delete source;

        return nullptr;
    }

    return new Reader (source, std::move (render));
}
