#include "app/LumoraZEVApplication.h"
#include "app/SignalQuit.h"

// The framework's runner creates the application, calls initialise, runs the message loop,
// then calls shutdown and destroys the application. Quit signals take the same road.
namespace
{
juce::JUCEApplicationBase* createApplication()
{
    // The message loop exists now (the runner has started the framework), and runs next.
    SignalQuit::install();
    return new LumoraZEVApplication();
}
} // namespace

int main (int argc, char* argv[])
{
    SignalQuit::noteIgnoredSignals();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
