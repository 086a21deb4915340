/*
 * Writes small audio files with known tags, adds them to a running app and checks what the list,
 * the row views, the trace and the key sender make of them. The loading tests share one path:
 * files go in through `addFiles`, `waitForSongs` waits until their rows are there, and only then
 * are `app.tracks` and the views read. The trace adds up over a test, so `clearTrace` comes after
 * the set-up and before the step whose lines are counted. The last test needs no app and checks
 * the rule that cuts a key out of a comment.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "readers/TrackTags.h"
#include "harness/TaggedFiles.h"

using TaggedFiles::Kind;

namespace
{
// One file to write and the key its row must show. The key is held apart from the tags because a
// row shows just the start of the comment.
struct Case
{
    // Serves as the file's name without extension and as the label of a failure, so it must differ
    // from case to case.
    const char* name;
    Kind kind;
    TaggedFiles::Tags tags;
    juce::String expectedKey;
};

// A `juce::String` built straight from a `char` pointer expects ASCII, so the escaped bytes of the
// accented, Cyrillic, Greek and Japanese texts are decoded here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (TrackLoading, TagsOfEveryFileKindBecomeTheRowsTexts)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();

    // The tags are title, artist, comment. " - x" has its separator at the very start, which
    // leaves an empty key, just as an empty comment does.
    const Case cases[] = {
        { "wav-info", Kind::wavInfo, { "Song One", "Band", "12B - 7" }, "12B" },
        { "wav-id3", Kind::wavId3, { "Song Two", "Band", "Am" }, "Am" },
        { "aiff", Kind::aiff, { "Song Three", "Band", " - x" }, "" },
        { "mp3", Kind::mp3, { "Song Four", "Band", "" }, "" },
        { "artist-only", Kind::mp3, { "", "Only Artist", "8A - energy 5 - more" }, "8A" },
        { "title-only", Kind::wavId3, { "Only Title", "", "10B" }, "10B" },
        { "latin", Kind::mp3, { utf8 ("Caf\xc3\xa9 del Mar"), utf8 ("Bj\xc3\xb6rk"), "1A" }, "1A" },
        { "cyrillic", Kind::wavId3, { utf8 ("\xd0\x9a\xd0\xb0\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xba\xd0\xb0"), utf8 ("\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"), "5A" }, "5A" },
        { "japanese", Kind::aiff, { utf8 ("\xe6\x9c\x88\xe3\x81\xae\xe5\x85\x89"), "Band", "2B" }, "2B" },
    };

    juce::Array<juce::File> files;

    for (const auto& c : cases)
        files.add (TaggedFiles::write (folder.file (juce::String (c.name) + TaggedFiles::extensionOf (c.kind)), c.kind, c.tags));

    h.clearTrace();
    app.addFiles (files);
    ASSERT_TRUE (h.waitForSongs());

    // Stops the test on a wrong count, since the loop below uses the row's index for `cases` and
    // `files` too.
    ASSERT_EQ (app.tracks.size(), (int) std::size (cases));

    for (int i = 0; i < app.tracks.size(); ++i)
    {
        const auto& c = cases[i];
        const auto* row = app.tracks[i];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (row->title, c.tags.title);
        EXPECT_EQ (row->artist, c.tags.artist);
        EXPECT_EQ (row->getKey(), c.expectedKey);
        EXPECT_EQ (row->getFilePath(), files[i].getFullPathName());
        EXPECT_EQ (row->fileName, files[i].getFileName());
        // Shading counts from row 0, so rows 0, 2, 4 are even.
        EXPECT_EQ (rowView (h, i)->evenRow, i % 2 == 0);
        EXPECT_EQ (rowView (h, i)->selected, i == 0);

        // The whole comment is traced, in UTF-8.
        EXPECT_EQ (h.countTrace ((c.tags.title + " by " + c.tags.artist + " Key: " + c.tags.comment).toStdString()), 1);
    }

    // Only the first file into the empty list became current.
    EXPECT_EQ (app.currentIndex, 0);
    EXPECT_EQ (h.countTrace ("Track key: 12B"), 1);
    EXPECT_EQ (h.countTrace ("Track FP: " + files[0].getFullPathName().toStdString()), 1);

    // Counts by prefix, whatever the path: the exact match above would not notice a second file
    // that became current as well.
    int trackLines = 0;
    for (const auto& line : h.traceLines())
        trackLines += line.rfind ("Track FP: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (trackLines, 1);

    // Every layout of the roll lists every row (a batch of rows arrives at once; a layout that
    // changes the roll's height runs twice, with "PlaylistRoll resized()" between).
    EXPECT_GE (h.countTrace ("Key: 12B"), 2);
    // 12B is the first row's key and 2B the last row's, so equal counts show that no layout
    // stopped partway down the list.
    EXPECT_EQ (h.countTrace ("Key: 2B"), h.countTrace ("Key: 12B"));
}

TEST (TrackLoading, FilesWithoutTagsShowTheirFileNameAndAreTraced)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    const auto untagged = TaggedFiles::writeUntagged (folder.file ("plain tone.wav"), Kind::wavInfo);
    const auto garbage = folder.file ("noise.mp3");
    garbage.replaceWithText ("no audio and no tag here");
    // Just a path: no file is written there.
    const auto missing = folder.file ("gone.aiff");

    h.clearTrace();
    app.addFiles ({ untagged, garbage, missing });
    ASSERT_TRUE (h.waitForSongs());

    ASSERT_EQ (app.tracks.size(), 3);
    EXPECT_EQ (app.tracks[0]->fileName, "plain tone.wav");
    EXPECT_TRUE (app.tracks[0]->artist.isEmpty() && app.tracks[0]->title.isEmpty());
    EXPECT_EQ (app.tracks[1]->fileName, "noise.mp3");
    EXPECT_EQ (app.tracks[2]->fileName, "gone.aiff");

    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE (app.tracks[i]->artist.isEmpty() && app.tracks[i]->title.isEmpty() && app.tracks[i]->getKey().isEmpty());

    // TagLib opens the text file named .mp3 and finds an empty tag; the missing file it cannot open.
    EXPECT_EQ (h.countTrace (" by  Key: "), 2);
    // The two empty tags counted above are the untagged wave and the text file. With title, artist
    // and comment empty, the traced line shrinks to " by  Key: ", with two spaces.
    EXPECT_EQ (h.countTrace ("No tag read: " + missing.getFullPathName().toStdString()), 1);
}

TEST (TrackLoading, FilesAddedToAListKeepItsSelectionAndContinueTheShading)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    const auto file = TaggedFiles::write (folder.file ("a.wav"), Kind::wavInfo, { "T", "A", "8A" });

    app.addFiles ({ file, file, file, file, file });

    ASSERT_TRUE (h.waitForSongs());
    // Selects a row other than the first, so that a selection reset by the second batch would
    // show. The click traces its key, which is why the trace is cleared after it.
    app.trackClicked (app.tracks[2]);
    h.clearTrace();

    app.addFiles ({ file, file });

    ASSERT_TRUE (h.waitForSongs());

    ASSERT_EQ (app.tracks.size(), 7);
    // Five rows take 0 to 4, so the new ones are 5 and 6. Shading that began anew with each batch
    // would make row 5 even.
    EXPECT_FALSE (rowView (h, 5)->evenRow);
    EXPECT_TRUE (rowView (h, 6)->evenRow);
    EXPECT_EQ (app.currentIndex, 2);
    EXPECT_TRUE (rowView (h, 2)->selected);
    EXPECT_FALSE (rowView (h, 5)->selected || rowView (h, 6)->selected || rowView (h, 0)->selected);
    EXPECT_EQ (h.countTrace ("Track key: 8A"), 0);

    // The same file twice gives independent rows.
    EXPECT_NE (app.tracks[5], app.tracks[6]);
    EXPECT_EQ (app.tracks[5]->getFilePath(), app.tracks[6]->getFilePath());

    // An empty batch must still let the wait finish, and adds no row.
    app.addFiles ({});

    ASSERT_TRUE (h.waitForSongs());
    EXPECT_EQ (app.tracks.size(), 7);
}

TEST (TrackLoading, TheFirstSongPlaysAndItsKeyReachesTheKeySender)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    const auto song = TaggedFiles::write (folder.file ("song.mp3"), Kind::mp3, { "Night", "Band", "8A - 6" }, 1.0);
    const auto other = TaggedFiles::write (folder.file ("other.wav"), Kind::wavId3, { "Day", "Band", "Db" }, 1.0);

    app.addFiles ({ song, other });

    ASSERT_TRUE (h.waitForSongs());
    // Drops the lines of the loading, so the path counted below comes from the play command.
    h.clearTrace();
    playAndConfirm (h);
    // The comment "8A - 6" gives the key text 8A, which the sender holds as 22.
    EXPECT_EQ (app.getKeySender().getKeyValue(), 22);
    EXPECT_EQ (h.countTrace ("Next file path: " + song.getFullPathName().toStdString()), 1);

    h.audio().renderBlocks (40);
    // Looks for the loudest sample instead of comparing exact ones, because MP3 coding does not
    // keep samples exactly.
    float peak = 0.0f;
    for (auto v : h.audio().getChannel (0))
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.1f);

    // A short key name is a key as well: C# major.
    app.nextTrack();
    ASSERT_TRUE (AppHarness::waitUntil ([&] { return app.getState() == Playing; }));
    // Its key goes out as its first frame is heard.
    renderAndPump (h, 3);
    // Db and C# are the same key, here 2. The blocks must be rendered first, and the notice of the
    // first frame may arrive later, hence the wait.
    EXPECT_TRUE (AppHarness::waitUntil ([&] { return app.getKeySender().getKeyValue() == 2; }));
}

TEST (TrackLoading, ClickingARowMakesItCurrentAndTracesIt)
{
    TestAudioFiles::Folder folder;
    AppHarness h;
    auto& app = h.show();
    const auto a = TaggedFiles::write (folder.file ("a.wav"), Kind::wavInfo, { "A", "X", "1A" });
    const auto b = TaggedFiles::write (folder.file ("b.wav"), Kind::wavInfo, { "B", "X", "2A" });
    app.addFiles ({ a, b });
    ASSERT_TRUE (h.waitForSongs());
    // Adding the files made row 0 current and traced it; the counts below are for the click alone.
    h.clearTrace();

    // A press on the row itself reaches the show.
    auto* row = rowView (h, 1);
    const auto now = juce::Time::getCurrentTime();
    // A single press at (5, 5) without drag, handed to the row directly, so the row's own handler
    // is tested and not just `trackClicked`.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, row, row, now, { 5.0f, 5.0f }, now, 1, false);
    row->mouseDown (press);

    EXPECT_EQ (app.currentIndex, 1);
    EXPECT_TRUE (row->selected);
    EXPECT_FALSE (rowView (h, 0)->selected);
    EXPECT_EQ (h.countTrace ("Track key: 2A"), 1);
    EXPECT_EQ (h.countTrace ("Track FP: " + b.getFullPathName().toStdString()), 1);

    // A row that is not in the list changes nothing.
    SongRecord stranger ("S", "S", "3A", "/nowhere/s.wav");
    // The index must stay at 1, not fall to -1 because the record is not found.
    app.setCurrentTrack (&stranger);
    EXPECT_EQ (app.currentIndex, 1);
}

TEST (TrackLoading, KeyTextIsTheCommentBeforeItsFirstSeparator)
{
    // The separator is a hyphen with a space on both sides, so "8A -5" and "8A-5" stay whole. In
    // "8A  - 5" the match begins at the second space, and the first one stays in the key: "8A ".
    const std::pair<const char*, const char*> cases[] = {
        { "12B - 7", "12B" }, { "Am", "Am" }, { " - x", "" }, { "", "" }, { "8A - 5 - 9", "8A" },
        { "8A -5", "8A -5" }, { "8A-5", "8A-5" }, { "8A  - 5", "8A " },
    };

    for (const auto& [comment, key] : cases)
        EXPECT_EQ (TrackTags::keyTextOf (comment), key) << comment;
}
