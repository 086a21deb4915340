// Adding files to the set list (tags read, rows laid out, trace written) beside TagLib alone
// reading the same files' tags, on a warm cache, at two list sizes to show linear growth; and
// 1,000 FLAC songs the same way.

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>
#include <taglib/xiphcomment.h>

#include "BenchTable.h"
#include "harness/AppHarness.h"
#include "harness/TaggedFiles.h"
#include "harness/TestAudioFiles.h"
#include "model/SetList.h"

namespace
{
double tagLibAloneMs (const juce::Array<juce::File>& files)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    size_t characters = 0;

    for (const auto& file : files)
    {
        const TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);
        if (! ref.isNull() && ref.tag() != nullptr)
            characters += ref.tag()->title().size() + ref.tag()->artist().size() + ref.tag()->comment().size();
    }

    juce::ignoreUnused (characters);
    return juce::Time::getMillisecondCounterHiRes() - started;
}

// Ticks on the message thread and keeps the longest time between two ticks.
struct GapMeter : juce::Timer
{
    GapMeter() { startTimer (5); }
    ~GapMeter() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = last > 0.0 ? juce::jmax (longest, now - last) : 0.0;
        last = now;
    }

    double last = 0.0, longest = 0.0;
};

struct Loading
{
    double allShownMs = 0.0;     // from the request until the roll shows every row
    double longestBlockMs = 0.0; // the message thread's longest time away from its timer
};

// Songs added as a drop or the chooser adds them: read on the loader's thread, shown in batches.
Loading addToSetList (const juce::Array<juce::File>& files)
{
    AppHarness h;
    h.app().getMainWindow()->repaint();
    AppHarness::pump (200);
    GapMeter meter;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    h.show().addFiles (files);
    h.waitForSongs (120000);
    Loading loading;
    loading.allShownMs = juce::Time::getMillisecondCounterHiRes() - started;
    AppHarness::pump (20);
    loading.longestBlockMs = meter.longest;
    return loading;
}

double addToSetListMs (const juce::Array<juce::File>& files)
{
    return addToSetList (files).allShownMs;
}
} // namespace

// The set list's own operations on 10,000 rows: each well under a millisecond, as the list
// renumbers indices and moves marks instead of laying anything out.
void modelOperations()
{
    SetList list;
    const auto newRow = [] (int i) {
        return std::make_unique<SongRecord> ("Artist", "Title " + juce::String (i), "8A", "/set/" + juce::String (i) + ".wav");
    };

    for (int i = 0; i < 10000; ++i)
        list.append (newRow (i));

    list.setPlaying (5000);
    double worstAdd = 0, worstDrop = 0, worstDelete = 0;
    juce::Random random (3);

    for (int i = 0; i < 100; ++i)
    {
        auto started = juce::Time::getMillisecondCounterHiRes();
        list.insert (random.nextInt (list.size()), newRow (i));
        worstAdd = juce::jmax (worstAdd, juce::Time::getMillisecondCounterHiRes() - started);

        list.click (list.getRow (random.nextInt (list.size())));
        list.beginDrag (list.getRow (list.getCurrentIndex()));
        started = juce::Time::getMillisecondCounterHiRes();
        list.dropDragged (random.nextInt (list.size()));
        worstDrop = juce::jmax (worstDrop, juce::Time::getMillisecondCounterHiRes() - started);

        list.click (list.getRow (random.nextInt (list.size())));
        started = juce::Time::getMillisecondCounterHiRes();
        list.removeSelected();
        worstDelete = juce::jmax (worstDelete, juce::Time::getMillisecondCounterHiRes() - started);
    }

    row ("set list of 10,000 rows: add one row, worst of 100", juce::String (worstAdd, 3) + " ms", "< 1 ms");
    row ("set list of 10,000 rows: drop one row, worst of 100", juce::String (worstDrop, 3) + " ms", "< 1 ms");
    row ("set list of 10,000 rows: delete one row, worst of 100", juce::String (worstDelete, 3) + " ms", "< 1 ms");
}

// The same for 1,000 tagged FLAC songs (Vorbis comments, a key tag read as well).
static void flacSongs (TestAudioFiles::Folder& folder)
{
    const auto source = folder.file ("source.flac");
    juce::File (LUMORA_FORMAT_FIXTURES).getChildFile ("tone.flac").copyFileTo (source);

    {
        TagLib::FLAC::File flac (source.getFullPathName().toRawUTF8());
        auto* xiph = flac.xiphComment (true);
        xiph->setTitle ("A Title Of Some Length");
        xiph->setArtist ("An Artist");
        xiph->setComment ("energy 6");
        xiph->addField ("INITIALKEY", "8A");
        flac.save();
    }

    juce::Array<juce::File> files;

    for (int i = 0; i < 1000; ++i)
    {
        const auto copy = folder.file ("flac/song" + juce::String (i) + ".flac");
        copy.getParentDirectory().createDirectory();
        source.copyFileTo (copy);
        files.add (copy);
    }

    tagLibAloneMs (files); // warms the cache
    const auto tagLib = tagLibAloneMs (files);
    const auto add = addToSetListMs (files);
    row ("TagLib alone reading 1,000 FLAC files' tags", juce::String (1000.0 / tagLib * 1000.0, 0) + " files/s", "");
    row ("adding 1,000 FLAC files to the set list", juce::String (1000.0 / add * 1000.0, 0) + " files/s ("
             + juce::String (add / tagLib, 2) + " x TagLib's time)", "<= 1.5 x TagLib's time");
}

void runSetListBench()
{
    modelOperations();

    TestAudioFiles::Folder folder;
    const auto source = TaggedFiles::write (folder.file ("source.wav"), TaggedFiles::Kind::wavId3,
                                            { "A Title Of Some Length", "An Artist", "8A - 6" }, 0.2);
    juce::Array<juce::File> files;

    for (int i = 0; i < 2000; ++i)
    {
        const auto copy = folder.file ("song" + juce::String (i) + ".wav");
        source.copyFileTo (copy);
        files.add (copy);
    }

    juce::Array<juce::File> thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.add (files[i]);

    tagLibAloneMs (files); // warms the cache
    const auto whole = addToSetList (files);
    const auto tagLib = tagLibAloneMs (thousand);
    const auto add = addToSetListMs (thousand);

    juce::Array<juce::File> quarter;
    for (int i = 0; i < 250; ++i)
        quarter.add (files[i]);
    const auto addQuarter = addToSetListMs (quarter);

    row ("TagLib alone reading 1,000 files' tags", juce::String (1000.0 / tagLib * 1000.0, 0) + " files/s", "");
    row ("adding 1,000 files to the set list", juce::String (1000.0 / add * 1000.0, 0) + " files/s ("
             + juce::String (add / tagLib, 2) + " x TagLib's time)", "<= 1.5 x TagLib's time");
    row ("time per file, 1,000 files / 250 files", juce::String ((add / 1000.0) / (addQuarter / 250.0), 2),
         "about 1 (linear)");
    row ("adding 2,000 files: until every row is shown", juce::String (whole.allShownMs, 0) + " ms",
         "<= 1.2 x the time the message thread took when it read the tags itself");
    row ("adding 2,000 files: the message thread's longest block", juce::String (whole.longestBlockMs, 1) + " ms", "< 50 ms");

    flacSongs (folder);
}
