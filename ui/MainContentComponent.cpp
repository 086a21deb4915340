#include "ui/MainContentComponent.h"

#include <sstream>

#include "base/Trace.h"
#include "ui/PlaylistPanel.h"
#include "ui/PlaylistRoll.h"

MainContentComponent::MainContentComponent (Show& s, AudioOutput& audioOutput, MidiLinks& midiLinks,
                                            MidiRemote& midiRemote,
                                            juce::AudioDeviceManager& deviceManager)
    : volumeBar (s),
      rainbowPanel (s, audioOutput, midiLinks, midiRemote, deviceManager),
      show (s),
      audio (audioOutput)
{
    setSize (730, 800);
    volumeBar.setSize (100, 780);
    rainbowPanel.setSize (580, 780);
    addAndMakeVisible (volumeBar);
    addAndMakeVisible (rainbowPanel);
    setLookAndFeel (&lookAndFeel);
    rainbowPanel.playlistPanel.onStageView = [this] { toggleStageView(); };
}

MainContentComponent::~MainContentComponent()
{
    // The look and feel is the last member, so it is destroyed first: every component that
    // draws with it (descendants, and menus that combo boxes popped up) lets go of it here.
    juce::PopupMenu::dismissAllActiveMenus();
    stageWindow.reset();
    setLookAndFeel (nullptr);
    removeKeyListener (this);

    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
}

void MainContentComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.removeFromRight (30);
    volumeBar.setBounds (area.removeFromRight (100));
    rainbowPanel.setBounds (area);
}

void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::deepskyblue);
    g.drawRoundedRectangle (5.0f, 5.0f, (float) getWidth() - 10.0f, (float) getHeight() - 10.0f, 10.0f, 5.0f);

    // Keyboard handling starts with the first paint of the window.
    addKeyListener (this);
    setWantsKeyboardFocus (true);

    if (auto* window = getTopLevelComponent(); window != this && window != keyWindow.getComponent())
    {
        if (keyWindow != nullptr)
            keyWindow->removeKeyListener (this);

        keyWindow = window;
        window->addKeyListener (this);
    }
}

// Ctrl+Shift with a letter: never one of a page turner's keys, nor a key a musician hits
// reaching for another.
juce::KeyPress MainContentComponent::fadeKey()
{
    return juce::KeyPress ('f', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
}

juce::KeyPress MainContentComponent::panicKey()
{
    return juce::KeyPress ('p', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
}

// A page turner sends these keys: Page Down or Right goes on, Page Up or Left goes back, Space
// plays or pauses, Home goes back to the start of the song.
std::optional<TransportCommand> MainContentComponent::transportCommandFor (const juce::KeyPress& key)
{
    if (key == fadeKey())
        return TransportCommand::fade;
    if (key == panicKey())
        return TransportCommand::panic;

    if (key.getModifiers().isAnyModifierKeyDown())
        return std::nullopt;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::rightKey)
        return TransportCommand::nextTrack;
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::leftKey)
        return TransportCommand::previousTrack;
    if (code == juce::KeyPress::spaceKey)
        return TransportCommand::playPause;
    if (code == juce::KeyPress::homeKey)
        return TransportCommand::returnToStart;

    return std::nullopt;
}

bool MainContentComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    std::ostringstream address;
    address << static_cast<const void*> (&key);
    Trace::line (address.str());

    if (auto command = transportCommandFor (key); command.has_value())
        requestFromKeys (*command, key);
    else if (key.getKeyCode() == juce::KeyPress::backspaceKey)
        show.deleteSelectedTracks();
    else if (key == juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0))
        rainbowPanel.playlistPanel.performMenuItem (PlaylistPanel::openSetList);
    else if (key == juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))
        rainbowPanel.playlistPanel.performMenuItem (PlaylistPanel::saveSetList);
    else if (key == juce::KeyPress ('l', juce::ModifierKeys::commandModifier, 0))
        show.setLocked (! show.isLocked());
    else if (key == juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0))
        toggleStageView();

    return true;
}

// A held key's auto-repeat never acts: one press, one command.
void MainContentComponent::requestFromKeys (TransportCommand command, const juce::KeyPress& key)
{
    auto& intake = show.getIntake();
    const auto now = intake.now();
    const auto held = heldKeys.pressed (key.getKeyCode(), now);
    intake.request (command, CommandSource::keys, now, { static_cast<std::uint32_t> (key.getKeyCode()), held, true });
}

bool MainContentComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown)
        heldKeys.released();

    return false;
}

// Ctrl+D may come from the stage window itself (its keys are forwarded here): it goes once the
// key has been handled.
void MainContentComponent::toggleStageView()
{
    if (stageWindow != nullptr)
    {
        closeStageViewSoon();
        return;
    }

    stageWindow = std::make_unique<StageWindow> (
        show, audio, lookAndFeel, [this] (const juce::KeyPress& key) { return keyPressed (key, this); },
        [this] { closeStageViewSoon(); });
}

void MainContentComponent::reopenStageView()
{
    if (stageWindow == nullptr && StageWindow::wasOpenAtQuit())
        toggleStageView();
}

// The window's close button or key handler is still running when it asks: the window goes after.
// Closed by the musician, it stays closed at the next start; the player quitting leaves it as it is.
void MainContentComponent::closeStageViewSoon()
{
    if (stageWindow != nullptr)
        stageWindow->closedByMusician();

    juce::Component::SafePointer<MainContentComponent> self (this);
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            self->stageWindow.reset();
    });
}
