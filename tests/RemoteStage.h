#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TestHelpers.h"
#include "harness/WindowInput.h"

// The fixture of the tests that drive the transport from several sources at once: songs in the
// window, a pedal on the MIDI input, and the show's one clock for every source (keys, pedal, OSC,
// the desktop's media controls), set by the test. Songs are numbered from 1; tagged ones carry
// "Am", "Artist n" and "Song n".
struct RemoteStage : ::testing::Test
{
    RemoteStage (int songs, bool tagged)
    {
        h.midi().addInput ("Pedal");
        show.getIntake().setClock ([this] { return now.load(); });
        h.initialise();

        for (int t = 1; t <= songs; ++t)
        {
            const auto file =
                TestAudioFiles::writeMarkedWav (folder.file ("t" + juce::String (t) + ".wav"), t, 44100 * 5);

            if (tagged)
                h.addTrack (file, "Am", "Artist " + juce::String (t), "Song " + juce::String (t));
            else
                h.addTrack (file);
        }

        h.app().selectMidiInput (0);
        paintWindowNow (h);
        input = std::make_unique<WindowInput> (*h.app().getMainWindow());
    }

    void pedal (int controller)
    {
        h.midi().sendToInput ("Pedal", cc (controller));
        h.midi().flush();
        AppHarness::pump (20);
    }

    TestAudioFiles::Folder folder;
    AppHarness h{{}, false};
    Show& show = h.show();
    std::atomic<juce::int64> now{1000000};
    std::unique_ptr<WindowInput> input;
};
