/*
 * Keeps a list of which song reads which in-memory copy, so a later opening of the same unchanged
 * file can share it. Songs enter by `add` and must leave by `forget` before they are destroyed,
 * since `find` looks through their raw pointers.
 */
#include "engine/HeldCopies.h"

#include <algorithm>

#include "engine/SongStream.h"

std::shared_ptr<HeldFile> HeldCopies::find (const juce::File& file, juce::int64 size)
{
    const auto path = file.getFullPathName();
    const auto modified = file.getLastModificationTime();
    const std::lock_guard<std::mutex> hold (lock);

    // The weak pointer is turned into a shared one before the copy is checked, so the copy cannot
    // go while it is examined or returned.
    for (const auto& entry : entries)
        if (entry.path == path && entry.size == size && entry.modified == modified &&
            entry.lender->state.load() == SongStream::State::ready)
            if (auto copy = entry.copy.lock(); copy != nullptr && copy->isHeld() && !copy->hasFailed())
                return copy;

    return nullptr;
}

void HeldCopies::add (const juce::File& file, const std::shared_ptr<HeldFile>& copy, const SongStream& lender)
{
    if (copy == nullptr || !copy->isHeld())
        return;

    Entry entry{file.getFullPathName(), copy->getSize(), file.getLastModificationTime(), copy, &lender};
    const std::lock_guard<std::mutex> hold (lock);
    entries.push_back (std::move (entry));
}

void HeldCopies::forget (const SongStream& lender)
{
    const std::lock_guard<std::mutex> hold (lock);
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&lender] (const auto& entry) { return entry.lender == &lender; }),
                   entries.end());
}
