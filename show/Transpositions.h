#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/RenderCache.h"
#include "engine/TransposeRender.h"
#include "model/SongSettings.h"

// The show's transposed songs: each song with a shift is rendered ahead (TransposeRender) on a
// thread of its own at low priority, one at a time in the order asked for, into the render cache;
// a render already in the cache is found there and not made again. The show plays a transposed
// song only from its finished render, or untransposed once the musician confirmed that after its
// render failed. A song's stems are rendered with it, each on its own, except those on the click
// bus, which play as they are; the song is as far as the least ready of its renders.
//
// Threads: everything public on the message thread. The renderer's thread takes the requests
// from the queue (under `lock`), looks at the disk and renders; what it finds goes back to the
// message thread as a posted call, which does nothing once this object is gone.
class Transpositions : private juce::Thread, private juce::Timer
{
public:
    enum class Stage
    {
        none,      // not transposed
        rendering, // asked for, waiting or running
        ready,     // the render is in the cache
        failed     // could not be rendered
    };

    struct Status
    {
        Stage stage = Stage::none;
        float progress = 0.0f;
        juce::File render;           // ready: the render; rendering and playable: its marker
        bool plainConfirmed = false; // failed, and the musician chose to hear it untransposed
        bool playable = false;       // rendering, and far enough ahead to play from already
    };

    // Told on the message thread whenever a render moved on, finished or failed.
    Transpositions (juce::AudioFormatManager& formats, std::function<void()> onChanged,
                    const RenderCache& cache = RenderCache());
    ~Transpositions() override;

    // Asks for the song's render when its settings shift it; the status as it stands.
    Status want (const juce::String& path, const SongSettings& settings);
    Status statusOf (const juce::String& path, const SongSettings& settings) const;
    // The files to open for the song: its own and its stems', or their renders; nothing while it
    // cannot play yet.
    struct Files
    {
        juce::File song;
        std::vector<juce::File> stems; // in the order of its settings
    };
    std::optional<Files> filesToPlay (const juce::String& path, const SongSettings& settings) const;
    std::optional<juce::File> fileToPlay (const juce::String& path, const SongSettings& settings) const;
    // After a failed render: the song plays untransposed from now on.
    void confirmPlain (const juce::String& path, const SongSettings& settings);

    // Renders made (not found in the cache) since this object was made.
    int getRendersMade() const noexcept { return rendersMade.load(); }
    bool isIdle() const;
    const RenderCache& getCache() const noexcept { return cache; }

    // What a row and the stage view say of it: "transposing 40 %" (not playable yet), "can't
    // transpose", "untransposed" (confirmed after a failure); nothing for a song that can play.
    static juce::String words (const Status& status);

    // Channels (0-based) not shifted: those the settings send to the click bus.
    static std::vector<bool> shiftedChannels (const SongSettings& settings);
    static constexpr int progressIntervalMs = 250;
    // A render still being made plays while it stays this far ahead of the frame heard.
    static constexpr double leadSeconds = 5.0;
    // A marker goes this long after its render is made: a song opened from it meanwhile is open.
    static constexpr double markerGraceMs = 30000.0;

private:
    struct Request
    {
        juce::String key, path;
        int semitones = 0;
        bool keepFormants = false;
        std::vector<bool> shifted;
    };

    // One file of a song to be rendered: the song's own, or one of its stems.
    struct Part
    {
        juce::String key, path;
        std::vector<bool> shifted;
    };

    struct Receiver
    {
        std::function<void (const juce::String& key, bool ok, juce::File render, juce::File marker)> deliver;
        bool alive = true; // message thread
    };

    static juce::String keyOf (const juce::String& path, int semitones, bool keepFormants,
                               const std::vector<bool>& shifted);
    static juce::String keyOf (const juce::String& path, const SongSettings& settings);
    static std::vector<Part> partsOf (const juce::String& path, const SongSettings& settings);
    static bool isShifted (const SongSettings::Stem& stem);
    Status statusOfPart (const juce::String& key) const;
    std::vector<Status> statusesOf (const std::vector<Part>& parts) const;
    static Status combined (const std::vector<Status>& parts);
    void ask (const Part& part, const SongSettings& settings);
    void run() override;
    void timerCallback() override;
    void renderOne (const Request& request);
    bool makeRender (const Request& request, const juce::File& target);
    void delivered (const juce::String& key, bool ok, const juce::File& render, const juce::File& marker);
    void withdrawDue (bool all);

    juce::AudioFormatManager& formats;
    const std::function<void()> changed;
    const RenderCache cache;
    const std::shared_ptr<Receiver> receiver;
    std::map<juce::String, Status> statuses; // message thread
    std::vector<std::pair<juce::File, double>> withdrawals; // message thread: markers, and when they go

    mutable std::mutex lock; // guards the queue, `running` and `kept`
    std::deque<Request> queue;
    std::shared_ptr<TransposeRender> running;
    juce::String runningKey;
    juce::File runningMarker;
    std::set<juce::File> markers; // every marker published and not withdrawn yet
    std::set<juce::File> kept; // renders made or found: never trimmed while the show has them
    std::atomic<int> rendersMade{0}, outstanding{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Transpositions)
};
