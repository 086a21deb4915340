/*
 * Edits a song's route as one line of text and says underneath what that text means. show() and
 * each change typed by the user end in textChanged(), which parses the text, puts the route or its
 * first problem into words, and calls onChange. chosen() parses the same text afresh, so no parsed
 * route is kept that could fall behind the text.
 */
#include "ui/RouteEditor.h"

#include "model/SettingsLine.h"

RouteEditor::RouteEditor()
{
    text.setTextToShowWhenEmpty ("1-2:pa", juce::Colours::grey);
    text.onTextChange = [this] { textChanged(); };

    for (auto* c : std::initializer_list<juce::Component*>{&label, &text, &words})
        addAndMakeVisible (c);
}

void RouteEditor::show (const std::vector<SongSettings::RoutePair>& route)
{
    // The false stops the editor's own change message; textChanged() is called by hand instead.
    text.setText (SettingsLine::formatRoute (route), false);
    textChanged();
}

std::optional<std::vector<SongSettings::RoutePair>> RouteEditor::chosen() const
{
    juce::StringArray problems;
    auto route = SettingsLine::parseRoute (text.getText().trim(), problems);

    if (!problems.isEmpty())
        return std::nullopt;

    return route;
}

void RouteEditor::textChanged()
{
    juce::StringArray problems;
    const auto route = SettingsLine::parseRoute (text.getText().trim(), problems);
    juce::StringArray said;

    for (const auto& pair : route)
        said.add (juce::String (pair.channel) + " to " + pair.bus);

    words.setText (!problems.isEmpty() ? problems[0]
                   : route.empty()     ? juce::String ("channels 1 and 2 to pa, the others not heard")
                                       : "channel " + said.joinIntoString (", "),
                   juce::dontSendNotification);

    if (onChange)
        onChange();
}

void RouteEditor::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (24);
    label.setBounds (top.removeFromLeft (240));
    text.setBounds (top);
    words.setBounds (area);
}
