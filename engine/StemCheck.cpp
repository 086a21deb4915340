/*
 * Opens each stem's header beside the song's, sorts what differs into missing names, a rate flag
 * and a length flag, and joins the notes that apply with bars into one line.
 */
#include "engine/StemCheck.h"

#include <cmath>
#include <memory>

juce::String StemCheck::describe (juce::AudioFormatManager& formats, const juce::File& song,
                                  const std::vector<juce::File>& stems)
{
    if (stems.empty())
        return {};

    const std::unique_ptr<juce::AudioFormatReader> songReader (formats.createReaderFor (song));
    juce::StringArray missing;
    auto resampled = false, otherLength = false;

    for (const auto& stem : stems)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (stem.existsAsFile() ? formats.createReaderFor (stem)
                                                                                   : nullptr);

        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        {
            missing.add (stem.getFileName());
            continue;
        }

        // With no usable song rate there is nothing to compare against, but the loop still goes on
        // to gather missing stems.
        if (songReader == nullptr || songReader->sampleRate <= 0.0)
            continue;

        resampled = resampled || reader->sampleRate != songReader->sampleRate;
        // At the song's rate, a stem within a frame of the song's length ends with it.
        const auto frames = (double) reader->lengthInSamples * songReader->sampleRate / reader->sampleRate;
        // 480000 stem frames at 48000 Hz beside a 44100 Hz song count as 441000, so a song of
        // 441000 frames brings no length note.
        otherLength = otherLength || std::abs (frames - (double) songReader->lengthInSamples) >= 1.0;
    }

    juce::StringArray notes;

    if (!missing.isEmpty())
        notes.add ((missing.size() == 1 ? "stem " : "stems ") + missing.joinIntoString (", ") + " missing");

    if (resampled)
        notes.add (rateWords);

    if (otherLength)
        notes.add (lengthWords);

    return notes.joinIntoString (" | ");
}
