// Any bytes as a UDP packet to the OSC remote: liblo's decoding and the dispatcher must neither
// crash nor read past them, and whatever they take for a request of ours must carry our address
// (or come in a bundle).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "remote/OscDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The server reads each packet into the start of a heap buffer: aligned, as here.
    std::vector<std::uint32_t> packet ((size + 3) / 4 + 1);
    std::memcpy (packet.data(), data, size);
    const auto requests = OscDispatcher::read (packet.data(), size);

    if (requests.empty() || requests.size() > (size_t) OscDispatcher::maxRequests)
        __builtin_trap();

    for (const auto& request : requests)
    {
        if (request.kind == OscDispatcher::Request::malformed || request.kind == OscDispatcher::Request::nothing)
            continue;

        if (size < 8 || (std::strncmp (reinterpret_cast<const char*> (data), "/lumora/", 8) != 0
                         && std::strncmp (reinterpret_cast<const char*> (data), "#bundle", 8) != 0))
            __builtin_trap();
    }

    return 0;
}
