#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/SongProbe.h"
#include "harness/PcmFiles.h"
#include "harness/TestAudioFiles.h"
#include "readers/Mpg123AudioFormat.h"
#include "readers/SndfileAudioFormat.h"

namespace
{
using Result = SongProbe::Result;

// An ID3v2.3 tag header announcing `size` bytes of frames (sizes below 128: one syncsafe byte).
juce::MemoryBlock id3Header (int size)
{
    const char header[] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<char> (size) };
    return juce::MemoryBlock (header, sizeof (header));
}

juce::File writeEmpty (const juce::File& file)
{
    file.create(); // not replaceWithData: given no bytes, it deletes the file
    return file;
}

juce::File writeBlock (const juce::File& file, juce::MemoryBlock data)
{
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// An ID3v2 tag of 100 bytes of frames, optionally followed by an ID3v1 tag.
juce::File writeTagsOnly (const juce::File& file, bool withId3v1)
{
    auto data = id3Header (100);
    data.append (std::string (100, '\0').data(), 100);

    if (withId3v1)
    {
        std::string v1 (128, ' ');
        v1.replace (0, 3, "TAG");
        data.append (v1.data(), v1.size());
    }

    return writeBlock (file, data);
}
} // namespace

// Every reason a song's file cannot be played is told apart, and a good file is never taken for
// a bad one: files the readers get nothing from but that are well formed and hold no audio are
// "empty", not "can't read".
TEST (SongProbe, TellsMissingUnreadableAndEmptyFilesApartFromGoodOnes)
{
    TestAudioFiles::Folder folder;
    juce::AudioFormatManager formats;
    formats.registerFormat (new SndfileAudioFormat(), true);
    formats.registerFormat (new Mpg123AudioFormat(), false);

    folder.file ("a folder.wav").createDirectory();
    ASSERT_EQ (::symlink (folder.file ("gone.wav").getFullPathName().toRawUTF8(),
                          folder.file ("dangling.wav").getFullPathName().toRawUTF8()),
               0);

    struct Row
    {
        const char* what;
        juce::File file;
        Result expected;
    };

    const Row rows[] = {
        { "good WAV", PcmFiles::write (folder.file ("good.wav"), {}, 44100), Result::ok },
        { "good one-frame AIFF", PcmFiles::write (folder.file ("one.aiff"), { PcmFiles::Container::aiff }, 1), Result::ok },
        { "good MP3", juce::File (LUMORA_MP3_FIXTURES).getChildFile ("cbr.mp3"), Result::ok },
        { "0-frame WAV", PcmFiles::writeCraftedWav (folder.file ("no frames.wav"), 1, 2, 44100, 176400, 4, 16, 0),
         Result::empty },
        { "0-frame AIFF", PcmFiles::writeCraftedAiff (folder.file ("no frames.aiff"), 2, 0, 16, 44100.0, 0),
         Result::empty },
        { "0-byte WAV", writeEmpty (folder.file ("zero.wav")), Result::empty },
        { "0-byte MP3", writeEmpty (folder.file ("zero.mp3")), Result::empty },
        { "MP3 that is only its ID3v2 tag", writeTagsOnly (folder.file ("tag.mp3"), false), Result::empty },
        { "MP3 that is only its ID3v2 and ID3v1 tags", writeTagsOnly (folder.file ("tags.mp3"), true), Result::empty },
        { "garbage WAV", PcmFiles::writeRandom (folder.file ("garbage.wav"), 5000, 7), Result::unreadable },
        { "garbage after an ID3 tag", PcmFiles::writeRandom (folder.file ("garbage.mp3"), 5000, 8, id3Header (0)),
         Result::unreadable },
        { "0-frame WAV at a rate no song has",
         PcmFiles::writeCraftedWav (folder.file ("rate 1.wav"), 1, 2, 1, 4, 4, 16, 0), Result::unreadable },
        { "a folder", folder.file ("a folder.wav"), Result::unreadable },
        { "missing", folder.file ("missing.wav"), Result::missing },
        { "in a folder that is not there", folder.file ("nowhere/song.wav"), Result::missing },
        { "under a file", folder.file ("good.wav/song.wav"), Result::missing },
        { "link to nothing", folder.file ("dangling.wav"), Result::missing },
    };

    for (const auto& row : rows)
        EXPECT_STREQ (SongProbe::describe (SongProbe::check (formats, row.file)), SongProbe::describe (row.expected))
            << row.what;
}
