/*
 * Starts chromedriver on a free loopback port and drives one headless browser session through it
 * over HTTP. The constructor depends on its order: the driver must report ready before a session
 * is asked for, and the profile folder is made before the browser is pointed at it. A step that
 * fails leaves `session` empty and a reason in `error`, after which open and run send nothing.
 * Commands go through call, with the session's identifier in their path.
 */
#include "harness/WebDriver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness/Harness.h"
#include "harness/HttpGet.h"

namespace
{
// A port of the loopback nobody listens on now.
int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick one; getsockname then
    // reads back its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (fd, (sockaddr*) &address, sizeof (address));
    ::getsockname (fd, (sockaddr*) &address, &length);
    ::close (fd);
    // The port is held in network byte order: unconverted, 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    return ntohs (address.sin_port);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The object is reference-counted, and the returned var keeps it alive.
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}
} // namespace

WebDriver::WebDriver()
{
    if (!juce::File (chromium).existsAsFile() || !juce::File (chromedriver).existsAsFile())
    {
        error = "chromium or chromedriver is not installed";
        return;
    }

    port = freePort();
    driver = std::make_unique<SpawnedProcess> (
        std::vector<std::string>{chromedriver, "--port=" + std::to_string (port), "--allowed-ips=127.0.0.1"},
        SpawnedProcess::Options{{}, {}, false, true});

    if (!Harness::waitUntil ([&] { return HttpGet::get (port, "/status", 1000).body.contains ("\"ready\":true"); },
                             20000))
    {
        error = "chromedriver did not start";
        return;
    }

    profile.getFile().createDirectory();
    juce::Array<juce::var> args{"--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-dev-shm-usage",
                                "--user-data-dir=" + profile.getFile().getFullPathName()};

    // Chromium refuses to start as root with its sandbox on.
    if (SpawnedProcess::isRoot())
        args.add ("--no-sandbox");

    const auto options = object ({{"binary", chromium}, {"args", args}});
    const auto capabilities =
        object ({{"alwaysMatch", object ({{"browserName", "chrome"}, {"goog:chromeOptions", options}})}});
    const auto answer = call ("POST", "/session", object ({{"capabilities", capabilities}}));
    session = answer["sessionId"].toString();

    if (session.isEmpty())
        error = "no session: " + juce::JSON::toString (answer, true);
}

WebDriver::~WebDriver()
{
    // The browser is ended through the driver, so this comes before the driver is stopped; the
    // profile goes last, once neither should be writing to it.
    if (session.isNotEmpty())
        call ("DELETE", "/session/" + session, {});

    if (driver != nullptr)
    {
        driver->kill (SIGTERM);
        driver->wait (5000);
    }

    profile.getFile().deleteRecursively();
}

bool WebDriver::open (const juce::String& url)
{
    // A successful navigation answers null, which parses to a void var; an error answer carries an
    // object.
    return available() && call ("POST", "/session/" + session + "/url", object ({{"url", url}})).isVoid();
}

juce::var WebDriver::run (const juce::String& script)
{
    if (!available())
        return {};

    return call ("POST", "/session/" + session + "/execute/sync",
                 object ({{"script", script}, {"args", juce::Array<juce::var>()}}));
}

bool WebDriver::waitFor (const juce::String& script, int timeoutMs)
{
    // Without a session run gives a void var, which counts as false, so the wait lasts its full
    // time.
    return Harness::waitUntil ([&] { return (bool) run (script); }, timeoutMs);
}

juce::var WebDriver::call (const juce::String& method, const juce::String& path, const juce::var& body)
{
    const auto text = body.isVoid() ? juce::String() : juce::JSON::toString (body, true);
    const auto answer = HttpGet::request (port, method, path, text);
    // WebDriver wraps each result in a "value" member, so callers get the bare result.
    return juce::JSON::parse (answer.body)["value"];
}
