#pragma once

#include "midi/LU_MidiInput.h"
#include "midi/RemoteMapping.h"
#include "midi/RemoteMonitor.h"

// The MIDI remote: the remote control that the MIDI links route their input to, the mapping it
// reads its commands from (kept in remote-triggers.xml beside the links' choices) and the monitor
// it tells what came in. Whoever builds the links hands them `getRemoteControl` as their input's
// callback, and keeps this alive until the links have stopped.
//
// Built and read on the message thread; the remote control is called on the MIDI input thread.
class MidiRemote
{
public:
    MidiRemote();

    // Reads the remote triggers saved in `mappingFile` back, and saves every later change there.
    void start (const juce::File& mappingFile = defaultMappingFile());

    LU_MidiInput& getRemoteControl() noexcept { return remoteControl; }
    RemoteMapping& getRemoteMapping() noexcept { return remoteMapping; }
    RemoteMonitor& getRemoteMonitor() noexcept { return remoteMonitor; }

    // remote-triggers.xml beside the MIDI links' choices.
    static juce::File defaultMappingFile();

private:
    // The remote control writes to the monitor only while the links route to it, and they stop
    // routing before this goes.
    RemoteMapping remoteMapping;
    LU_MidiInput remoteControl;
    RemoteMonitor remoteMonitor{remoteControl, remoteMapping};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiRemote)
};
