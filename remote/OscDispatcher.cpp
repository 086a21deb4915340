/*
 * Decodes one packet and matches its path, whole and case-sensitive, against the known addresses.
 * read rejects what liblo cannot decode, forAddress picks the kind, and firstInt fetches the
 * argument that a cue or lock needs. In the Request, command counts only for transport and value
 * only for cue and lock; otherwise they hold defaults.
 */
#include "remote/OscDispatcher.h"

#include <cstring>
#include <memory>

#include <lo/lo.h>

namespace
{
struct DecodedMessageDeleter
{
    void operator() (lo_message message) const noexcept { lo_message_free (message); }
};

struct TransportAddress
{
    const char* path;
    TransportCommand command;
};

constexpr TransportAddress transportAddresses[] = {
    { "/lumora/play", TransportCommand::play },
    { "/lumora/pause", TransportCommand::pause },
    { "/lumora/next", TransportCommand::nextTrack },
    { "/lumora/previous", TransportCommand::previousTrack },
    { "/lumora/start", TransportCommand::returnToStart },
};
} // namespace

// liblo checks the packet's structure (padding, type tags, lengths) before anything is read.
OscDispatcher::Request OscDispatcher::read (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return { Request::malformed };

    int result = 0;
    const std::unique_ptr<std::remove_pointer_t<lo_message>, DecodedMessageDeleter> message (
        lo_message_deserialise (const_cast<void*> (data), size, &result));

    if (message == nullptr)
        return { Request::malformed };

    // The path is the packet's first string, which deserialising has found terminated in size.
    const auto* path = static_cast<const char*> (data);
    const auto* types = lo_message_get_types (message.get());
    auto** argv = lo_message_get_argv (message.get());
    // An empty string stands in for missing types, so firstInt can look at types[0].
    return forAddress (path, types != nullptr ? types : "", argv, lo_message_get_argc (message.get()));
}

OscDispatcher::Request OscDispatcher::forAddress (const char* path, const char* types, lo_arg** argv, int argc)
{
    // Arguments are not looked at here: /lumora/play with a 0 still plays.
    for (const auto& address : transportAddresses)
        if (std::strcmp (path, address.path) == 0)
            return { Request::transport, address.command };

    if (std::strcmp (path, "/lumora/subscribe") == 0)
        return { Request::subscribe };

    const auto isCue = std::strcmp (path, "/lumora/cue") == 0;
    const auto isLock = std::strcmp (path, "/lumora/lock") == 0;
    int value = 0;

    // /lumora/cue with the int 3 gives cue with value 3, still 1-based; the play in between only
    // fills the field. With a float 3.0 it falls through to nothing.
    if ((isCue || isLock) && firstInt (types, argv, argc, value))
        return { isCue ? Request::cue : Request::lock, TransportCommand::play, value };

    return { Request::nothing };
}

bool OscDispatcher::firstInt (const char* types, lo_arg** argv, int argc, int& value)
{
    // The types come without OSC's leading comma, so types[0] is the first argument's.
    if (argc < 1 || types[0] != LO_INT32 || argv == nullptr || argv[0] == nullptr)
        return false;

    // liblo aligns arguments to 4 bytes only, less than its union asks for: copy the bytes.
    std::memcpy (&value, argv[0], sizeof (std::int32_t));
    return true;
}
