/*
 * Builds a selector limited to one stereo output pair, without inputs or MIDI, and hands its
 * ownership to a dialog.
 */
#include "ui/AudioOutputChooser.h"

#include "ui/PlayerDialog.h"

void AudioOutputChooser::show (juce::AudioDeviceManager& deviceManager, juce::Component* centreAround)
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 2, 2, false, false, true, false);
    selector->setSize (500, 420);
    PlayerDialog::launch (std::move (selector), "Audio output", centreAround);
}
