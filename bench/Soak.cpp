// A soak run: random commands, row clicks, drops, deletions, additions, remote controllers and
// loop advances against the virtual device rendering at eight times real time, for the given
// number of minutes (default 60). Resident memory is sampled every minute and printed as a table.

#include <cstdio>
#include <fstream>
#include <random>

#include "base/Trace.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"
#include "ui/MainContentComponent.h"
#include "ui/PlaylistRoll.h"

namespace
{
double residentMegabytes()
{
    // The second field of statm counts resident memory in pages, so it is scaled by the page size:
    // 25,600 pages of 4,096 bytes give 100.0. If the read fails, both counts stay 0 and the result
    // is 0.0.
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the harness and everything in it that
    // uses JUCE.
    juce::ScopedJuceInitialiser_GUI juce;
    // Text that isn't a number reads as 0, which skips the loop and leaves just the closing row
    // under the header.
    const auto minutes = argc > 1 ? std::atof (argv[1]) : 60.0;

    TestAudioFiles::Folder folder;
    juce::Array<juce::File> songs;
    // Lengths run from 5,000 (t = 1) to 20,000 (t = 6), short enough for songs to end often
    // between commands.
    for (int t = 1; t <= 6; ++t)
        songs.add (TestAudioFiles::writeMarkedWav (folder.file ("s" + juce::String (t) + ".wav"), t, 2000 + 3000 * t));

    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.speed = 8.0;
    config.recordSeconds = 5.0;
    AppHarness h (config, false);
    h.midi().addInput ("Pads");
    h.midi().addOutput ("Synth");
    h.initialise();
    // The harness keeps every trace line for tests; a soak measures the player, so the trace
    // goes to standard output only.
    Trace::setSink (nullptr);
    auto& app = h.show();
    h.app().selectMidiInput (0);
    h.app().selectMidiOutput (0);
    app.addFiles (songs);
    auto& roll = *h.app().getMainWindow()->mainContent->rainbowPanel.playlistPanel.playlistRoll;

    std::mt19937 random (12345);
    // Gives 0 to n - 1. n must be above zero because of the modulo, hence the checks on the list
    // size before a row is picked.
    const auto pick = [&] (int n) { return static_cast<int> (random() % static_cast<unsigned> (n)); };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto endMs = started + minutes * 60000.0;
    // Due at once, so the table opens with a row for minute 0 as the baseline.
    auto nextSampleMs = started;
    long operations = 0;
    int minute = 0;

    std::printf ("| minute | resident MB | tracks | operations |\n|---|---|---|---|\n");

    while (juce::Time::getMillisecondCounterHiRes() < endMs)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= nextSampleMs)
        {
            std::printf ("| %d | %.1f | %d | %ld |\n", minute++, residentMegabytes(), app.tracks.size(), operations);
            std::fflush (stdout);
            // Stepping from the due time rather than from now keeps a late sample from shifting
            // the later ones.
            nextSampleMs += 60000.0;
        }

        // A draw of 13 falls to the default, a pass that just runs the message loop.
        switch (pick (14))
        {
            case 0: app.play(); break;
            case 1: app.pause(); break;
            case 2: app.nextTrack(); break;
            case 3: app.previousTrack(); break;
            case 4: app.returnToStart(); break;
            case 5:
                if (! app.tracks.isEmpty())
                    app.trackClicked (app.tracks[pick (app.tracks.size())]);
                break;
            case 6:
                if (app.tracks.size() > 1)
                {
                    app.beginDrag (app.tracks[pick (app.tracks.size())]);
                    // The drop's y is anywhere from 0 to 30 times the track count, less one: 0 to
                    // 299 with 10 tracks.
                    const juce::DragAndDropTarget::SourceDetails drop (juce::var ("reorder track"), nullptr,
                                                                       { 10, pick (app.tracks.size() * 30) });
                    roll.itemDropped (drop);
                }
                break;
            case 7:
                if (app.tracks.size() > 2)
                    roll.deleteSelectedTracks();
                break;
            case 8:
                // Checked before two songs go in, so 39 tracks can become 41. Both draws may pick
                // the same song.
                if (app.tracks.size() < 40)
                    app.addFiles ({ songs[pick (songs.size())], songs[pick (songs.size())] });
                break;
            // Controllers 111 to 116, at full value.
            case 9: h.midi().sendToInput ("Pads", juce::MidiMessage::controllerEvent (1, 111 + pick (6), 127)); break;
            case 10: app.setLink (pick (4) != 0); break;
            case 11: app.setGain (static_cast<float> (pick (101)) / 100.0f); break;
            case 12: app.setPlaylistLoop (pick (5) != 0); break;
            default: break;
        }

        ++operations;
        // At least 1 ms, so the message loop runs after every command.
        AppHarness::pump (pick (20) + 1);
    }

    // The counter has already moved past the last sample: a 60-minute run prints 0 to 59 above and
    // 60 here.
    std::printf ("| %d | %.1f | %d | %ld |\n", minute, residentMegabytes(), app.tracks.size(), operations);
    return 0;
}
