#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <juce_events/juce_events.h>

#include "show/CommandGate.h"
#include "show/CommandSource.h"
#include "show/TransportCommand.h"

// The one way in for transport commands: every source asks here, with the time the command
// arrived on the intake's clock, and the command acts on the message thread or not at all.
// The rules, in order:
// - a closing show mutes every source; the link switch mutes the MIDI remote;
// - flood: a source that sends more than `floodBurst` requests faster than one per `floodRefillMs`
//   acts on nothing until it has been quiet for `floodQuietMs` (its flood never closes the gate);
// - repeat: a press the source knows is held (a key's auto-repeat), or else the same press again
//   within `repeatMs` of its last arrival (within `holdMs` once it repeats), never acts: one
//   press, one command;
// - gate: the remote sources share one gate, so two pedals and a key pressed at once act once
//   (and at most twenty commands a second wait for the message thread).
// The transport buttons, a fade and the panic are the musician's own deliberate acts: only the
// closing show mutes them.
//
// Threads: `request` and `released` from any thread (a source's own: the MIDI input's, the OSC
// server's, the desktop bus's, or the message thread); the per-source state is guarded by a
// per-source spin flag, so a source never waits on another. A command asked for on the message
// thread acts at once; from another thread it is posted there. `run` and `close` on the
// message thread; `setClock` before any source starts.
class CommandIntake
{
public:
    enum class Outcome : std::uint8_t
    {
        acted,   // acts (or is on its way to the message thread)
        dropped, // within the gate's interval of the last command let through
        repeat,  // a held key or pedal repeating its press
        flood,   // the source floods
        muted    // the show is closing, or the link is off for the MIDI remote
    };

    // How a source tells its presses apart: what was pressed (a key code, a MIDI message's bytes,
    // an OSC sender and address; 0 when the source cannot tell). A source that knows whether it
    // is still held down (the windowing system knows a key's auto-repeat) says so, and the
    // intake takes its word instead of the times.
    struct Press
    {
        std::uint32_t what = 0;
        bool held = false;
        bool knowsHeld = false;
    };

    using Clock = std::function<juce::int64()>;
    using Perform = std::function<void (TransportCommand)>;

    // `perform` runs a command on the message thread. Made on the message thread.
    explicit CommandIntake (Perform perform);
    ~CommandIntake();

    Outcome request (TransportCommand command, CommandSource source, juce::int64 timeMs, Press press);
    Outcome request (TransportCommand command, CommandSource source, juce::int64 timeMs);
    Outcome request (TransportCommand command, CommandSource source) { return request (command, source, now()); }

    // The source's presses were released (a momentary pedal let go): its next press is a new one.
    void released (CommandSource source) noexcept;

    // Whether other work from the source (a cue, the lock) may go to the message thread now:
    // not while the show closes, nor while the source floods. Counts toward its flood.
    bool admits (CommandSource source, juce::int64 timeMs);

    // Message thread: a command that passed on its source's thread acts unless the source was
    // muted meanwhile.
    void run (TransportCommand command, CommandSource source);

    // The one clock every source stamps its commands with: milliseconds of a monotonic clock.
    // Test seam: set before any source starts.
    juce::int64 now() const { return clock(); }
    void setClock (Clock newClock) { clock = std::move (newClock); }

    void setMuted (CommandSource source, bool muted) noexcept;
    bool isMuted (CommandSource source) const noexcept;
    // The show is closing: nothing acts any more.
    void close() noexcept { closed.store (true); }

    CommandGate& getGate() noexcept { return gate; }

    // The last command that acted, for the remote monitor.
    struct Acted
    {
        TransportCommand command = TransportCommand::play;
        CommandSource source = CommandSource::buttons;
        juce::int64 timeMs = 0;
    };
    std::optional<Acted> lastActed() const noexcept;
    // How many requests of a source met each outcome.
    juce::uint64 count (CommandSource source, Outcome outcome) const noexcept;

    // "MIDI remote", "OSC"...; "Next song", "Pause"...
    static const char* nameOf (CommandSource source) noexcept;
    static const char* nameOf (TransportCommand command) noexcept;

    static constexpr int repeatMs = 56;
    static constexpr int holdMs = 150;
    static constexpr int floodBurst = 10;
    static constexpr int floodRefillMs = 20;
    static constexpr int floodQuietMs = 100;
    static constexpr int heldPresses = 4;

private:
    struct HeldPress
    {
        std::uint32_t what = 0;
        TransportCommand command = TransportCommand::play;
        juce::int64 lastMs = 0;
        bool acted = false;     // the press passed the gate: what follows soon repeats it
        bool repeating = false; // it repeats: the hold lasts while repeats come within holdMs
    };

    // One source's state. `busy` guards the plain fields; the others are atomics.
    struct SourceState
    {
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
        juce::int64 floodClearAt = 0; // the bucket's theoretical arrival time
        juce::int64 lastArrival = 0;
        bool flooding = false;
        std::array<HeldPress, heldPresses> presses{};
        std::atomic<bool> muted{false};
        std::array<std::atomic<juce::uint64>, 5> counts{};
    };

    class Guard;

    Outcome judge (SourceState& state, TransportCommand command, CommandSource source, juce::int64 timeMs, Press press);
    bool floods (SourceState& state, CommandSource source, juce::int64 timeMs);
    static HeldPress& pressOf (SourceState& state, TransportCommand command, std::uint32_t what) noexcept;
    Outcome deliver (TransportCommand command, CommandSource source);
    Outcome counted (CommandSource source, Outcome outcome) noexcept;
    SourceState& stateOf (CommandSource source) noexcept { return sources[static_cast<size_t> (source)]; }

    Perform perform;
    Clock clock = &CommandGate::now;
    CommandGate gate;
    std::atomic<bool> closed{false};
    std::array<SourceState, commandSourceCount> sources;
    // command | source << 8, and the time: written together by the message thread only.
    std::atomic<std::uint32_t> lastActedWhat{0xffffffff};
    std::atomic<juce::int64> lastActedMs{0};
    juce::WeakReference<CommandIntake> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CommandIntake)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandIntake)
};
