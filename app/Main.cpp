#include "app/LumoraZEVApplication.h"

// The framework's runner creates the application, calls initialise, runs the message loop,
// then calls shutdown and destroys the application.
START_JUCE_APPLICATION (LumoraZEVApplication)
