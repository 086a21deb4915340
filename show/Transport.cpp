#include "show/Transport.h"

Transport::Transport (TransportDriver& d)
    : driver (d)
{
}

void Transport::changeState (TransportState newState)
{
    if (newState == state)
        return;

    // A pause holds a wait where it is (the engine keeps the rest of its silence): its messages
    // go out when the song is heard after the resume. Anything else drops them.
    if (newState != Playing && newState != Pausing && newState != Paused && newState != Starting)
        waitingMidi.id = -1;

    // Anything but playing on abandons a fade (the engine's stop sets its level back).
    if (newState != Playing && newState != Starting)
        fading = false;

    const auto stateLeft = state;
    state = newState;

    switch (newState)
    {
        case Stopped:
            driver.rewindSound();
            break;

        case Starting:
            enterStarting (stateLeft);
            break;

        case Playing:
        case Paused:
            break;

        case Pausing:
            stopTransportThenSettle (Paused);
            break;

        case Stopping:
            stopTransportThenSettle (Stopped);
            break;

        case Switching:
            driver.stopSound();
            driver.loadCurrentTrack();
            changeState (Starting);
            break;

        case Cueing:
            driver.loadCurrentTrack();
            changeState (Stopped);
            break;
    }

    driver.stateEntered();
}

// A resumed song keeps its row; otherwise the current row's song is asked for, and started once
// the engine has it open (songOpened).
void Transport::enterStarting (TransportState stateLeft)
{
    advancing = false;

    if (stateLeft != Paused && driver.playCurrent() != 0 && driver.isOpening())
        return;

    driver.startSound();

    // With nothing loaded nothing can start: settle at once instead of waiting in Starting.
    if (driver.sound() != TransportDriver::Sound::playing)
        settleStopped (Stopped);
}

// The engine fades the song out in the next block on its own: nothing needs to be waited for,
// so the command answers at once, with or without a running device.
void Transport::stopTransportThenSettle (TransportState settledState)
{
    driver.stopSound();
    settleStopped (settledState);
}

void Transport::settleStopped (TransportState settledState)
{
    changeState (settledState);
    driver.sendKeys (false);
}

//==============================================================================
void Transport::play()
{
    if (driver.takeCue())
    {
        if (state == Stopped || state == Paused)
            changeState (Cueing);
        else if (state == Playing || waitingForOpen())
            changeState (Switching);
    }

    if (state == Stopped || state == Paused)
        changeState (Starting);
}

// A stop while the song asked for opens stops the start: the song is loaded at its start once
// open, as a cue.
void Transport::pause()
{
    if (state == Playing)
        changeState (Pausing);
    else if (waitingForOpen())
        settleStopped (Stopped);
}

// The audio thread moves the position itself at its next block: nothing races with it.
void Transport::returnToStart()
{
    if (state == Playing)
    {
        driver.rewindSound();

        if (const auto song = driver.loadedSong(); song != 0)
            songStarted (song);
    }
    else if (state == Paused)
    {
        changeState (Stopped);
    }
}

void Transport::stepTrack (int delta)
{
    if (!driver.stepRows (delta))
        return;

    if (state == Stopped || state == Paused)
        changeState (Cueing);
    else if (state == Playing || waitingForOpen())
        changeState (Switching);
}

//==============================================================================
void Transport::fade()
{
    if (state == Paused)
    {
        stopAndCueFollowing();
        return;
    }

    if (state != Playing && state != Starting)
        return;

    // Nothing is heard while the song asked for opens: the set stops, that song cued.
    if (waitingForOpen())
    {
        settleStopped (Stopped);
        return;
    }

    if (fading)
    {
        driver.silenceSound();
        endFade();
        return;
    }

    fading = true;
    driver.fadeSound();
}

void Transport::fadeReachedSilence()
{
    if (fading && (state == Playing || state == Starting))
        endFade();
}

// The engine holds the silence until its stop: nothing is heard of the song again.
void Transport::endFade()
{
    driver.stopSound();
    stopAndCueFollowing();
}

void Transport::panic()
{
    driver.silenceSound();
    driver.releaseNotes();

    if (state == Stopped)
        return;

    driver.stopSound();
    settleStopped (Stopped);
}

//==============================================================================
void Transport::soundChanged()
{
    // A pause or a stop asked for in the song's last block wins over the advance; the song
    // stopped for the one being opened changes nothing.
    if (state == Paused || state == Stopped || waitingForOpen())
        return;

    const auto sound = driver.sound();

    // The end of a song is the engine's notice to tell (songFinished).
    if (sound == TransportDriver::Sound::ended)
        return;

    if (sound == TransportDriver::Sound::playing)
    {
        changeState (Playing);
        driver.sendKeys (true);
        return;
    }

    if (state == Playing || state == Stopping || state == Starting)
        settleStopped (Stopped);
    else if (state == Pausing)
        settleStopped (Paused);
}

// Nothing was prepared to follow the song that ended (the engine holds the set for a song still
// being opened, so this is the loop's end, a stop, or no room for the next song). Going on, the
// show prepares what follows and the engine joins it; only when nothing can be prepared is the
// following song loaded here.
void Transport::songFinished()
{
    // A pause or a stop asked for in the song's last block wins over the advance, and so does a
    // command whose song is being opened.
    if (state == Paused || state == Stopped || waitingForOpen())
        return;

    const auto atTheEnd = driver.atTheEnd();

    // A fade that outlasted its song (nothing joins a fading song) ends with it.
    if (fading || atTheEnd == TransportDriver::AtTheEnd::stopBeforeNext)
        stopAndCueFollowing();
    else if (atTheEnd == TransportDriver::AtTheEnd::stop)
        changeState (Stopped);
    else if (!driver.goOnAfterEnd())
        advancePlaylist();
}

// The song asked the set to stop after it: the set stops and the song that would have followed
// becomes the current row, so that the next play starts it from its first frame.
void Transport::stopAndCueFollowing()
{
    settleStopped (Stopped);
    driver.cueFollowing();
}

// The song after the playing one was not joined (nothing was prepared in time, or it could not
// be read): the following song is asked for and started once open. Rows whose file cannot be
// read are passed over as the engine finds them; when none is left the set stops rather than spin.
void Transport::advancePlaylist()
{
    const auto next = driver.playFollowing();

    if (next == 0)
    {
        settleStopped (Stopped);
        return;
    }

    waitingMidi.id = -1;
    state = Starting;
    advancing = true;
    driver.stateEntered();
}

void Transport::songOpened (juce::int64 song)
{
    if (state != Starting)
        return;

    advancing = false;
    songStarted (song);
    startLoaded();
}

void Transport::songNotOpened (juce::int64)
{
    if (state != Starting)
        return;

    if (advancing)
        advancePlaylist();
    else
        settleStopped (Stopped);
}

// Starts what was just loaded, also when the song before ended while still Starting.
void Transport::startLoaded()
{
    state = Starting;
    driver.startSound();

    if (driver.sound() != TransportDriver::Sound::playing)
        settleStopped (Stopped);

    driver.stateEntered();
}

//==============================================================================
// Anything the transport does but a pause drops messages still waiting; a start waits for its own.
void Transport::songStarted (juce::int64 song)
{
    waitingMidi = { song, song };
}

void Transport::songJoined (juce::int64 song, juce::int64 token)
{
    waitingMidi = {song, token};
}

void Transport::songHeard (juce::int64 token)
{
    if (waitingMidi.id < 0 || token != waitingMidi.token)
        return;

    driver.sendSongMessages (std::exchange (waitingMidi.id, -1));
}
