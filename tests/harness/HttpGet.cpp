/*
 * Sends one hand-written HTTP request over a fresh loopback socket and reads the answer into
 * status, headers and body. The GET shortcut goes through the general request, which connects,
 * writes head and body in one piece, then collects bytes until the answer is complete, the peer
 * closes or the time is up. A failed connection gives the default answer, with status 0.
 */
#include "harness/HttpGet.h"

HttpGet::Answer HttpGet::get (int port, const juce::String& target, int timeoutMs)
{
    return request (port, "GET", target, {}, timeoutMs);
}

HttpGet::Answer HttpGet::request (int port, const juce::String& method, const juce::String& target,
                                  const juce::String& body, int timeoutMs)
{
    Answer answer;
    juce::StreamingSocket socket;

    if (!socket.connect ("127.0.0.1", port, timeoutMs))
        return answer;

    juce::String head =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\nConnection: close\r\n";

    // A POST without a body still announces a length of 0. The length counts UTF-8 bytes, not
    // characters.
    if (body.isNotEmpty() || method == "POST")
        head << "Content-Type: application/json\r\nContent-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";

    const auto whole = (head + "\r\n" + body).toStdString();
    socket.write (whole.data(), (int) whole.size());

    juce::MemoryOutputStream received;
    char buffer[4096];
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        // Waits in slices of 100 ms, so that the deadline is looked at again even when nothing
        // arrives.
        if (socket.waitUntilReady (true, 100) != 1)
            continue;

        const auto n = socket.read (buffer, sizeof (buffer), false);

        if (n <= 0)
            break;

        received.write (buffer, (size_t) n);
        // Content-Length, when given, ends the answer without waiting for the close.
        const auto text = received.toString();
        const auto split = text.indexOf ("\r\n\r\n");
        const auto length = text.substring (0, juce::jmax (0, split))
                                .fromFirstOccurrenceOf ("Content-Length:", false, true)
                                .upToFirstOccurrenceOf ("\r\n", false, false)
                                .trim();

        // Complete once the bytes after the blank line reach the announced length: with 80
        // characters of headers and a length of 20, at 104 bytes. An answer without the header is
        // read until the close or the deadline.
        if (split >= 0 && length.isNotEmpty() && (int) received.getDataSize() - split - 4 >= length.getIntValue())
            break;
    }

    const auto text = received.toString();
    const auto split = text.indexOf ("\r\n\r\n");
    answer.headers = text.substring (0, juce::jmax (0, split));
    answer.body = split >= 0 ? text.substring (split + 4) : juce::String();
    // "HTTP/1.1 404 Not Found" gives 404: getIntValue stops at the first character that is no
    // digit.
    answer.status = text.startsWith ("HTTP/1.") ? text.fromFirstOccurrenceOf (" ", false, false).getIntValue() : 0;
    return answer;
}
