/*
 * Feeds short scripts of user actions to a SetList and compares the outcome with expected row
 * letters. run() cuts a script into operations, finds rows by letter through Names, calls the list
 * and checks its invariants after each operation, so a broken index is reported with the step that
 * broke it. The tests then read the order and the current, playing and following rows back. A
 * script works on whatever the list already holds, so scripts and direct calls can be mixed.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "model/SetList.h"

namespace
{
// Rows named by one letter each (the name is the row's key text), A first.
struct Names
{
    explicit Names (SetList& l) : list (l) {}

    int index (char name) const
    {
        for (int i = 0; i < list.size(); ++i)
            if (list.getRow (i)->getKey() == juce::String::charToString ((juce::juce_wchar) name))
                return i;
        return -1;
    }

    SongRecord* row (char name) const { return list.getRow (index (name)); }

    // An index without a row reads as "-", so that a playing or following index of -1 compares as
    // text.
    std::string nameAt (int i) const
    {
        auto* r = list.getRow (i);
        return r == nullptr ? "-" : r->getKey().toStdString();
    }

    std::string order() const
    {
        std::string s;
        for (int i = 0; i < list.size(); ++i)
            s += nameAt (i);
        return s;
    }

    SetList& list;
};

// Runs one line of operations, separated by ';':
//   add N | click X | play X | drag X Y (X dropped on Y's row) | drop N (the current row
//   dropped on row N) | delete |
//   step N | insert N (a new row before row N) | select N
void run (SetList& list, const std::string& script)
{
    Names names (list);
    std::istringstream ops (script);
    std::string op;

    // Reading by words skips the spaces around ';'. An empty piece has no verb and changes
    // nothing, but still gets the invariant check. Operands not given stay empty.
    while (std::getline (ops, op, ';'))
    {
        std::istringstream words (op);
        std::string verb;
        words >> verb;
        std::string a, b;
        words >> a >> b;

        const auto newRow = [&] {
            // The letter comes from the size: 11 adds to an empty list give A to K. After a
            // deletion a letter can come twice: A, C has size 2, so the next row is C again, and
            // index() finds the first.
            const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + list.size()));
            return std::make_unique<SongRecord> ("artist", "title", name, "/set/" + name + ".wav");
        };

        if (verb == "add")
            for (int i = std::stoi (a); --i >= 0;)
                list.append (newRow());
        else if (verb == "click")
            list.click (names.row (a[0]));
        else if (verb == "play")
            list.setPlaying (names.index (a[0]));
        else if (verb == "drag")
        {
            list.beginDrag (names.row (a[0]));
            // The target is looked up while the dragged row is still in its old place. With A to
            // K, "drag B H" drops on index 7 and B ends there, after H; "drag H G" drops on 6 and
            // H ends before G.
            list.dropDragged (names.index (b[0]));
        }
        else if (verb == "drop")
        {
            list.beginDrag (list.getRow (list.getCurrentIndex()));
            list.dropDragged (std::stoi (a));
        }
        else if (verb == "delete")
            list.removeSelected();
        else if (verb == "step")
            list.step (std::stoi (a));
        else if (verb == "insert")
            list.insert (std::stoi (a), std::make_unique<SongRecord> ("artist", "title", "N", "/set/N.wav"));
        else if (verb == "select")
            list.select (std::stoi (a));
        else if (! verb.empty())
            FAIL() << "unknown operation " << verb;

        juce::String whyNot;
        // A failed ASSERT or FAIL returns from run() only; the calling test goes on with its own
        // checks.
        ASSERT_TRUE (list.checkInvariants (whyNot)) << "after '" << op << "': " << whyNot;
    }
}
} // namespace

// What the musician does while F plays, and what follows F; with the indices the list keeps.
TEST (SetListModel, OperationsKeepTheIndicesAndTheSongThatFollows)
{
    // select 5 highlights F without cueing it, so the first case expects no cue and G next.
    const std::string set = "add 11; play F; select 5";  // A B C D E F G H I J K, F playing and highlighted

    struct Case
    {
        const char* what;
        std::string script;
        const char* order; const char* current; const char* playing; bool cued; const char* following;
    };

    // A cue outranks place, and a drag, a deletion or a step ends it. Deleting cued H highlights
    // I, now at 7, yet G at 6 follows F at 5. Deleting G moves H to 6, so H follows by place.
    // After K at 10 comes A at 0.
    const Case cases[] = {
        { "nothing", "", "ABCDEFGHIJK", "F", "F", false, "G" },
        { "a click cues a row", "click H", "ABCDEFGHIJK", "H", "F", true, "H" },
        { "H dragged onto G's row follows F by its place", "click H; drag H G", "ABCDEFHGIJK", "H", "F", false, "H" },
        { "H dragged to the top: F is followed by G", "click H; drag H A", "HABCDEFGIJK", "H", "F", false, "G" },
        { "a cued row deleted", "click H; delete", "ABCDEFGIJK", "I", "F", false, "G" },
        { "an earlier row deleted: never back", "click C; delete", "ABDEFGHIJK", "D", "F", false, "G" },
        { "the next row deleted", "click G; delete", "ABCDEFHIJK", "H", "F", false, "H" },
        { "next starts G", "step 1; play G", "ABCDEFGHIJK", "G", "G", false, "H" },
        { "a clicked row started by play", "click H; play H", "ABCDEFGHIJK", "H", "H", false, "I" },
        { "the playing row deleted: nothing follows", "click F; delete", "ABCDEGHIJK", "G", "-", false, "-" },
        { "the last cue wins", "click B; click K; click H", "ABCDEFGHIJK", "H", "F", true, "H" },
        { "a click on the playing row cues nothing new", "click H; click F", "ABCDEFGHIJK", "F", "F", true, "G" },
        { "the playing row dragged", "click F; drag F B", "AFBCDEGHIJK", "F", "F", false, "B" },
        { "a row dragged past the playing one", "click B; drag B H", "ACDEFGHBIJK", "B", "F", false, "G" },
        { "previous moves the highlight, not the set", "step -1", "ABCDEFGHIJK", "E", "F", false, "G" },
        { "next and previous drop a cue", "click H; step 1", "ABCDEFGHIJK", "I", "F", false, "G" },
        { "a row inserted before the playing one", "insert 0", "NABCDEFGHIJK", "F", "F", false, "G" },
        { "a drop beyond the end lands on the last row", "click B; drop 40", "ACDEFGHIJKB", "B", "F", false, "G" },
        { "the last row plays: the first follows", "play K", "ABCDEFGHIJK", "F", "K", false, "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetList list;
        Names names (list);
        run (list, set + (c.script.empty() ? "" : "; " + c.script));

        EXPECT_EQ (names.order(), c.order);
        EXPECT_EQ (names.nameAt (list.getCurrentIndex()), c.current);
        EXPECT_EQ (names.nameAt (list.getPlayingIndex()), c.playing);
        EXPECT_EQ (list.isCued(), c.cued);
        EXPECT_EQ (names.nameAt (list.getFollowingIndex()), c.following);
    }
}

// The list's edges: the first row, the last row, an emptied list, a drag whose row went.
TEST (SetListModel, EmptyAndSingleRowLists)
{
    SetList list;
    Names names (list);
    EXPECT_EQ (list.getFollowingIndex(), -1);
    run (list, "delete; step 1; step -1; drop 0; select 3");
    EXPECT_EQ (list.getCurrentIndex(), -1);

    run (list, "add 1");
    EXPECT_EQ (list.getCurrentIndex(), 0);
    EXPECT_TRUE (list.isSelected (0));

    run (list, "play A; add 2; click C");
    // C is both selected and dragged, so the delete removes the row the drag points to. The list
    // has to forget it, or the drop would use a row that is gone.
    list.beginDrag (names.row ('C'));
    run (list, "delete");  // the dragged row goes
    EXPECT_EQ (list.getDraggedRow(), nullptr);
    EXPECT_EQ (list.dropDragged (0), -1);
    EXPECT_EQ (names.order(), "AB");
    EXPECT_EQ (names.nameAt (list.getCurrentIndex()), "B");  // the new last row

    // Deleting the playing A leaves B highlighted at 0; the second delete empties the list, and no
    // index may outlive its row.
    run (list, "select 0; delete; delete");
    EXPECT_EQ (list.size(), 0);
    EXPECT_EQ (list.getCurrentIndex(), -1);
    EXPECT_EQ (list.getPlayingIndex(), -1);
    EXPECT_FALSE (list.isCued());
}

// Marks the window shows: one selected row, the playing row's marker only while audible.
TEST (SetListModel, RowMarksFollowTheIndices)
{
    SetList list;
    Names names (list);
    run (list, "add 4; play B; click D");
    list.showPlaying (true);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (list.isSelected (i), i == 3);
        EXPECT_EQ (list.isPlayingShown() && list.getPlayingIndex() == i, i == 1);
    }

    // B goes from index 1 to 3, giving A C D B; the playing index has to move with its row.
    run (list, "click B; drag B D");
    list.showPlaying (true);
    EXPECT_TRUE (list.isPlayingShown() && list.getPlayingIndex() == names.index ('B'));
    EXPECT_EQ (list.getPlayingIndex(), 3);

    list.showPlaying (false);
    EXPECT_FALSE (list.isPlayingShown());

    list.markUnreadable (0, true);
    EXPECT_TRUE (list.getRow (0)->unreadable);
    list.markUnreadable (0, false);
    EXPECT_FALSE (list.getRow (0)->unreadable);
}
