#include <gtest/gtest.h>

#include "show/ShowSettings.h"

// The show's settings alone, against a stand-in for the show: what the lock refuses and what it
// lets through, what each change hands back to be applied, and the song's gain under levelling.

namespace show_settings
{
struct FakeHost : ShowSettings::Host
{
    void settingChanged (ShowSettings::Setting setting) override { changes.push_back (setting); }
    void refusedByTheLock() override { ++refusals; }

    std::vector<ShowSettings::Setting> changes;
    int refusals = 0;
};
} // namespace show_settings

// Locked, the remote settings and the levelling are refused (and said so); the gain, the links and
// the loop still change, and the lock itself lifts. Each change is handed back once.
TEST (ShowSettingsAlone, TheLockRefusesTheRemoteSettingsAndTheLevellingOnly)
{
    using Setting = ShowSettings::Setting;
    show_settings::FakeHost host;
    ShowSettings settings (host);

    settings.setLocked (true);
    settings.setOscFromNetwork (true);
    settings.setLevelling (true, -14.0);
    EXPECT_EQ (host.refusals, 2);
    EXPECT_FALSE (settings.allowsOscFromNetwork());
    EXPECT_FALSE (settings.getLevellingChoice().has_value());

    settings.setGain (0.5f);
    settings.setLink (false);
    settings.setPlaylistLoop (false);
    settings.setOscPort (9100);
    settings.setLocked (true); // no change: nothing handed back
    settings.setLocked (false);
    settings.setOscFromNetwork (true);
    settings.setLevelling (true, -60.0); // below the range: the lowest target

    EXPECT_EQ (host.refusals, 2);
    EXPECT_EQ (host.changes,
               (std::vector<Setting>{Setting::lock, Setting::gain, Setting::link, Setting::loop, Setting::oscPort,
                                     Setting::lock, Setting::oscFromNetwork, Setting::levelling}));
    EXPECT_EQ (settings.getGain(), 0.5f);
    EXPECT_FALSE (settings.isLinkEnabled());
    EXPECT_FALSE (settings.isPlaylistLoopOn());
    EXPECT_EQ (settings.getOscPort(), 9100);
    EXPECT_EQ (settings.getLevelling().targetLufs, Levelling::minTargetLufs);
    EXPECT_FALSE (settings.refusedWhileLocked());
}

// A song's gain: its trim alone until levelled and measured; levelled, the target less its
// loudness plus its trim, as far as its true peak allows (then it says it was capped).
TEST (ShowSettingsAlone, ASongsGainIsItsLevelAndTrimUpToItsPeak)
{
    show_settings::FakeHost host;
    ShowSettings settings (host);
    SongRecord quiet ("A", "Quiet", "", "/q.wav"), loud ("B", "Peaky", "", "/p.wav");
    quiet.settings.trimDb = loud.settings.trimDb = 1.5;
    EXPECT_DOUBLE_EQ (settings.songGainDb (quiet), 1.5);

    quiet.loudness = SongRecord::Loudness{-26.0, -14.0};
    loud.loudness = SongRecord::Loudness{-20.0, -3.0};
    EXPECT_DOUBLE_EQ (settings.songGainDb (quiet), 1.5) << "measured but not levelled";

    settings.setLevelling (true, -16.0);
    EXPECT_DOUBLE_EQ (settings.songGainDb (quiet), 11.5);
    EXPECT_FALSE (settings.isLevelCapped (quiet));
    EXPECT_DOUBLE_EQ (settings.songGainDb (loud), Levelling::peakCeilingDbtp + 3.0)
        << "wanted 5.5 dB, the peak allows 2";
    EXPECT_TRUE (settings.isLevelCapped (loud));
    EXPECT_FLOAT_EQ (settings.songGainOf (quiet), juce::Decibels::decibelsToGain (11.5f));
}
