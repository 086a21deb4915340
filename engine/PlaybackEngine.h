#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "base/Nonblocking.h"
#include "engine/FileCopier.h"
#include "engine/Resampler.h"
#include "engine/SongFailure.h"
#include "engine/SongStorage.h"
#include "engine/SongStream.h"

// What feeds the audio device: the loaded song and the one prepared to follow it, each decoded
// ahead by a read-ahead thread of its own; start, stop (with a one-block fade, as the framework's
// transport does), the return to the start, the output gain; and the join: when the song's last
// frame has been rendered, the prepared song's first frame follows in the same block.
//
// Threads. The message thread commands: it writes one word of wishes (which song, which one
// follows, playing or not, and counters for stops and returns to the start) that the audio
// thread reads at the start of every block and acts on. The audio thread only copies decoded
// frames from memory, resamples and applies the gain: no lock, no allocation, no file. It
// reports back through atomics only; the engine's timer on the message thread turns them into a
// change message (the song ran out, or it joined the next) while a song plays.
// The opening thread opens prepared songs; the read-ahead thread keeps every song's ring filled
// and closes songs let go; the copier thread copies every open song's file into memory, so that
// a slow open never holds up a ring, and a song that has started never waits on its storage.
// A song the message thread lets go is freed only once the audio thread can no longer be using it.
class PlaybackEngine : public juce::AudioSource,
                       public juce::ChangeBroadcaster,
                       private juce::Timer
{
public:
    explicit PlaybackEngine (juce::AudioFormatManager& formats);
    ~PlaybackEngine() override;

    //==============================================================================
    // Message thread.

    // Opens the song and decodes its first frames: it becomes the loaded song, stopped at its
    // start. False when it cannot be played (getLoadFailure says why): then no song is loaded.
    bool load (const juce::File& file, float songGain = 1.0f);
    SongFailure getLoadFailure() const noexcept { return loadFailure; }
    void unload();
    bool hasSong() const noexcept { return wish.current != noSlot; }

    void start();
    void stop();
    bool isPlaying() const noexcept;
    // The loaded song played to its last frame and no song followed it.
    bool hasStreamFinished() const noexcept;

    // Back to the first frame of the loaded song; while it plays it goes on from there.
    void setPositionToStart();
    // Moves the loaded song to `frame` (of the song, clamped to its length), playing or not: the
    // audio thread goes on from exactly that frame at its next block, once the read-ahead holds
    // it (silence until then, never a frame from elsewhere).
    void seek (juce::int64 frame);
    juce::int64 getNextReadPosition() const noexcept;
    double getCurrentPosition() const noexcept;
    juce::int64 getTotalLength() const noexcept;
    // The loaded song's length, in seconds of the song.
    double getLengthSeconds() const noexcept;
    double getSongSampleRate() const noexcept;

    // The frame of the loaded song coming out of the device now: what was rendered, less the
    // device's output latency and the block being played. Message thread.
    juce::int64 getHeardPosition() const noexcept;
    // The device's output latency in its frames, as the device reports it (any thread).
    void setOutputLatency (int deviceFrames) noexcept { outputLatency.store (juce::jmax (0, deviceFrames)); }

    void setGain (float newGain) noexcept { gain.store (newGain, std::memory_order_relaxed); }
    // The device's rate as last prepared (gaps between songs are counted in its frames).
    double getDeviceRate() const noexcept { return deviceRate.load(); }
    // A song's own gain (token 0: the song loaded with `load`), while it plays or before; a change
    // while it plays ramps over songGainRampFrames of the song.
    void setSongGain (juce::int64 token, float songGain);
    static constexpr int songGainRampFrames = 256;

    // The songs to join, in order, when the loaded one ends, each opened and decoded ahead:
    // short songs in a row join one after another without the message thread. `token` names a
    // song for the caller; failures are reported through a change message and takeFailedNext.
    struct Upcoming
    {
        juce::File file;
        juce::int64 token = 0;
        float gain = 1.0f;  // the song's own gain, applied from its first frame
        int gapFrames = 0;  // exact silence before it, at the device's rate; its join is reported when the gap starts
    };

    static constexpr int maxUpcoming = 8;
    void prepareFollowing (const std::vector<Upcoming>& songs);
    // The one-song form.
    void prepareNext (const juce::File& file, juce::int64 token);
    void clearNext();
    // The first of the songs prepared to follow (0: none).
    juce::int64 getPreparedToken() const noexcept;

    // The songs the audio thread joined, one per call in the order it joined them (0: no more);
    // the token of a prepared song that could not be opened (0 for none).
    juce::int64 takeJoin();
    juce::int64 takeFailedNext();
    // Why the last prepared song reported by takeFailedNext could not be prepared.
    SongFailure getFailedNextReason() const noexcept { return failedReason.load(); }
    // The songs whose data ended before their length (the file was cut short), in the order
    // they ended: the song's token, 0 for a song loaded with `load`. Empty when none is left.
    std::optional<juce::int64> takeEndedEarly();

    // Lets go of songs the audio thread no longer uses (also run from a timer).
    void collectUnused();

    // How much is read ahead beyond the head; the head is what a song starts from without waiting.
    void setReadAhead (double headSeconds, double ringSeconds);
    // Memory the loaded song holds: its decoded head and ring, and its file's bytes.
    size_t getReadAheadBytes() const noexcept;
    // The loaded song's file is copied into memory whole: its storage can no longer interrupt it.
    bool isHeldInMemory() const noexcept { return hasSong() && slots[(size_t) wish.current]->isHeldWhole(); }
    int getUnderrunCount() const noexcept { return underruns.load(); }

    // Test seam: where songs' files are read from (set before the first load).
    void setStorage (SongStorage newStorage) { storage = std::move (newStorage); }

    // Test seam: waits until the read-ahead holds the next `frames` of every song in play, so
    // blocks rendered by hand find their frames in memory as a running device would.
    bool waitForReadAhead (int frames, int timeoutMs) const;

    //==============================================================================
    // Audio device's thread.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING override;

private:
    static constexpr int numSlots = 15;
    static constexpr int noSlot = 15;
    static constexpr int freeSlotWaitMs = 250;
    // How often the message thread looks for the audio thread's notices while a song plays.
    static constexpr int pollIntervalMs = 5;

    // Everything the message thread wishes, in one word the audio thread reads at once.
    struct Wish
    {
        int current = noSlot, next = noSlot;
        juce::uint32 loads = 0, nexts = 0, rewinds = 0, stops = 0, starts = 0;
        bool playing = false;

        juce::uint64 pack() const noexcept;
        static Wish unpack (juce::uint64 word) noexcept;
    };

    // The audio thread's own state; no other thread touches it.
    struct Rendering
    {
        Wish seen;
        int current = noSlot, next = noSlot;
        bool playing = false;
        juce::int64 pushed = 0; // frames of `current` handed to the resampler
        juce::int64 heard = 0;  // frames of `current` rendered
        bool inputEnded = false;
        juce::int64 endsAt = 0; // the song's length once its input ended
        float lastGain = 1.0f;
        bool underrun = false;
        bool fading = false;    // the block a stop fades out: no join into the next song
        juce::int64 gapLeft = 0; // input frames of silence still to push before `current` starts
        float songGain = 1.0f, songGainTarget = 1.0f, songGainStep = 0.0f;
        int songGainRampLeft = 0;
        bool awaitingMove = false; // after a seek: silence until the ring holds the frame is no underrun
        bool joinPending = false;  // a join not told yet: its frames are not rendered yet
        juce::int64 joinMark = 0;  // where it is in the resampler's stream (Resampler::position)
    };

    // Where a return to the start or a seek goes, packed with the rewind it belongs to and the
    // slot it was meant for (noSlot: whatever song plays), so the audio thread reads it at once.
    struct Move
    {
        juce::int64 frame = 0;
        int slot = noSlot;
        juce::uint32 rewinds = 0;

        juce::uint64 pack() const noexcept;
        static Move unpack (juce::uint64 word) noexcept;
    };

    // One block as the audio thread rendered it: where the song stood at its start and end.
    struct RenderedBlock
    {
        juce::int64 deviceStart = 0;
        int frames = 0;
        juce::int64 from = 0, to = 0;
        bool sameSong = true; // false when a join or a load came between `from` and `to`
        juce::uint64 song = 0; // the slot and load at the block's end (songMark)
    };

    class ReadAheadThread;
    class OpeningThread;

    void publish();
    bool holds (int slot, const Upcoming& song) const noexcept;
    bool isPlayingWished() const noexcept; // any thread
    bool isLettingGo() const noexcept;
    int findFreeSlot();
    bool isClosing() const noexcept;
    int takeFreeSlot();
    void letGo (int slot);
    bool slotInUse (int slot) const noexcept;

    void moveTo (juce::int64 frame, int slot);
    juce::uint64 songMark (int slot, juce::uint32 loads) const noexcept;
    void moveRendering (juce::int64 frame) noexcept;
    void noteBlockRendered (juce::int64 from, juce::uint64 songBefore, int frames) noexcept;
    juce::int64 heardIn (const RenderedBlock& block, juce::int64 deviceFrame) const noexcept;
    void reconcile (const Wish& wished) noexcept;
    int render (float* left, float* right, int numFrames) noexcept;
    bool pushNextFrame() noexcept;
    void startSongGain (const SongStream& stream) noexcept;
    float nextSongGain (const SongStream& stream) noexcept;
    void noteEndedEarly (const SongStream& stream) noexcept;
    void makeReady (SongStream& stream);
    void publishJoin() noexcept;
    void finishSong() noexcept;
    void timerCallback() override;
    void keepPolling();
    void noteFinished() noexcept;

    juce::AudioFormatManager& formats;
    std::array<std::unique_ptr<SongStream>, numSlots> slots;
    SongStorage storage;
    FileCopier copier;
    std::unique_ptr<ReadAheadThread> readAhead;
    std::unique_ptr<OpeningThread> opening;
    double headSeconds = 0.5, ringSeconds = 2.0;

    // Message thread.
    Wish wish;
    std::array<juce::uint64, numSlots> letGoAtEpoch {};
    std::array<bool, numSlots> lettingGo {};
    juce::uint32 joinsTaken = 0;
    std::vector<int> upcoming; // the slots prepared to follow, in order; the first is wish.next
    SongFailure loadFailure = SongFailure::none;

    // Shared.
    std::atomic<juce::uint64> wishWord { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> inCallback { false };
    std::atomic<juce::uint64> callbacks { 0 };
    std::atomic<int> usedByAudio[2] { { noSlot }, { noSlot } };
    // The slot each song's slot goes on with (the chain of prepared songs); written by the message
    // thread before it publishes, read by the audio thread at a join.
    std::array<std::atomic<int>, numSlots> followedBy;
    std::atomic<juce::uint32> seenLoads { 0 }, seenRewinds { 0 };
    std::atomic<juce::int64> heardFrames { 0 };
    std::atomic<juce::uint64> moveWord { 0 };
    std::atomic<int> outputLatency { 0 };
    // The frame coming out of the device (48 bits) with the song it belongs to (songMark, above them).
    std::atomic<juce::uint64> heardWord { 0 };
    // The run mark (33 bits) of the last song that finished; never a mark at first.
    std::atomic<juce::uint64> finishedAtStart { ~juce::uint64 {} };
    std::atomic<juce::uint32> joins { 0 };
    // The joins not yet taken, oldest first: slot and token, written by the audio thread at
    // index `joins` and read by the message thread from `joinsTaken`.
    static constexpr int joinQueueSize = 16;
    std::array<std::atomic<juce::int64>, joinQueueSize> joinedTokens {};
    std::array<std::atomic<int>, joinQueueSize> joinedSlots {};
    std::array<std::atomic<juce::uint32>, joinQueueSize> joinedAtLoad {};
    static constexpr int endedQueueSize = 16;
    std::array<std::atomic<juce::int64>, endedQueueSize> endedEarlyTokens {};
    std::atomic<juce::uint32> endedEarly { 0 };
    juce::uint32 endedEarlyTaken = 0; // message thread
    std::atomic<juce::int64> failedToken { 0 };
    std::atomic<SongFailure> failedReason { SongFailure::none };
    // Raised by the audio thread when a song joined the next or ran out; the timer passes it on.
    std::atomic<bool> noticePending { false };
    std::atomic<bool> audioPlaying { false };
    std::atomic<int> underruns { 0 };
    std::atomic<double> deviceRate { 44100.0 };

    // Audio thread.
    Rendering r;
    static constexpr int historySize = 64;
    std::array<RenderedBlock, historySize> history {};
    juce::int64 framesOut = 0; // rendered since the device started
    int historyNext = 0;
    Resampler resampler;
    float inputLeft[256] {}, inputRight[256] {};
    int inputCount = 0, inputUsed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};
