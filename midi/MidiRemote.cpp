/*
 * Connects the remote control to its mapping and ring on construction, before input can be routed
 * to it; start() then restores saved triggers.
 */
#include "midi/MidiRemote.h"

#include "devices/MidiLinks.h"

MidiRemote::MidiRemote()
{
    remoteControl.setMapping (&remoteMapping);
    remoteControl.setMonitorRing (&remoteMonitor.getRing());
}

void MidiRemote::start (const juce::File& mappingFile)
{
    remoteMapping.restore (mappingFile);
}

juce::File MidiRemote::defaultMappingFile()
{
    return MidiLinks::defaultSettingsFile().getSiblingFile ("remote-triggers.xml");
}
