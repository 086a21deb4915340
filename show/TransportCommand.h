#pragma once

// The musician's transport commands, whatever sends them: the transport buttons, the keyboard,
// the MIDI remote, OSC, the desktop's media controls. The show runs each on the message thread.
enum class TransportCommand
{
    returnToStart,
    previousTrack,
    nextTrack,
    pause,
    play,
    // Play when not playing, pause when playing (a page turner's space bar, a media key).
    playPause,
    // Pause and go back to the start of the song (a media player's stop).
    stop
};
