// Any bytes as a chosen audio file: tags read with TagLib, the key text cut from the comment, and
// both key lookups on it.
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include "readers/TrackTags.h"
#include "model/KeyNotation.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    static const char* extensions[] = { ".wav", ".mp3", ".aiff", ".aif" };
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("lumora-fuzz-" + juce::String (static_cast<int> (getpid())));
    folder.createDirectory();

    const auto file = folder.getChildFile (juce::String ("input") + extensions[data[0] % 4]);
    file.replaceWithData (data + 1, size - 1);

    const auto tags = TrackTags::read (file);
    const auto key = tags.keyText().toStdString();
    const auto longName = KeyNotation::longKeyName (key);
    const auto value = KeyNotation::keyControllerValue (key);

    // A key text can only name a key if it is short; a value is always a valid controller value.
    if ((! longName.empty() && key.size() > 3) || (value.has_value() && *value > 24))
        __builtin_trap();

    return 0;
}
