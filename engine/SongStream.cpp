#include "engine/SongStream.h"

#include <algorithm>

#include "base/Guarded.h"
#include "base/Trace.h"
#include "engine/HeldFileStream.h"
#include "engine/StemReader.h"
#include "readers/Mpg123Reader.h"
#include "readers/OggPages.h"
#include "readers/ReaderRefusal.h"
#include "readers/SndfileReader.h"

namespace
{
// A well-formed file with no audio in it: a WAV or AIFF header with no frame, an MP3 of tags only,
// an Ogg file of its headers only.
bool holdsNoFrames (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return false;

    if (SndfileReader::holdsNoFrames (*stream))
        return true;

    stream->setPosition (0);

    if (Mpg123Reader::holdsNoFrames (*stream))
        return true;

    return OggPages::holdsNoFrames (*stream);
}
} // namespace

SongStream::SongStream() = default;
SongStream::~SongStream()
{
    close();
}

// Whatever a file makes a reader or the memory do, the opener goes on with the next song.
SongFailure SongStream::open (juce::AudioFormatManager& formats, const juce::File& fileToOpen, const SongStorage& storage,
                              FileCopier& copier, double headSeconds, double ringSeconds)
{
    try
    {
        return openFile (formats, fileToOpen, storage, copier, headSeconds, ringSeconds);
    }
    catch (const std::exception& e)
    {
        Trace::line ("Song refused: " + fileToOpen.getFullPathName() + " (" + e.what() + ")");
    }

    close();
    return SongFailure::unreadable;
}

SongFailure SongStream::openFile (juce::AudioFormatManager& formats, const juce::File& fileToOpen,
                                  const SongStorage& storage, FileCopier& copier, double headSeconds, double ringSeconds)
{
    close();

    // A prepared song's file was set by the message thread before it handed the slot over, and
    // the message thread still compares it: it is written only when it names another file.
    if (file != fileToOpen)
        file = fileToOpen;

    auto direct = storage (file);

    if (direct == nullptr)
        return SongFailure::unreadable;

    const auto size = direct->getTotalLength();

    if (size == 0)
        return SongFailure::empty;

    auto copy = copyOf (file, size, storage);

    if (copy == nullptr)
        return SongFailure::unreadable;

    reader = createReader (formats, file, std::make_unique<HeldFileStream> (file, copy, std::move (direct)));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
    {
        const auto empty = reader != nullptr ? reader->sampleRate > 0.0 : holdsNoFrames (storage (file));
        const auto why = ReaderRefusal::take();
        close();

        if (! empty)
            Trace::line ("Not a playable song: " + file.getFullPathName() + " ("
                         + (why.isNotEmpty() ? why : juce::String ("no reader takes files of its name")) + ")");

        return empty ? SongFailure::empty : SongFailure::unreadable;
    }

    if (! stems.empty())
        reader = std::make_unique<StemReader> (std::move (reader), openStems (formats, storage));

    sampleRate = reader->sampleRate;
    length = reader->lengthInSamples;
    stemChannels = stems.empty() ? std::vector<int>() : static_cast<StemReader&> (*reader).getStemChannels();
    const auto whole = holdAll();
    routeChannels();
    headFrames = (int) juce::jmin (length, (juce::int64) std::ceil (headSeconds * sampleRate));
    ringCapacity = juce::jmax (2 * chunkFrames,
                               (int) std::ceil (juce::jmax (ringSeconds, whole ? 0.0 : streamingSeconds) * sampleRate));

    // Buffers keep their memory from one song to the next when it is big enough.
    head.setSize (channels, headFrames, false, false, true);
    // A ring a streamed song grew is given back for a song that needs far less.
    ring.setSize (channels, ringCapacity, false, false, ring.getNumSamples() <= 2 * ringCapacity);
    end.store (length);
    const auto headRead = readFrames (head, 0, headFrames, 0);

    if (headRead == 0)
    {
        close();
        return SongFailure::empty;
    }

    headFrames = headRead;
    ringRead.store (headFrames);
    ringEnd.store (headFrames);
    generation.store (wantedGeneration.load());

    if (whole)
        for (size_t i = 0; i < held.size(); ++i)
            if (! borrowed[i])
                copier.add (held[i]);

    return SongFailure::none;
}

// A stem that cannot be opened is left out (nullptr): the song plays without it.
std::vector<std::unique_ptr<juce::AudioFormatReader>> SongStream::openStems (juce::AudioFormatManager& formats,
                                                                             const SongStorage& storage)
{
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    for (const auto& stem : stems)
    {
        std::unique_ptr<juce::AudioFormatReader> opened;
        juce::String why ("it cannot be opened");
        const auto count = held.size();

        // Whatever a stem's file or storage does, the song opens without it.
        guarded ("Stem refused", [&] {
            auto direct = storage (stem);
            const auto size = direct != nullptr ? direct->getTotalLength() : 0;
            auto copy = size > 0 ? copyOf (stem, size, storage) : nullptr;

            if (copy == nullptr)
            {
                why = size == 0 && direct != nullptr ? "it is empty" : "it cannot be opened";
                return;
            }

            opened = createReader (formats, stem, std::make_unique<HeldFileStream> (stem, copy, std::move (direct)));
            why = ReaderRefusal::take();

            if (opened != nullptr && (opened->sampleRate <= 0.0 || opened->lengthInSamples <= 0 || opened->numChannels == 0))
                opened.reset();
        });

        // A stem left out leaves no copy behind, whatever stopped it.
        if (opened == nullptr)
        {
            forgetFrom (count);
            Trace::line ("Stem left out, the song plays without it: " + stem.getFullPathName() + " ("
                         + (why.isNotEmpty() ? why : juce::String ("no reader takes it")) + ")");
        }

        readers.push_back (std::move (opened));
    }

    return readers;
}

// The copy a file of the song is read through, added to `held`: the one another song in play
// holds of the same file, or a new one (none when the storage cannot open the file again).
std::shared_ptr<HeldFile> SongStream::copyOf (const juce::File& named, juce::int64 size, const SongStorage& storage)
{
    auto copy = sharedCopies != nullptr ? sharedCopies->find (named, size) : nullptr;
    const auto shared = copy != nullptr;

    if (! shared)
    {
        auto source = storage (named);

        if (source == nullptr)
            return nullptr;

        copy = std::make_shared<HeldFile> (std::move (source), size);
    }

    held.push_back (copy);
    heldFrom.push_back (named);
    borrowed.push_back (shared);
    return copy;
}

void SongStream::forgetFrom (size_t count)
{
    held.resize (count);
    heldFrom.resize (count);
    borrowed.resize (count);
}

// The song's files are held whole while they all fit the budget; otherwise every one of them
// streams from its storage through a read-ahead of streamingSeconds (those another song holds
// are still read from its copy). A song held whole lends its copies, borrowed ones too, so that
// a loop goes on sharing one copy from song to song.
bool SongStream::holdAll()
{
    juce::int64 bytes = 0;
    auto whole = budget != nullptr;

    for (const auto& copy : held)
    {
        bytes += copy->getSize();
        whole = whole && copy->hold (budget);
    }

    for (size_t i = 0; i < held.size(); ++i)
    {
        if (! whole && ! borrowed[i])
            held[i]->letGo();
        else if (whole && sharedCopies != nullptr)
            sharedCopies->add (heldFrom[i], held[i], *this);
    }

    const auto size = [] (juce::int64 n) { return juce::File::descriptionOfSizeInBytes (n); };
    Trace::line ((whole ? "Song held in memory (" + size (bytes) + ", " + size (budget->getUsed()) + " of the budget of "
                              + size (budget->getLimit()) + " held): "
                        : "Song streams from its storage (" + size (bytes) + ", more than the memory budget has left): ")
                 + file.getFullPathName());
    return whole;
}

// The buffers hold every channel the reader gives (two at least: a mono file's second is a copy
// of its first), and each channel is given its bus.
void SongStream::routeChannels()
{
    channels = juce::jlimit (2, maxChannels, (int) reader->numChannels);
    int stemTotal = 0;

    for (const auto count : stemChannels)
        stemTotal += count;

    routeIgnored.clear();
    const auto fileChannels = juce::jmax (0, (int) reader->numChannels - stemTotal);

    if (routing)
        buses = routing (fileChannels, stemChannels, routeIgnored);
    else
        buses.assign ((size_t) juce::jmin (2, fileChannels), "pa");

    buses.resize ((size_t) juce::jmin ((int) buses.size(), maxChannels));
    sources.assign ((size_t) fileChannels, 0);

    for (size_t stem = 0; stem < stemChannels.size(); ++stem)
        sources.insert (sources.end(), (size_t) stemChannels[stem], (int) stem + 1);

    if (! routeIgnored.isEmpty())
        Trace::line ("Route ignored, the song has no such channel: " + routeIgnored.joinIntoString (", ") + " in "
                     + file.getFullPathName());
}

void SongStream::prepareConverter (double deviceRate, int lanes)
{
    // A new one every time: one that played may hold a state the next song must not start from.
    if (sampleRate != deviceRate)
        converter = std::make_unique<RateConverter> (sampleRate, deviceRate, lanes);
}

// As the format manager picks a format for a file: only the formats its name says it may be
// (a WAV named .mp3 is refused), each trying the stream from its start.
std::unique_ptr<juce::AudioFormatReader> SongStream::createReader (juce::AudioFormatManager& formats, const juce::File& named,
                                                                   std::unique_ptr<juce::InputStream> stream) const
{
    ReaderRefusal::take(); // a reason left from an earlier song is not this one's

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (named) || ! stream->setPosition (0))
            continue;

        if (auto* opened = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (opened);
        }
    }

    return nullptr;
}

void SongStream::close()
{
    reader.reset();

    if (sharedCopies != nullptr)
        sharedCopies->forget (*this);

    forgetFrom (0);
    length = 0;
    headFrames = 0;
}

bool SongStream::fill()
{
    const auto wanted = wantedGeneration.load (std::memory_order_acquire);

    if (wanted != generation.load (std::memory_order_relaxed))
    {
        // The audio thread reads the head only until it sees the new generation. A later restart
        // may have moved the start already: its own generation makes this one stale.
        const auto from = juce::jlimit ((juce::int64) headFrames, juce::jmax ((juce::int64) headFrames, getEnd()),
                                        wantedStart.load (std::memory_order_relaxed));
        ringRead.store (from, std::memory_order_relaxed);
        ringEnd.store (from, std::memory_order_relaxed);
        generation.store (wanted, std::memory_order_release);
        return true;
    }

    const auto from = ringEnd.load (std::memory_order_relaxed);
    const auto free = ringCapacity - (int) (from - ringRead.load (std::memory_order_acquire));
    const auto left = getEnd() - from;

    if (left <= 0 || (free < chunkFrames && free < left))
        return false;

    const auto count = (int) juce::jmin ((juce::int64) juce::jmin (free, chunkFrames), left);
    const auto got = readIntoRing (from, count);

    // A restart asked while this chunk was read makes it stale: the next fill starts over.
    if (wantedGeneration.load (std::memory_order_acquire) == wanted)
        ringEnd.store (from + got, std::memory_order_release);

    return true;
}

// Returns the frames read: fewer than asked where the file's data ends early.
int SongStream::readIntoRing (juce::int64 from, int numFrames)
{
    const auto index = (int) ((from - headFrames) % ringCapacity);
    const auto first = juce::jmin (numFrames, ringCapacity - index);
    const auto got = readFrames (ring, index, first, from);

    if (got < first || first == numFrames)
        return got;

    return got + readFrames (ring, 0, numFrames - first, from + first);
}

// Our readers answer a read that runs out of data with false and the length they found; a song
// whose data ends before its header's length ends there instead of playing silence to the end.
// A read that throws (what a file's bytes made the reader do) ends the song where it was, once,
// rather than being tried again at every round of the read-ahead.
int SongStream::readFrames (juce::AudioBuffer<float>& into, int index, int numFrames, juce::int64 from)
{
    bool whole = false;

    if (! guarded ("Song read", [&] { whole = reader->read (&into, index, numFrames, from, true, true); }))
    {
        cutShortAt (from);
        return 0;
    }

    if (whole || reader->lengthInSamples >= from + numFrames)
    {
        return numFrames;
    }

    const auto got = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, reader->lengthInSamples - from);

    // A mono reader's second channel is copied from the first only after a whole read.
    if (reader->numChannels == 1 && got > 0)
        into.copyFrom (1, index, into, 0, index, got);

    cutShortAt (from + got);
    return got;
}

void SongStream::cutShortAt (juce::int64 frame)
{
    if (frame >= getEnd())
        return;

    end.store (frame, std::memory_order_release);
    Trace::line ("Song cut short: " + file.getFullPathName() + " ended at " + juce::String ((double) frame / sampleRate, 2)
                 + " s of " + juce::String ((double) length / sampleRate, 2) + " s");
}

int SongStream::read (juce::int64 frame, float* left, float* right, int numFrames) noexcept
{
    float* const into[] = { left, right };
    return read (frame, into, 2, numFrames);
}

int SongStream::read (juce::int64 frame, float* const* into, int numInto, int numFrames) noexcept
{
    const auto copies = juce::jmin (numInto, channels);
    int copied = 0;

    while (copied < numFrames)
    {
        const auto f = frame + copied;

        if (f >= getEnd())
            break;

        if (f < headFrames)
        {
            const auto n = (int) juce::jmin ((juce::int64) (numFrames - copied), headFrames - f);
            copyOut (head, (int) f, into, copies, copied, n);
            copied += n;
            continue;
        }

        if (generation.load (std::memory_order_acquire) != wantedGeneration.load (std::memory_order_relaxed))
            break;

        const auto filled = ringEnd.load (std::memory_order_acquire);

        if (f >= filled || f < ringRead.load (std::memory_order_relaxed))
            break;

        const auto index = (int) ((f - headFrames) % ringCapacity);
        const auto n = (int) juce::jmin ((juce::int64) (numFrames - copied), filled - f, (juce::int64) (ringCapacity - index));
        copyOut (ring, index, into, copies, copied, n);
        copied += n;
        ringRead.store (f + n, std::memory_order_release);
    }

    return copied;
}

void SongStream::copyOut (const juce::AudioBuffer<float>& from, int index, float* const* into, int copies, int at,
                          int n) noexcept
{
    for (int c = 0; c < copies; ++c)
        juce::FloatVectorOperations::copy (into[c] + at, from.getReadPointer (c, index), n);
}

void SongStream::restartFrom (juce::int64 frame) noexcept
{
    wantedStart.store (frame, std::memory_order_relaxed);
    wantedGeneration.fetch_add (1, std::memory_order_acq_rel);
}

bool SongStream::isCaughtUp (juce::int64 frame, int frames) const noexcept
{
    const auto until = juce::jmin (getEnd(), frame + frames);

    if (until <= headFrames)
        return true;

    if (generation.load (std::memory_order_acquire) != wantedGeneration.load (std::memory_order_acquire))
        return false;

    return ringEnd.load (std::memory_order_acquire) >= until;
}

size_t SongStream::getMemoryBytes() const noexcept
{
    auto bytes = (size_t) (head.getNumSamples() + ring.getNumSamples()) * (size_t) channels * sizeof (float);

    for (const auto& copy : held)
        bytes += copy->isHeld() ? (size_t) copy->getSize() : 0;

    return bytes;
}

bool SongStream::isHeldWhole() const noexcept
{
    return ! held.empty()
           && std::all_of (held.begin(), held.end(), [] (const auto& copy) { return copy->isComplete(); });
}
