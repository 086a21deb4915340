#pragma once

#include <juce_core/juce_core.h>

#include "show/TransportDriver.h"
#include "show/TransportState.h"

// The transport's state machine: the eight states, what entering each one does, the commands
// that move between them, what the transport does when the engine's sound changes or its song
// ends, and the song's MIDI sent at the frame the engine hears the song. It reaches the engine,
// the rows and the key sender only through its driver (the show), so it runs as well against a
// stand-in.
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

    // The musician's fade: every output of the playing song lowered to silence over the fade
    // time, then the set stops and the following row is cued, as a song set to stop after it
    // does. A fade during a fade silences at once and stops there; paused, nothing is heard to
    // fade and the set stops at once.
    void fade();
    // The engine's notice that the output reached silence: a fade under way ends there.
    void fadeReachedSilence();
    // Every output silent within a block, the set stopped at the start of its song and every
    // note on the key output let go, in any state.
    void panic();
    // A fade is under way: nothing is prepared to join the song it lowers.
    bool isFading() const noexcept { return fading; }

    // The engine's sound changed (it started or stopped): the state follows it.
    void soundChanged();
    // The engine's loaded song played to its last frame and nothing followed it: the set goes
    // on, stops, or stops before the next song, as it says.
    void songFinished();
    // The song that followed the playing one could not be joined: the next readable one starts.
    void advancePlaylist();

    // The song asked for is open and loaded: a start goes on into it, a cue waits at its start.
    void songOpened (juce::int64 song);
    // The song asked for cannot be played (its row says so): a start stops, an advance goes on
    // with the next readable song.
    void songNotOpened (juce::int64 song);

    // A song started by a command or by the set: its own MIDI messages, then its key, go out when
    // the engine hears its first frame (songHeard), as for a joined song. The show names songs
    // for the engine by their row's id.
    void songStarted (juce::int64 song);
    // The engine went on into the song by itself (`token`: the engine's name for it): its
    // messages wait until the engine hears its first frame (songHeard), after any wait before
    // it and the device's latency, both counted in the engine's frames.
    void songJoined (juce::int64 song, juce::int64 token);
    // The engine's notice that the song it names by `token` is coming out of the device now.
    void songHeard (juce::int64 token);

private:
    void enterStarting (TransportState stateLeft);
    void stopTransportThenSettle (TransportState settledState);
    void settleStopped (TransportState settledState);
    void stepTrack (int delta);
    void startLoaded();
    void stopAndCueFollowing();
    // Starting, waiting for the engine to open the song asked for: commands may change their mind.
    bool waitingForOpen() const { return state == Starting && driver.isOpening(); }
    void endFade();

    TransportDriver& driver;
    TransportState state = Stopped;
    bool fading = false;

    // The song whose messages wait for its first frame to be heard: its row (-1: none) and the
    // engine's token for it. A pause holds them; anything else the transport does drops them.
    struct WaitingMidi
    {
        juce::int64 id = -1;
        juce::int64 token = 0;
    };
    WaitingMidi waitingMidi;
    // The song being opened follows one that ended (the set going on), not a command.
    bool advancing = false;

    JUCE_DECLARE_NON_COPYABLE (Transport)
};
