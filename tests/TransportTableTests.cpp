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
    bool loadCurrentTrack() override { return log ("load-current"), canPlay; }
    juce::int64 playCurrent() override { return log ("play-current"), canPlay ? currentSong : 0; }
    juce::int64 playFollowing() override { return log ("play-following"), followingReadable ? followingSong : 0; }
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
    bool canPlay = true, startPlays = true, followingReadable = true, cued = false, hasRows = true, prepares = false;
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
    fade,
    faded, // the engine's notice that the output reached silence
    panic
};

struct Case
{
    TransportState from;
    Command command;
    const char* given; // what is true of the rows and the engine as the command comes
    TransportState to;
    const char* calls;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << FakeDriver::names[c.from] << " / " << (int) c.command << " / " << c.given;
}

const Case cases[] = {
    // Stopped: play starts the current row; a cue is loaded first; previous and next load the row
    // they move to; nothing else acts.
    {Stopped, Command::play, "", Starting, "play-current midi:7 start =Starting"},
    {Stopped, Command::play, "unreadable", Stopped, "play-current start rewind =Stopped keys-off =Stopped"},
    {Stopped, Command::play, "cued", Starting,
     "load-current rewind =Stopped =Stopped play-current midi:7 start =Starting"},
    {Stopped, Command::pause, "", Stopped, ""},
    {Stopped, Command::returnToStart, "", Stopped, ""},
    {Stopped, Command::next, "", Stopped, "step+1 load-current rewind =Stopped =Stopped"},
    {Stopped, Command::previous, "empty", Stopped, ""},
    {Stopped, Command::soundEnds, "", Stopped, ""},
    {Stopped, Command::soundPlays, "", Stopped, ""},

    // Starting: the engine's sound decides; a step moves the row only.
    {Starting, Command::soundPlays, "", Playing, "=Playing keys-on"},
    {Starting, Command::soundGoes, "", Stopped, "rewind =Stopped keys-off"},
    {Starting, Command::pause, "", Starting, ""},
    {Starting, Command::next, "", Starting, "step+1"},
    {Starting, Command::soundEnds, "", Starting, "go-on play-following midi:8 start =Starting"},
    {Starting, Command::soundEnds, "prepared", Starting, "go-on"},

    // Playing: a cue switches at once; pause fades out; the song's end goes on (into what the
    // engine joins once it is prepared, else into the song loaded here), stops, or stops before
    // the next as the set says.
    {Playing, Command::play, "", Playing, ""},
    {Playing, Command::play, "cued", Starting, "stop load-current play-current midi:7 start =Starting =Starting"},
    {Playing, Command::pause, "", Paused, "stop =Paused keys-off =Paused"},
    {Playing, Command::returnToStart, "", Playing, "rewind midi:7"},
    {Playing, Command::previous, "", Starting,
     "step-1 stop load-current play-current midi:7 start =Starting =Starting"},
    {Playing, Command::soundPlays, "", Playing, "keys-on"},
    {Playing, Command::soundGoes, "", Stopped, "rewind =Stopped keys-off"},
    {Playing, Command::soundEnds, "", Starting, "go-on play-following midi:8 start =Starting"},
    {Playing, Command::soundEnds, "prepared", Playing, "go-on"},
    {Playing, Command::soundEnds, "none-readable", Stopped, "go-on play-following rewind =Stopped keys-off"},
    {Playing, Command::soundRunsOut, "", Playing, ""},
    {Playing, Command::soundEnds, "loop-off", Stopped, "rewind =Stopped"},
    {Playing, Command::soundEnds, "after-stop", Stopped, "rewind =Stopped keys-off cue-following"},

    // Paused: play resumes the song where it is, without loading it again; back to the start stops.
    {Paused, Command::play, "", Starting, "start =Starting"},
    {Paused, Command::play, "cued", Starting,
     "load-current rewind =Stopped =Stopped play-current midi:7 start =Starting"},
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

    // Brings the transport to `state` through commands, as the show would.
    void reach (TransportState state)
    {
        if (state != Stopped)
            transport.play();

        if (state == Playing || state == Paused)
            transport.soundChanged();

        if (state == Paused)
            transport.pause();

        ASSERT_EQ (transport.getState(), state);
        driver.calls.clear();
    }

    void given (const juce::String& what)
    {
        driver.cued = what == "cued";
        driver.canPlay = driver.startPlays = what != "unreadable";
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
    reach (c.from);
    given (c.given);
    run (c.command);

    EXPECT_EQ (transport_table::FakeDriver::names[transport.getState()],
               std::string (transport_table::FakeDriver::names[c.to]));
    EXPECT_EQ (driver.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P (States, TransportTable, ::testing::ValuesIn (transport_table::cases));

// A song the engine went on into sends its MIDI when the engine hears it (its `heard` notice,
// after any wait and the device's latency), once, and only for that song: a pause holds the
// messages until the song is heard after the resume, a stop or a command's start drops them.
TEST (TransportWait, TheSongsMidiWaitsForTheWaitAndAPauseHoldsIt)
{
    using transport_table::followingSong;
    constexpr juce::int64 token = 80, otherToken = 81;
    transport_table::FakeDriver driver;
    Transport transport (driver);
    driver.transport = &transport;

    transport.play();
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
    transport.soundChanged();
    driver.calls.clear();
    transport.songHeard (token);
    EXPECT_EQ (transport.getState(), Playing);
    EXPECT_EQ (driver.calls, "") << "a stopped wait's messages went out";

    // Back to the start while it waits: the loaded song's messages go out at once, the waiting
    // song's never.
    transport.songJoined (followingSong, token);
    transport.returnToStart();
    transport.songHeard (token);
    EXPECT_EQ (driver.calls, "rewind midi:7");
}
