// Any bytes as a band view client's WebSocket message: reading them must neither crash nor take
// anything for a command that does not say so, and any text the player quotes back in its own
// JSON must read back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "web/WebMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The server reads nothing longer.
    if (size > 4096)
        return 0;

    const auto* text = reinterpret_cast<const char*> (data);
    const auto request = WebMessages::read (text, size);

    if (request.kind != WebMessages::Request::Kind::nothing)
    {
        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text, (int) size));

        if (parsed["type"].toString() != "command")
            __builtin_trap();
    }

    // Titles and artists are text: the quoting is checked on valid UTF-8 without NULs.
    if (!juce::CharPointer_UTF8::isValidString (text, (int) size) || std::memchr (text, 0, size) != nullptr)
        return 0;

    const auto reason = juce::String::fromUTF8 (text, (int) size);

    // Overlong forms the framework takes for valid decode to other text.
    if (reason.toStdString() != std::string (text, size))
        return 0;

    const auto echoed = juce::JSON::parse (WebMessages::refused (reason));

    if (echoed["type"].toString() != "refused" || echoed["reason"].toString() != reason)
        __builtin_trap();

    return 0;
}
