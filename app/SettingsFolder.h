#pragma once

#include <optional>

#include <juce_core/juce_core.h>

#include "web/WebSettings.h"

// The user's settings of the player: small files under $XDG_CONFIG_HOME/lumora-trova/ (or
// ~/.config/lumora-trova/), each written beside and renamed over the old copy, so that a crash
// leaves one or the other. Message thread.
class SettingsFolder
{
public:
    static juce::File file (const juce::String& name);

    // False (and a trace line) when the file could not be written.
    static bool replace (const juce::File& file, const juce::String& text);

    // The settings this player keeps beside the audio output: the show lock and the OSC
    // server's port and reach.
    static bool isShowLocked();
    static void keepShowLocked (bool locked);

    struct Osc
    {
        int port = 9000;
        bool fromNetwork = false;
        bool unlockFromNetwork = false; // an OSC unlock from the network acts
    };

    static Osc osc();
    static void keepOsc (const Osc& settings);

    // How long the musician's fade takes: fade.xml (<fade seconds="4"/>); none when not kept.
    static std::optional<double> fadeSeconds();
    static void keepFadeSeconds (double seconds);

    // The band view's server: web.xml.
    static WebSettings web();
    static void keepWeb (const WebSettings& settings);
};
