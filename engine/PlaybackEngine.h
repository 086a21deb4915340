#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "base/Nonblocking.h"
#include "base/SpscQueue.h"
#include "engine/BusExchange.h"
#include "engine/BusGains.h"
#include "engine/ChannelMix.h"
#include "engine/EngineNotice.h"
#include "engine/FadeStage.h"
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
// frames from memory, resamples and applies the gain: no lock, no allocation, no file. Its
// notices (a join, an end, a song heard) go to the message thread through one queue, which the
// engine's timer empties while a song plays; the opening thread's go through one of their own.
// Start and stop are told as a change message.
// The opening thread opens the songs asked for (requestLoad) first, then prepared songs; the read-ahead thread keeps every song's ring filled
// and closes songs let go; the copier thread copies every open song's file into memory, so that
// a slow open never holds up a ring, and a song that has started never waits on its storage.
// A song the message thread lets go is freed only once the audio thread can no longer be using it.
class PlaybackEngine : public juce::AudioSource,
                       public juce::ChangeBroadcaster,
                       private juce::Timer,
                       private juce::AsyncUpdater
{
public:
    explicit PlaybackEngine (juce::AudioFormatManager& formats);
    ~PlaybackEngine() override;

    //==============================================================================
    // Message thread.

    // Opens the song and decodes its first frames: it becomes the loaded song, stopped at its
    // start. False when it cannot be played (getLoadFailure says why): then no song is loaded.
    // `stems` start with the song and play sample-locked with it; one that cannot be opened is left out.
    // `routing` gives each of their channels its bus; `routingKey` tells one routing from another.
    bool load (const juce::File& file, float songGain = 1.0f, const std::vector<juce::File>& stems = {},
               ChannelRouting routing = {}, const juce::String& routingKey = {});
    SongFailure getLoadFailure() const noexcept { return loadFailure; }
    void unload();
    bool hasSong() const noexcept { return wish.current != noSlot; }

    // Asks the opener's thread to open the song, under `token`; the message thread goes on at
    // once. Once it is open it becomes the loaded song, stopped at its start, and a `loaded`
    // notice tells so (a `notLoaded` one when it cannot be played, or when there is no room for it
    // yet). The song loaded until then stays loaded meanwhile. A later request, load or unload
    // replaces a request still pending: only the last one is ever told or loaded.
    void requestLoad (const juce::File& file, juce::int64 token, float songGain = 1.0f,
                      const std::vector<juce::File>& stems = {}, ChannelRouting routing = {},
                      const juce::String& routingKey = {});
    // A request not told yet (its token: 0 when none).
    juce::int64 getRequestedToken() const noexcept { return pendingLoad.token; }
    void cancelRequest();

    void start();
    // The loaded song played to its end with nothing to follow it: the songs prepared since
    // follow it now, each once open (silence until then), as at a join. False when it had not
    // ended or nothing is prepared.
    bool goOn();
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
    int getOutputLatency() const noexcept { return outputLatency.load(); }

    void setGain (float newGain) noexcept { gain.store (newGain, std::memory_order_relaxed); }
    // The fade and the panic: every output lowered to silence over `seconds` on an equal-power
    // curve, or at once (FadeStage). The silence reached is told as a notice (faded).
    void fadeOut (double seconds) noexcept { fadeStage.fadeOut (seconds); }
    void silence() noexcept { fadeStage.silence(); }

    // The output buses from the next block on; the volume bar (setGain) acts on `pa` alone.
    // Songs opened from now on get converters for the device channels they use.
    void setOutputBuses (const std::vector<OutputBus>& outputs);
    // The loaded song's route pairs that are ignored: a channel the song lacks, a bus the outputs
    // do not have. In words, one for each.
    juce::StringArray getRouteProblems() const;
    // The device's rate as last prepared (gaps between songs are counted in its frames).
    double getDeviceRate() const noexcept { return deviceRate.load(); }
    // A song's own gain (token 0: the song loaded with `load`), while it plays or before; a change
    // while it plays ramps over songGainRampFrames of the song.
    void setSongGain (juce::int64 token, float songGain);
    static constexpr int songGainRampFrames = 256;

    // The songs to join, in order, when the loaded one ends, each opened and decoded ahead:
    // short songs in a row join one after another without the message thread. `token` names a
    // song for the caller; failures are told as notices.
    struct Upcoming
    {
        juce::File file;
        juce::int64 token = 0;
        float gain = 1.0f;  // the song's own gain, applied from its first frame
        int gapFrames = 0;  // exact silence before it, at the device's rate; its join is reported when the gap starts
        std::vector<juce::File> stems; // start with it, sample-locked, in the order of its settings
        ChannelRouting routing {}; // where its channels go: its route and stems
        juce::String routingKey {}; // a song prepared with another key is opened anew
    };

    static constexpr int maxUpcoming = 8;
    void prepareFollowing (const std::vector<Upcoming>& songs);
    // The one-song form.
    void prepareNext (const juce::File& file, juce::int64 token);
    void clearNext();
    // The first of the songs prepared to follow (0: none).
    juce::int64 getPreparedToken() const noexcept;

    // The loaded song's token (0: loaded with `load`, else the prepared song it joined).
    juce::int64 getLoadedToken() const noexcept;

    // Told of every notice on the message thread, from the engine's own timer and messages.
    class NoticeListener
    {
    public:
        virtual ~NoticeListener() = default;
        virtual void engineNotice (const EngineNotice& notice) = 0;
    };

    void setNoticeListener (NoticeListener* newListener) noexcept { noticeListener = newListener; }
    // The next notice, for a caller without a listener (empty when none is left). A join taken
    // here makes the joined song the loaded one; notices that a later load or start made stale
    // (a join or an end of a song replaced since) are passed over.
    std::optional<EngineNotice> takeNotice();

    // Lets go of songs the audio thread no longer uses (also run from a timer).
    void collectUnused();

    // How much is read ahead beyond the head; the head is what a song starts from without waiting.
    void setReadAhead (double headSeconds, double ringSeconds);
    // Memory the loaded song holds: its decoded head and ring, and its file's bytes.
    size_t getReadAheadBytes() const noexcept;
    // The loaded song's file is copied into memory whole: its storage can no longer interrupt it.
    bool isHeldInMemory() const noexcept { return hasSong() && slots[(size_t) wish.current]->isHeldWhole(); }
    int getUnderrunCount() const noexcept { return underruns.load(); }
    // The memory songs' files may be held in, across every song open (HoldBudget::defaultLimit
    // unless set); a song whose files do not fit what is left streams from its storage.
    void setMemoryBudget (juce::int64 bytes) noexcept { budget->setLimit (bytes); }
    const HoldBudget& getMemoryBudget() const noexcept { return *budget; }

    // Test seam: where songs' files are read from (set before the first load).
    void setStorage (SongStorage newStorage) { storage = std::move (newStorage); }

    // Test seam: waits until the read-ahead holds the next `frames` of every song in play, so
    // blocks rendered by hand find their frames in memory as a running device would.
    bool waitForReadAhead (int frames, int timeoutMs) const;
    // Test seam: waits for a requested song's open and tells its notice now, so a block rendered
    // by hand right after a command finds the song started as a running device would. Message thread.
    bool waitForRequest (int timeoutMs);

    //==============================================================================
    // Audio device's thread.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING override;

private:
    static constexpr int numSlots = 15;
    static constexpr int noSlot = 15;
    static constexpr int freeSlotWaitMs = 250;
    // How often the message thread looks for songs to let go while the audio thread may still
    // hold them; and, while a song plays, how often it looks for notices the read-ahead thread
    // has not already handed it.
    static constexpr int pollIntervalMs = 5;
    static constexpr int backstopPollMs = 100;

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
        bool underrun = false;
        bool fading = false;    // the block a stop fades out: no join into the next song
        juce::int64 gapLeft = 0; // input frames of silence still to push before `current` starts
        float songGain = 1.0f, songGainTarget = 1.0f, songGainStep = 0.0f;
        int songGainRampLeft = 0;
        bool awaitingMove = false; // after a seek: silence until the ring holds the frame is no underrun
        bool joinPending = false;  // a join not told yet: its frames are not rendered yet
        juce::int64 joinMark = 0;  // where it is in the resampler's stream (Resampler::position)
        int joinSlot = -1;         // the slot of the song that joined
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

    // A notice as it crosses threads: with the slot a join went into, and the load (and for an
    // end, the run: runMark) it belongs to, so the message thread can tell a stale one.
    struct Posted
    {
        EngineNotice notice;
        int slot = noSlot;
        juce::uint32 atLoad = 0;
        juce::uint64 run = 0;
    };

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
    int render (float* const* outputs, int numOutputs, int numFrames) noexcept;
    void followBuses (const BusTable& table, int deviceChannels) noexcept;
    void planMix() noexcept;
    int lanesFor (const SongStream& stream) const noexcept;
    bool pushNextFrame() noexcept;
    void startSongGain (const SongStream& stream) noexcept;
    float nextSongGain (const SongStream& stream) noexcept;
    void noteEndedEarly (const SongStream& stream) noexcept;
    void makeReady (SongStream& stream);
    void publishJoin() noexcept;
    void finishSong() noexcept;
    int nextInPlay() noexcept;
    void holdForNext (int next) noexcept;
    void joinNext (int next) noexcept;
    void noteFirstFramePushed (const SongStream& stream) noexcept;
    void noteHeardStart() noexcept;
    void post (const EngineNotice& notice, int slot = noSlot, juce::uint64 run = 0) noexcept;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void deliverNotices();
    bool accept (Posted& posted);
    void adoptJoined (int slot);
    void keepPolling();
    void noteFinished() noexcept;
    void takeLoaded (int slot);
    bool acceptRequested (Posted& posted);
    bool takeOverOpening (int slot, juce::int64 token, float songGain);
    juce::uint32 nextRequest() noexcept;
    void dropUpcoming (int slot);
    void postFromOpener (const EngineNotice& notice, int slot, juce::uint32 request);

    juce::AudioFormatManager& formats;
    std::array<std::unique_ptr<SongStream>, numSlots> slots;
    SongStorage storage;
    std::shared_ptr<HoldBudget> budget = std::make_shared<HoldBudget>();
    std::shared_ptr<HeldCopies> copies = std::make_shared<HeldCopies>();
    FileCopier copier;
    std::unique_ptr<ReadAheadThread> readAhead;
    std::unique_ptr<OpeningThread> opening;
    // Set on the message thread, read by the opener's thread as each song opens.
    std::atomic<double> headSeconds { 0.5 }, ringSeconds { 2.0 };
    // The output buses, handed to the audio thread; the channels the converters of songs opened
    // next carry.
    BusExchange busExchange;
    juce::uint32 busGeneration = 0; // message thread
    std::atomic<int> converterLanes { 2 }, audienceLanes { 2 };

    // Message thread.
    Wish wish;
    std::array<juce::uint64, numSlots> letGoAtEpoch {};
    std::array<bool, numSlots> lettingGo {};
    NoticeListener* noticeListener = nullptr;
    bool delivering = false;
    std::vector<EngineNotice> ownNotices; // made on the message thread (no room for a song)
    std::vector<int> upcoming; // the slots prepared to follow, in order; the first is wish.next
    SongFailure loadFailure = SongFailure::none;
    // The song asked for with requestLoad and not told yet (slot noSlot: none, or no room for it).
    struct Request
    {
        int slot = noSlot;
        juce::uint32 number = 0;
        juce::int64 token = 0;
    };
    Request pendingLoad;
    juce::uint32 requests = 0;

    // Shared.
    std::atomic<juce::uint64> wishWord { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> inCallback { false };
    std::atomic<juce::uint64> callbacks { 0 };
    std::atomic<int> usedByAudio[2] { { noSlot }, { noSlot } };
    // The slot each song's slot goes on with (the chain of prepared songs); written by the message
    // thread before it publishes, read by the audio thread at a join.
    std::array<std::atomic<int>, numSlots> followedBy;
    // The request each slot is opened for (0: a song prepared to follow, openedUnasked once the
    // opener is done with such a song), and the slot the opener takes first; written by the
    // message thread before it hands the slot to the opener, or swapped for a request while a
    // prepared song still opens.
    std::array<std::atomic<juce::uint32>, numSlots> requestOf;
    std::atomic<int> requestedSlot { noSlot };
    std::atomic<juce::uint32> latestRequest { 0 }; // the one request still wanted (0: none)
    std::atomic<juce::uint32> seenLoads { 0 }, seenRewinds { 0 };
    std::atomic<juce::int64> heardFrames { 0 };
    std::atomic<juce::uint64> moveWord { 0 };
    std::atomic<int> outputLatency { 0 };
    // The frame coming out of the device (48 bits) with the song it belongs to (songMark, above them).
    std::atomic<juce::uint64> heardWord { 0 };
    // The run mark (33 bits) of the last song that finished; never a mark at first.
    std::atomic<juce::uint64> finishedAtStart { ~juce::uint64 {} };

    // From the audio thread and from the opening thread, each to the message thread; a notice
    // that finds its queue full is counted in `noticesLost` (traced by the message thread).
    SpscQueue<Posted, 256> audioNotices;
    SpscQueue<Posted, 64> openerNotices;
    std::atomic<int> noticesLost { 0 };
    int noticesLostTraced = 0; // message thread
    std::atomic<bool> audioPlaying { false };
    std::atomic<int> underruns { 0 };
    std::atomic<double> deviceRate { 44100.0 };

    // Audio thread.
    Rendering r;
    FadeStage fadeStage;
    static constexpr int historySize = 64;
    std::array<RenderedBlock, historySize> history {};
    juce::int64 framesOut = 0; // rendered since the device started
    int historyNext = 0;
    Resampler resampler;
    float input[SongStream::maxChannels][256] {};
    float* inputChannels[SongStream::maxChannels] {};
    const BusTable* buses = nullptr; // taken at each block
    int deviceChannels = 0;
    juce::uint32 mixGeneration = ~0u;
    ChannelMix mix;
    BusGains busGains;
    int inputCount = 0, inputUsed = 0;
    int madeInBlock = 0;          // frames of the block being rendered so far
    juce::int64 firstOutAt = -1;  // the device frame a song's first frame is rendered at, until heard
    Posted firstHeard;            // the notice that tells it
    bool holding = false;         // the song ended, the next one not open yet
    juce::int64 heldFrames = 0;   // frames of silence held so far, at heldRatio
    double heldRatio = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};
