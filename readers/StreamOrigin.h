#pragma once

#include <juce_core/juce_core.h>

// A stream that reads a file on disk through something other than a juce::FileInputStream
// (a copy held in memory): it names the file, so what is known of the file can be found again.
class StreamOrigin
{
public:
    virtual ~StreamOrigin() = default;
    virtual juce::File getOriginFile() const = 0;
};
