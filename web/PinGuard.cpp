/*
 * Checks PINs and keeps a record of recent failures for each address. A check looks at the lockout
 * first, compares the PIN with a copy of the hash, and takes the mutex again to note a failure.
 * The private helpers lock nothing themselves and rely on check holding the mutex.
 */
#include "web/PinGuard.h"

#include "web/PinHash.h"

void PinGuard::setPinHash (const juce::String& hash)
{
    const std::lock_guard<std::mutex> held (lock);
    pinHash = hash;
    records.clear();
}

bool PinGuard::hasPin() const
{
    const std::lock_guard<std::mutex> held (lock);
    return pinHash.isNotEmpty();
}

PinGuard::Verdict PinGuard::check (const juce::String& address, const juce::String& pin, juce::int64 nowMs)
{
    juce::String hash;
    {
        const std::lock_guard<std::mutex> held (lock);

        if (pinHash.isEmpty())
            return Verdict::refused;

        // Asked before the PIN is compared, so even the right PIN waits until the lockout ends.
        if (isLockedOut (address, nowMs))
            return Verdict::lockedOut;

        hash = pinHash;
    }

    if (pin.isNotEmpty() && PinHash::matches (pin, hash))
        return Verdict::accepted;

    const std::lock_guard<std::mutex> held (lock);
    fail (address, nowMs);
    return Verdict::refused;
}

bool PinGuard::isLockedOut (const juce::String& address, juce::int64 nowMs)
{
    const auto found = records.find (address);
    return found != records.end() && nowMs < found->second.lockedUntil;
}

void PinGuard::fail (const juce::String& address, juce::int64 nowMs)
{
    // Must come before the reference below is taken, as it may erase records.
    forgetOld (nowMs);
    auto& record = records[address];
    record.failures.push_back (nowMs);

    while (!record.failures.empty() && record.failures.front() <= nowMs - windowMs)
        record.failures.pop_front();

    // Failures at 0, 10, 20, 30 and 40 s lock the address until 100 s.
    if ((int) record.failures.size() >= maxFailures)
    {
        record.lockedUntil = nowMs + lockoutMs;
        record.failures.clear();
    }
}

void PinGuard::forgetOld (juce::int64 nowMs)
{
    for (auto it = records.begin(); it != records.end();)
    {
        const auto& r = it->second;
        const auto stale = nowMs >= r.lockedUntil && (r.failures.empty() || r.failures.back() <= nowMs - windowMs);
        it = stale ? records.erase (it) : std::next (it);
    }

    if (records.size() >= maxAddresses)
        records.erase (records.begin());
}
