#pragma once

#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/SongSettings.h"

// The song's route in Song settings: its channels (1-based, a range or one) to output buses, as
// in the set list file ("1-2:pa,3:click,4:guide"); empty, the first two go to pa. Below it, the
// route in words, or what is wrong with it. Message thread.
class RouteEditor : public juce::Component
{
public:
    RouteEditor();

    void show (const std::vector<SongSettings::RoutePair>& route);
    // The route as the text says; nothing while a pair is not a channel and a bus.
    std::optional<std::vector<SongSettings::RoutePair>> chosen() const;

    std::function<void()> onChange;
    void resized() override;

    juce::Label label{{}, "Route (song channels to output buses)"};
    juce::TextEditor text;
    juce::Label words;

private:
    void textChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RouteEditor)
};
