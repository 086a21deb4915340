#include <gtest/gtest.h>

#include "TestHelpers.h"

// A seek (a click or drag on a progress bar) moves the song that plays or is paused to the frame
// chosen: the next frame heard is that one, on a WAV and on an MP3, whether the song plays or is
// paused. Nothing else changes: no load, no key, and the set still goes on at the song's end.

namespace
{
constexpr int seekBlock = 256;

juce::File mp3Fixture (const juce::String& name)
{
    return juce::File (LUMORA_MP3_FIXTURES).getChildFile (name);
}

// The song's frames as its reader decodes them straight through: what each frame sounds like.
std::vector<float> decodedLeft (Show& show, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (show.getFormatManager().createReaderFor (file));
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// From `from` on the output is silence (the read-ahead catching up, at most a few blocks), then
// the song's frames from `frame` on, exactly, for `count` frames.
::testing::AssertionResult resumesAt (Harness& h, const std::vector<float>& song, juce::int64 from, int frame, int count)
{
    auto f = from;

    while (f < h.audio().getFramesRecorded() && h.audio().sample (0, f) == 0.0f && song[(size_t) frame] != 0.0f)
        ++f;

    if (f - from > 4 * seekBlock)
        return ::testing::AssertionFailure() << (f - from) << " frames of silence before the song went on";

    for (int i = 0; i < count; ++i)
        if (h.audio().sample (0, f + i) != song[(size_t) (frame + i)])
            return ::testing::AssertionFailure() << "output frame " << (f + i) << " is " << h.audio().sample (0, f + i)
                                                 << ", not the song's frame " << (frame + i) << " ("
                                                 << song[(size_t) (frame + i)] << ")";

    return ::testing::AssertionSuccess();
}

struct SeekCase
{
    const char* name;
    bool mp3;
    bool paused;
    int frame; // within the decoded head (the first half second) or far beyond it
};

void PrintTo (const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

const SeekCase seekCases[] = {
    { "wav-playing-far", false, false, 150001 },  { "wav-playing-head", false, false, 777 },
    { "wav-paused-far", false, true, 99999 },     { "wav-paused-back", false, true, 3 },
    { "mp3-playing-far", true, false, 50000 + 1153 }, { "mp3-paused-far", true, true, 60000 },
};

struct Seek : ::testing::TestWithParam<SeekCase>
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
};
} // namespace

TEST_P (Seek, TheNextFrameHeardIsTheOneChosen)
{
    const auto& c = GetParam();
    const auto file = c.mp3 ? mp3Fixture ("cbr.mp3") : TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, 200000);
    const auto song = decodedLeft (h.show(), file);
    h.addTrack (file, "8A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4000), "8B");

    EXPECT_FALSE (h.show().seek (1000)) << "nothing plays yet";
    playAndConfirm (h);
    renderAndPump (h, 40);

    if (c.paused)
    {
        h.show().pause();
        ASSERT_TRUE (Harness::waitUntil ([&] { return h.show().getState() == Paused; }));
        renderAndPump (h, 3);
    }

    const auto loads = h.countTrace (("Next file path: " + file.getFullPathName()).toStdString());
    const auto stateBefore = h.show().getState();
    ASSERT_TRUE (h.show().seek (c.frame));
    EXPECT_EQ (h.show().getHeardFrame(), c.frame) << "the readout follows the seek at once";
    renderAndPump (h, 3);

    if (c.paused)
    {
        EXPECT_TRUE (isSilent (h, h.audio().getFramesRecorded() - 3 * seekBlock, h.audio().getFramesRecorded()));
        EXPECT_EQ (h.show().getState(), Paused);
        const auto at = h.audio().getFramesRecorded();
        playAndConfirm (h);
        renderAndPump (h, 12);
        EXPECT_TRUE (resumesAt (h, song, at, c.frame, 8 * seekBlock));
    }
    else
    {
        renderAndPump (h, 12);
        EXPECT_EQ (h.show().getState(), stateBefore);
        EXPECT_TRUE (resumesAt (h, song, h.audio().getFramesRecorded() - 15 * seekBlock, c.frame, 8 * seekBlock));
    }

    EXPECT_EQ (h.countTrace (("Next file path: " + file.getFullPathName()).toStdString()), loads) << "a seek loads nothing, sends no key";
    EXPECT_EQ (h.show().playingIndex, 0);
}

INSTANTIATE_TEST_SUITE_P (Song, Seek, ::testing::ValuesIn (seekCases),
                          [] (const ::testing::TestParamInfo<SeekCase>& p)
                          { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });

// A seek to just before the end: the song plays out from there and the set goes on into the next
// song in the same stream, as it would have without the seek.
TEST (SeekNearTheEnd, TheSetStillGoesOnIntoTheNextSong)
{
    TestAudioFiles::Folder folder;
    ShowHarness h;
    const int length = 100000;
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("a.wav"), 1, length), "8A");
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("b.wav"), 2, 4000), "8B");
    playAndConfirm (h);
    renderAndPump (h, 10);

    ASSERT_TRUE (h.show().seek (length - 1000));
    renderAndPump (h, 20);

    const auto lastOfFirst = [&] {
        for (auto f = h.audio().getFramesRecorded() - 1; f > 0; --f)
            if (markAt (h, f).track == 1)
                return f;
        return (juce::int64) -1;
    }();

    ASSERT_GT (lastOfFirst, 0);
    EXPECT_EQ (markAt (h, lastOfFirst).frame, length - 1);
    EXPECT_TRUE (playsTrack (h, lastOfFirst - 999, lastOfFirst + 1, 1, length - 1000));
    EXPECT_TRUE (playsTrack (h, lastOfFirst + 1, lastOfFirst + 1 + 2000, 2, 0)) << "the next song follows without a gap";
    EXPECT_TRUE (Harness::waitUntil ([&] { return h.show().playingIndex == 1; }));
}
