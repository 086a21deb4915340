#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/RateConverter.h"

class SongStream;

// Turns the stream of song frames into frames at the device's rate, two channels. A song at the
// device's rate passes frame for frame, unaltered; a song at another rate goes through its own
// RateConverter (libsoxr), prepared with the song off the audio thread.
//
// Songs of one rate joined in a row go through one converter, so they join without a seam, as
// the uncut recording would. Where the rate changes at a join, the song before plays out to its
// very last frame through its own path (its last frame held still beyond its end, so its output
// does not sag to silence there), and the next starts on its own path from its first frame held
// still before it. A song at the device's rate stays exact to its end, whatever follows.
//
// Audio thread only, apart from setRatio; no allocation, no lock.
class Resampler
{
public:
    Resampler();
    ~Resampler();

    // Forgets the past: the next input frame is the first of a new stream.
    void reset() noexcept;

    // A converter of its own for this ratio of input to output rate (it allocates: not on the
    // audio thread); the stream starts anew.
    void setRatio (double inputPerOutput);
    double getRatio() const noexcept { return lane.ratio; }

    // The stream goes on with `stream` at the device's rate `deviceRate`; a change of song or
    // rate starts a new stream. Called at every block: nothing changes while both stay.
    void follow (SongStream& stream, double deviceRate) noexcept;
    // The songs' converters are about to be made anew (the device's rate changed; the device
    // is not playing): the next follow starts a new stream. Not on the audio thread.
    void forgetConverters() noexcept;
    // At a join: the frames pushed next are `to`'s, which follows `from`'s last one.
    void join (SongStream& from, SongStream& to, double deviceRate) noexcept;

    // Input frames the next output frame still needs before it can be made.
    bool needsInput() noexcept;
    void push (float left, float right) noexcept;
    // A frame of getLanes() values (the device's channels the outputs use).
    void push (const float* frame) noexcept;

    // Makes one output frame from the frames pushed; call only when no input is needed.
    void pull (float& left, float& right) noexcept;
    void pull (float* frame) noexcept;

    // How many channels a frame has; from the next frame pushed. Audio thread.
    void setLanes (int numLanes) noexcept;
    int getLanes() const noexcept { return lanes; }
    static constexpr int maxLanes = RateConverter::maxChannels;

    // Frames pushed beyond the one an output frame is made at, at equal rates.
    static constexpr int lookahead = 2;

    // Of the frames pushed so far, how many the output has passed (where it stands now): the
    // converter's lookahead, its filter's delay, is counted.
    juce::int64 framesPassed (juce::int64 pushed) const noexcept;

    // Where the stream stands in the frames pushed, and whether the output has reached that
    // point since (a song's first frame, pushed well before it is made).
    juce::int64 position() const noexcept { return lane.pushed; }
    bool hasReached (juce::int64 mark) const noexcept { return !isDraining && lane.outputTime() >= (double) mark; }

private:
    // One path of the stream: frame for frame at equal rates (a delay of `lookahead` frames),
    // or through a converter.
    struct Lane
    {
        RateConverter* converter = nullptr;
        double ratio = 1.0;
        juce::int64 pushed = 0, pulled = 0;
        float history[maxLanes][lookahead + 2]{};

        bool hasFrameBefore (juce::int64 end) const noexcept;
        double outputTime() const noexcept;
    };

    void startLane (RateConverter* converter, double ratio, bool holdFirst) noexcept;
    static RateConverter* converterFor (SongStream& stream, double ratio, double deviceRate) noexcept;

    int lanes = 2;
    Lane lane;
    // The song before a change of rate, while its last frames come out, up to `drainEnd`.
    Lane draining;
    bool isDraining = false;
    juce::int64 drainEnd = 0;
    // The converter of the song draining: a song whose slot is let go and opened again meanwhile
    // must not take it back. It goes to that slot in exchange.
    std::unique_ptr<RateConverter> drainingConverter;
    std::unique_ptr<RateConverter> own; // setRatio's
};
