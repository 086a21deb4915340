#include "app/LumoraZEVApplication.h"
#include "ui/MainContentComponent.h"

LumoraZEVApplication::MainWindow::MainWindow (const juce::String& name, Show& s, AudioOutput& audioOutput,
                                              MidiLinks& midiLinks, MidiRemote& midiRemote,
                                              juce::AudioDeviceManager& deviceManager)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false),
      show (s)
{
    // Put on the desktop only once built: on X, switching to the native title bar brings a
    // window that is already on the desktop to the front, which shows it at 128 x 128 for as
    // long as the content takes to build.
    setUsingNativeTitleBar (true);
    mainContent = new MainContentComponent (s, audioOutput, midiLinks, midiRemote, deviceManager);
    setContentOwned (mainContent, true);
    // Without a known screen there is nothing to centre on (and the framework would crash trying).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize (getWidth(), getHeight());

    addToDesktop();
    setVisible (true);
    mainContent->reopenStageView();
}

LumoraZEVApplication::MainWindow::~MainWindow()
{
    // A question still open when the player quits otherwise (a quit signal) goes with the window.
    delete quitQuestion.getComponent();
    // The content goes before the window itself.
    mainContent = nullptr;
    clearContentComponent();
}

juce::String LumoraZEVApplication::MainWindow::quitQuestionText() const
{
    switch (show.getState())
    {
        case Starting:
        case Playing:
        case Switching:
        case Cueing:
            return "Quit while playing?";
        default:
            return show.isLocked() ? "Quit while the show is locked?" : juce::String();
    }
}

void LumoraZEVApplication::MainWindow::closeButtonPressed()
{
    const auto quit = [] {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    };
    const auto question = quitQuestionText();

    if (question.isEmpty())
    {
        quit();
        return;
    }

    if (quitQuestion != nullptr)
    {
        quitQuestion->toFront (true);
        return;
    }

    // Return and Escape both answer no: only a click on "Quit" ends the set.
    auto* window = new juce::AlertWindow (question, "Lumora Trova closes.", juce::MessageBoxIconType::QuestionIcon, this);
    window->addButton ("No", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->addButton ("Quit", 1);
    quitQuestion = window;
    window->enterModalState (true, juce::ModalCallbackFunction::create ([quit] (int answer) {
                                 if (answer == 1)
                                     quit();
                             }),
                             true);
}
