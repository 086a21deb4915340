#pragma once

// Loudness levelling for the whole set: when on, every song is played at targetLufs (EBU R128
// integrated loudness) plus its own trim, as far as its true peak allows. Kept by the show and in
// the set list file's `#LUMORA-SET:` line.
struct Levelling
{
    bool on = false;
    double targetLufs = -16.0;

    static constexpr double minTargetLufs = -40.0, maxTargetLufs = -5.0;
    // No song's true peak is raised above this.
    static constexpr double peakCeilingDbtp = -1.0;

    bool operator== (const Levelling& other) const { return on == other.on && targetLufs == other.targetLufs; }
    bool operator!= (const Levelling& other) const { return ! operator== (other); }
};
