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
    stop,
    // Every output lowered to silence over the fade time, then stopped with the following row
    // cued; during a fade, silence at once.
    fade,
    // Every output silent within a block, stopped, and every note on the key output let go.
    panic
};
