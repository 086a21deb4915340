// Figures of the remotes beside MIDI: from a play command sent over OSC (a UDP packet to the
// loopback) and over MPRIS (a method call on a private session bus) to the first non-silent
// output sample (real-time device, 256-frame blocks), over 50 commands each; and what one
// command costs the thread that brings it to the command intake.

#include <chrono>
#include <functional>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "BenchTable.h"
#include "FirstSound.h"
#include "harness/AppHarness.h"
#include "harness/OscClient.h"
#include "harness/OscFlood.h"
#include "harness/PrivateSessionBus.h"
#include "harness/TestAudioFiles.h"
#include "show/CommandIntake.h"

namespace
{
constexpr int blockSize = 256;

// Plays with `sendPlay`, waits for the first sound, pauses with `sendPause`; the latencies in ms.
std::vector<double> playLatencies (AppHarness& h, const std::function<void()>& sendPlay,
                                   const std::function<void()>& sendPause)
{
    std::vector<double> latencies;
    const auto sampleRate = 44100.0;

    for (int command = 0; command < 50; ++command)
    {
        const auto from = h.audio().getFramesRecorded();
        const auto sentMs = juce::Time::getMillisecondCounterHiRes();
        sendPlay();

        const auto firstSound = waitForFirstSound (h, from);

        if (firstSound >= 0)
            latencies.push_back (h.audio().getBlockStartMs (firstSound / blockSize) - sentMs
                                 + static_cast<double> (firstSound % blockSize) / sampleRate * 1000.0);

        AppHarness::pump (60);
        sendPause();
        AppHarness::waitUntil ([&] { return h.show().getState() == Paused; }, 2000);
        AppHarness::pump (60);
    }

    return latencies;
}

VirtualAudioBackend::Config realTimeDevice()
{
    VirtualAudioBackend::Config config;
    config.pace = VirtualAudioBackend::Pace::realTime;
    config.blockSize = blockSize;
    config.recordSeconds = 40.0;
    config.timeCallbacks = true;
    return config;
}

void report (const char* what, const std::vector<double>& latencies)
{
    const auto blockMs = blockSize / 44100.0 * 1000.0;
    const auto target = "< " + juce::String (blockMs + 2.0, 1) + " ms (a block + 2 ms)";

    if (latencies.empty())
    {
        row (what, "no sound seen", target.toRawUTF8());
        return;
    }

    row ((juce::String (what) + ", median").toRawUTF8(), juce::String (percentile (latencies, 0.5), 2) + " ms", target.toRawUTF8());
    row ((juce::String (what) + ", max over 50").toRawUTF8(), juce::String (percentile (latencies, 1.0), 2) + " ms", "");
}

void oscLatency (TestAudioFiles::Folder& folder)
{
    AppHarness h (realTimeDevice(), false);
    h.initialise();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("osc.wav"), 1, 44100 * 20));
    AppHarness::pump (500); // the window's first paint loads the fonts: not part of a command
    OscClient client;
    const auto port = h.app().getOscServer().getPort();

    // 60 ms between commands keeps every one clear of the gate.
    report ("OSC play to first sound", playLatencies (h, [&] { client.send (port, "/lumora/play"); },
                                                      [&] { client.send (port, "/lumora/pause"); }));
}

// A pedal's play while one OSC sender floods the player with 10,000 packets a second.
void pedalLatencyUnderOscFlood (TestAudioFiles::Folder& folder)
{
    AppHarness h (realTimeDevice(), false);
    h.midi().addInput ("Pedal");
    h.initialise();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("pedal.wav"), 1, 44100 * 20));
    h.app().selectMidiInput (0);
    AppHarness::pump (500);
    const OscFlood flood (h.app().getOscServer().getPort());
    AppHarness::pump (200);

    const auto press = [&] (int controller) {
        h.midi().sendToInput ("Pedal", juce::MidiMessage::controllerEvent (1, controller, 127));
    };
    report ("Pedal play to first sound, 10,000 OSC packets/s from one sender",
            playLatencies (h, [&] { press (115); }, [&] { press (114); }));
}

void mprisLatency (TestAudioFiles::Folder& folder)
{
    AppHarness h (realTimeDevice(), false);
    PrivateSessionBus bus;

    if (! bus.isRunning())
    {
        row ("MPRIS play to first sound", "no dbus-daemon", "");
        return;
    }

    bus.use();
    h.initialise();
    h.addTrack (TestAudioFiles::writeMarkedWav (folder.file ("mpris.wav"), 1, 44100 * 20));
    AppHarness::pump (500);

    const auto proxy = sdbus::createProxy (sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    const auto call = [&] (const char* method) {
        proxy->callMethod (method).onInterface ("org.mpris.MediaPlayer2.Player");
    };

    report ("MPRIS play to first sound", playLatencies (h, [&] { call ("Play"); }, [&] { call ("Pause"); }));
    h.shutdown();
}
// The median cost of `count` requests from `source`'s own thread (not the message thread, so a
// command that acts is posted, as a remote's is), `spacingMs` apart on the intake's clock.
double intakeCostNs (CommandIntake& intake, CommandSource source, int spacingMs, CommandIntake::Press press, int count)
{
    std::vector<double> costs;
    juce::int64 now = 1000000;

    std::thread thread ([&] {
        for (int i = 0; i < count; ++i)
        {
            now += spacingMs;
            const auto start = std::chrono::steady_clock::now();
            intake.request (TransportCommand::nextTrack, source, now, press);
            costs.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
        }
    });
    thread.join();
    return percentile (costs, 0.5);
}

void intakeCost()
{
    const auto report = [] (const char* what, double ns) {
        row (what, juce::String (ns / 1000.0, 3) + " µs", "< 1 µs median");
    };

    {
        // Every request 60 ms on: each passes the gate and is posted (the posts are let go unrun).
        CommandIntake intake ([] (TransportCommand) {});
        report ("A pedal's command through the intake, acting", intakeCostNs (intake, CommandSource::midiRemote, 60, { 1 }, 2000));
    }

    CommandIntake intake ([] (TransportCommand) {});
    report ("A held pedal's repeat through the intake", intakeCostNs (intake, CommandSource::midiRemote, 25, { 1 }, 100000));
    report ("A flooding sender's packet through the intake", intakeCostNs (intake, CommandSource::osc, 0, { 2 }, 100000));
}
} // namespace

void runRemoteBench()
{
    intakeCost();
    TestAudioFiles::Folder folder;
    oscLatency (folder);
    pedalLatencyUnderOscFlood (folder);
    mprisLatency (folder);
}
