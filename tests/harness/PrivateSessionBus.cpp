/*
 * Starts a D-Bus daemon for the test and drives the player over it as a desktop client would. The
 * constructor reads the daemon's address and process id and puts the address into the environment;
 * the static calls find the bus through that variable alone, so it has to name the right bus when
 * they run. Transport and volume changes prefer playerctl, while property reads and the calls that
 * report refusals go through a proxy made for each call.
 */
#include "harness/PrivateSessionBus.h"

#include <csignal>
#include <cstdlib>
#include <map>

#include <sdbus-c++/sdbus-c++.h>

namespace
{
const char* const player = "org.mpris.MediaPlayer2.Player";

std::unique_ptr<sdbus::IProxy> playerProxy()
{
    // The proxy owns the new connection, which closes with it, so each call follows the address
    // the environment holds at that moment.
    return sdbus::createProxy (sdbus::createSessionBusConnection(), "org.mpris.MediaPlayer2.LumoraTrova",
                               "/org/mpris/MediaPlayer2");
}
} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    juce::ChildProcess daemon;

    // With --fork the started process ends after printing, so reading its output to the end does
    // not hang. The daemon lives on and can only be ended through the printed process id.
    if (! daemon.start ("dbus-daemon --session --fork --print-address=1 --print-pid=1", juce::ChildProcess::wantStdOut))
        return;

    const auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());

    // Without both lines pid stays 0, isRunning() is false and the environment is left as it was.
    if (lines.size() < 2 || ! lines[0].startsWith ("unix:"))
        return;

    pid = lines[1].getIntValue();
    address = lines[0];
    use();
}

void PrivateSessionBus::use() const
{
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);
}

PrivateSessionBus::~PrivateSessionBus()
{
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");

    // kill() with 0 would signal the test's whole process group.
    if (pid > 0)
        ::kill (pid, SIGTERM);
}

void PrivateSessionBus::callPlayer (const juce::String& method)
{
    if (! hasPlayerctl())
    {
        playerProxy()->callMethod (method.toStdString()).onInterface (player);
        return;
    }

    // playerctl's commands are lower case, "Next" becoming "next"; only PlayPause is spelled with
    // a hyphen.
    const auto command = method == "PlayPause" ? juce::String ("play-pause") : method.toLowerCase();
    juce::ChildProcess process;

    if (process.start ("playerctl --player=LumoraTrova " + command))
        process.waitForProcessToFinish (10000);
}

juce::String PrivateSessionBus::playerStatus()
{
    // An sdbus::Error is not caught here or in the other property reads: it reaches the test.
    const auto value = playerProxy()->getProperty ("PlaybackStatus").onInterface (player);
    return value.get<std::string>();
}

juce::int64 PrivateSessionBus::position()
{
    return playerProxy()->getProperty ("Position").onInterface (player).get<int64_t>();
}

namespace
{
// Making the proxy is inside the try as well, so a failed connection also comes back as an error
// name.
template <typename... Args>
juce::String callWithArguments (const char* method, const Args&... args)
{
    try
    {
        playerProxy()->callMethod (method).onInterface (player).withArguments (args...);
        return {};
    }
    catch (const sdbus::Error& error)
    {
        return error.getName();
    }
}
} // namespace

juce::String PrivateSessionBus::seek (juce::int64 offsetMicroseconds)
{
    // D-Bus arguments are typed by their C++ type: the cast gives the int64_t that sdbus-c++ maps
    // to a 64-bit integer, where juce::int64 may be a distinct type.
    return callWithArguments ("Seek", (int64_t) offsetMicroseconds);
}

juce::String PrivateSessionBus::setPosition (const juce::String& trackId, juce::int64 positionMicroseconds)
{
    // The track id has to travel as an object path, not as a string, to fit the method's
    // signature.
    return callWithArguments ("SetPosition", sdbus::ObjectPath (trackId.toStdString()), (int64_t) positionMicroseconds);
}

juce::String PrivateSessionBus::openUri (const juce::String& uri)
{
    return callWithArguments ("OpenUri", uri.toStdString());
}

void PrivateSessionBus::setVolume (double newVolume)
{
    if (! hasPlayerctl())
    {
        playerProxy()->setProperty ("Volume").onInterface (player).toValue (newVolume);
        return;
    }

    juce::ChildProcess process;

    // Always three decimals, so 0.5 is sent as "0.500".
    if (process.start ("playerctl --player=LumoraTrova volume " + juce::String (newVolume, 3)))
        process.waitForProcessToFinish (10000);
}

double PrivateSessionBus::volume()
{
    return playerProxy()->getProperty ("Volume").onInterface (player).get<double>();
}

bool PrivateSessionBus::canSeek()
{
    return playerProxy()->getProperty ("CanSeek").onInterface (player).get<bool>();
}

juce::String PrivateSessionBus::metadata (const std::string& key)
{
    const auto value = playerProxy()->getProperty ("Metadata").onInterface (player);
    const auto entries = value.get<std::map<std::string, sdbus::Variant>>();
    const auto found = entries.find (key);

    if (found == entries.end())
        return {};

    const auto& entry = found->second;

    // The variant's type is tried in turn, since get() with another type than the one it holds
    // throws. A length of 180000000 comes back as those digits, the artists "A" and "B" as "A,B",
    // and a type not listed as empty text.
    if (entry.containsValueOfType<std::string>())
        return entry.get<std::string>();
    if (entry.containsValueOfType<sdbus::ObjectPath>())
        return std::string (entry.get<sdbus::ObjectPath>());
    if (entry.containsValueOfType<int64_t>())
        return juce::String (entry.get<int64_t>());
    juce::StringArray strings;

    if (entry.containsValueOfType<std::vector<std::string>>())
        for (const auto& s : entry.get<std::vector<std::string>>())
            strings.add (s);

    return strings.joinIntoString (",");
}

bool PrivateSessionBus::hasPlayerctl()
{
    // Looks at this one path, not at PATH.
    return juce::File ("/usr/bin/playerctl").existsAsFile();
}
