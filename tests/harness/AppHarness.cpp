#include "harness/AppHarness.h"

#include <sys/stat.h>

#include "app/Trace.h"

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

AppHarness::AppHarness (VirtualAudioBackend::Config config, bool runInitialise)
    : backend (std::make_shared<VirtualAudioBackend> (config))
{
    Trace::setSink ([this] (const std::string& line)
                    {
                        const std::lock_guard<std::mutex> lock (traceMutex);
                        lines.push_back (line);
                    });

    // The application object expects to be a standalone app, as under the framework's runner.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    application = std::make_unique<LumoraZEVApplication>();
    application->getAudioDeviceManager().addAudioDeviceType (std::make_unique<VirtualAudioDeviceType> (backend));
    auto layer = std::make_unique<VirtualMidiDeviceLayer>();
    midiLayer = layer.get();
    application->setMidiDeviceLayer (std::move (layer));

    backend->beforeManualBlock = [this] {
        application->getEngine().waitForReadAhead (backend->config.blockSize, 5000);
    };

    if (runInitialise)
        initialise();
}

AppHarness::~AppHarness()
{
    backend->beforeManualBlock = nullptr;
    shutdown();
    application.reset();
    Trace::setSink (nullptr);
    home.getFile().deleteRecursively();
}

void AppHarness::initialise (const juce::String& commandLine)
{
    const auto folder = home.getFile();

    for (const auto* variable : { "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME" })
    {
        const auto sub = folder.getChildFile (juce::String (variable).fromFirstOccurrenceOf ("_", false, false));
        sub.createDirectory();
        ::setenv (variable, sub.getFullPathName().toRawUTF8(), 1);
    }

    ::chmod (folder.getChildFile ("RUNTIME_DIR").getFullPathName().toRawUTF8(), 0700);
    application->initialise (commandLine);
    initialised = true;

    if (application->mainWindow != nullptr)
        application->getDocument().showsMessageBoxes = false;
}

void AppHarness::shutdown()
{
    if (initialised)
    {
        application->shutdown();
        initialised = false;
    }
}

void AppHarness::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool AppHarness::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (2);
    }

    return true;
}

TrackItem* AppHarness::addTrack (const juce::File& file, const juce::String& key,
                                 const juce::String& artist, const juce::String& title)
{
    auto& a = app();
    auto* item = a.setList.append (std::make_unique<TrackItem> (artist, title, key, file.getFullPathName(),
                                                                a.tracks.size() % 2 == 0));

    if (a.tracks.size() == 1)
        a.setCurrentTrack (item);

    return item;
}

std::vector<std::string> AppHarness::traceLines() const
{
    const std::lock_guard<std::mutex> lock (traceMutex);
    return lines;
}

void AppHarness::clearTrace()
{
    const std::lock_guard<std::mutex> lock (traceMutex);
    lines.clear();
}

int AppHarness::countTrace (const std::string& line) const
{
    const auto all = traceLines();
    return static_cast<int> (std::count (all.begin(), all.end(), line));
}
