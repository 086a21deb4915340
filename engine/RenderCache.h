#pragma once

#include <optional>
#include <set>

#include <juce_core/juce_core.h>

#include "engine/TransposeRender.h"

// Where transposed renders are kept: one WAV per song file (its path, size and modification
// time), shift, formants, unshifted channels and engine version, in `transposed/` of the
// player's cache folder. A changed file has another name, so it is rendered again. The folder is
// bounded: past `maxBytes`, the renders used longest ago go first (using one touches it).
//
// Threads: the names are pure; `touch` and `trim` go to the disk and are for the renderer's
// thread or a test, never the audio thread.
class RenderCache
{
public:
    explicit RenderCache (const juce::File& folder = defaultFolder(), juce::int64 maxBytes = defaultMaxBytes);

    // The render of `job`'s source as its settings ask, whether made yet or not; nothing when
    // the source is not a file there.
    std::optional<juce::File> targetFor (const juce::File& source, int semitones, bool keepFormants,
                                         const std::vector<bool>& shifted) const;

    // Marks a render as just used, so it is the last to go.
    static void touch (const juce::File& render);
    // Deletes the renders used longest ago until the folder holds at most maxBytes, never one
    // of `keep`; also removes leftovers of renders stopped halfway.
    void trim (const std::set<juce::File>& keep = {}) const;
    juce::int64 bytesHeld() const;

    const juce::File& getFolder() const noexcept { return folder; }
    juce::int64 getMaxBytes() const noexcept { return maxBytes; }

    // $XDG_CACHE_HOME/lumora-trova/transposed, or ~/.cache/lumora-trova/transposed.
    static juce::File defaultFolder();
    static constexpr juce::int64 defaultMaxBytes = 4LL * 1000 * 1000 * 1000;

private:
    const juce::File folder;
    const juce::int64 maxBytes;
};
