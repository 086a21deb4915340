#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/FileCopier.h"
#include "engine/HeldCopies.h"
#include "engine/HeldFile.h"
#include "engine/HoldBudget.h"
#include "engine/RateConverter.h"
#include "engine/SongFailure.h"
#include "engine/ChannelRouting.h"
#include "engine/SongStorage.h"

// One song opened for playing: its first frames decoded into memory (the head) and a ring of the
// frames after them that the read-ahead thread keeps filled. The audio thread only copies from
// these two buffers; it never touches the file. While the engine's budget holds them, the
// song's files (its own and its stems') are copied into memory by the copier thread from the
// moment it is opened (HeldFile), and the reader reads that copy: a song that has started never
// waits on its storage again. Beyond the budget, the ring holds streamingSeconds of the song.
//
// Threads: the message thread or the opening thread opens it (state `opening` → `ready`),
// handing it over through `state`; afterwards the read-ahead thread alone uses the reader and
// writes the ring, and the audio thread alone reads frames and moves the read position. The
// ring's two ends and generations are the only values they share.
class SongStream
{
public:
    enum class State
    {
        free,    // unused, owned by the message thread
        opening, // handed to the read-ahead thread to open
        ready,   // open: head decoded, ring being filled
        failed,  // could not be opened
        retired  // let go: the read-ahead thread closes it and frees the slot
    };

    SongStream();
    ~SongStream();

    // Opens the file through `storage`, hands its copy to `copier` and decodes the head. Returns
    // none, or why it cannot be played (unreadable or empty).
    SongFailure open (juce::AudioFormatManager& formats, const juce::File& fileToOpen, const SongStorage& storage,
                      FileCopier& copier, double headSeconds, double ringSeconds);
    // A converter from the song's rate to `deviceRate`, ready for its first frame (none is needed
    // at equal rates). Not on the audio thread.
    // Its converter takes `lanes` channels: the device channels the engine's outputs use.
    void prepareConverter (double deviceRate, int lanes = 2);
    void close();

    std::atomic<State> state { State::free };
    juce::File file;
    // Set with `file`, by whoever hands the slot over: the files that start with the song.
    std::vector<juce::File> stems;
    // Shared by every song of the engine; set once, before the first open.
    std::shared_ptr<HoldBudget> budget;
    // Shared the same way: the copies held by every song of the engine, so that a song whose
    // file another one in play holds reads that copy (none: every song holds its own).
    std::shared_ptr<HeldCopies> sharedCopies;
    juce::int64 token = 0; // the caller's name for this song
    // Where its channels go (route and stems); set with `file`, by the same thread.
    ChannelRouting routing;
    juce::String routingKey; // tells one routing from another
    // Made by open: the output bus of each channel the buffers hold (empty: not heard), and
    // the route's pairs that name a channel the song lacks. Read by the audio thread once ready.
    std::vector<juce::String> buses;
    // Made with `buses`: the file each channel comes from (0: the song's own, n: its nth stem).
    std::vector<int> sources;
    juce::StringArray routeIgnored;
    // Each stem's channel count, as the reader made by createReader holds them after the file's own.
    std::vector<int> stemChannels;
    // Set by the message thread; the audio thread applies them from the song's first frame.
    std::atomic<float> gain { 1.0f };  // linear, on top of the output gain
    std::atomic<int> gapFrames { 0 };  // silence before the song when it is joined, at the device's rate

    double sampleRate = 44100.0;
    juce::int64 length = 0; // as the file's header tells it
    // Made with the song; from then on the audio thread's, which may exchange it with the one of
    // the song it joins (the Resampler says when).
    std::unique_ptr<RateConverter> converter;

    // Where the song's data ends: its length, or the frame its file was found cut short at. Moved
    // once by the read-ahead thread (before the ring's end reaches it); read by the audio thread.
    juce::int64 getEnd() const noexcept { return end.load (std::memory_order_acquire); }
    bool isCutShort() const noexcept { return getEnd() < length; }

    //==============================================================================
    // Read-ahead thread: restarts the ring after a return to the start, or decodes the next
    // chunk into it. True when it did any work.
    bool fill();

    // Audio thread: copies frames [frame, frame + numFrames) into the two channels, as far as
    // they are in memory. Returns how many it copied: fewer at the end of the song, or when the
    // ring has not caught up (an underrun).
    int read (juce::int64 frame, float* left, float* right, int numFrames) noexcept;
    // The same into `numInto` channels: the first getNumChannels() of them are written.
    int read (juce::int64 frame, float* const* into, int numInto, int numFrames) noexcept;
    int getNumChannels() const noexcept { return channels; }
    static constexpr int maxChannels = 64;

    // Audio thread: playing goes on from `frame` (0: the start); the read-ahead thread refills the
    // ring from there, or from the end of the head when the frame lies in the head.
    void restartFrom (juce::int64 frame) noexcept;

    int getHeadFrames() const noexcept { return headFrames; }
    int getRingCapacity() const noexcept { return ringCapacity; }
    juce::int64 getBufferedEnd() const noexcept { return ringEnd.load (std::memory_order_acquire); }
    bool isCaughtUp (juce::int64 frame, int frames) const noexcept;
    // The decoded buffers and the file's bytes held in memory.
    size_t getMemoryBytes() const noexcept;
    bool isHeldWhole() const noexcept;

    // The read-ahead decodes at most this many frames at a time.
    static constexpr int chunkFrames = 8192;
    // A song not held whole is read this far ahead of what plays.
    static constexpr double streamingSeconds = 30.0;

private:
    SongFailure openFile (juce::AudioFormatManager& formats, const juce::File& fileToOpen, const SongStorage& storage,
                          FileCopier& copier, double headSeconds, double ringSeconds);
    std::vector<std::unique_ptr<juce::AudioFormatReader>> openStems (juce::AudioFormatManager& formats,
                                                                     const SongStorage& storage);
    std::shared_ptr<HeldFile> copyOf (const juce::File& named, juce::int64 size, const SongStorage& storage);
    void forgetFrom (size_t count);
    bool holdAll();
    void routeChannels();
    static void copyOut (const juce::AudioBuffer<float>& from, int index, float* const* into, int copies, int at,
                         int n) noexcept;
    std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& named,
                                                           std::unique_ptr<juce::InputStream> stream) const;
    int readIntoRing (juce::int64 from, int numFrames);
    int readFrames (juce::AudioBuffer<float>& into, int index, int numFrames, juce::int64 from);
    void cutShortAt (juce::int64 frame);

    std::unique_ptr<juce::AudioFormatReader> reader;
    // The song's file, then each stem's that opened.
    std::vector<std::shared_ptr<HeldFile>> held;
    // For each of `held`: the file it copies, and whether another song held it first (this
    // song neither gives it back nor hands it to the copier).
    std::vector<juce::File> heldFrom;
    std::vector<bool> borrowed;
    juce::AudioBuffer<float> head, ring;
    int headFrames = 0;
    int ringCapacity = 0;
    int channels = 2;
    std::atomic<juce::int64> end { 0 };

    // Frames [ringRead, ringEnd) of the song are held in the ring, at index (frame - head) % capacity.
    std::atomic<juce::int64> ringRead { 0 }, ringEnd { 0 };
    // The audio thread asks for a restart by moving `wantedGeneration`; the read-ahead thread
    // answers with `generation` once the ring holds the frames after the head again.
    std::atomic<juce::uint32> wantedGeneration { 0 }, generation { 0 };
    // Where the restart asked for by `wantedGeneration` goes on from; written before it moves.
    std::atomic<juce::int64> wantedStart { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongStream)
};
