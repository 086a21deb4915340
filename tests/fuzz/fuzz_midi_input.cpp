// Any byte stream as MIDI input with arbitrary times: the remote-control handler must keep its
// gate (at most one accepted transport controller per 50 ms of a clock that never goes back).
#include <cstddef>
#include <cstdint>

#include "midi/LU_MidiInput.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    LU_MidiInput input;
    juce::int64 now = 1'000'000;
    input.setClock ([&] { return now; });

    juce::int64 lastAccepted = 0;
    juce::uint8 lastStatus = 0;
    std::size_t at = 0;

    while (at + 1 < size)
    {
        now += data[at++]; // 0..255 ms after the previous message
        int used = 0;
        const juce::MidiMessage message (data + at, static_cast<int> (size - at), used, lastStatus, 0.0, false);

        if (used <= 0)
            break;

        at += static_cast<std::size_t> (used);
        lastStatus = message.getRawData()[0];
        input.handleIncomingMidiMessage (nullptr, message);

        if (input.lastMessageTime != lastAccepted)
        {
            if (lastAccepted != 0 && input.lastMessageTime - lastAccepted <= input.debounceMs)
                __builtin_trap();

            lastAccepted = input.lastMessageTime;
        }
    }

    return 0;
}
