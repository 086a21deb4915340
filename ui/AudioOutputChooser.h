#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The framework's audio device selector (type, device, rate, block size, a test tone) in a
// dialog of its own; the device manager keeps the choice.
class AudioOutputChooser
{
public:
    static void show (juce::AudioDeviceManager& deviceManager, juce::Component* centreAround);
};
