#pragma once

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

// Where the engine reads songs' files from: by default the files themselves; a test puts
// storage that stalls or fails in their place. Called on the message, opening and copier
// threads, never the audio thread.
using SongStorage = std::function<std::unique_ptr<juce::InputStream> (const juce::File&)>;
