/*
 * Gathers the show's times into one reading and writes seconds as text, with negative times
 * written as zero.
 */
#include "ui/TimeText.h"

#include <cmath>

#include "show/Show.h"

TimeText::Reading TimeText::read (const Show& show)
{
    Reading reading;
    reading.song = show.getShownSong();
    const auto left = show.getSetLeft (reading.song);
    reading.setSeconds = left.seconds;
    reading.songsAfter = left.songs;

    // The set's figures are already filled in; the song's times stay 0 and hasSong false.
    if (! reading.song.hasLength())
        return reading;

    reading.hasSong = true;
    reading.elapsed = reading.song.elapsedSeconds();
    reading.remaining = reading.song.remainingSeconds();
    reading.fraction = reading.song.fraction();
    return reading;
}

juce::String TimeText::clock (double seconds)
{
    const auto whole = (int) std::floor (juce::jmax (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String TimeText::countdown (double seconds, bool tenths)
{
    seconds = juce::jmax (0.0, seconds);

    if (tenths && seconds < 10.0)
    {
        // The small subtraction stops a rounding error from lifting an exact tenth to the next.
        // 9.95 s becomes 100 tenths and reads "0:10.0".
        const auto inTenths = (int) std::ceil (seconds * 10.0 - 1e-9);
        return clock (inTenths / 10) + "." + juce::String (inTenths % 10);
    }

    // 59.2 s reads "1:00".
    return clock (std::ceil (seconds - 1e-9));
}
