/*
 * Keeps scan results by file key under one mutex, drops the key added earliest once over capacity,
 * and grants a key's scan to one caller.
 */
#include "readers/Mp3ScanCache.h"

#include <algorithm>

juce::String Mp3ScanCache::keyFor (const juce::File& file)
{
    // A change of size or modification time gives a new key, so the old entry no longer matches.
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
           + juce::String (file.getLastModificationTime().toMilliseconds());
}

std::shared_ptr<const Mp3ScanCache::Entry> Mp3ScanCache::find (const juce::String& key) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = entries.find (key);
    return it != entries.end() ? it->second : nullptr;
}

void Mp3ScanCache::store (const juce::String& key, std::shared_ptr<const Entry> entry)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // Storing a key again replaces its entry but keeps its place in the order.
    if (entries.find (key) == entries.end())
        order.push_back (key);

    entries[key] = std::move (entry);

    while (order.size() > capacity)
    {
        entries.erase (order.front());
        // Without this an evicted key could not be claimed again.
        claimed.erase (order.front());
        order.erase (order.begin());
    }
}

bool Mp3ScanCache::claimScan (const juce::String& key)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (entries.find (key) != entries.end())
        return false;

    return claimed.insert (key).second;
}
