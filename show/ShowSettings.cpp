/*
 * Reports each change after storing it: a setter writes its value first and then calls changed(),
 * so a host that reads back in the callback sees the new one. Setters guarded by the lock go
 * through refusedWhileLocked(), which tells the host itself. A song's gain is worked out afresh on
 * each call.
 */
#include "show/ShowSettings.h"

#include <algorithm>

#include <juce_audio_basics/juce_audio_basics.h>

#include "base/Trace.h"

ShowSettings::ShowSettings (Host& h)
    : host (h)
{
}

void ShowSettings::setGain (float g)
{
    gain = g;
    changed (Setting::gain);
}

void ShowSettings::setLink (bool on)
{
    linkEnabled = on;
    changed (Setting::link);
}

void ShowSettings::setPlaylistLoop (bool on)
{
    playlistLoop = on;
    changed (Setting::loop);
}

void ShowSettings::setOscFromNetwork (bool on)
{
    // The same value is dropped before the lock is asked, since asking already tells the host of a
    // refusal.
    if (on == oscFromNetwork || refusedWhileLocked())
        return;

    oscFromNetwork = on;
    changed (Setting::oscFromNetwork);
}

void ShowSettings::setOscUnlockFromNetwork (bool on)
{
    if (on == oscUnlockFromNetwork || refusedWhileLocked())
        return;

    oscUnlockFromNetwork = on;
    changed (Setting::oscUnlockFromNetwork);
}

void ShowSettings::setOscPort (int port)
{
    if (port == oscPort)
        return;

    oscPort = port;
    changed (Setting::oscPort);
}

void ShowSettings::setFadeSeconds (double seconds)
{
    // Clamped before the comparison, so asking for 25 when the fade is already 20 counts as no
    // change.
    const auto clamped = juce::jlimit (minFadeSeconds, maxFadeSeconds, seconds);

    if (clamped == fadeSeconds || refusedWhileLocked())
        return;

    fadeSeconds = clamped;
    changed (Setting::fadeTime);
}

void ShowSettings::setLocked (bool on)
{
    // Does not ask refusedWhileLocked(), or a locked show could never be unlocked.
    if (on == locked)
        return;

    locked = on;
    Trace::line (juce::String (on ? "Show locked" : "Show unlocked"));
    changed (Setting::lock);
}

// Told in the window only: a refusal is the musician's own click, not something to keep.
bool ShowSettings::refusedWhileLocked()
{
    if (!locked)
        return false;

    Trace::line (juce::String (lockedMessage));
    host.refusedByTheLock();
    return true;
}

//==============================================================================
void ShowSettings::setLevelling (bool on, double targetLufs)
{
    if (refusedWhileLocked())
        return;

    useLevelling (Levelling{on, juce::jlimit (Levelling::minTargetLufs, Levelling::maxTargetLufs, targetLufs)});
}

void ShowSettings::useLevelling (const std::optional<Levelling>& newLevelling)
{
    // Stored as given, past the lock and unclamped; an empty value puts getLevelling() back on the
    // defaults.
    levelling = newLevelling;
    changed (Setting::levelling);
}

double ShowSettings::songGainDb (const SongRecord& row, bool* capped) const
{
    const auto level = getLevelling();

    if (capped != nullptr)
        *capped = false;

    // Without levelling or a measured loudness the trim applies alone, with no peak ceiling.
    if (!level.on || !row.loudness)
        return row.settings.trimDb;

    // With a target of -14 LUFS, a song at -20 and a trim of +1, wanted is 7 dB; were the ceiling
    // 4 dB, the song would get 4 and count as capped.
    const auto wanted = level.targetLufs - row.loudness->lufs + row.settings.trimDb;
    const auto ceiling = Levelling::peakCeilingDbtp - row.loudness->truePeakDbtp;

    if (capped != nullptr)
        *capped = wanted > ceiling;

    return std::min (wanted, ceiling);
}

bool ShowSettings::isLevelCapped (const SongRecord& row) const
{
    auto capped = false;
    songGainDb (row, &capped);
    return capped;
}

float ShowSettings::songGainOf (const SongRecord& row) const
{
    return juce::Decibels::decibelsToGain ((float) songGainDb (row), -200.0f);
}
