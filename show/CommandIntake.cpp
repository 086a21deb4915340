/*
 * Decides whether a source's transport command may act, and brings it to the message thread. A
 * request is turned away if the intake is closed or the source muted; most sources are then judged
 * for flood, repeat and the shared gate, under a flag of their own. What passes runs at once on
 * the message thread or is posted there, and `run` checks closing and muting again before
 * `perform`. Outcomes are counted per source.
 */
#include "show/CommandIntake.h"

#include "base/Trace.h"

namespace
{
struct Rules
{
    // gated: the command must also pass the one gate that the gated sources share.
    bool gated, judged, linked;
};

// judged: the repeat and flood rules apply (a source that can repeat or flood); linked: the
// link switch mutes it.
constexpr Rules rulesOf (CommandSource source) noexcept
{
    switch (source)
    {
        // These three skip the rules altogether: only closing the intake stops them.
        case CommandSource::buttons:
        case CommandSource::fade:
        case CommandSource::panic:
            return {false, false, false};
        case CommandSource::midiRemote:
            return {true, true, true};
        case CommandSource::keys:
        case CommandSource::osc:
        case CommandSource::mpris:
        case CommandSource::webView:
            break;
    }

    return {true, true, false};
}
} // namespace

// Holds one source's flag for the few steps of a judgement: only that source's own threads
// ever meet here, and never for long.
class CommandIntake::Guard
{
public:
    explicit Guard (SourceState& s) noexcept
        : state (s)
    {
        // The flag is not recursive: a thread that takes it twice for one source spins forever. So
        // `judge` and `floods` take no guard themselves and rely on their caller's.
        while (state.busy.test_and_set (std::memory_order_acquire))
            ;
    }

    ~Guard() { state.busy.clear (std::memory_order_release); }

private:
    SourceState& state;
};

CommandIntake::CommandIntake (Perform toPerform)
    : perform (std::move (toPerform))
{
    // Made here, on the message thread: the sources' threads only copy it.
    self = this;
}

CommandIntake::~CommandIntake() = default;

CommandIntake::Outcome CommandIntake::request (TransportCommand command, CommandSource source, juce::int64 timeMs,
                                               Press press)
{
    auto& state = stateOf (source);

    // Comes before the judgement, so a muted source's requests neither use up its flood allowance
    // nor start a hold.
    if (closed.load() || state.muted.load())
        return counted (source, Outcome::muted);

    if (rulesOf (source).judged)
    {
        // Ends before `deliver`, which may call `perform` right here: a command that led back to
        // this source's intake would otherwise spin on the flag.
        const Guard guard (state);

        if (const auto outcome = judge (state, command, source, timeMs, press); outcome != Outcome::acted)
            return counted (source, outcome);
    }
    else if (rulesOf (source).gated && !gate.pass (timeMs))
    {
        return counted (source, Outcome::dropped);
    }

    return counted (source, deliver (command, source));
}

CommandIntake::Outcome CommandIntake::request (TransportCommand command, CommandSource source, juce::int64 timeMs)
{
    return request (command, source, timeMs, Press{});
}

// Flood, repeat, then the gate. Only a press that passed the gate starts a hold: a pedal whose
// first press the gate dropped (a key acted just before) still gets its one command.
CommandIntake::Outcome CommandIntake::judge (SourceState& state, TransportCommand command, CommandSource source,
                                             juce::int64 timeMs, Press press)
{
    // Repeats are counted here too, so a press repeating fast enough can turn into a flood.
    if (floods (state, source, timeMs))
        return Outcome::flood;

    auto& held = pressOf (state, command, press.what);

    // Measured from the last arrival, since each repeat moves `lastMs` on. The first repeat must
    // come within `repeatMs`; once the press is repeating, `holdMs` applies.
    const auto soon = timeMs - held.lastMs <= (held.repeating ? holdMs : repeatMs);

    // A source that knows whether its press is held settles the matter; for the others the timing
    // does, and only after a press that acted.
    if (press.knowsHeld ? press.held : held.acted && soon)
    {
        held.repeating = held.acted;
        held.lastMs = timeMs;
        return Outcome::repeat;
    }

    const auto passed = !rulesOf (source).gated || gate.pass (timeMs);
    // Say a key acts at 970 and a pedal's press at 1000 falls within the 50 ms gate: it is stored
    // with `acted` false. The pedal's next message at 1060 is therefore no repeat, passes the gate
    // and acts.
    held = {press.what, command, timeMs, passed, false};
    return passed ? Outcome::acted : Outcome::dropped;
}

// A bucket of `floodBurst` requests that refills one per `floodRefillMs`: a musician never empties
// it; a source that does floods until it has been quiet for `floodQuietMs`.
bool CommandIntake::floods (SourceState& state, CommandSource source, juce::int64 timeMs)
{
    // Updated during a flood as well, so the quiet time runs from the latest request, even an
    // ignored one.
    const auto sinceLast = timeMs - state.lastArrival;
    state.lastArrival = timeMs;

    if (state.flooding)
    {
        if (sinceLast < floodQuietMs)
            return true;

        state.flooding = false;
        state.floodClearAt = timeMs;
        Trace::line (juce::String ("Commands from ") + nameOf (source) + " are calm again");
    }

    // `floodClearAt` is when the bucket will be full again. Pulling it up to the present keeps a
    // long silence from saving up more than one full bucket.
    state.floodClearAt = std::max (state.floodClearAt, timeMs);

    // If the burst were 3 and the refill 100 ms, three requests at time 0 would move
    // `floodClearAt` to 100, 200 and 300; a fourth would find 300 above the limit of 200 and start
    // the flood.
    if (state.floodClearAt - timeMs > (juce::int64) (floodBurst - 1) * floodRefillMs)
    {
        state.flooding = true;
        Trace::line (juce::String ("Commands from ") + nameOf (source) + " flood in: ignored until they calm down");
        return true;
    }

    state.floodClearAt += floodRefillMs;
    return false;
}

// The slot of the press a source names, or the one heard of least lately.
CommandIntake::HeldPress& CommandIntake::pressOf (SourceState& state, TransportCommand command,
                                                  std::uint32_t what) noexcept
{
    auto* oldest = &state.presses[0];

    for (auto& held : state.presses)
    {
        // A `lastMs` of 0 marks an unused slot, which must not match a press by its blank values.
        // Being the lowest time, it is also taken before a used slot is given up.
        if (held.what == what && held.command == command && held.lastMs != 0)
            return held;

        if (held.lastMs < oldest->lastMs)
            oldest = &held;
    }

    *oldest = {what, command, 0, false, false};
    return *oldest;
}

// Forgets the source's presses, so its next one counts as new however soon it comes. The flood
// state and the gate stay as they are.
void CommandIntake::released (CommandSource source) noexcept
{
    auto& state = stateOf (source);
    const Guard guard (state);
    state.presses = {};
}

// Asking has a cost: for a judged source each call counts as an arrival in its flood bucket.
// Muting plays no part, and sources that are not judged are refused only once the intake is
// closed.
bool CommandIntake::admits (CommandSource source, juce::int64 timeMs)
{
    auto& state = stateOf (source);

    if (closed.load() || !rulesOf (source).judged)
        return !closed.load();

    const Guard guard (state);
    return !floods (state, source, timeMs);
}

// On the message thread the command acts at once; from elsewhere it waits there.
CommandIntake::Outcome CommandIntake::deliver (TransportCommand command, CommandSource source)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        run (command, source);
        return Outcome::acted;
    }

    juce::MessageManager::callAsync (
        [intake = self, command, source]
        {
            if (auto* i = intake.get())
                i->run (command, source);
        });
    // Here the outcome means accepted: `run` can still drop the command if the intake closes or
    // the source is muted before the post is handled.
    return Outcome::acted;
}

void CommandIntake::run (TransportCommand command, CommandSource source)
{
    if (closed.load() || stateOf (source).muted.load())
        return;

    // Command in the low 8 bits, source above them: command 2 from source 3 is stored as 0x302.
    lastActedWhat.store (static_cast<std::uint32_t> (command) | static_cast<std::uint32_t> (source) << 8);
    lastActedMs.store (now());
    Trace::line (juce::String ("Command: ") + nameOf (command) + " from " + nameOf (source));
    perform (command);
}

CommandIntake::Outcome CommandIntake::counted (CommandSource source, Outcome outcome) noexcept
{
    ++stateOf (source).counts[static_cast<size_t> (outcome)];
    return outcome;
}

void CommandIntake::setMuted (CommandSource source, bool muted) noexcept
{
    // Only a linked source, here the MIDI remote, can be muted; for the others this stores false
    // whatever is asked.
    stateOf (source).muted.store (muted && rulesOf (source).linked);
}

bool CommandIntake::isMuted (CommandSource source) const noexcept
{
    return closed.load() || sources[static_cast<size_t> (source)].muted.load();
}

std::optional<CommandIntake::Acted> CommandIntake::lastActed() const noexcept
{
    const auto what = lastActedWhat.load();

    // No command and source pack to this value, so it can stand for nothing having acted.
    if (what == 0xffffffff)
        return std::nullopt;

    return Acted{static_cast<TransportCommand> (what & 0xff), static_cast<CommandSource> (what >> 8),
                 lastActedMs.load()};
}

juce::uint64 CommandIntake::count (CommandSource source, Outcome outcome) const noexcept
{
    return sources[static_cast<size_t> (source)].counts[static_cast<size_t> (outcome)].load();
}

// Worded to follow "from" in the trace lines. With no default case, a compiler can warn when a new
// source has no name.
const char* CommandIntake::nameOf (CommandSource source) noexcept
{
    switch (source)
    {
        case CommandSource::buttons:
            return "the buttons";
        case CommandSource::keys:
            return "the keys";
        case CommandSource::midiRemote:
            return "the MIDI remote";
        case CommandSource::osc:
            return "OSC";
        case CommandSource::mpris:
            return "the media controls";
        case CommandSource::webView:
            return "the web view";
        case CommandSource::fade:
            return "the fade";
        case CommandSource::panic:
            return "the panic";
    }

    return "";
}

const char* CommandIntake::nameOf (TransportCommand command) noexcept
{
    switch (command)
    {
        case TransportCommand::returnToStart:
            return "Back to start";
        case TransportCommand::previousTrack:
            return "Previous song";
        case TransportCommand::nextTrack:
            return "Next song";
        case TransportCommand::pause:
            return "Pause";
        case TransportCommand::play:
            return "Play";
        case TransportCommand::playPause:
            return "Play or pause";
        case TransportCommand::stop:
            return "Stop";
        case TransportCommand::fade:
            return "Fade out";
        case TransportCommand::panic:
            return "Panic";
    }

    return "";
}
