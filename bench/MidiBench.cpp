// Figures of the MIDI links:
//  - remote latency: from a controller 115 delivered on the virtual input to the first non-silent
//    output sample (real-time device, 256-frame blocks), over 50 presses;
//  - reconnection: from a chosen device's return (virtual ports) to its link connected again,
//    over 20 replugs of an output and of an input;
//  - key timing: the first key after play, the 500 ms intervals over 60 s of playback, and the
//    CPU time of the sender's thread per minute with the link on and off;
//  - learned-mapping lookup: what finding a message's command costs the MIDI input thread, with
//    the standard mapping and with a full table of learned triggers (the message found last or
//    not at all), the table taken through the mapping's triple buffer as the input does.

#include <pthread.h>
#include <chrono>
#include <ctime>

#include "BenchTable.h"
#include "FirstSound.h"
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"

namespace
{
double threadCpuMs (LU_MidiKey& sender)
{
    clockid_t clock {};
    if (pthread_getcpuclockid (reinterpret_cast<pthread_t> (sender.getThreadId()), &clock) != 0)
        return -1.0;
    timespec t {};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_nsec) / 1e6;
}

void remoteLatency (TestAudioFiles::Folder& folder)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.blockSize = 256;
    config.recordSeconds = 40.0;
    config.timeCallbacks = true;
    AppHarness h (config, false);
    h.midi().addInput ("Pads");
    h.initialise();
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("remote.wav"), 1, 44100 * 20));
    h.app().selectMidiInput (0);
    AppHarness::pump (500); // the window's first paint loads the fonts: not part of a press

    std::vector<double> latencies;
    const auto blockMs = config.blockSize / config.sampleRate * 1000.0;

    for (int press = 0; press < 50; ++press)
    {
        const auto from = h.audio().getFramesRecorded();
        const auto sentMs = juce::Time::getMillisecondCounterHiRes();
        h.midi().sendToInput ("Pads", juce::MidiMessage::controllerEvent (1, 115, 127));

        const auto firstSound = waitForFirstSound (h, from);

        if (firstSound >= 0)
            latencies.push_back (h.audio().getBlockStartMs (firstSound / config.blockSize) - sentMs
                                 + static_cast<double> (firstSound % config.blockSize) / config.sampleRate * 1000.0);

        AppHarness::pump (60);
        h.midi().sendToInput ("Pads", juce::MidiMessage::controllerEvent (1, 114, 127));
        AppHarness::waitUntil ([&] { return app.getState() == Paused; }, 2000);
        AppHarness::pump (60);
    }

    if (latencies.empty())
    {
        row ("remote play latency", "no sound seen", "");
        return;
    }

    row ("remote play latency (cc 115 to first sound), median", juce::String (percentile (latencies, 0.5), 2) + " ms",
         ("< " + juce::String (blockMs + 2.0, 1) + " ms (a block + 2 ms)").toRawUTF8());
    row ("remote play latency, max over 50 presses", juce::String (percentile (latencies, 1.0), 2) + " ms", "");
}

void keyTiming (TestAudioFiles::Folder& folder)
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.recordSeconds = 5.0;
    AppHarness h (config, false);
    h.midi().addOutput ("Synth");
    h.initialise();
    auto& app = h.show();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("key.wav"), 1, 1 << 20), "8A");
    app.setPlaylistLoop (true);
    h.app().selectMidiOutput (0);
    auto synth = h.midi().output ("Synth");

    const auto playedMs = juce::Time::getMillisecondCounterHiRes();
    app.play();
    AppHarness::waitUntil ([&] { return app.getState() == Playing; });
    const auto cpuStart = threadCpuMs (app.getKeySender());
    AppHarness::pump (60000);
    const auto cpuOn = threadCpuMs (app.getKeySender()) - cpuStart;

    const auto sent = synth->sent();
    std::vector<double> deviations;
    for (size_t i = 1; i < sent.size(); ++i)
        deviations.push_back (std::abs (sent[i].timeMs - sent[i - 1].timeMs - 500.0));

    row ("first key after play", juce::String (sent.empty() ? -1.0 : sent[0].timeMs - playedMs, 2) + " ms", "< 5 ms");
    row ("key interval, max deviation from 500 ms over 60 s",
         juce::String (deviations.empty() ? -1.0 : percentile (deviations, 1.0), 2) + " ms ("
             + juce::String ((int) sent.size()) + " keys)", "< 5 ms");
    row ("sender thread CPU per minute, link on", juce::String (cpuOn, 1) + " ms", "");

    app.setLink (false);
    AppHarness::pump (50);
    const auto offStart = threadCpuMs (app.getKeySender());
    AppHarness::pump (20000);
    const auto cpuOff = (threadCpuMs (app.getKeySender()) - offStart) * 3.0;
    row ("sender thread CPU per minute, link off (20 s x 3)", juce::String (cpuOff, 2) + " ms", "almost none");
}
// Notes when a link is connected, on the message thread.
struct ConnectedAt : MidiLinks::Listener
{
    explicit ConnectedAt (MidiLinks& l) : links (l) { links.addListener (this); }
    ~ConnectedAt() override { links.removeListener (this); }

    void midiLinkChanged (MidiLinks::Direction direction) override
    {
        if (links.getStatus (direction).state == MidiLinks::State::connected)
            timeMs = juce::Time::getMillisecondCounterHiRes();
    }

    MidiLinks& links;
    double timeMs = 0.0;
};

void reconnection()
{
    AppHarness h ({}, false);
    const auto synth = h.midi().addOutput ("Synth");
    const auto pads = h.midi().addInput ("Pads");
    for (int i = 0; i < 8; ++i)
    {
        h.midi().addOutput ("Out " + juce::String (i));
        h.midi().addInput ("In " + juce::String (i));
    }

    h.initialise();
    AppHarness::pump (500);
    auto& app = h.show();
    auto& links = h.app().getMidiLinks();
    h.app().selectMidiOutput (0);
    h.app().selectMidiInput (0);
    ConnectedAt connected (links);
    juce::Random random (7);

    const auto replugs = [&] (MidiLinks::Direction direction, const juce::String& device, const char* what) {
        std::vector<double> times;

        for (int i = 0; i < 20; ++i)
        {
            h.midi().unplug (device);
            AppHarness::waitUntil ([&] { return links.getStatus (direction).state == MidiLinks::State::gone; }, 2000);
            AppHarness::pump (20);

            connected.timeMs = 0.0;
            const auto back = juce::Time::getMillisecondCounterHiRes();
            h.midi().replug (device, random.nextInt (9));
            if (AppHarness::waitUntil ([&] { return connected.timeMs > 0.0; }, 3000))
                times.push_back (connected.timeMs - back);
        }

        if (times.empty())
        {
            row (what, "never reconnected", "< 2000 ms");
            return;
        }

        row (what, juce::String (percentile (times, 0.5), 3) + " ms median, " + juce::String (percentile (times, 1.0), 3)
                       + " ms max (" + juce::String ((int) times.size()) + " of 20)",
             "< 2000 ms");
    };

    replugs (MidiLinks::Direction::output, synth, "output back to reconnected, virtual ports, 20 replugs");
    replugs (MidiLinks::Direction::input, pads, "input back to reconnected, virtual ports, 20 replugs");
}
double lookupNs (RemoteMapping& mapping, const std::vector<juce::MidiMessage>& messages)
{
    constexpr int rounds = 200000;
    int found = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int r = 0; r < rounds; ++r)
    {
        const auto* data = messages[static_cast<size_t> (r) % messages.size()].getRawData();
        const auto result = mapping.current().find (data[0], data[1], data[2]);
        found += result.reading != RemoteTrigger::Reading::other ? 1 : 0;
    }

    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    static volatile int keep;
    keep = found; // the lookups are not optimised away
    return elapsed / rounds;
}

void mappingLookup()
{
    RemoteMapping mapping;
    const std::vector<juce::MidiMessage> standardMessages { juce::MidiMessage::controllerEvent (1, 115, 127),
                                                            juce::MidiMessage::controllerEvent (1, 7, 64),
                                                            juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) };
    row ("remote lookup per message, standard mapping (5 triggers)",
         juce::String (lookupNs (mapping, standardMessages), 1) + " ns", "< 1000 ns");

    // Learned notes on channel 2 fill the table; the messages are the last note learned (the 27th
    // trigger read), a note on another channel and a controller no trigger names (all 32 read).
    for (int n = 0; mapping.getEntries().size() < static_cast<size_t> (RemoteTable::capacity); ++n)
    {
        auto trigger = *RemoteTrigger::pressedBy (0x91, static_cast<std::uint8_t> (n), 100);
        trigger.momentary = true;
        mapping.learn (RemoteMapping::commands[static_cast<size_t> (n) % RemoteMapping::commands.size()], trigger);
    }

    const std::vector<juce::MidiMessage> fullMessages { juce::MidiMessage::noteOn (2, 26, (juce::uint8) 100),
                                                        juce::MidiMessage::noteOn (3, 26, (juce::uint8) 100),
                                                        juce::MidiMessage::controllerEvent (9, 1, 3) };
    row ("remote lookup per message, full table (32 triggers), found 27th or not at all",
         juce::String (lookupNs (mapping, fullMessages), 1) + " ns", "< 1000 ns");
}
} // namespace

void runMidiBench()
{
    TestAudioFiles::Folder folder;
    mappingLookup();
    remoteLatency (folder);
    reconnection();
    keyTiming (folder);
}
