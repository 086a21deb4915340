#pragma once

#include <deque>
#include <map>
#include <mutex>

#include <juce_core/juce_core.h>

// Decides whether a command from an address may act: only with the right PIN, and never from an
// address that gave a wrong one `maxFailures` times within a minute, for a minute from the last.
// Without a PIN set every command is refused. The web server's threads ask; the message thread
// sets the PIN's hash. One mutex guards it all; the hash is checked outside it.
class PinGuard
{
public:
    enum class Verdict
    {
        accepted,
        refused,
        lockedOut
    };

    void setPinHash (const juce::String& hash);
    bool hasPin() const;

    Verdict check (const juce::String& address, const juce::String& pin, juce::int64 nowMs);

    static constexpr int maxFailures = 5;
    static constexpr juce::int64 windowMs = 60000;
    static constexpr juce::int64 lockoutMs = 60000;
    // Addresses remembered at most: the oldest are forgotten first.
    static constexpr size_t maxAddresses = 1024;

private:
    struct Record
    {
        std::deque<juce::int64> failures;
        juce::int64 lockedUntil = 0;
    };

    bool isLockedOut (const juce::String& address, juce::int64 nowMs);
    void fail (const juce::String& address, juce::int64 nowMs);
    void forgetOld (juce::int64 nowMs);

    mutable std::mutex lock;
    juce::String pinHash;
    std::map<juce::String, Record> records;
};
