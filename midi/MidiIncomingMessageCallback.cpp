#include "midi/MidiIncomingMessageCallback.h"

#include "app/LumoraZEVApplication.h"

MidiIncomingMessageCallback::MidiIncomingMessageCallback (int number) : controllerNumber (number)
{
}

MidiIncomingMessageCallback::~MidiIncomingMessageCallback() = default;

void MidiIncomingMessageCallback::messageCallback()
{
    // A message delivered while the application shuts down or after it has gone does nothing.
    auto* app = LumoraZEVApplication::getApp();

    if (app == nullptr || app->mainWindow == nullptr || ! app->isLinkEnabled())
        return;

    if (controllerNumber == backNumber)
        app->returnToStart();
    else if (controllerNumber == rewindNumber)
        app->previousTrack();
    else if (controllerNumber == fastForwardNumber)
        app->nextTrack();
    else if (controllerNumber == stopNumber)
        app->pause();
    else if (controllerNumber == playNumber)
        app->play();
}
