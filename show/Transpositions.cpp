/*
 * Makes transposed renders of songs and their stems on a background thread, and tells which files
 * a song can be played from. want splits a song into parts, one for each file to shift, and queues
 * those that have no status yet. run takes them one at a time, finds or makes the render in the
 * cache and posts the result to the message thread, where delivered records it. statuses and
 * withdrawals are used without the lock, so they belong to that thread; the queue, the running
 * render's fields, kept and markers are shared with the render thread and need the lock.
 */
#include "show/Transpositions.h"

#include "base/Guarded.h"
#include "base/Trace.h"
#include "engine/RenderingAudioFormat.h"
#include "model/SongChannels.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Channels and stems on this bus keep their own pitch.
constexpr const char* clickBus = "click";
}

Transpositions::Transpositions (juce::AudioFormatManager& formatsToUse, std::function<void()> onChanged,
                                const RenderCache& renderCache)
    : juce::Thread ("transpositions")
    , formats (formatsToUse)
    , changed (std::move (onChanged))
    , cache (renderCache)
    , receiver (std::make_shared<Receiver>())
{
    // Results come back through the shared receiver: a posted message holds it and checks alive
    // first, so one that arrives after destruction never touches this object.
    receiver->deliver = [this] (const juce::String& key, bool ok, juce::File render, juce::File marker)
    { delivered (key, ok, render, marker); };
}

Transpositions::~Transpositions()
{
    receiver->alive = false;
    signalThreadShouldExit();

    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.clear();

        if (running != nullptr)
            running->stop();
    }

    notify();
    // Waits without limit for the thread to end, which is why the running render is told to stop
    // first. The markers go last, when no render thread is left to add one.
    stopThread (-1);
    withdrawDue (true);
}

// One flag for each channel, true where the render shifts it, cut after the last click channel.
// With click on the third channel alone the result is true, true, false; with no click it is
// empty, the same as a stem's.
std::vector<bool> Transpositions::shiftedChannels (const SongSettings& settings)
{
    const auto buses = SongChannels::busesOf (settings, SongSettings::maxChannels, {});
    std::vector<bool> shifted;

    for (const auto& bus : buses)
        shifted.push_back (bus != clickBus);

    // Trailing shifted channels say nothing: the render shifts every channel not named.
    while (!shifted.empty() && shifted.back())
        shifted.pop_back();

    return shifted;
}

juce::String Transpositions::keyOf (const juce::String& path, int semitones, bool keepFormants,
                                    const std::vector<bool>& shifted)
{
    // Holds everything that shapes a render, so two requests share one only when all of it agrees.
    // For a.wav up 2 with click on the third channel this gives a.wav|2|f|110 with formants kept,
    // and a.wav|2||110 without.
    juce::String key = path + "|" + juce::String (semitones) + (keepFormants ? "|f|" : "||");

    for (const auto channel : shifted)
        key << (channel ? "1" : "0");

    return key;
}

juce::String Transpositions::keyOf (const juce::String& path, const SongSettings& settings)
{
    return keyOf (path, settings.transposeSemitones, settings.keepFormants, shiftedChannels (settings));
}

bool Transpositions::isShifted (const SongSettings::Stem& stem)
{
    return stem.bus != clickBus;
}

// The song's own file first, then each stem shifted with it, every channel of it.
std::vector<Transpositions::Part> Transpositions::partsOf (const juce::String& path, const SongSettings& settings)
{
    std::vector<Part> parts{{keyOf (path, settings), path, shiftedChannels (settings)}};

    // filesToPlay walks the stems in this order and passes over the same ones, so its index
    // matches only while both use isShifted alike.
    for (const auto& stem : settings.stems)
        if (isShifted (stem))
        {
            const auto stemPath = stem.file.getFullPathName();
            parts.push_back ({keyOf (stemPath, settings.transposeSemitones, settings.keepFormants, {}), stemPath, {}});
        }

    return parts;
}

Transpositions::Status Transpositions::statusOfPart (const juce::String& key) const
{
    const auto found = statuses.find (key);

    // A key that was never asked for also reads as rendering, though nothing is queued for it;
    // only want queues.
    if (found == statuses.end())
        return {Stage::rendering};

    auto status = found->second;

    if (status.stage == Stage::rendering)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (running != nullptr && runningKey == key)
        {
            status.progress = running->getProgress();
            const auto rate = running->getSampleRate();
            // The lead is passed in frames at the render's own rate: a lead of 2 s at 44100 Hz
            // would be 88200.
            status.playable = running->staysAhead (rate, (juce::int64) (leadSeconds * rate));
            status.render = status.playable ? runningMarker : juce::File();
        }
    }

    return status;
}

std::vector<Transpositions::Status> Transpositions::statusesOf (const std::vector<Part>& parts) const
{
    std::vector<Status> found;

    for (const auto& part : parts)
        found.push_back (statusOfPart (part.key));

    return found;
}

// The song as far as the least ready of its renders: failed when any failed, playable when every
// one still being made is; its render and the musician's choice are those of its own file's.
Transpositions::Status Transpositions::combined (const std::vector<Status>& parts)
{
    // The copy carries over the first part's render and plainConfirmed; the other fields are
    // replaced below. The list must not be empty, and partsOf gives at least the song's own file.
    auto status = parts.front();
    auto failed = false, waiting = false, playable = true;
    auto progress = 0.0f;

    for (const auto& part : parts)
    {
        failed = failed || part.stage == Stage::failed;

        if (part.stage == Stage::rendering)
        {
            waiting = true;
            playable = playable && part.playable;
        }

        // A ready part counts as a whole one: a ready song with stems at 0.5 and 0 adds up to 1.5,
        // and 1.5 / 3 is 0.5.
        progress += part.stage == Stage::ready ? 1.0f : part.progress;
    }

    status.stage = failed ? Stage::failed : waiting ? Stage::rendering : Stage::ready;
    status.progress = progress / (float) parts.size();
    // False once every part is ready, since it speaks only of renders still being made.
    status.playable = waiting && !failed && playable;
    return status;
}

Transpositions::Status Transpositions::statusOf (const juce::String& path, const SongSettings& settings) const
{
    if (settings.transposeSemitones == 0)
        return {};

    return combined (statusesOf (partsOf (path, settings)));
}

Transpositions::Status Transpositions::want (const juce::String& path, const SongSettings& settings)
{
    if (settings.transposeSemitones == 0)
        return {};

    for (const auto& part : partsOf (path, settings))
        ask (part, settings);

    return statusOf (path, settings);
}

void Transpositions::ask (const Part& part, const SongSettings& settings)
{
    // A song that is no file here (a stream's address) cannot be rendered.
    if (statuses.count (part.key) == 0 && !juce::File::isAbsolutePath (part.path))
        statuses[part.key] = {Stage::failed};

    // Asking again, or naming one stem file twice, shares the first request. A failed key is not
    // queued again either.
    if (statuses.count (part.key) != 0)
        return;

    // Stored and counted before the request is queued; isIdle stays false from here until
    // delivered counts it down.
    statuses[part.key] = {Stage::rendering};
    ++outstanding;

    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back ({part.key, part.path, settings.transposeSemitones, settings.keepFormants, part.shifted});
    }

    if (!isThreadRunning())
        startThread (juce::Thread::Priority::background);

    // The signal is kept until the next wait, so a request queued between run's look at the queue
    // and its wait is not missed.
    notify();
    startTimer (progressIntervalMs);
}

// Every file from one look at the renders, so the song and its stems agree on what is ready.
std::optional<Transpositions::Files> Transpositions::filesToPlay (const juce::String& path,
                                                                  const SongSettings& settings) const
{
    const auto parts = partsOf (path, settings);
    // Empty for an untransposed song, so found may be indexed only when plain is false.
    const auto found = settings.transposeSemitones != 0 ? statusesOf (parts) : std::vector<Status>{};
    const auto status = found.empty() ? Status() : combined (found);
    auto plain = false;

    switch (status.stage)
    {
        case Stage::none:
            plain = true;
            break;
        case Stage::failed:
            // No files at all until the musician confirms: a failed render does not fall back to
            // the original pitch by itself.
            if (!status.plainConfirmed)
                return std::nullopt;

            plain = true;
            break;
        case Stage::rendering:
            if (!status.playable)
                return std::nullopt;

            break;
        case Stage::ready:
            break;
    }

    Files files{plain ? juce::File (path) : status.render, {}};
    size_t part = 1;

    // plain holds for the whole song: one failed stem, once confirmed, sends every file back to
    // its original so they stay in one key. Otherwise found[0] is the song, and with stems click,
    // A and B, the click keeps its file while A and B take found[1] and found[2].
    for (const auto& stem : settings.stems)
        files.stems.push_back (plain || !isShifted (stem) ? stem.file : found[part++].render);

    return files;
}

std::optional<juce::File> Transpositions::fileToPlay (const juce::String& path, const SongSettings& settings) const
{
    if (const auto files = filesToPlay (path, settings))
        return files->song;

    return std::nullopt;
}

void Transpositions::confirmPlain (const juce::String& path, const SongSettings& settings)
{
    // The choice is stored under the song's own key even when a stem is what failed, because
    // combined reads plainConfirmed from the first part.
    const auto found = statuses.find (keyOf (path, settings));

    if (found != statuses.end() && statusOf (path, settings).stage == Stage::failed)
    {
        found->second.plainConfirmed = true;
        Trace::line ("Playing untransposed, as the musician confirmed: " + path);
    }
}

juce::String Transpositions::words (const Status& status)
{
    switch (status.stage)
    {
        case Stage::rendering:
            if (status.playable)
                break;

            return "transposing " + juce::String (juce::roundToInt (status.progress * 100.0f)) + " %";
        case Stage::failed:
            return status.plainConfirmed ? "untransposed" : "can't transpose";
        case Stage::none:
        case Stage::ready:
            break;
    }

    return {};
}

bool Transpositions::isIdle() const
{
    // Counts requests not yet delivered, so an empty queue alone is not idle.
    return outstanding.load() <= 0;
}

void Transpositions::run()
{
    // Niced on Linux, where the thread's priority class alone changes nothing: the render gives
    // way to the player's own threads and to a busy machine's.
    ::setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid), 15);

    while (!threadShouldExit())
    {
        // Copied out so the lock is free during the render; otherwise want and the status calls
        // would block until it finished.
        std::optional<Request> request;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (!queue.empty())
            {
                request = queue.front();
                queue.pop_front();
            }
        }

        if (request)
            renderOne (*request);
        else
            wait (-1);
    }
}

// Found in the cache, or rendered into it; either way the render is the newest in the cache.
void Transpositions::renderOne (const Request& request)
{
    const juce::File source (request.path);
    const auto target = cache.targetFor (source, request.semitones, request.keepFormants, request.shifted);
    auto ok = false, made = false;

    // Without a target ok stays false, and the request is reported as failed.
    if (target && target->existsAsFile())
    {
        RenderCache::touch (*target);
        ok = true;
    }
    else if (target)
    {
        ok = makeRender (request, *target);
        made = true;
    }

    if (!ok)
        Trace::line ("Could not transpose: " + request.path);

    if (ok)
    {
        // kept gathers each target found or made so far. Trimming works from a copy so the lock is
        // not held during file work.
        std::set<juce::File> keep;

        {
            const std::lock_guard<std::mutex> guard (lock);
            kept.insert (*target);
            keep = kept;
        }

        cache.trim (keep);
    }

    // The marker of a render made here goes once songs opened from it meanwhile are open.
    const auto marker = made ? target->withFileExtension (RenderingAudioFormat::extension) : juce::File();
    // Posted on failure too, since delivered must count down each request it is told of.
    juce::MessageManager::callAsync (
        [to = receiver, key = request.key, ok, render = ok ? *target : juce::File(), marker]
        {
            if (to->alive)
                to->deliver (key, ok, render, marker);
        });
}

// Renders, published under its marker meanwhile so the song can play from it while it stays ahead.
bool Transpositions::makeRender (const Request& request, const juce::File& target)
{
    auto render = std::make_shared<TransposeRender> (TransposeRender::Job{
        juce::File (request.path), target, request.semitones, request.keepFormants, request.shifted});
    const auto marker = target.withFileExtension (RenderingAudioFormat::extension);
    target.getParentDirectory().createDirectory();
    // Published before runningMarker is set, so a marker handed out by statusOfPart can already be
    // opened.
    const auto published = RenderingAudioFormat::publish (marker, render);

    {
        const std::lock_guard<std::mutex> guard (lock);
        running = render;
        runningKey = request.key;
        runningMarker = published ? marker : juce::File();
        markers.insert (marker);
    }

    Trace::line ("Transposing by " + juce::String (request.semitones) + ": " + request.path);
    auto ok = false;
    guarded ("Transposing", [&] { ok = render->run (formats); });
    ++rendersMade;

    const std::lock_guard<std::mutex> guard (lock);
    // Cleared under the lock because statusOfPart and the destructor use it. Until delivered runs,
    // the part reads as rendering from its stored status.
    running.reset();
    return ok;
}

// Markers whose grace is over (all: every one, as the show ends) go.
void Transpositions::withdrawDue (bool all)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    for (auto it = withdrawals.begin(); it != withdrawals.end();)
    {
        if (all || it->second <= now)
        {
            RenderingAudioFormat::withdraw (it->first);
            const std::lock_guard<std::mutex> guard (lock);
            markers.erase (it->first);
            it = withdrawals.erase (it);
        }
        else
            ++it;
    }

    if (all)
    {
        const std::lock_guard<std::mutex> guard (lock);

        // These never reached withdrawals, as when a result was dropped because the receiver was
        // no longer alive.
        for (const auto& marker : markers)
            RenderingAudioFormat::withdraw (marker);

        markers.clear();
    }
}

void Transpositions::delivered (const juce::String& key, bool ok, const juce::File& render, const juce::File& marker)
{
    --outstanding;

    // Empty for a render found in the cache; set for one attempted here, even if it failed, so its
    // marker is withdrawn as well.
    if (marker != juce::File())
        withdrawals.push_back ({marker, juce::Time::getMillisecondCounterHiRes() + markerGraceMs});

    auto& status = statuses[key];
    status.stage = ok ? Stage::ready : Stage::failed;
    status.render = render;
    status.progress = ok ? 1.0f : 0.0f;

    if (changed)
        changed();
}

void Transpositions::timerCallback()
{
    withdrawDue (false);

    // The timer has to outlast the last request until its marker's grace is over, because no other
    // call withdraws due markers while the show runs.
    if (outstanding.load() <= 0 && withdrawals.empty())
        stopTimer();

    if (changed)
        changed();
}
