#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

// One player per user and desktop, so that one owns the sound card and the MIDI ports. The first
// start listens on a Unix socket in the user's runtime folder, named after the X display; a later
// start on the same display hands its files over through it and exits.
//
// Threads: `start` and the destructor run on the message thread. The listening player accepts
// connections on a thread of its own and posts the paths it receives to the message thread,
// where `onPaths` runs; the listening thread answers only once `onPaths` has run, so that a
// player whose message thread hangs does not swallow the files of every later start: after
// handOverLimitMs without the message thread, it answers 'S' and the paths are dropped (the
// late message finds them given up). Which start is the player is decided by a lock on a file beside the
// socket, held while the player lives: the kernel drops it when the player ends, even by kill -9,
// so its socket file is then known stale and replaced.
class InstanceChannel : private juce::Thread
{
public:
    using PathsCallback = std::function<void (const juce::StringArray& paths)>;

    enum class Role
    {
        player,     // no player was running: this one now listens for later starts
        handedOver, // a running player took the paths: this process exits with status 0
        alone       // neither (getError says why): this process plays without listening
    };

    // `onPaths` runs on the message thread with the absolute paths a later start handed over, in
    // its order (possibly none: a start without files).
    explicit InstanceChannel (PathsCallback onPaths, const juce::File& runtimeFolder = defaultRuntimeFolder(),
                              const juce::String& display = currentDisplay());

    // Stops listening (no thread left) and removes the socket file.
    ~InstanceChannel() override;

    // Once, on the message thread, before the window is built: becomes the player, or hands
    // `absolutePaths` to the running one and waits up to `answerTimeoutMs` for its answer.
    Role start (const juce::StringArray& absolutePaths, int answerTimeoutMs = 5000);

    juce::String getError() const { return error; }

    // alone because a player runs but did not take the files (its message thread did not answer
    // in time, or it never answered): another player holds this user's files, so this one must
    // not write into them.
    bool runningPlayerSilent() const noexcept { return silent; }
    juce::File getSocketFile() const;

    // $XDG_RUNTIME_DIR, or a folder lumora-trova-<uid> under /tmp when it is not set.
    static juce::File defaultRuntimeFolder();

    // The X display ($DISPLAY, else $WAYLAND_DISPLAY), ":0.0" and ":0" being the same.
    static juce::String currentDisplay();

    // The command line's arguments as absolute paths, relative ones taken from `workingFolder`.
    static juce::StringArray absolutePaths (const juce::StringArray& arguments, const juce::File& workingFolder);

    // The bytes a start sends: "LTRV", the payload's length (32 bits, this machine's order),
    // then each path in UTF-8 ended by a NUL. The player answers one byte: 'A' taken, 'R' refused,
    // 'S' its message thread did not take them within handOverLimitMs.
    static std::string messageFor (const juce::StringArray& paths);

    // The payload length announced by a message's first headerBytes, or nothing when they are
    // not this channel's header or announce more than maxMessageBytes.
    static std::optional<juce::uint32> payloadLength (const char* header);

    // The paths of one whole message, or nothing when the bytes are not a list of files. Pure:
    // any thread, any bytes.
    static std::optional<juce::StringArray> parseMessage (const char* data, size_t size);

    static constexpr size_t headerBytes = 8;

    // A player takes no longer message: far more than a command line can hold.
    static constexpr size_t maxMessageBytes = 4 * 1024 * 1024;

    // How long the listening thread waits for the message thread to take a start's files.
    static constexpr int handOverLimitMs = 2000;

private:
    struct Receiver; // shared with the messages posted to the message thread
    struct Delivery; // one start's paths, between the listening thread and the message thread

    void run() override;
    void serve (int connection);
    bool handToMessageThread (const juce::StringArray& paths);
    bool closing() const;
    Role becomePlayer();
    bool readFully (int fd, char* data, size_t size, juce::uint32 deadline);

    const std::shared_ptr<Receiver> receiver;
    const juce::File folder;
    const juce::String name;
    juce::String error;
    bool silent = false;
    int lockFd = -1, listenFd = -1;
    int wakePipe[2] = { -1, -1 }; // the destructor writes to it to end the listening thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
