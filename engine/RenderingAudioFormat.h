#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/TransposeRender.h"

// Songs played from a render still being made. Each such render is published under a small file
// of its own (its marker, "….rendering"), which the engine opens as it opens any song: this
// format alone takes such files, and its reader gives the render's frames from memory, the whole
// song's length of them. Frames not rendered yet read as silence at once, never a wait: the show
// plays from a render only while it stays well ahead of what is heard (TransposeRender::staysAhead).
//
// Threads: publish and withdraw from any thread but the audio thread; readers are made on the
// engine's opening threads and read on its read-ahead thread, each holding its render alive.
class RenderingAudioFormat : public juce::AudioFormat
{
public:
    RenderingAudioFormat();

    static constexpr const char* extension = ".rendering";

    // Writes the marker and makes the render readable through it; false when it cannot be written.
    static bool publish (const juce::File& marker, std::shared_ptr<TransposeRender> render);
    // The marker goes; songs already reading the render go on reading it.
    static void withdraw (const juce::File& marker);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {32}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    class Reader;

    static std::shared_ptr<TransposeRender> find (const juce::File& marker);
    static std::mutex& lock();
    static std::map<juce::String, std::shared_ptr<TransposeRender>>& published();
};
