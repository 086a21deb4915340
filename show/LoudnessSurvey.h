#pragma once

#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/LoudnessMeter.h"

// Measures songs' loudness for levelling, one file at a time, on a thread of its own at low
// priority: decoding a whole song takes seconds, and neither the message thread nor the audio
// thread may wait for it. A song measured once is kept on disk by the meter's cache. Results go
// back to the message thread as posted calls, which do nothing once the survey is gone.
// A song that could not be measured (its stick unplugged, its file being copied) is measured again
// once its file is back or has changed: the survey looks at such files every recheckMs.
//
// Threads: `measure` and the deliveries on the message thread; the measuring on the survey's.
class LoudnessSurvey : private juce::Thread
{
public:
    // A song's path and its measurement (nothing when it could not be measured).
    using Delivery = std::function<void (const juce::String& path, std::optional<LoudnessMeter::Measurement>)>;

    LoudnessSurvey (juce::AudioFormatManager& formats, Delivery onMeasured,
                    const juce::File& cacheFolder = LoudnessMeter::defaultCacheFolder());
    ~LoudnessSurvey() override;

    // Asks for the song to be measured, after those already asked for; once per path.
    void measure (const juce::String& path);

    // Nothing asked for is still being measured or waiting for the message thread.
    bool isIdle() const noexcept { return receiver->outstanding.load() <= 0; }

    static constexpr int recheckMs = 2000;

private:
    struct Receiver
    {
        Delivery deliver;
        bool alive = true; // message thread
        std::atomic<int> outstanding{0};
    };

    // What a file was when it could not be measured: measured again once that changes.
    struct FileState
    {
        bool exists = false;
        juce::int64 size = 0;
        juce::int64 modified = 0;

        static FileState of (const juce::File& file);
        bool operator== (const FileState& other) const
        {
            return exists == other.exists && size == other.size && modified == other.modified;
        }
    };

    void run() override;
    juce::String nextPath();
    void recheckFailed();
    void post (const juce::String& path, std::optional<LoudnessMeter::Measurement> measurement);

    juce::AudioFormatManager& formats;
    LoudnessMeter meter;
    const std::shared_ptr<Receiver> receiver;
    std::mutex lock; // guards `waiting`
    std::deque<juce::String> waiting;
    std::set<juce::String> asked;             // message thread
    std::map<juce::String, FileState> failed; // the survey's thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessSurvey)
};
