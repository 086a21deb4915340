#pragma once

#include <functional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <lo/lo.h>

// A control surface as the tests play it: sends OSC with liblo from a port of its own, which is
// where the player's replies come back, and reads those replies as text lines
// ("/lumora/song 1 Artist Title Am"). Test thread only.
class OscClient
{
public:
    OscClient();
    ~OscClient();

    void send (int port, const char* path, const juce::String& host = "127.0.0.1");
    void sendInt (int port, const char* path, int value);
    // A message or a bundle made by the test (which keeps owning it), from this client's port.
    void sendMessage (int port, const char* path, lo_message message, const juce::String& host = "127.0.0.1");
    void sendBundle (int port, lo_bundle bundle);
    // The port this client's replies come back to.
    int getPort() const;
    // Raw bytes from another socket, as a faulty or hostile sender would.
    static void sendBytes (int port, const void* data, size_t size);

    // Reads replies while the message thread runs, until one starts with `prefix`; the
    // replies read so far stay in `replies`.
    bool waitForReply (const std::string& prefix, int timeoutMs = 3000);
    std::vector<std::string> replies;

private:
    static int received (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self);

    lo_server server = nullptr;
};
