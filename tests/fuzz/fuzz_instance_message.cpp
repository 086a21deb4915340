// Any bytes as a message a later start sends to the player: the parser must neither crash nor
// read past them, and a message it takes must name exactly the files that were sent: each path,
// read as the characters it stands for and written again, gives back the bytes received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/InstanceChannel.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto paths = InstanceChannel::parseMessage (bytes, size);

    if (! paths.has_value())
        return 0;

    juce::StringArray asRead;

    for (const auto& path : *paths)
        asRead.add (juce::String (path.toUTF32()));

    if (InstanceChannel::messageFor (asRead) != std::string (bytes, size))
        __builtin_trap();

    return 0;
}
