#pragma once

#include <memory>
#include <stdexcept>

#include <juce_core/juce_core.h>

// A file's stream whose reads throw once they would reach past `limit` bytes: what a failing
// storage can make a reader do.
struct ThrowingStream : juce::InputStream
{
    ThrowingStream (std::unique_ptr<juce::InputStream> s, juce::int64 l) : in (std::move (s)), limit (l) {}
    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition (juce::int64 p) override { return in->setPosition (p); }

    int read (void* into, int bytes) override
    {
        if (in->getPosition() + bytes > limit)
            throw std::runtime_error ("the storage failed");

        return in->read (into, bytes);
    }

    std::unique_ptr<juce::InputStream> in;
    juce::int64 limit;
};
