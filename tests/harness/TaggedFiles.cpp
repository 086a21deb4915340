/*
 * Makes small audio files for tests in two steps: a sine tone is written or encoded first, then
 * the finished file is reopened with TagLib and the given texts are saved in the tag format of its
 * kind. The order matters, since writing the audio replaces the whole file and any tags in it.
 * Untagged files stop after the first step.
 */
#include "harness/TaggedFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

namespace TaggedFiles
{
namespace
{
// Writes a 440 Hz stereo sine at a quarter of full scale, 16 bit. Half a second gives 22050
// frames.
void writeTone (const juce::File& file, juce::AudioFormat& format, double seconds)
{
    const auto frames = static_cast<int> (seconds * 44100.0);
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f));

    // An existing file is removed first, because JUCE's output stream would append to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    // The writer takes over the stream. Its destructor completes the file on return, so TagLib can
    // open it afterwards.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

TagLib::String toTagLib (const juce::String& s)
{
    // The encoding is named because TagLib otherwise reads a char pointer as Latin-1, which would
    // garble accented letters.
    return TagLib::String (s.toRawUTF8(), TagLib::String::UTF8);
}

void apply (TagLib::Tag& tag, const Tags& tags)
{
    if (tags.title.isNotEmpty())
        tag.setTitle (toTagLib (tags.title));
    if (tags.artist.isNotEmpty())
        tag.setArtist (toTagLib (tags.artist));
    if (tags.comment.isNotEmpty())
        tag.setComment (toTagLib (tags.comment));
}

void encodeMp3 (const juce::File& file, double seconds)
{
    // The source lies beside the target: song.mp3 is encoded from song.source.wav, which is
    // deleted afterwards.
    const auto wav = file.withFileExtension (".source.wav");
    juce::WavAudioFormat wavFormat;
    writeTone (wav, wavFormat, seconds);

    juce::ChildProcess lame;
    // Needs the lame program on the machine. It gets up to 30 seconds.
    const auto started = lame.start (juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), file.getFullPathName() });
    jassert (started);
    juce::ignoreUnused (started);
    lame.waitForProcessToFinish (30000);
    wav.deleteFile();
}

void writeAudio (const juce::File& file, Kind kind, double seconds)
{
    if (kind == Kind::mp3)
    {
        encodeMp3 (file, seconds);
    }
    else if (kind == Kind::aiff)
    {
        juce::AiffAudioFormat aiff;
        writeTone (file, aiff, seconds);
    }
    else
    {
        juce::WavAudioFormat wav;
        writeTone (file, wav, seconds);
    }
}
} // namespace

const char* extensionOf (Kind kind)
{
    // Both WAV kinds leave the switch and share the extension below.
    switch (kind)
    {
        case Kind::mp3: return ".mp3";
        case Kind::aiff: return ".aiff";
        case Kind::wavInfo:
        case Kind::wavId3: break;
    }

    return ".wav";
}

juce::File writeUntagged (const juce::File& file, Kind kind, double seconds)
{
    writeAudio (file, kind, seconds);
    return file;
}

juce::File write (const juce::File& file, Kind kind, const Tags& tags, double seconds)
{
    writeAudio (file, kind, seconds);
    const auto path = file.getFullPathName().toRawUTF8();

    switch (kind)
    {
        case Kind::wavInfo:
        {
            TagLib::RIFF::WAV::File f (path);
            apply (*f.InfoTag(), tags);
            // The mask restricts the save to the INFO chunk, so a reader finds the texts in that
            // place alone. The next case does the same for ID3v2.
            f.save (TagLib::RIFF::WAV::File::Info);
            break;
        }
        case Kind::wavId3:
        {
            TagLib::RIFF::WAV::File f (path);
            apply (*f.ID3v2Tag(), tags);
            f.save (TagLib::RIFF::WAV::File::ID3v2);
            break;
        }
        case Kind::aiff:
        {
            TagLib::RIFF::AIFF::File f (path);
            apply (*f.tag(), tags);
            f.save();
            break;
        }
        case Kind::mp3:
        {
            TagLib::MPEG::File f (path);
            // A freshly encoded file may have no ID3v2 tag, and the argument asks TagLib to create
            // one.
            apply (*f.ID3v2Tag (true), tags);
            f.save (TagLib::MPEG::File::ID3v2);
            break;
        }
    }

    return file;
}
} // namespace TaggedFiles
