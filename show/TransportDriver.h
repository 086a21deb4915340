#pragma once

#include <juce_core/juce_core.h>

// What the transport asks of the show it runs in: the engine, the rows and the key sender, in
// the transport's own words. Songs are named by their row's id (0: none), which stays with the
// row through moves. Message thread.
class TransportDriver
{
public:
    virtual ~TransportDriver() = default;

    // What the engine does now.
    enum class Sound
    {
        playing,
        ended, // the loaded song played to its last frame and nothing followed it
        silent
    };

    // What the set does once the playing song has ended.
    enum class AtTheEnd
    {
        stop,          // the set stops at the start of the song that ended
        goOn,          // the song that follows is started
        stopBeforeNext // the set stops, and the song that would have followed becomes current
    };

    // The engine.
    virtual void startSound() = 0;
    // Fades the loaded song out in the next block.
    virtual void stopSound() = 0;
    // Back to the first frame of the loaded song.
    virtual void rewindSound() = 0;
    virtual Sound sound() const = 0;
    // Lowers every output of the song to silence over the show's fade time; the engine tells
    // when it is silent (Transport::fadeReachedSilence).
    virtual void fadeSound() = 0;
    // Every output silent within a block, from wherever its level stands.
    virtual void silenceSound() = 0;
    // The loaded song played to its last frame with nothing prepared after it: what follows is
    // prepared now and the engine goes on into it once its opener has it (the transport hears
    // of the join as of any other). False when nothing could be prepared.
    virtual bool goOnAfterEnd() = 0;

    // The rows. Songs are opened by the engine's opener, never here: each of these asks for the
    // song and returns at once, and the transport hears back through songOpened or songNotOpened.
    // Asks for the current row's song, to be loaded without playing; false: no row, and nothing
    // is loaded.
    virtual bool loadCurrentTrack() = 0;
    // Asks for the current row's song, to play: its id, 0 when there is no row (nothing loaded).
    // The row becomes the playing one once its song is open.
    virtual juce::int64 playCurrent() = 0;
    // Asks for the first song after the playing one not known to be unreadable, and makes its
    // row the current one: its id, or 0 (no row plays then).
    virtual juce::int64 playFollowing() = 0;
    // A song asked for is not open yet (nor told to have failed).
    virtual bool isOpening() const = 0;
    // A cue the musician made is taken (true) and cleared.
    virtual bool takeCue() = 0;
    // Previous or next: the current row moves by `delta`. False when the list is empty.
    virtual bool stepRows (int delta) = 0;
    virtual AtTheEnd atTheEnd() const = 0;
    // The row that would have followed the playing one becomes the current row.
    virtual void cueFollowing() = 0;
    // The song the engine holds, while its row is in the list (0: none).
    virtual juce::int64 loadedSong() const = 0;

    // The key sender. The key is sent while the song plays, and stops with it.
    virtual void sendKeys (bool on) = 0;
    // The song's own MIDI messages, then its key; false when its row is gone.
    virtual bool sendSongMessages (juce::int64 song) = 0;
    // All Notes Off and All Sound Off on every channel of the key output.
    virtual void releaseNotes() = 0;

    // The transport entered a state: the views, the playing row's mark and the songs prepared
    // to follow catch up.
    virtual void stateEntered() = 0;
};
