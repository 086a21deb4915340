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
    stopThread (-1);
    withdrawDue (true);
}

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

juce::String Transpositions::keyOf (const juce::String& path, const SongSettings& settings)
{
    juce::String key = path + "|" + juce::String (settings.transposeSemitones) + (settings.keepFormants ? "|f|" : "||");

    for (const auto shifted : shiftedChannels (settings))
        key << (shifted ? "1" : "0");

    return key;
}

Transpositions::Status Transpositions::statusOf (const juce::String& path, const SongSettings& settings) const
{
    if (settings.transposeSemitones == 0)
        return {};

    const auto found = statuses.find (keyOf (path, settings));

    if (found == statuses.end())
        return {Stage::rendering};

    auto status = found->second;

    if (status.stage == Stage::rendering)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (running != nullptr && runningKey == found->first)
        {
            status.progress = running->getProgress();
            const auto rate = running->getSampleRate();
            status.playable = running->staysAhead (rate, (juce::int64) (leadSeconds * rate));
            status.render = status.playable ? runningMarker : juce::File();
        }
    }

    return status;
}

Transpositions::Status Transpositions::want (const juce::String& path, const SongSettings& settings)
{
    if (settings.transposeSemitones == 0)
        return {};

    const auto key = keyOf (path, settings);

    // A song that is no file here (a stream's address) cannot be rendered.
    if (statuses.count (key) == 0 && !juce::File::isAbsolutePath (path))
        statuses[key] = {Stage::failed};

    if (statuses.count (key) == 0)
    {
        statuses[key] = {Stage::rendering};
        ++outstanding;

        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.push_back (
                {key, path, settings.transposeSemitones, settings.keepFormants, shiftedChannels (settings)});
        }

        if (!isThreadRunning())
            startThread (juce::Thread::Priority::background);

        notify();
        startTimer (progressIntervalMs);
    }

    return statusOf (path, settings);
}

std::optional<juce::File> Transpositions::fileToPlay (const juce::String& path, const SongSettings& settings) const
{
    const auto status = statusOf (path, settings);

    switch (status.stage)
    {
        case Stage::none:
            return juce::File (path);
        case Stage::ready:
            return status.render;
        case Stage::failed:
            if (status.plainConfirmed)
                return juce::File (path);
            break;
        case Stage::rendering:
            if (status.playable)
                return status.render;
            break;
    }

    return std::nullopt;
}

void Transpositions::confirmPlain (const juce::String& path, const SongSettings& settings)
{
    const auto found = statuses.find (keyOf (path, settings));

    if (found != statuses.end() && found->second.stage == Stage::failed)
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
    return outstanding.load() <= 0;
}

void Transpositions::run()
{
    // Niced on Linux, where the thread's priority class alone changes nothing: the render gives
    // way to the player's own threads and to a busy machine's.
    ::setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid), 15);

    while (!threadShouldExit())
    {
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

        for (const auto& marker : markers)
            RenderingAudioFormat::withdraw (marker);

        markers.clear();
    }
}

void Transpositions::delivered (const juce::String& key, bool ok, const juce::File& render, const juce::File& marker)
{
    --outstanding;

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

    if (outstanding.load() <= 0 && withdrawals.empty())
        stopTimer();

    if (changed)
        changed();
}
