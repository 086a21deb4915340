// What a band's rig costs the audio thread: a 16-channel song routed in pairs to 8 buses on a
// 16-output device, and a stereo song with 8 stereo stems on the same buses, at 64-frame blocks;
// worst and 99.99th-percentile callback against the block period, at the device's rate and
// resampled from 48 kHz.
#include "harness/AppHarness.h"
#include "harness/TestAudioFiles.h"

#include "BenchTable.h"

namespace
{
// routedCallbackTimes opens 2 * buses outputs and route() names 2 * buses song channels, so
// songChannels has to stay twice buses.
constexpr int songChannels = 16, buses = 8;

// Fills the whole song in memory before writing it: 16 channels of 60 s at 48 kHz are 2,880,000
// floats each, about 184 MB. The fixed seed gives the same samples on every run, between -0.25 and
// 0.25.
juce::File writeNoise (const juce::File& file, double seconds, double rate, int channels = songChannels)
{
    const auto frames = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::Random random (2);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    juce::WavAudioFormat wav;
    // A JUCE output stream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    // The writer takes over the released stream; its destructor completes the WAV header and
    // closes the file on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.release(), rate, (unsigned) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// pa on 1 2, then "bus 2" on 3 4 ... "bus 8" on 15 16; the song's channels to them in pairs.
juce::String outputsFile()
{
    juce::String text ("<outputs>\n");

    for (int b = 0; b < buses; ++b)
        text << "  <bus name=\"" << (b == 0 ? juce::String ("pa") : "bus" + juce::String (b + 1)) << "\" channels=\""
             << 2 * b + 1 << " " << 2 * b + 2 << "\" gain=\"-1\"/>\n";

    return text + "</outputs>\n";
}

// The route and the stem lines find a bus by this name, so it must match what outputsFile()
// writes.
juce::String busName (int b)
{
    return b == 0 ? juce::String ("pa") : "bus" + juce::String (b + 1);
}

// Channels count from 1: b = 0 gives "1-2:pa", b = 1 gives "3-4:bus2", and the last is
// "15-16:bus8".
juce::String route()
{
    juce::StringArray pairs;

    for (int b = 0; b < buses; ++b)
        pairs.add (juce::String (2 * b + 1) + "-" + juce::String (2 * b + 2) + ":" + busName (b));

    return pairs.joinIntoString (",");
}

// The 16-channel song, routed in pairs.
juce::File writeMultichannelSet (const TestAudioFiles::Folder& folder, double seconds, double rate)
{
    writeNoise (folder.file ("band.wav"), seconds, rate);
    const auto list = folder.file ("band.m3u8");
    list.replaceWithText ("#EXTM3U\n#EXTINF:0,\n#LUMORA-SONG:route=" + route() + "\nband.wav\n");
    return list;
}

// A stereo song to pa and 8 stereo stems, one on each bus: 18 channels read and mixed.
juce::File writeStemSet (const TestAudioFiles::Folder& folder, double seconds, double rate)
{
    writeNoise (folder.file ("song.wav"), seconds, rate, 2);
    juce::String text ("#EXTM3U\n#EXTINF:0,\n");

    for (int b = 0; b < buses; ++b)
    {
        const auto name = "stem" + juce::String (b + 1) + ".wav";
        writeNoise (folder.file (name), seconds, rate, 2);
        // The stem lines come ahead of the song's own path, which is added last; the first reads
        // "#LUMORA-STEM:pa:stem1.wav".
        text << "#LUMORA-STEM:" << busName (b) << ":" << name << "\n";
    }

    const auto list = folder.file ("stems.m3u8");
    list.replaceWithText (text + "song.wav\n");
    return list;
}

using SetWriter = juce::File (*) (const TestAudioFiles::Folder&, double, double);

// Writes the set, plays it through the routed device for `seconds` and reports callback times as a
// share of the block period. The device stays at 44.1 kHz, so songRate alone decides whether the
// song is resampled.
void routedCallbackTimes (const juce::String& what, SetWriter writeSet, double songRate, double seconds)
{
    TestAudioFiles::Folder folder;
    const auto list = writeSet (folder, seconds, songRate);

    VirtualAudioBackend::Config config;
    config.sampleRate = 44100.0;
    config.blockSize = 64;
    config.numOutputs = 2 * buses;
    config.recordSeconds = seconds + 1.0;
    config.timeCallbacks = true;
    AppHarness h (config, false);
    // Written before initialise(), so that the buses are there when the application starts.
    h.homeFolder().getChildFile ("CONFIG_HOME/lumora-trova/outputs.xml").replaceWithText (outputsFile());
    h.initialise();
    AppHarness::waitUntil ([&] { return h.app().getAudioOutput().getStatus().channels == 2 * buses; });
    h.show().setPlaylistLoop (false);
    h.show().openList (list);
    h.waitForSongs();
    h.show().play();
    AppHarness::waitUntil ([&] { return h.show().getState() == Playing; });
    // 60 s at 44.1 kHz in 64-frame blocks is 41,343 whole blocks, which leaves about four
    // callbacks above the 99.99th percentile.
    h.audio().renderBlocks (static_cast<int> (seconds * config.sampleRate / config.blockSize));

    // 64 frames at 44.1 kHz last about 1.45 ms, so the 25 % target is about 0.36 ms.
    const auto periodNs = config.blockSize / config.sampleRate * 1e9;
    // CPU time leaves out the moments when the thread was preempted; wall time includes them, so
    // the two are reported apart.
    const auto cpu = h.audio().getCallbackCpuDurations();
    const auto wall = h.audio().getCallbackDurations();
    // Any songRate other than the device's is labelled as 48 kHz.
    const auto label = what + ", 16 outputs, 64 frames" +
                       (songRate != config.sampleRate ? ", resampled 48 into 44.1 kHz" : ", 44.1 kHz");
    row (("audio callback, " + label + ": worst / block period (thread CPU time)").toRawUTF8(),
         juce::String (100.0 * (double) *std::max_element (cpu.begin(), cpu.end()) / periodNs, 2) + " %", "");
    row (("audio callback, " + label + ": 99.99th percentile / block period (thread CPU time)").toRawUTF8(),
         juce::String (100.0 * (double) percentile (cpu, 0.9999) / periodNs, 2) + " %", "< 25 %");
    row (("audio callback, " + label + ": 99.99th percentile / block period (wall time)").toRawUTF8(),
         juce::String (100.0 * (double) percentile (wall, 0.9999) / periodNs, 2) + " %", "");
    row (("underruns, " + label).toRawUTF8(), juce::String (h.show().getEngine().getUnderrunCount()), "0");
}
} // namespace

void runRoutingBench()
{
    for (const auto rate : {44100.0, 48000.0})
        routedCallbackTimes ("16-channel song to 8 buses", writeMultichannelSet, rate, 60.0);

    for (const auto rate : {44100.0, 48000.0})
        routedCallbackTimes ("stereo song and 8 stereo stems to 8 buses", writeStemSet, rate, 60.0);
}
