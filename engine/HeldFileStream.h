#pragma once

#include <memory>

#include <juce_core/juce_core.h>

#include "engine/HeldFile.h"
#include "readers/StreamOrigin.h"

// What a song's reader reads its file through: the bytes already held in memory, and the
// storage itself only for those not copied yet. Read-ahead (or opening) thread only.
class HeldFileStream : public juce::InputStream,
                       public StreamOrigin
{
public:
    HeldFileStream (const juce::File& file, std::shared_ptr<HeldFile> held, std::unique_ptr<juce::InputStream> direct);

    juce::File getOriginFile() const override { return file; }
    juce::int64 getTotalLength() override { return held->getSize(); }
    bool isExhausted() override { return position >= held->getSize(); }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    const juce::File file;
    std::shared_ptr<HeldFile> held;
    std::unique_ptr<juce::InputStream> direct;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldFileStream)
};
