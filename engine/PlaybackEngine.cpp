#include "engine/PlaybackEngine.h"

#include <algorithm>
#include <mutex>

#include "base/Guarded.h"
#include "base/ThreadEnd.h"
#include "base/Trace.h"

namespace
{
constexpr juce::uint32 counterMask = 0x7ff;
// A prepared song's request word once the opener is done with it: too late to be asked for.
constexpr juce::uint32 openedUnasked = 0xffffffff;
// Frames the audio thread takes from a song's buffers at a time.
constexpr int inputChunk = 256;
// A stop fades the last block out over this many frames, as the framework's transport does.
constexpr int fadeFrames = 256;

// Names one run of the loaded song: its load, return to the start and start, 11 bits each.
juce::uint64 runMark (juce::uint32 loads, juce::uint32 rewinds, juce::uint32 starts)
{
    return ((juce::uint64) (loads & counterMask) << 22) | ((juce::uint64) (rewinds & counterMask) << 11) | (starts & counterMask);
}

// Held while a song's converter is made for the device's rate, and while a new rate is taken.
// Never the audio thread's.
std::mutex& deviceRateLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

//==============================================================================
// Keeps every song's ring filled from the file's copy in memory, closes songs let go, and
// traces underruns. Never waits on anything but its own event and, for the bytes not copied
// yet, the files.
class PlaybackEngine::ReadAheadThread : public juce::Thread
{
public:
    explicit ReadAheadThread (PlaybackEngine& e) : juce::Thread ("read-ahead"), engine (e) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            auto worked = false;

            guarded ("Read-ahead", [&] {
                for (auto& slot : engine.slots)
                    worked = serve (*slot) || worked;

                traceUnderruns();
            });

            // The audio thread makes no system call: its notices go to the message thread from
            // here, which looks every few milliseconds while a song plays anyway.
            if (! engine.audioNotices.isEmpty())
                engine.triggerAsyncUpdate();

            // While a song plays, the callback drains a ring every few milliseconds; otherwise
            // nothing changes until the message thread hands over work (and notifies), so an
            // idle player wakes no thread of its own.
            if (! worked)
                wait (engine.isPlayingWished() || engine.audioPlaying.load() ? 5 : -1);
        }
    }

private:
    bool serve (SongStream& stream)
    {
        switch (stream.state.load (std::memory_order_acquire))
        {
            case SongStream::State::ready:
                return stream.fill();

            case SongStream::State::retired:
                stream.close();
                stream.state.store (SongStream::State::free, std::memory_order_release);
                return true;

            case SongStream::State::free:
            case SongStream::State::opening:
            case SongStream::State::failed:
                break;
        }

        return false;
    }

    void traceUnderruns()
    {
        const auto count = engine.underruns.load();

        if (count == traced)
            return;

        traced = count;
        Trace::line ("Underrun: the read-ahead fell behind (" + juce::String (count) + " so far)");
    }

    PlaybackEngine& engine;
    int traced = 0;
};

//==============================================================================
// Opens prepared songs, each in turn; a slow open (a stalled drive, a long MP3 scanned in
// full) holds up only the songs prepared after it.
class PlaybackEngine::OpeningThread : public juce::Thread
{
public:
    explicit OpeningThread (PlaybackEngine& e) : juce::Thread ("song-opener"), engine (e) {}

    void run() override
    {
        while (! threadShouldExit())
            if (! openNext())
                wait (-1);
    }

private:
    // One song at a time, a song a command asked for before the songs prepared to follow.
    bool openNext()
    {
        if (openIfAsked (engine.requestedSlot.load()))
            return true;

        for (int slot = 0; slot < numSlots; ++slot)
            if (openIfAsked (slot))
                return true;

        return false;
    }

    bool openIfAsked (int slot)
    {
        return slot != noSlot && ! threadShouldExit()
               && engine.slots[(size_t) slot]->state.load (std::memory_order_acquire) == SongStream::State::opening
               && open (slot);
    }

    bool open (int slot)
    {
        auto& stream = *engine.slots[(size_t) slot];
        const auto request = engine.requestOf[(size_t) slot].load (std::memory_order_acquire);

        // A request replaced before its turn (a next pressed again) is not opened at all: a row
        // stepped over never holds up the one the musician landed on.
        if (request != 0 && request != engine.latestRequest.load())
        {
            stream.state.store (SongStream::State::failed, std::memory_order_release);
            return true;
        }
        const auto failure = stream.open (engine.formats, stream.file, engine.storage, engine.copier, engine.headSeconds.load(), engine.ringSeconds.load());

        // A requested song is told either way (also a prepared one asked for while it opened); a
        // prepared one only when it failed. Taken before the slot leaves `opening`, so the word is
        // never this song's once the slot can be let go and used again.
        const auto askedFor = request != 0 ? request : engine.requestOf[(size_t) slot].exchange (openedUnasked);
        // Likewise its token: once the slot leaves `opening` the message thread may let it go and
        // hand it to another song.
        const auto token = stream.token;

        if (failure == SongFailure::none)
            engine.makeReady (stream);
        else
            stream.state.store (SongStream::State::failed, std::memory_order_release);
        engine.readAhead->notify();

        if (askedFor != 0)
            engine.postFromOpener ({ failure == SongFailure::none ? EngineNotice::Kind::loaded : EngineNotice::Kind::notLoaded, token, failure }, slot, askedFor);
        else if (failure != SongFailure::none)
            engine.postFromOpener ({ EngineNotice::Kind::failed, token, failure }, slot, 0);

        return true;
    }

    PlaybackEngine& engine;
};

//==============================================================================
juce::uint64 PlaybackEngine::Wish::pack() const noexcept
{
    return (juce::uint64) current | (juce::uint64) next << 4 | (juce::uint64) (loads & counterMask) << 8
           | (juce::uint64) (nexts & counterMask) << 19 | (juce::uint64) (rewinds & counterMask) << 30
           | (juce::uint64) (stops & counterMask) << 41 | (juce::uint64) (starts & counterMask) << 52
           | (juce::uint64) (playing ? 1 : 0) << 63;
}

PlaybackEngine::Wish PlaybackEngine::Wish::unpack (juce::uint64 word) noexcept
{
    Wish w;
    w.current = (int) (word & 0xf);
    w.next = (int) (word >> 4 & 0xf);
    w.loads = (juce::uint32) (word >> 8 & counterMask);
    w.nexts = (juce::uint32) (word >> 19 & counterMask);
    w.rewinds = (juce::uint32) (word >> 30 & counterMask);
    w.stops = (juce::uint32) (word >> 41 & counterMask);
    w.starts = (juce::uint32) (word >> 52 & counterMask);
    w.playing = (word >> 63) != 0;
    return w;
}

juce::uint64 PlaybackEngine::Move::pack() const noexcept
{
    return ((juce::uint64) frame & 0xffffffffffULL) | (juce::uint64) slot << 40 | (juce::uint64) (rewinds & counterMask) << 44;
}

PlaybackEngine::Move PlaybackEngine::Move::unpack (juce::uint64 word) noexcept
{
    Move m;
    m.frame = (juce::int64) (word & 0xffffffffffULL);
    m.slot = (int) (word >> 40 & 0xf);
    m.rewinds = (juce::uint32) (word >> 44 & counterMask);
    return m;
}

//==============================================================================
PlaybackEngine::PlaybackEngine (juce::AudioFormatManager& formatManager)
    : formats (formatManager),
      storage ([] (const juce::File& file) { return std::unique_ptr<juce::InputStream> (file.createInputStream()); })
{
    for (auto& slot : slots)
    {
        slot = std::make_unique<SongStream>();
        slot->budget = budget;
        slot->sharedCopies = copies;
    }

    for (auto& after : followedBy)
        after.store (noSlot);

    for (int c = 0; c < SongStream::maxChannels; ++c)
        inputChannels[c] = input[c];

    buses = &busExchange.latest();

    for (auto& request : requestOf)
        request.store (0);

    r.seen = Wish::unpack (wish.pack());
    wishWord.store (wish.pack());
    readAhead = std::make_unique<ReadAheadThread> (*this);
    readAhead->startThread (juce::Thread::Priority::high);
    opening = std::make_unique<OpeningThread> (*this);
    opening->startThread (juce::Thread::Priority::high);
}

PlaybackEngine::~PlaybackEngine()
{
    stopTimer();
    cancelPendingUpdate();
    // Their loops check the flag between songs and chunks, so they end once the read in
    // progress returns.
    ThreadEnd::await (*opening, 2000, "Song opener slow to stop: waiting for the open in progress");
    ThreadEnd::await (*readAhead, 2000, "Read-ahead slow to stop: waiting for the read in progress");
    // Either thread may have asked for a delivery meanwhile.
    cancelPendingUpdate();
}

void PlaybackEngine::setOutputBuses (const std::vector<OutputBus>& outputs)
{
    auto table = BusTable::from (outputs, ++busGeneration);
    converterLanes.store (table->lanes);
    audienceLanes.store (table->lanesOf (BusTable::audienceBus));
    busExchange.publish (std::move (table));
}

juce::StringArray PlaybackEngine::getRouteProblems() const
{
    juce::StringArray problems;

    if (! hasSong())
        return problems;

    const auto& stream = *slots[(size_t) wish.current];
    const auto name = stream.file.getFileName();

    for (const auto& pair : stream.routeIgnored)
        problems.add ("Route " + pair + " of " + name + " is ignored: the song has no channel "
                      + pair.upToFirstOccurrenceOf (":", false, false));

    juce::StringArray missing;

    for (const auto& bus : stream.buses)
        if (bus.isNotEmpty() && busExchange.latest().indexOf (bus) < 0)
            missing.addIfNotAlreadyThere (bus);

    for (const auto& bus : missing)
        problems.add ("Route to " + bus + " of " + name + " is ignored: there is no output bus " + bus);

    return problems;
}

// A song heard on `pa` alone is converted on pa's channels only: a stereo set costs a big rig no
// more than a laptop.
int PlaybackEngine::lanesFor (const SongStream& stream) const noexcept
{
    const auto audienceOnly = std::all_of (stream.buses.begin(), stream.buses.end(), [] (const juce::String& bus) {
        return bus.isEmpty() || bus == BusTable::audienceBus;
    });
    return audienceOnly ? audienceLanes.load() : converterLanes.load();
}

void PlaybackEngine::setReadAhead (double head, double ring)
{
    headSeconds = head;
    ringSeconds = ring;
}

size_t PlaybackEngine::getReadAheadBytes() const noexcept
{
    return wish.current != noSlot ? slots[(size_t) wish.current]->getMemoryBytes() : 0;
}

//==============================================================================
void PlaybackEngine::publish()
{
    wishWord.store (wish.pack(), std::memory_order_seq_cst);
    readAhead->notify();
}

bool PlaybackEngine::isPlayingWished() const noexcept
{
    return Wish::unpack (wishWord.load (std::memory_order_acquire)).playing;
}

bool PlaybackEngine::load (const juce::File& file, float songGain, const std::vector<juce::File>& stems,
                           ChannelRouting routing, const juce::String& routingKey)
{
    cancelRequest();
    noteFinished();
    const auto slot = takeFreeSlot();
    loadFailure = SongFailure::busy;

    if (slot != noSlot)
    {
        auto& stream = *slots[(size_t) slot];
        stream.stems = stems;
        stream.routing = std::move (routing);
        stream.routingKey = routingKey;
        loadFailure = stream.open (formats, file, storage, copier, headSeconds.load(), ringSeconds.load());

        if (loadFailure == SongFailure::none)
        {
            stream.token = 0;
            stream.gain.store (songGain);
            stream.gapFrames.store (0);
            makeReady (stream);
            takeLoaded (slot);
            return true;
        }

        stream.close();
    }

    unload();
    return false;
}

// The song opened for a load or a request becomes the loaded one, stopped at its start (noSlot:
// none is loaded any more).
void PlaybackEngine::takeLoaded (int slot)
{
    noteFinished();
    const auto previous = wish.current;
    wish.current = slot;
    ++wish.loads;
    wish.playing = false;
    publish();
    letGo (previous);
    readAhead->notify();
}

// No room for the song is told as a notice too, so the caller hears of every request the same
// way; the slot waits in `opening` for the opener, which takes it before any prepared song.
void PlaybackEngine::requestLoad (const juce::File& file, juce::int64 token, float songGain,
                                  const std::vector<juce::File>& stems, ChannelRouting routing,
                                  const juce::String& routingKey)
{
    cancelRequest();

    // A song prepared to follow and still opening (a slow one) is not opened a second time.
    for (const auto prepared : upcoming)
    {
        const auto& stream = *slots[(size_t) prepared];

        if (stream.file == file && stream.stems == stems && stream.routingKey == routingKey
            && takeOverOpening (prepared, token, songGain))
            return;
    }

    const auto slot = findFreeSlot();

    if (slot == noSlot)
    {
        ownNotices.push_back ({ EngineNotice::Kind::notLoaded, token, SongFailure::busy });
        triggerAsyncUpdate();
        return;
    }

    auto& stream = *slots[(size_t) slot];
    stream.file = file;
    stream.stems = stems;
    stream.routing = std::move (routing);
    stream.routingKey = routingKey;
    stream.token = token;
    stream.gain.store (songGain);
    stream.gapFrames.store (0);
    pendingLoad = { slot, nextRequest(), token };
    requestOf[(size_t) slot].store (pendingLoad.number, std::memory_order_release);
    latestRequest.store (pendingLoad.number);
    stream.state.store (SongStream::State::opening, std::memory_order_release);
    requestedSlot.store (slot);
    opening->notify();
}

// Never 0 (a prepared song) nor openedUnasked.
juce::uint32 PlaybackEngine::nextRequest() noexcept
{
    if (++requests == 0 || requests == openedUnasked)
        requests = 1;

    return requests;
}

// The opener tells the prepared song's open as a request's when the request is in its slot before
// the open ends; otherwise it is too late, and the song is asked for anew.
bool PlaybackEngine::takeOverOpening (int slot, juce::int64 token, float songGain)
{
    if (slots[(size_t) slot]->state.load (std::memory_order_acquire) != SongStream::State::opening)
        return false;

    const auto number = nextRequest();
    latestRequest.store (number);
    auto unasked = (juce::uint32) 0;

    if (! requestOf[(size_t) slot].compare_exchange_strong (unasked, number))
        return false;

    slots[(size_t) slot]->gain.store (songGain);
    slots[(size_t) slot]->gapFrames.store (0);
    pendingLoad = { slot, number, token };
    requestedSlot.store (slot);
    dropUpcoming (slot);
    return true;
}

// The slot no longer follows the loaded song: the audio thread never joins it.
void PlaybackEngine::dropUpcoming (int slot)
{
    upcoming.erase (std::remove (upcoming.begin(), upcoming.end(), slot), upcoming.end());

    for (size_t i = 0; i < upcoming.size(); ++i)
        followedBy[(size_t) upcoming[i]].store (i + 1 < upcoming.size() ? upcoming[i + 1] : noSlot, std::memory_order_seq_cst);

    followedBy[(size_t) slot].store (noSlot, std::memory_order_seq_cst);
    wish.next = upcoming.empty() ? noSlot : upcoming.front();
    ++wish.nexts;
    publish();
}

// The slot of a request given up is let go once the opener is done with it; its notice, when it
// comes, is passed over.
void PlaybackEngine::cancelRequest()
{
    const auto slot = std::exchange (pendingLoad, {}).slot;
    requestedSlot.store (noSlot);
    latestRequest.store (0);
    letGo (slot);
}

void PlaybackEngine::postFromOpener (const EngineNotice& notice, int slot, juce::uint32 request)
{
    if (! openerNotices.push ({ notice, slot, 0, request }))
        noticesLost.fetch_add (1);

    triggerAsyncUpdate();
}

// Only the pending request's own notice is told; it loads the song, or lets its slot go.
bool PlaybackEngine::acceptRequested (Posted& posted)
{
    if (pendingLoad.slot == noSlot || posted.slot != pendingLoad.slot || posted.run != pendingLoad.number)
        return false;

    const auto request = std::exchange (pendingLoad, {});
    requestedSlot.store (noSlot);
    // A prepared song taken over was opened under its own token: it is told under the request's.
    posted.notice.token = request.token;
    slots[(size_t) request.slot]->token = request.token;

    if (posted.notice.kind == EngineNotice::Kind::loaded)
        takeLoaded (request.slot);
    else
        letGo (request.slot);

    return true;
}

bool PlaybackEngine::waitForRequest (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (pendingLoad.slot != noSlot)
    {
        deliverNotices();

        if (pendingLoad.slot == noSlot)
            break;

        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

void PlaybackEngine::unload()
{
    cancelRequest();
    noteFinished();
    if (wish.current != noSlot)
        takeLoaded (noSlot);
}

void PlaybackEngine::start()
{
    noteFinished();
    if (isPlaying() || ! hasSong())
        return;

    wish.playing = true;
    ++wish.starts;
    fadeStage.cancel();
    publish();
    keepPolling();
    sendChangeMessage();
}

bool PlaybackEngine::goOn()
{
    if (! hasStreamFinished() || wish.next == noSlot)
        return false;

    wish.playing = true;
    ++wish.starts;
    fadeStage.cancel();
    publish();
    keepPolling();
    sendChangeMessage();
    return true;
}

void PlaybackEngine::stop()
{
    noteFinished();
    if (! isPlaying())
        return;

    wish.playing = false;
    ++wish.stops;
    publish();
    sendChangeMessage();
}

// A song that ran out stopped playing: what the message thread wishes follows suit before it
// changes anything else, so a later return to the start does not start it again.
void PlaybackEngine::noteFinished() noexcept
{
    if (hasStreamFinished())
        wish.playing = false;
}

bool PlaybackEngine::hasStreamFinished() const noexcept
{
    return hasSong() && finishedAtStart.load() == runMark (wish.loads, wish.rewinds, wish.starts);
}

bool PlaybackEngine::isPlaying() const noexcept
{
    return wish.playing && ! hasStreamFinished();
}

void PlaybackEngine::setPositionToStart()
{
    moveTo (0, noSlot);
}

void PlaybackEngine::seek (juce::int64 frame)
{
    if (hasSong())
        moveTo (juce::jlimit ((juce::int64) 0, getTotalLength(), frame), wish.current);
}

// A move is a return to the start with a frame to go on from: the frame is written before the
// wish that counts it, so the audio thread never takes one without the other. A seek names the
// song it was meant for: a song the audio thread joined meanwhile starts from its own start.
void PlaybackEngine::moveTo (juce::int64 frame, int slot)
{
    noteFinished();
    ++wish.rewinds;
    moveWord.store (Move { frame, slot, wish.rewinds & counterMask }.pack(), std::memory_order_seq_cst);
    publish();
}

juce::int64 PlaybackEngine::getNextReadPosition() const noexcept
{
    // Until the audio thread has seen the last load the song stands at 0; until it has seen the
    // last move, where the move goes.
    if (seenLoads.load() != (wish.loads & counterMask))
        return 0;

    if (seenRewinds.load() != (wish.rewinds & counterMask))
        return Move::unpack (moveWord.load()).frame;

    return heardFrames.load();
}

juce::uint64 PlaybackEngine::songMark (int slot, juce::uint32 loads) const noexcept
{
    return (juce::uint64) slot | (juce::uint64) (loads & counterMask) << 4;
}

juce::int64 PlaybackEngine::getHeardPosition() const noexcept
{
    if (! hasSong() || seenLoads.load() != (wish.loads & counterMask) || seenRewinds.load() != (wish.rewinds & counterMask))
        return getNextReadPosition();

    constexpr auto positionBits = 48;
    const auto word = heardWord.load();
    const auto length = getTotalLength();

    if ((word >> positionBits) == songMark (wish.current, wish.loads))
        return juce::jmin (length, (juce::int64) (word & ((1ULL << positionBits) - 1)));

    // The audio thread went on into a song this thread has not taken yet, and it is heard: this
    // one is over. Otherwise the song this thread took is not heard yet.
    return usedByAudio[0].load() != wish.current ? length : 0;
}

double PlaybackEngine::getSongSampleRate() const noexcept
{
    return hasSong() ? slots[(size_t) wish.current]->sampleRate : 44100.0;
}

double PlaybackEngine::getCurrentPosition() const noexcept
{
    if (! hasSong())
        return 0.0;

    return (double) getNextReadPosition() / slots[(size_t) wish.current]->sampleRate;
}

juce::int64 PlaybackEngine::getTotalLength() const noexcept
{
    return hasSong() ? slots[(size_t) wish.current]->length : 0;
}

double PlaybackEngine::getLengthSeconds() const noexcept
{
    return hasSong() ? (double) slots[(size_t) wish.current]->length / slots[(size_t) wish.current]->sampleRate : 0.0;
}

void PlaybackEngine::prepareNext (const juce::File& file, juce::int64 token)
{
    prepareFollowing ({ Upcoming { file, token, 1.0f, 0, {} } });
}

bool PlaybackEngine::holds (int slot, const Upcoming& song) const noexcept
{
    const auto& stream = *slots[(size_t) slot];
    return stream.token == song.token && stream.file == song.file && stream.stems == song.stems
           && stream.routingKey == song.routingKey;
}

// The songs already prepared in the same places stay; the others are let go and the rest opened
// anew. Each song's slot names the one after it (followedBy) before the audio thread can see
// it, so the audio thread goes from one to the next without the message thread.
void PlaybackEngine::prepareFollowing (const std::vector<Upcoming>& songs)
{
    size_t kept = 0;

    while (kept < songs.size() && kept < upcoming.size() && holds (upcoming[kept], songs[kept]))
    {
        slots[(size_t) upcoming[kept]]->gain.store (songs[kept].gain);
        slots[(size_t) upcoming[kept]]->gapFrames.store (songs[kept].gapFrames);
        ++kept;
    }

    if (kept == songs.size() && kept == upcoming.size())
        return;

    const std::vector<int> dropped (upcoming.begin() + (std::ptrdiff_t) kept, upcoming.end());
    upcoming.resize (kept);

    for (auto i = kept; i < songs.size() && i < (size_t) maxUpcoming; ++i)
    {
        const auto slot = takeFreeSlot();

        // No room at all: the song itself may be fine, and is reported as not prepared for now;
        // the songs after it are not prepared either, so none is joined out of order.
        if (slot == noSlot)
        {
            ownNotices.push_back ({ EngineNotice::Kind::failed, songs[i].token, SongFailure::busy });
            triggerAsyncUpdate();
            break;
        }

        auto& stream = *slots[(size_t) slot];
        stream.file = songs[i].file;
        stream.stems = songs[i].stems;
        stream.token = songs[i].token;
        stream.routing = songs[i].routing;
        stream.routingKey = songs[i].routingKey;
        stream.gain.store (songs[i].gain);
        stream.gapFrames.store (juce::jmax (0, songs[i].gapFrames));
        requestOf[(size_t) slot].store (0, std::memory_order_release);
        stream.state.store (SongStream::State::opening, std::memory_order_release);
        upcoming.push_back (slot);
    }

    for (size_t i = 0; i < upcoming.size(); ++i)
        followedBy[(size_t) upcoming[i]].store (i + 1 < upcoming.size() ? upcoming[i + 1] : noSlot, std::memory_order_seq_cst);

    wish.next = upcoming.empty() ? noSlot : upcoming.front();
    ++wish.nexts;
    publish();

    for (const auto slot : dropped)
        letGo (slot);

    opening->notify();
}

void PlaybackEngine::setSongGain (juce::int64 token, float songGain)
{
    if (token == 0)
    {
        if (hasSong())
            slots[(size_t) wish.current]->gain.store (songGain);

        return;
    }

    for (const auto slot : upcoming)
        if (slots[(size_t) slot]->token == token)
            slots[(size_t) slot]->gain.store (songGain);

    if (hasSong() && slots[(size_t) wish.current]->token == token)
        slots[(size_t) wish.current]->gain.store (songGain);
}

void PlaybackEngine::clearNext()
{
    if (! upcoming.empty())
        prepareFollowing ({});
}

juce::int64 PlaybackEngine::getPreparedToken() const noexcept
{
    return wish.next != noSlot ? slots[(size_t) wish.next]->token : 0;
}

juce::int64 PlaybackEngine::getLoadedToken() const noexcept
{
    return hasSong() ? slots[(size_t) wish.current]->token : 0;
}

std::optional<EngineNotice> PlaybackEngine::takeNotice()
{
    if (const auto lost = noticesLost.load(); lost != noticesLostTraced)
    {
        noticesLostTraced = lost;
        Trace::line ("Engine notices lost, their queue was full (" + juce::String (lost) + " so far)");
    }

    for (Posted posted; audioNotices.pop (posted) || openerNotices.pop (posted);)
        if (accept (posted))
            return posted.notice;

    if (ownNotices.empty())
        return std::nullopt;

    const auto notice = ownNotices.front();
    ownNotices.erase (ownNotices.begin());
    return notice;
}

// A notice from before the last load (or, for an end, before the last start or return to the
// start) is stale: the song it speaks of is no longer the one in play.
bool PlaybackEngine::accept (Posted& posted)
{
    const auto current = posted.atLoad == (wish.loads & counterMask);

    switch (posted.notice.kind)
    {
        case EngineNotice::Kind::joined:
            if (current)
                adoptJoined (posted.slot);

            return current;

        case EngineNotice::Kind::finished:
            return hasSong() && posted.run == runMark (wish.loads, wish.rewinds, wish.starts);

        case EngineNotice::Kind::heard:
        case EngineNotice::Kind::notReady:
        case EngineNotice::Kind::faded:
            return current;

        case EngineNotice::Kind::loaded:
        case EngineNotice::Kind::notLoaded:
            return acceptRequested (posted);

        case EngineNotice::Kind::failed:
        case EngineNotice::Kind::endedEarly:
            break;
    }

    return true;
}

// The audio thread plays the joined song now: it is the loaded one from here on.
void PlaybackEngine::adoptJoined (int slot)
{
    if (slot == wish.current)
        return;

    noteFinished();
    const auto previous = wish.current;
    wish.current = slot;
    lettingGo[(size_t) slot] = false;

    // The songs before it in the list were passed over (not ready in time): let go.
    if (const auto joined = std::find (upcoming.begin(), upcoming.end(), slot); joined != upcoming.end())
    {
        const std::vector<int> passed (upcoming.begin(), joined);
        upcoming.erase (upcoming.begin(), joined + 1);
        wish.next = upcoming.empty() ? noSlot : upcoming.front();

        for (const auto s : passed)
            letGo (s);
    }

    publish();
    letGo (previous);
}

void PlaybackEngine::deliverNotices()
{
    if (noticeListener == nullptr || delivering)
        return;

    const juce::ScopedValueSetter<bool> inDelivery (delivering, true);

    while (const auto notice = takeNotice())
        noticeListener->engineNotice (*notice);
}

void PlaybackEngine::handleAsyncUpdate()
{
    deliverNotices();
}

//==============================================================================
// A slot let go is freed once the audio thread holds it no more and no callback that may have
// read the old wishes is still running: the wishes are published before `inCallback` is read,
// and the audio thread sets `inCallback` before it reads the wishes.
void PlaybackEngine::letGo (int slot)
{
    if (slot == noSlot)
        return;

    const auto busy = inCallback.load (std::memory_order_seq_cst);
    const auto count = callbacks.load (std::memory_order_seq_cst);
    lettingGo[(size_t) slot] = true;
    letGoAtEpoch[(size_t) slot] = busy ? count + 1 : count;
    collectUnused();

    if (isLettingGo())
        keepPolling();
}

void PlaybackEngine::keepPolling()
{
    const auto interval = isLettingGo() ? pollIntervalMs : backstopPollMs;

    if (! isTimerRunning() || getTimerInterval() > interval)
        startTimer (interval);
}

bool PlaybackEngine::isLettingGo() const noexcept
{
    return std::find (lettingGo.begin(), lettingGo.end(), true) != lettingGo.end();
}

bool PlaybackEngine::slotInUse (int slot) const noexcept
{
    return slot == wish.current || slot == pendingLoad.slot || std::find (upcoming.begin(), upcoming.end(), slot) != upcoming.end()
           || usedByAudio[0].load() == slot || usedByAudio[1].load() == slot;
}

void PlaybackEngine::collectUnused()
{
    const auto count = callbacks.load (std::memory_order_seq_cst);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (! lettingGo[(size_t) slot] || count < letGoAtEpoch[(size_t) slot] || slotInUse (slot))
            continue;

        auto& state = slots[(size_t) slot]->state;
        auto expected = state.load();

        // A song still being opened is retired once the read-ahead is done with it.
        if (expected == SongStream::State::opening)
            continue;

        if (expected == SongStream::State::free || state.compare_exchange_strong (expected, SongStream::State::retired))
        {
            lettingGo[(size_t) slot] = false;
            readAhead->notify();
        }
    }
}

int PlaybackEngine::findFreeSlot()
{
    collectUnused();

    for (int slot = 0; slot < numSlots; ++slot)
        if (! lettingGo[(size_t) slot] && ! slotInUse (slot) && slots[(size_t) slot]->state.load() == SongStream::State::free)
            return slot;

    return noSlot;
}

bool PlaybackEngine::isClosing() const noexcept
{
    return std::any_of (slots.begin(), slots.end(), [] (const auto& stream) {
        return stream->state.load() == SongStream::State::retired;
    });
}

// The read-ahead thread closes the songs let go; a burst of loads (a held next button, a
// controller's repeats) can outrun it for a moment, and that must not make a readable song
// look unreadable. The wait is bounded: a read-ahead held up by a stalled drive fails the load.
int PlaybackEngine::takeFreeSlot()
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) freeSlotWaitMs;

    for (;;)
    {
        const auto slot = findFreeSlot();

        if (slot != noSlot || ! (isLettingGo() || isClosing()) || juce::Time::getMillisecondCounter() >= deadline)
            return slot;

        readAhead->notify();
        juce::Thread::sleep (1);
    }
}

// Runs while the audio thread may have something to tell (a song plays, or has not yet seen
// the stop) and while a slot waits for the audio thread to pass the epoch it was let go in.
// The audio thread queues its notices before it says it stopped playing, so a timer that
// stops here has passed on every notice.
void PlaybackEngine::timerCallback()
{
    const auto quiet = ! isPlaying() && ! audioPlaying.load (std::memory_order_seq_cst);
    deliverNotices();
    collectUnused();
    busExchange.collect();

    if (quiet && ! isLettingGo())
        stopTimer();
    else if (! isLettingGo() && getTimerInterval() != backstopPollMs)
        startTimer (backstopPollMs);
}

bool PlaybackEngine::waitForReadAhead (int frames, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    const auto caughtUp = [&] {
        // The audio thread moves the ring at its next block: there is nothing to wait for before.
        if (seenRewinds.load() != (wish.rewinds & counterMask))
            return true;

        for (const auto slot : upcoming)
            if (slots[(size_t) slot]->state.load() == SongStream::State::opening)
                return false;

        // The song the audio thread plays, which may be one it joined that the message thread
        // has not taken yet.
        const auto playing = usedByAudio[0].load();
        const auto slot = playing != noSlot && seenLoads.load() == (wish.loads & counterMask) ? playing : wish.current;

        if (slot == noSlot)
            return true;

        const auto& stream = *slots[(size_t) slot];
        const auto ratio = stream.sampleRate / deviceRate.load();
        return stream.isCaughtUp (getNextReadPosition(), (int) (frames * ratio) + 8);
    };

    while (! caughtUp())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

//==============================================================================
// An opened song gets its converter for the device's rate now and is handed over as ready. The
// lock is held only for this (never while a file is opened): a song opened across a change of
// rate is made for the new one, here or by prepareToPlay.
void PlaybackEngine::makeReady (SongStream& stream)
{
    const std::lock_guard<std::mutex> rateHeld (deviceRateLock());
    stream.prepareConverter (deviceRate.load(), lanesFor (stream));
    stream.state.store (SongStream::State::ready, std::memory_order_release);
}

void PlaybackEngine::prepareToPlay (int, double sampleRate)
{
    const std::lock_guard<std::mutex> rateHeld (deviceRateLock());

    if (deviceRate.exchange (sampleRate) == sampleRate)
        return;

    // The device is not playing now: every song open is made ready for the new rate, and the
    // stream goes on from the next frame through the new converters.
    resampler.forgetConverters();

    for (auto& slot : slots)
        if (slot->state.load() == SongStream::State::ready)
            slot->prepareConverter (sampleRate, lanesFor (*slot));
}

void PlaybackEngine::releaseResources()
{
}

void PlaybackEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING
{
    inCallback.store (true, std::memory_order_seq_cst);
    const auto wished = Wish::unpack (wishWord.load (std::memory_order_seq_cst));

    auto& buffer = *info.buffer;
    const auto n = info.numSamples;
    const auto start = info.startSample;
    float* outputs[BusTable::maxLanes] {};
    const auto numOutputs = juce::jmin (buffer.getNumChannels(), BusTable::maxLanes);

    for (int c = 0; c < numOutputs; ++c)
        outputs[c] = buffer.getWritePointer (c, start);

    followBuses (busExchange.take(), buffer.getNumChannels());
    reconcile (wished);
    const auto songBefore = songMark (r.current, r.seen.loads);
    const auto positionBefore = resampler.framesPassed (r.pushed);
    const auto fadeOut = r.playing && ((wished.stops & counterMask) != (r.seen.stops & counterMask));
    r.fading = fadeOut;

    // A stop renders only the frames it fades out: the next start goes on from the first frame
    // not heard.
    auto made = 0;
    const auto written = juce::jmin (numOutputs, resampler.getLanes());

    if (r.playing)
        made = render (outputs, written, fadeOut ? juce::jmin (fadeFrames, n) : n);

    for (int c = 0; c < written && made < n; ++c)
        juce::FloatVectorOperations::clear (outputs[c] + made, n - made);

    for (int c = written; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, start, n);

    // The block that a stop ends fades out; what follows it waits for the next block.
    if (fadeOut)
    {
        r.seen.stops = wished.stops;
        r.playing = false;

        for (int c = 0; c < written; ++c)
            buffer.applyGainRamp (c, start, juce::jmin (fadeFrames, n), 1.0f, 0.0f);
    }

    busGains.apply (buffer, start, n, *buses, gain.load (std::memory_order_relaxed));

    // Last, over every channel of the device: the fade and the panic.
    if (fadeStage.process (buffer, start, n, deviceRate.load (std::memory_order_relaxed), r.playing))
        post ({ EngineNotice::Kind::faded, 0 });

    usedByAudio[0].store (r.current);
    usedByAudio[1].store (r.next);
    heardFrames.store (resampler.framesPassed (r.pushed));
    noteBlockRendered (positionBefore, songBefore, n);
    seenLoads.store (r.seen.loads & counterMask);
    seenRewinds.store (r.seen.rewinds & counterMask);
    inCallback.store (false, std::memory_order_seq_cst);
    callbacks.fetch_add (1, std::memory_order_seq_cst);
    audioPlaying.store (r.playing, std::memory_order_seq_cst);
}

// Acts on the wishes in the order the message thread made them. A stop still to be faded out
// holds back everything after it until the next block.
void PlaybackEngine::reconcile (const Wish& wished) noexcept
{
    auto& seen = r.seen;

    if ((wished.stops & counterMask) != (seen.stops & counterMask))
    {
        if (r.playing)
            return;

        seen.stops = wished.stops;
    }

    if (wished.loads != seen.loads)
    {
        publishJoin();
        seen.loads = wished.loads;
        r.current = wished.current;
        r.playing = false;
        r.pushed = 0;
        r.gapLeft = 0;
        r.inputEnded = false;
        holding = false;

        if (r.current != noSlot)
            startSongGain (*slots[(size_t) r.current]);
        planMix();
        inputCount = inputUsed = 0;
        resampler.reset();
    }

    if (wished.nexts != seen.nexts)
    {
        seen.nexts = wished.nexts;
        r.next = wished.next;

        // The message thread may not have seen every join yet: what it wishes to follow starts
        // after the song playing now.
        for (auto slot = wished.next, hops = 0; slot != noSlot && hops < numSlots; slot = followedBy[(size_t) slot].load(), ++hops)
        {
            if (slot == r.current)
            {
                r.next = followedBy[(size_t) slot].load();
                break;
            }
        }
    }

    if (wished.rewinds != seen.rewinds)
    {
        const auto move = Move::unpack (moveWord.load (std::memory_order_seq_cst));

        // A move newer than the wish is still being published: the next block takes both.
        if (move.rewinds != (wished.rewinds & counterMask))
            return;

        seen.rewinds = wished.rewinds;

        if (move.slot == noSlot || move.slot == r.current)
            moveRendering (move.frame);
    }

    if (wished.starts != seen.starts)
    {
        seen.starts = wished.starts;
        r.playing = wished.playing && r.current != noSlot;

        // A start after the song ran out goes on into a song prepared since (goOn).
        if (r.inputEnded && r.next != noSlot)
            r.inputEnded = false;
    }

    if (! wished.playing)
        r.playing = false;

    if (r.current != noSlot)
        resampler.follow (*slots[(size_t) r.current], deviceRate.load (std::memory_order_relaxed));
}

void PlaybackEngine::moveRendering (juce::int64 frame) noexcept
{
    publishJoin();
    r.pushed = frame;
    r.gapLeft = 0;
    r.inputEnded = false;
    holding = false;
    r.awaitingMove = frame > 0;
    inputCount = inputUsed = 0;
    resampler.reset();

    if (r.current != noSlot)
        slots[(size_t) r.current]->restartFrom (frame);
}

// Keeps where the song stood in the blocks rendered lately, and publishes the frame the device
// plays now: the block rendered before this one is still being played, and the device's latency
// comes on top.
void PlaybackEngine::noteBlockRendered (juce::int64 from, juce::uint64 songBefore, int frames) noexcept
{
    const auto song = songMark (r.current, r.seen.loads);
    history[(size_t) historyNext] = { framesOut, frames, from, resampler.framesPassed (r.pushed), song == songBefore, song };
    historyNext = (historyNext + 1) % historySize;
    framesOut += frames;

    const auto heardAt = framesOut - frames - outputLatency.load (std::memory_order_relaxed);
    const RenderedBlock* heard = nullptr;

    for (int back = 1; back <= historySize; ++back)
    {
        const auto& block = history[(size_t) ((historyNext - back + historySize) % historySize)];

        if (block.frames == 0)
            break;

        heard = &block;

        if (block.deviceStart <= heardAt)
            break;
    }

    const auto position = juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffffffffLL, heardIn (*heard, heardAt));
    heardWord.store ((juce::uint64) position | heard->song << 48, std::memory_order_release);
    noteHeardStart();
}

// A song's first frame is told as heard in the block in which the device plays it out: it is
// rendered at firstOutAt and comes out the device's latency later.
void PlaybackEngine::noteHeardStart() noexcept
{
    if (firstOutAt < 0 || firstOutAt + outputLatency.load (std::memory_order_relaxed) >= framesOut)
        return;

    firstOutAt = -1;
    post (firstHeard.notice, firstHeard.slot);
}

void PlaybackEngine::noteFirstFramePushed (const SongStream& stream) noexcept
{
    firstOutAt = framesOut + madeInBlock + Resampler::lookahead;
    firstHeard = { { EngineNotice::Kind::heard, stream.token }, r.current, r.seen.loads & counterMask };
}

void PlaybackEngine::post (const EngineNotice& notice, int slot, juce::uint64 run) noexcept
{
    if (! audioNotices.push ({ notice, slot, r.seen.loads & counterMask, run }))
        noticesLost.fetch_add (1, std::memory_order_relaxed);
}

// Within a block the song moves evenly; a block that went into another song starts that one at 0.
juce::int64 PlaybackEngine::heardIn (const RenderedBlock& block, juce::int64 deviceFrame) const noexcept
{
    const auto into = juce::jlimit ((juce::int64) 0, (juce::int64) block.frames, deviceFrame - block.deviceStart);
    const auto from = block.sameSong ? block.from : 0;
    return from + (block.to - from) * into / juce::jmax (1, block.frames);
}

// A new table of buses, or a device with other channels, changes where the song's channels go
// from the next frame pushed.
void PlaybackEngine::followBuses (const BusTable& table, int channels) noexcept
{
    buses = &table;

    if (table.generation == mixGeneration && channels == deviceChannels)
        return;

    mixGeneration = table.generation;
    deviceChannels = channels;
    resampler.setLanes (table.lanes);
    planMix();
}

void PlaybackEngine::planMix() noexcept
{
    if (r.current != noSlot)
        mix.plan (slots[(size_t) r.current]->buses, slots[(size_t) r.current]->sources, *buses, deviceChannels);
}

int PlaybackEngine::render (float* const* outputs, int numOutputs, int numFrames) noexcept
{
    float frame[Resampler::maxLanes];

    for (int made = 0; made < numFrames; ++made)
    {
        madeInBlock = made;

        while (resampler.needsInput())
        {
            if (! pushNextFrame())
            {
                // The read-ahead fell behind: silence until the frames are there, nothing skipped.
                if (! r.underrun)
                {
                    r.underrun = true;

                    if (! r.awaitingMove)
                        underruns.fetch_add (1, std::memory_order_relaxed);
                }

                return made;
            }
        }

        const auto& stream = *slots[(size_t) r.current];

        // With nothing to follow, the song is over once its last frame has been heard.
        if (r.inputEnded && resampler.framesPassed (r.pushed) >= stream.getEnd())
        {
            finishSong();
            return made;
        }

        if (r.joinPending && resampler.hasReached (r.joinMark))
            publishJoin();

        resampler.pull (frame);

        for (int c = 0; c < numOutputs; ++c)
            outputs[c][made] = frame[c];
    }

    return numFrames;
}

bool PlaybackEngine::pushNextFrame() noexcept
{
    // The silence asked for before the song joined last.
    if (r.gapLeft > 0)
    {
        --r.gapLeft;
        resampler.push (0.0f, 0.0f);
        return true;
    }

    auto* stream = slots[(size_t) r.current].get();

    // A song whose file was found cut short ends where its data does.
    if (inputUsed == inputCount && r.pushed < stream->length && r.pushed >= stream->getEnd())
        noteEndedEarly (*stream);

    if (r.pushed >= stream->getEnd())
    {
        const auto next = r.inputEnded ? noSlot : nextInPlay();

        // The join: the prepared song's first frame follows the last one in the same stream.
        if (next != noSlot && ! r.fading && slots[(size_t) next]->state.load (std::memory_order_acquire) == SongStream::State::ready)
        {
            joinNext (next);
            stream = slots[(size_t) next].get();

            if (r.gapLeft > 0)
                return pushNextFrame();
        }
        else if (next != noSlot)
        {
            holdForNext (next);
            return true;
        }
        else
        {
            // Silence after the end lets the last frames through the converter's filter.
            r.inputEnded = true;
            resampler.push (0.0f, 0.0f);
            ++r.pushed;
            return true;
        }
    }

    if (inputUsed == inputCount)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) inputChunk, stream->getEnd() - r.pushed);
        inputCount = stream->read (r.pushed, inputChannels, stream->getNumChannels(), wanted);
        inputUsed = 0;

        // The read-ahead may have found the file's end meanwhile: the next push ends the song.
        if (inputCount == 0)
            return r.pushed >= stream->getEnd() && pushNextFrame();

        r.underrun = false;
        r.awaitingMove = false;
    }

    if (r.pushed == 0)
        noteFirstFramePushed (*stream);

    const auto songGain = nextSongGain (*stream);
    float frame[Resampler::maxLanes];
    mix.mix (inputChannels, inputUsed, songGain, frame);
    resampler.push (frame);
    ++inputUsed;
    ++r.pushed;
    return true;
}

// A song starts at its own gain, from its first frame.
void PlaybackEngine::startSongGain (const SongStream& stream) noexcept
{
    r.songGain = r.songGainTarget = stream.gain.load (std::memory_order_relaxed);
    r.songGainRampLeft = 0;
}

// The gain for the song's next frame: a change while it plays ramps linearly to the new value.
float PlaybackEngine::nextSongGain (const SongStream& stream) noexcept
{
    const auto target = stream.gain.load (std::memory_order_relaxed);

    if (target != r.songGainTarget)
    {
        r.songGainTarget = target;
        r.songGainRampLeft = songGainRampFrames;
        r.songGainStep = (target - r.songGain) / (float) songGainRampFrames;
    }

    if (r.songGainRampLeft > 0)
        r.songGain = --r.songGainRampLeft == 0 ? r.songGainTarget : r.songGain + r.songGainStep;

    return r.songGain;
}

// Reported once per run through the song: the end is seen where the input runs out.
void PlaybackEngine::noteEndedEarly (const SongStream& stream) noexcept
{
    if (r.inputEnded)
        return;

    post ({ EngineNotice::Kind::endedEarly, stream.token, SongFailure::none, (double) stream.getEnd() / stream.sampleRate });
}

// A join is told when its first frame (or the silence before it) is rendered.
void PlaybackEngine::publishJoin() noexcept
{
    if (! r.joinPending)
        return;

    r.joinPending = false;
    post ({ EngineNotice::Kind::joined, slots[(size_t) r.joinSlot]->token }, r.joinSlot);
}

void PlaybackEngine::finishSong() noexcept
{
    publishJoin();
    r.playing = false;
    const auto run = runMark (r.seen.loads, r.seen.rewinds, r.seen.starts);
    finishedAtStart.store (run);
    post ({ EngineNotice::Kind::finished, slots[(size_t) r.current]->token }, r.current, run);
}

// The song to go on with at the end of the one playing: a prepared song that could not be
// opened is passed over for the one after it (the message thread hears why from the opener);
// the last of them is held for, until the message thread prepares another or none.
int PlaybackEngine::nextInPlay() noexcept
{
    for (int hops = 0; r.next != noSlot && hops < numSlots; ++hops)
    {
        const auto after = followedBy[(size_t) r.next].load (std::memory_order_seq_cst);

        if (slots[(size_t) r.next]->state.load (std::memory_order_acquire) != SongStream::State::failed || after == noSlot)
            break;

        r.next = after;
    }

    return r.next;
}

// The song ended before the one to follow was open (or in the block a stop fades out):
// silence at the ended song's rate, counted against the wait before the next song, until the
// opener has it (or the message thread prepares another). The message thread hears once of a
// song not open in time.
void PlaybackEngine::holdForNext (int next) noexcept
{
    if (! holding)
    {
        holding = true;
        heldFrames = 0;
        heldRatio = resampler.getRatio();

        if (slots[(size_t) next]->state.load (std::memory_order_acquire) != SongStream::State::ready)
            post ({ EngineNotice::Kind::notReady, slots[(size_t) next]->token });
    }

    ++heldFrames;
    resampler.push (0.0f, 0.0f);

    // The ended song's last frames come out of the resampler; its position stays at its end.
    if (r.pushed <= slots[(size_t) r.current]->getEnd() + Resampler::lookahead)
        ++r.pushed;
}

void PlaybackEngine::joinNext (int next) noexcept
{
    auto& before = *slots[(size_t) r.current];
    r.current = next;
    r.next = followedBy[(size_t) next].load (std::memory_order_seq_cst);
    r.pushed = 0;
    inputCount = inputUsed = 0;
    auto& stream = *slots[(size_t) next];
    resampler.join (before, stream, deviceRate.load (std::memory_order_relaxed));
    // Told once the output reaches it: the converter takes the song's frames well ahead.
    publishJoin();
    r.joinPending = true;
    r.joinMark = resampler.position();
    r.joinSlot = next;
    startSongGain (stream);
    planMix();

    // The wait is counted in device frames from the end of the song before, held silence included.
    const auto heldDeviceFrames = holding ? (double) heldFrames / heldRatio : 0.0;
    r.gapLeft = juce::jmax ((juce::int64) 0, (juce::int64) std::llround ((stream.gapFrames.load() - heldDeviceFrames) * resampler.getRatio()));
    holding = false;
}
