#include "remote/OscDispatcher.h"

#include <cmath>
#include <cstdint>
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
    {"/lumora/play", TransportCommand::play},           {"/lumora/pause", TransportCommand::pause},
    {"/lumora/next", TransportCommand::nextTrack},      {"/lumora/previous", TransportCommand::previousTrack},
    {"/lumora/start", TransportCommand::returnToStart}, {"/lumora/fade", TransportCommand::fade},
    {"/lumora/panic", TransportCommand::panic},
};

constexpr char bundleTag[] = "#bundle"; // with its terminating zero: 8 bytes
constexpr size_t bundleHeader = 16;     // the tag and the time tag

bool isBundle (const char* data, size_t size)
{
    return size >= bundleHeader && std::memcmp (data, bundleTag, sizeof (bundleTag)) == 0;
}

std::uint32_t bigEndian32 (const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    return (std::uint32_t) b[0] << 24 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[2] << 8 | b[3];
}
} // namespace

std::vector<OscDispatcher::Request> OscDispatcher::read (const void* data, size_t size)
{
    std::vector<Request> requests;
    const auto* bytes = static_cast<const char*> (data);

    if (data == nullptr || size == 0)
        requests.push_back ({Request::malformed});
    else if (isBundle (bytes, size))
    {
        if (!readBundle (bytes, size, 0, requests))
            requests.assign (1, {Request::malformed});
        else if (requests.empty())
            requests.push_back ({Request::nothing});
    }
    else
        requests.push_back (readMessage (data, size));

    return requests;
}

// Each element is a 32-bit big-endian size, a multiple of 4, then a message or a bundle of that
// size. Elements start at multiples of 4 from the packet's start, as liblo wants messages.
bool OscDispatcher::readBundle (const char* data, size_t size, int depth, std::vector<Request>& into)
{
    if (depth >= maxBundleDepth)
        return false;

    for (size_t at = bundleHeader; at < size;)
    {
        if (size - at < 4)
            return false;

        const auto elementSize = (size_t) bigEndian32 (data + at);
        at += 4;

        if (elementSize == 0 || elementSize % 4 != 0 || elementSize > size - at)
            return false;

        const auto* element = data + at;
        at += elementSize;

        if (isBundle (element, elementSize))
        {
            if (!readBundle (element, elementSize, depth + 1, into))
                return false;
        }
        else if ((int) into.size() < maxRequests)
            into.push_back (readMessage (element, elementSize));
    }

    return true;
}

// liblo checks the message's structure (padding, type tags, lengths) before anything is read.
OscDispatcher::Request OscDispatcher::readMessage (const void* data, size_t size)
{
    int result = 0;
    const std::unique_ptr<std::remove_pointer_t<lo_message>, DecodedMessageDeleter> message (
        lo_message_deserialise (const_cast<void*> (data), size, &result));

    if (message == nullptr)
        return {Request::malformed};

    // The path is the message's first string, which deserialising has found terminated in size.
    const auto* path = static_cast<const char*> (data);
    const auto* types = lo_message_get_types (message.get());
    auto** argv = lo_message_get_argv (message.get());
    return forAddress (path, types != nullptr ? types : "", argv, lo_message_get_argc (message.get()));
}

OscDispatcher::Request OscDispatcher::forAddress (const char* path, const char* types, lo_arg** argv, int argc)
{
    double number = 0.0;
    const auto hasNumber = firstNumber (types, argv, argc, number);
    const auto whole = hasNumber && std::abs (number) < 1.0e9 ? (int) std::lround (number) : 0;

    for (const auto& address : transportAddresses)
        if (std::strcmp (path, address.path) == 0)
            return argc == 0 || (hasNumber && number != 0.0) ? Request{Request::transport, address.command}
                                                             : Request{Request::nothing};

    if (std::strcmp (path, "/lumora/subscribe") == 0)
    {
        if (argc == 0)
            return {Request::subscribe};

        return whole > 0 && whole < 65536 ? Request{Request::subscribe, TransportCommand::play, whole}
                                          : Request{Request::nothing};
    }

    if (std::strcmp (path, "/lumora/cue") == 0 && hasNumber)
        return {Request::cue, TransportCommand::play, whole};

    if (std::strcmp (path, "/lumora/lock") == 0 && hasNumber)
        return {Request::lock, TransportCommand::play, number != 0.0 ? 1 : 0};

    return {Request::nothing};
}

// An int or a float, as the first argument; a float that is not a number gives none.
bool OscDispatcher::firstNumber (const char* types, lo_arg** argv, int argc, double& value)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return false;

    // liblo aligns arguments to 4 bytes only, less than its union asks for: copy the bytes.
    if (types[0] == LO_INT32)
    {
        std::int32_t i = 0;
        std::memcpy (&i, argv[0], sizeof (i));
        value = i;
        return true;
    }

    if (types[0] == LO_FLOAT)
    {
        float f = 0.0f;
        std::memcpy (&f, argv[0], sizeof (f));
        value = f;
        return std::isfinite (f);
    }

    return false;
}
