#pragma once

#include <juce_events/juce_events.h>

#include "show/TransportDriver.h"
#include "show/TransportState.h"

// The transport's state machine: the eight states, what entering each one does, the commands
// that move between them, what the transport does when the engine's sound changes, and the
// song's MIDI timed to the end of a wait. It reaches the engine, the rows and the key sender only
// through its driver (the show), so it runs as well against a stand-in.
//
// Threads: message thread only.
class Transport
{
public:
    explicit Transport (TransportDriver& driver);

    const TransportState& getState() const noexcept { return state; }
    void changeState (TransportState newState);

    void play();
    void pause();
    void returnToStart();
    void previousTrack() { stepTrack (-1); }
    void nextTrack() { stepTrack (1); }

    // The engine's sound changed (it started, stopped or ran out): the state follows it.
    void soundChanged();
    // The song that followed the playing one could not be joined: the next readable one starts.
    void advancePlaylist();

    // The song is heard from its first frame now, or after `gapFrames` of silence: its own MIDI
    // messages go out first, then its key.
    void songStarted (juce::int64 song, int gapFrames = 0);

private:
    void enterStarting (TransportState stateLeft);
    void stopTransportThenSettle (TransportState settledState);
    void settleStopped (TransportState settledState);
    void stepTrack (int delta);
    void startLoaded();
    void stopAndCueFollowing();
    void armSongMidi (double ms);
    void sendSongMidi (juce::int64 id, juce::uint32 serial);

    TransportDriver& driver;
    TransportState state = Stopped;

    // Counts starts and stops: a song's MIDI waiting for its wait to end is dropped once the
    // transport did anything else meanwhile (a pause re-arms it on the resume: waitingMidi).
    juce::uint32 startSerial = 0;
    // The song whose messages wait for the end of a wait: when they are due (Time's millisecond
    // counter), and what was left of the wait when a pause held it.
    struct WaitingMidi
    {
        juce::int64 id = -1;
        double dueMs = 0.0, leftMs = 0.0;
    };
    WaitingMidi waitingMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Transport)
    JUCE_DECLARE_NON_COPYABLE (Transport)
};
