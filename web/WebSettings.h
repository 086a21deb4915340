#pragma once

#include <juce_core/juce_core.h>

// What the band view is set to, as web.xml keeps it:
// <web enabled="1" address="127.0.0.1" port="8080" pinHash="…"/>. The PIN is kept only as its
// salted hash (PinHash); none means the view is read-only for everyone. A plain value.
struct WebSettings
{
    bool enabled = false;
    // The one address the server binds: the loopback (this computer only) or a network
    // interface's own address.
    juce::String address{"127.0.0.1"};
    int port = 8080;
    juce::String pinHash;

    static constexpr int defaultPort = 8080;

    // Unreadable or missing values keep their defaults.
    static WebSettings fromXml (const juce::String& text);
    juce::String toXml() const;

    bool operator== (const WebSettings& other) const
    {
        return enabled == other.enabled && address == other.address && port == other.port && pinHash == other.pinHash;
    }
    bool operator!= (const WebSettings& other) const { return !operator== (other); }
};
