#include <gtest/gtest.h>

#include "show/Transport.h"

// The transport's state machine alone, against a stand-in for the show: for each state it can
// rest in and each command or change of the engine's sound, the state it ends in and what it
// asked of the engine, the rows and the key sender, in order. No engine, no device.

namespace transport_table
{
constexpr juce::int64 currentSong = 7, followingSong = 8;

// Answers as the show would and writes down what it was asked to do.
struct FakeDriver : TransportDriver
{
    void startSound() override
    {
        log ("start");
        now = startPlays ? Sound::playing : Sound::silent;
    }
    void stopSound() override
    {
        log ("stop");
        now = Sound::silent;
    }
    void rewindSound() override { log ("rewind"); }
    Sound sound() const override { return now; }
    bool goOnAfterEnd() override { return log ("go-on"), prepares; }
    // Each asks the engine for a song, which stays opening until the test answers for the engine.
    bool loadCurrentTrack() override { return log ("load-current"), opening = hasRows; }
    juce::int64 playCurrent() override { return log ("play-current"), (opening = hasRows) ? currentSong : 0; }
    juce::int64 playFollowing() override
    {
        return log ("play-following"), (opening = followingReadable) ? followingSong : 0;
    }
    bool isOpening() const override { return opening; }
    bool takeCue() override { return std::exchange (cued, false); }
    bool stepRows (int delta) override
    {
        if (!hasRows)
            return false;

        log (delta > 0 ? "step+1" : "step-1");
        return true;
    }
    AtTheEnd atTheEnd() const override { return end; }
    void cueFollowing() override { log ("cue-following"); }
    juce::int64 loadedSong() const override { return currentSong; }
    void fadeSound() override { log ("fade"); }
    void silenceSound() override { log ("silence"); }
    void releaseNotes() override { log ("notes-off"); }
    void sendKeys (bool on) override { log (on ? "keys-on" : "keys-off"); }
    bool sendSongMessages (juce::int64 song) override { return log ("midi:" + std::to_string (song)), true; }
    void stateEntered() override { log ("=" + std::string (names[transport->getState()])); }

    void log (const std::string& call) { calls += (calls.empty() ? "" : " ") + call; }

    static constexpr const char* names[] = {"Stopped", "Starting", "Playing",   "Pausing",
                                            "Paused",  "Stopping", "Switching", "Cueing"};
    const Transport* transport = nullptr;
    std::string calls;
    Sound now = Sound::silent;
    bool startPlays = true, followingReadable = true, cued = false, hasRows = true, prepares = false, opening = false;
    AtTheEnd end = AtTheEnd::goOn;
};

enum class Command
{
    play,
    pause,
    returnToStart,
    previous,
    next,
    soundPlays,
    soundEnds,    // the engine's notice that its song ended with nothing after it
    soundRunsOut, // the sound changed because the song ended: its notice tells the end
    soundGoes,
    opened,    // the engine's opener has the song asked for open
    notOpened, // the song asked for cannot be played
    heard,     // the engine hears the current song's first frame
    fade,
    faded, // the engine's notice that the output reached silence
    panic
};

struct Case
{
    TransportState from;
    Command command;
    const char* given; // what is true of the rows and the engine as the command comes ("opening":
                       // a song asked for is not open yet)
    TransportState to;
    const char* calls;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << FakeDriver::names[c.from] << " / " << (int) c.command << " / " << c.given;
}

const Case cases[] = {
    // Stopped: play asks for the current row and starts it once open; a cue is asked for first;
    // previous and next ask for the row they move to; a cue that opens stays at its start.
    {Stopped, Command::play, "", Starting, "play-current =Starting"},
    {Stopped, Command::play, "empty", Stopped, "play-current start rewind =Stopped keys-off =Stopped"},
    {Stopped, Command::play, "cued", Starting, "load-current rewind =Stopped =Stopped play-current =Starting"},
    {Stopped, Command::play, "opening", Starting, "play-current =Starting"},
    {Stopped, Command::pause, "", Stopped, ""},
    {Stopped, Command::returnToStart, "", Stopped, ""},
    {Stopped, Command::next, "", Stopped, "step+1 load-current rewind =Stopped =Stopped"},
    {Stopped, Command::previous, "empty", Stopped, ""},
    {Stopped, Command::soundEnds, "", Stopped, ""},
    {Stopped, Command::soundPlays, "", Stopped, ""},
    {Stopped, Command::opened, "opening", Stopped, ""},

    // Starting while the song asked for opens: it starts once open; a stop stops; previous and
    // next ask for the row they move to (the last one asked for wins); the song stopped for it
    // changes nothing.
    {Starting, Command::opened, "opening", Starting, "start =Starting"},
    {Starting, Command::notOpened, "opening", Stopped, "rewind =Stopped keys-off"},
    {Starting, Command::pause, "opening", Stopped, "rewind =Stopped keys-off"},
    {Starting, Command::next, "opening", Starting, "step+1 stop load-current play-current =Starting =Starting"},
    {Starting, Command::play, "opening", Starting, ""},
    {Starting, Command::returnToStart, "opening", Starting, ""},
    {Starting, Command::soundGoes, "opening", Starting, ""},
    {Starting, Command::soundEnds, "opening", Starting, ""},
    {Starting, Command::fade, "opening", Stopped, "rewind =Stopped keys-off"},
    {Starting, Command::panic, "opening", Stopped, "silence notes-off stop rewind =Stopped keys-off"},

    // Starting, the song open: the engine's sound decides; a step moves the row only; its MIDI
    // goes out as it is heard.
    {Starting, Command::soundPlays, "", Playing, "=Playing keys-on"},
    {Starting, Command::soundGoes, "", Stopped, "rewind =Stopped keys-off"},
    {Starting, Command::pause, "", Starting, ""},
    {Starting, Command::next, "", Starting, "step+1"},
    {Starting, Command::heard, "", Starting, "midi:7"},
    {Starting, Command::soundEnds, "", Starting, "go-on play-following =Starting"},
    {Starting, Command::soundEnds, "prepared", Starting, "go-on"},

    // Playing: a cue switches at once; pause fades out; the song's end goes on (into what the
    // engine joins once it is prepared, else into the song asked for here), stops, or stops
    // before the next as the set says.
    {Playing, Command::play, "", Playing, ""},
    {Playing, Command::play, "cued", Starting, "stop load-current play-current =Starting =Starting"},
    {Playing, Command::pause, "", Paused, "stop =Paused keys-off =Paused"},
    {Playing, Command::returnToStart, "", Playing, "rewind"},
    {Playing, Command::previous, "", Starting, "step-1 stop load-current play-current =Starting =Starting"},
    {Playing, Command::soundPlays, "", Playing, "keys-on"},
    {Playing, Command::soundGoes, "", Stopped, "rewind =Stopped keys-off"},
    {Playing, Command::soundEnds, "", Starting, "go-on play-following =Starting"},
    {Playing, Command::soundEnds, "prepared", Playing, "go-on"},
    {Playing, Command::soundEnds, "none-readable", Stopped, "go-on play-following rewind =Stopped keys-off"},
    {Playing, Command::soundRunsOut, "", Playing, ""},
    {Playing, Command::soundEnds, "loop-off", Stopped, "rewind =Stopped"},
    {Playing, Command::soundEnds, "after-stop", Stopped, "rewind =Stopped keys-off cue-following"},

    // Paused: play resumes the song where it is, without asking for it again; back to the start stops.
    {Paused, Command::play, "", Starting, "start =Starting"},
    {Paused, Command::play, "cued", Starting, "load-current rewind =Stopped =Stopped play-current =Starting"},
    {Paused, Command::pause, "", Paused, ""},
    {Paused, Command::returnToStart, "", Stopped, "rewind =Stopped"},
    {Paused, Command::next, "", Stopped, "step+1 load-current rewind =Stopped =Stopped"},
    {Paused, Command::soundEnds, "", Paused, ""},
    {Paused, Command::soundRunsOut, "", Paused, ""},

    // The fade lowers the song and waits for the engine's silence, then stops with the following
    // row cued; a second fade silences at once and ends there; a fade outlasting its song ends
    // with it. Paused, nothing is heard to fade: the set stops at once. The panic silences,
    // lets go of every note and stops, from any state.
    {Playing, Command::fade, "", Playing, "fade"},
    {Playing, Command::faded, "", Playing, ""},
    {Playing, Command::faded, "fading", Stopped, "stop rewind =Stopped keys-off cue-following"},
    {Playing, Command::fade, "fading", Stopped, "silence stop rewind =Stopped keys-off cue-following"},
    {Playing, Command::soundEnds, "fading", Stopped, "rewind =Stopped keys-off cue-following"},
    {Playing, Command::pause, "fading", Paused, "stop =Paused keys-off =Paused"},
    {Stopped, Command::fade, "", Stopped, ""},
    {Paused, Command::fade, "", Stopped, "rewind =Stopped keys-off cue-following"},
    {Playing, Command::panic, "", Stopped, "silence notes-off stop rewind =Stopped keys-off"},
    {Playing, Command::panic, "fading", Stopped, "silence notes-off stop rewind =Stopped keys-off"},
    {Paused, Command::panic, "", Stopped, "silence notes-off stop rewind =Stopped keys-off"},
    {Stopped, Command::panic, "", Stopped, "silence notes-off"},
};

struct TransportTable : ::testing::TestWithParam<Case>
{
    TransportTable() { driver.transport = &transport; }

    // Brings the transport to `state` through commands, as the show would, the engine opening
    // each song asked for unless the case starts while one opens.
    void reach (TransportState state, bool opening)
    {
        if (state == Stopped && opening)
            transport.nextTrack();

        if (state != Stopped)
            transport.play();

        if (state != Stopped && ! (state == Starting && opening))
            open();

        if (state == Playing || state == Paused)
            transport.soundChanged();

        if (state == Paused)
            transport.pause();

        ASSERT_EQ (transport.getState(), state);
        ASSERT_EQ (driver.opening, opening);
        driver.calls.clear();
    }

    void open()
    {
        driver.opening = false;
        transport.songOpened (transport_table::currentSong);
    }

    void given (const juce::String& what)
    {
        driver.cued = what == "cued";
        driver.startPlays = what != "empty";
        driver.hasRows = what != "empty";
        driver.followingReadable = what != "none-readable";
        driver.prepares = what == "prepared";
        driver.end = what == "loop-off"     ? TransportDriver::AtTheEnd::stop
                     : what == "after-stop" ? TransportDriver::AtTheEnd::stopBeforeNext
                                            : TransportDriver::AtTheEnd::goOn;

        if (what == "fading")
        {
            transport.fade();
            driver.calls.clear();
        }
    }

    void run (Command command)
    {
        switch (command)
        {
            case Command::play:
                transport.play();
                break;
            case Command::pause:
                transport.pause();
                break;
            case Command::returnToStart:
                transport.returnToStart();
                break;
            case Command::previous:
                transport.previousTrack();
                break;
            case Command::next:
                transport.nextTrack();
                break;
            case Command::soundPlays:
                driver.now = TransportDriver::Sound::playing;
                transport.soundChanged();
                break;
            case Command::soundEnds:
                driver.now = TransportDriver::Sound::ended;
                transport.songFinished();
                break;
            case Command::soundRunsOut:
                driver.now = TransportDriver::Sound::ended;
                transport.soundChanged();
                break;
            case Command::soundGoes:
                driver.now = TransportDriver::Sound::silent;
                transport.soundChanged();
                break;
            case Command::opened:
                open();
                break;
            case Command::notOpened:
                driver.opening = false;
                transport.songNotOpened (transport_table::currentSong);
                break;
            case Command::heard:
                transport.songHeard (transport_table::currentSong);
                break;
            case Command::fade:
                transport.fade();
                break;
            case Command::faded:
                transport.fadeReachedSilence();
                break;
            case Command::panic:
                transport.panic();
                break;
        }
    }

    FakeDriver driver;
    Transport transport{driver};
};
} // namespace transport_table

using transport_table::TransportTable;

TEST_P (TransportTable, EachStateAnswersEachCommand)
{
    const auto& c = GetParam();
    reach (c.from, std::string (c.given) == "opening");
    given (c.given);
    run (c.command);

    EXPECT_EQ (transport_table::FakeDriver::names[transport.getState()],
               std::string (transport_table::FakeDriver::names[c.to]));
    EXPECT_EQ (driver.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P (States, TransportTable, ::testing::ValuesIn (transport_table::cases));

// A song the engine went on into sends its MIDI when the engine hears it (its `heard` notice,
// after any wait and the device's latency), once, and only for that song: a pause holds the
// messages until the song is heard after the resume, a stop or a command's start drops them for
// the messages of the song the command starts, which wait for that song to be heard in turn.
TEST (TransportWait, TheSongsMidiWaitsForTheWaitAndAPauseHoldsIt)
{
    using transport_table::followingSong;
    constexpr juce::int64 token = 80, otherToken = 81;
    transport_table::FakeDriver driver;
    Transport transport (driver);
    driver.transport = &transport;

    transport.play();
    driver.opening = false;
    transport.songOpened (transport_table::currentSong);
    transport.soundChanged();
    driver.calls.clear();
    transport.songJoined (followingSong, token);
    transport.songHeard (otherToken);
    EXPECT_EQ (driver.calls, "") << "sent before the song was heard";
    transport.songHeard (token);
    transport.songHeard (token);
    EXPECT_EQ (driver.calls, "midi:8");

    // Paused while it waits: the messages stay held while paused, and go out as the song is
    // heard after the resume.
    driver.calls.clear();
    transport.songJoined (followingSong, token);
    transport.pause();
    transport.play();
    transport.soundChanged();
    EXPECT_EQ (driver.calls, "stop =Paused keys-off =Paused start =Starting =Playing keys-on");
    transport.songHeard (token);
    EXPECT_EQ (driver.calls.substr (driver.calls.rfind (' ') + 1), "midi:8");

    // Stopped while it waits and played again: the waiting song's messages never go out.
    transport.songJoined (followingSong, token);
    transport.pause();
    transport.returnToStart();
    transport.play();
    driver.opening = false;
    transport.songOpened (transport_table::currentSong);
    transport.soundChanged();
    driver.calls.clear();
    transport.songHeard (token);
    EXPECT_EQ (transport.getState(), Playing);
    EXPECT_EQ (driver.calls, "") << "a stopped wait's messages went out";
    transport.songHeard (transport_table::currentSong);
    EXPECT_EQ (driver.calls, "midi:7") << "the started song's messages did not go out as it was heard";

    // Back to the start while it waits: the loaded song's messages go out as it is heard again,
    // the waiting song's never.
    driver.calls.clear();
    transport.songJoined (followingSong, token);
    transport.returnToStart();
    transport.songHeard (token);
    EXPECT_EQ (driver.calls, "rewind");
    transport.songHeard (transport_table::currentSong);
    EXPECT_EQ (driver.calls, "rewind midi:7");
}
