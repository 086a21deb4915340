#pragma once

#include <optional>

#include "model/Levelling.h"
#include "model/SongRecord.h"

// The show's settings: the output gain, the MIDI links, the loop, the lock, the set's levelling,
// the fade's time and the remotes' settings (OSC from the network or this machine only, its port). It keeps the
// values and the rules that go with them (what the lock refuses, the song's gain under
// levelling); the show applies each change to the engine, the key sender and the rows as its host.
//
// Threads: message thread only.
class ShowSettings
{
public:
    enum class Setting
    {
        gain,
        link,
        loop,
        lock,
        levelling,
        oscFromNetwork,
        oscUnlockFromNetwork,
        oscPort,
        fadeTime
    };

    // The show, which applies what changed and tells the musician what the lock refused.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void settingChanged (Setting setting) = 0;
        virtual void refusedByTheLock() = 0;
    };

    explicit ShowSettings (Host& host);

    void setGain (float g);
    const float& getGain() const noexcept { return gain; }
    void setLink (bool on);
    const bool& isLinkEnabled() const noexcept { return linkEnabled; }
    void setPlaylistLoop (bool on);
    const bool& isPlaylistLoopOn() const noexcept { return playlistLoop; }

    // A remote setting: refused while the show is locked.
    void setOscFromNetwork (bool on);
    const bool& allowsOscFromNetwork() const noexcept { return oscFromNetwork; }
    // An OSC unlock from the network, not only from this computer.
    void setOscUnlockFromNetwork (bool on);
    const bool& allowsOscUnlockFromNetwork() const noexcept { return oscUnlockFromNetwork; }
    void setOscPort (int port);
    const int& getOscPort() const noexcept { return oscPort; }

    // How long the musician's fade takes, in seconds (minFadeSeconds to maxFadeSeconds):
    // refused while the show is locked.
    void setFadeSeconds (double seconds);
    double getFadeSeconds() const noexcept { return fadeSeconds; }
    static constexpr double defaultFadeSeconds = 4.0, minFadeSeconds = 0.5, maxFadeSeconds = 20.0;

    void setLocked (bool on);
    const bool& isLocked() const noexcept { return locked; }
    // True, telling the musician, when the lock refuses a change.
    bool refusedWhileLocked();
    static constexpr const char* lockedMessage = "The show is locked";

    // Asked for by the musician (refused while locked), or brought by a list that became the set.
    void setLevelling (bool on, double targetLufs);
    void useLevelling (const std::optional<Levelling>& newLevelling);
    // Nothing until a list or the musician set it (the list is then saved without the line).
    const std::optional<Levelling>& getLevellingChoice() const noexcept { return levelling; }
    Levelling getLevelling() const noexcept { return levelling.value_or (Levelling()); }

    // The song's own gain in dB (its trim, and its level when levelled); the volume bar
    // multiplies on top. `capped`: levelling wanted more than the song's true peak allows.
    double songGainDb (const SongRecord& row, bool* capped = nullptr) const;
    bool isLevelCapped (const SongRecord& row) const;
    float songGainOf (const SongRecord& row) const;

private:
    void changed (Setting setting) { host.settingChanged (setting); }

    Host& host;
    float gain = 1.0f;
    bool linkEnabled = true;
    bool playlistLoop = true;
    bool locked = false;
    bool oscFromNetwork = false;
    bool oscUnlockFromNetwork = false;
    int oscPort = 9000;
    double fadeSeconds = defaultFadeSeconds;
    std::optional<Levelling> levelling;

    JUCE_DECLARE_NON_COPYABLE (ShowSettings)
};
