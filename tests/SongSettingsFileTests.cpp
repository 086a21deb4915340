#include <algorithm>

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "model/SetListFile.h"
#include "model/SettingsLine.h"

namespace
{
// A set list of the given text beside songs of the given names.
juce::File writeList (const TestAudioFiles::Folder& folder, std::initializer_list<const char*> songs, const char* text)
{
    for (const auto* name : songs)
        TestAudioFiles::writeMarkedWav (folder.file (name), 1, 4410);

    const auto list = folder.file ("set.m3u8");
    list.replaceWithText (text);
    return list;
}

bool opens (ShowHarness& h, const juce::File& list, int rows)
{
    h.show().openList (list);
    return h.waitForSongs() && h.show().tracks.size() == rows;
}
} // namespace

// A song's line read and written back: only the pairs that differ from the defaults, in one
// order, unknown pairs kept as written; a bad value leaves its pair at the default and is told.
TEST (SongSettingsLine, ReadsAndWritesBackTheSongLine)
{
    struct Case
    {
        const char* read;
        const char* written;
        int problems;
    };

    const Case cases[] = {
        {"after=stop", "after=stop", 0},
        {"after=wait 2.5;trim=-3.5;midi=C0 05,B0 07 64", "after=wait 2.5;trim=-3.5;midi=C0 05,B0 07 64", 0},
        {"trim=-3.50 ; after=wait 0.1", "after=wait 0.1;trim=-3.5", 0},
        {"after=next;trim=0;midi=", "", 0},
        {"midi=F0 7E 7F 06 01 F7,b0 00 01,B0 20 02,c0 7f", "midi=F0 7E 7F 06 01 F7,B0 00 01,B0 20 02,C0 7F", 0},
        {"color=red;after=stop;x-y", "after=stop;color=red;x-y", 0},
        {"after=wait -1;trim=-2", "trim=-2", 1},
        {"after=wait 600.5;trim=12", "trim=12", 1},
        {"trim=abc;after=stop", "after=stop", 1},
        {"trim=-24.5;after=later", "", 2},
        {"midi=ZZ;trim=1", "trim=1", 1},
        {"midi=90 40;after=wait 600", "after=wait 600", 1},
        {"midi=C0 05,05 C0", "", 1},
        {"transpose=+2;formants=1", "transpose=+2;formants=1", 0},
        {"transpose=-3;after=stop", "after=stop;transpose=-3", 0},
        {"transpose=2", "transpose=+2", 0},
        {"transpose=0;formants=0", "", 0},
        {"transpose=-6;x=1", "transpose=-6;x=1", 0},
        {"transpose=+7;trim=1", "trim=1", 1},
        {"transpose=-7", "", 1},
        {"transpose=two;trim=1", "trim=1", 1},
        {"transpose=1.5", "", 1},
        {"transpose=+-2", "", 1},
        {"transpose=;formants=yes;after=stop", "after=stop", 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.read);
        juce::StringArray problems;
        const auto settings = SettingsLine::parseSong (c.read, problems);

        EXPECT_EQ (SettingsLine::formatSong (settings), juce::String (c.written));
        EXPECT_EQ (problems.size(), c.problems) << problems.joinIntoString (" | ");
    }
}

// A song sends at most 64 messages and 4 KiB of SysEx as it starts: a longer list is refused
// whole, as a bad value is, and the rest of the line is kept.
TEST (SongSettingsLine, RefusesMoreMidiThanASongMaySend)
{
    const auto repeat = [] (const juce::String& message, int times) {
        juce::StringArray messages;
        for (int i = 0; i < times; ++i)
            messages.add (message);
        return messages.joinIntoString (",");
    };
    // A SysEx message of `bytes` bytes in all.
    const auto sysex = [] (int bytes) {
        juce::String message ("F0");
        for (int i = 2; i < bytes; ++i)
            message << " 01";
        return message + " F7";
    };

    const std::pair<juce::String, bool> cases[] = {
        {repeat ("C0 05", 64), true},
        {repeat ("C0 05", 65), false},
        {sysex (4096), true},
        {sysex (2048) + "," + sysex (2049), false},
        {repeat (sysex (64), 64), true},
    };

    for (const auto& [midi, kept] : cases)
    {
        SCOPED_TRACE (midi.substring (0, 40));
        juce::StringArray problems;
        const auto settings = SettingsLine::parseSong ("after=stop;midi=" + midi, problems);
        EXPECT_EQ (settings.midi.empty(), !kept);
        EXPECT_EQ (problems.size(), kept ? 0 : 1);
        EXPECT_EQ (settings.after, SongSettings::After::stop);
    }
}

TEST (SongSettingsLine, SaysEachMessageInPlainWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C0 05", "program change 6 on channel 1"},
        {"CF 00", "program change 1 on channel 16"},
        {"B0 00 01", "bank select MSB 1 on channel 1"},
        {"B1 20 02", "bank select LSB 2 on channel 2"},
        {"B0 07 64", "control change 7 value 100 on channel 1"},
        {"F0 41 10 F7", "SysEx of 4 bytes"},
    };

    for (const auto& [hex, words] : cases)
    {
        const auto messages = SettingsLine::parseMidi (hex);
        ASSERT_TRUE (messages && messages->size() == 1) << hex;
        EXPECT_EQ (SettingsLine::describe (messages->front()), juce::String (words));
    }
}

// A list with the player's lines, opened by the show, played and saved again, keeps every line
// (bad values aside, which the window and the trace tell); the autosave keeps them too. A list
// without them plays as before and is written without them.
TEST (SongSettingsFile, AListKeepsItsLinesThroughOpenPlayAndSave)
{
    TestAudioFiles::Folder folder;
    const auto list =
        writeList (folder, {"a.wav", "b.wav", "c.wav"},
                   "#EXTM3U\n#LUMORA-SET:level=-14\n"
                   "#EXTINF:0,\n#LUMORA-SONG:after=wait 2.5;trim=-3.5;midi=C0 05,B0 07 64;colour=red\na.wav\n"
                   "#EXTINF:0,\nb.wav\n"
                   "#EXTINF:0,\n#LUMORA-SONG:after=wait -1;trim=abc;midi=ZZ;after=stop\nc.wav\n");

    ShowHarness h;
    auto& show = h.show();
    ASSERT_TRUE (opens (h, list, 3));

    EXPECT_EQ (show.getLevelling(), (Levelling{true, -14.0}));
    EXPECT_EQ (show.tracks[0]->settings.after, SongSettings::After::wait);
    EXPECT_EQ (show.tracks[0]->settings.waitSeconds, 2.5);
    EXPECT_EQ (show.tracks[0]->settings.midi.size(), 2u);
    EXPECT_TRUE (show.tracks[1]->settings.isDefault());
    EXPECT_EQ (show.tracks[2]->settings.after, SongSettings::After::stop);

    const auto told = show.getDocument().getLastMessage();
    EXPECT_TRUE (told.contains ("Line 9") && told.contains ("after=wait -1") && told.contains ("trim=abc") &&
                 told.contains ("midi=ZZ"))
        << told;
    const auto lines = h.traceLines();
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(),
                              [] (const std::string& line)
                              { return line.rfind ("Set list: Line 9: after=wait -1", 0) == 0; }));

    playAndConfirm (h);
    h.audio().renderBlocks (20);
    show.pause();

    const auto expected = "#EXTM3U\n#LUMORA-SET:level=-14\n"
                          "#EXTINF:0,\n#LUMORA-SONG:after=wait 2.5;trim=-3.5;midi=C0 05,B0 07 64;colour=red\na.wav\n"
                          "#EXTINF:0,\nb.wav\n"
                          "#EXTINF:0,\n#LUMORA-SONG:after=stop\nc.wav\n";
    const auto again = folder.file ("again.m3u8");
    ASSERT_TRUE (show.saveList (again));
    EXPECT_EQ (again.loadFileAsString(), juce::String (expected));

    // The autosave names the songs by their whole paths.
    const auto kept = [&]
    {
        EXPECT_TRUE (show.getDocument().flushAutosave (5000));
        return h.stateFolder()
            .getChildFile ("last-set.m3u8")
            .loadFileAsString()
            .replace (folder.dir.getFullPathName() + "/", "");
    };
    EXPECT_EQ (kept(), juce::String (expected));

    // A setting made in the window reaches the autosave at once.
    auto settings = show.tracks[1]->settings;
    settings.trimDb = 2.0;
    show.setSongSettings (1, settings);
    EXPECT_TRUE (kept().contains ("#EXTINF:0,\n#LUMORA-SONG:trim=2\nb.wav\n"));

    // A list without the lines turns levelling off and writes none of them.
    show.perform (TransportCommand::stop);
    const auto plain = folder.file ("plain.m3u8");
    plain.replaceWithText ("#EXTM3U\n#EXTINF:0,\na.wav\n");
    show.openList (plain);
    ASSERT_TRUE (h.waitForSongs());
    EXPECT_FALSE (show.getLevelling().on);
    ASSERT_TRUE (show.saveList (again));
    EXPECT_EQ (again.loadFileAsString(), juce::String ("#EXTM3U\n#EXTINF:0,\na.wav\n"));
}

// A transposition is kept by the set list and its autosave; one out of range is told in the
// window and the trace, plays untransposed, and the rest of its line stands.
TEST (SongSettingsFile, ATranspositionIsKeptAndABadOneIsToldAndDropped)
{
    TestAudioFiles::Folder folder;
    const auto list = writeList (folder, {"a.wav", "b.wav"},
                                 "#EXTM3U\n"
                                 "#EXTINF:0,\n#LUMORA-SONG:transpose=+2;formants=1\na.wav\n"
                                 "#EXTINF:0,\n#LUMORA-SONG:transpose=+9;trim=-2\nb.wav\n");

    ShowHarness h;
    auto& show = h.show();
    ASSERT_TRUE (opens (h, list, 2));
    EXPECT_EQ (show.tracks[0]->settings.transposeSemitones, 2);
    EXPECT_TRUE (show.tracks[0]->settings.keepFormants);
    EXPECT_EQ (show.tracks[1]->settings.transposeSemitones, 0);
    EXPECT_EQ (show.tracks[1]->settings.trimDb, -2.0);

    const auto told = show.getDocument().getLastMessage();
    EXPECT_TRUE (told.contains ("Line 6") && told.contains ("transpose=+9")) << told;
    const auto lines = h.traceLines();
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(),
                              [] (const std::string& line)
                              { return line.rfind ("Set list: Line 6: transpose=+9", 0) == 0; }));

    const auto expected = "#EXTM3U\n"
                          "#EXTINF:0,\n#LUMORA-SONG:transpose=+2;formants=1\na.wav\n"
                          "#EXTINF:0,\n#LUMORA-SONG:trim=-2\nb.wav\n";
    const auto again = folder.file ("again.m3u8");
    ASSERT_TRUE (show.saveList (again));
    EXPECT_EQ (again.loadFileAsString(), juce::String (expected));
    EXPECT_TRUE (show.getDocument().flushAutosave (5000));
    EXPECT_EQ (h.stateFolder()
                   .getChildFile ("last-set.m3u8")
                   .loadFileAsString()
                   .replace (folder.dir.getFullPathName() + "/", ""),
               juce::String (expected));
}
