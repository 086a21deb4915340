#include "app/LumoraZEVApplication.h"

#include "app/CommandLine.h"
#include "app/SettingsFolder.h"

#include "base/Guarded.h"
#include "base/Trace.h"
#include "ui/AudioOutputChooser.h"
#include "ui/BandViewPanel.h"
#include "ui/OutputsPanel.h"
#include "ui/MainContentComponent.h"
#include "ui/RemoteControlPanel.h"

LumoraZEVApplication::LumoraZEVApplication() = default;

LumoraZEVApplication::~LumoraZEVApplication()
{
    // The MIDI links let go of the key sender and stop routing the input before the show, which
    // owns the key sender, goes last of the members.
    midiLinks.stop();
    Trace::flush (1000);
}

void LumoraZEVApplication::setMidiDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer)
{
    midiLinks.setDeviceLayer (std::move (layer));
}

LumoraZEVApplication* LumoraZEVApplication::getApp()
{
    return dynamic_cast<LumoraZEVApplication*> (juce::JUCEApplication::getInstance());
}

const juce::String LumoraZEVApplication::getApplicationName()
{
    return "Lumora Trova";
}

const juce::String LumoraZEVApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool LumoraZEVApplication::moreThanOneInstanceAllowed()
{
    return true;
}

// One player per user and desktop: a start that finds one running hands it its songs and ends
// before it opens a window, the sound card or a MIDI port.
void LumoraZEVApplication::initialise (const juce::String&)
{
    // The arguments as main was given them: the framework's joined string cannot be split back.
    const auto paths = CommandLine::songPaths (juce::File::getCurrentWorkingDirectory());
    auto stateFolder = SetListAutosave::defaultStateFolder();
    instanceChannel = std::make_unique<InstanceChannel> ([this] (const juce::StringArray& handedOver) { songsHandedOver (handedOver); });

    switch (instanceChannel->start (paths))
    {
        case InstanceChannel::Role::handedOver:
            Trace::line ("Handed to the running player: " + paths.joinIntoString (" "));
            instanceChannel.reset();
            show.close();
            setApplicationReturnValue (0);
            quit();
            return;

        case InstanceChannel::Role::alone:
            // A player that did not answer keeps its state folder: this one keeps its own.
            if (instanceChannel->runningPlayerSilent())
                stateFolder = SetListAutosave::defaultStateFolder().getChildFile ("playing-alone");
            else
                Trace::line ("Playing on its own: " + instanceChannel->getError());

            instanceChannel.reset();
            break;

        case InstanceChannel::Role::player:
            break;
    }

    show.openDocument (stateFolder);
    mainWindow = std::make_unique<MainWindow> ("Lumora", show, audioOutput, midiLinks, midiRemote, deviceManager);

    show.addListener (this);
    show.changeState (Stopped);
    midiRemote.getRemoteControl().setTarget (&show);
    midiRemote.getRemoteControl().setIntake (&show.getIntake());
    midiRemote.getRemoteMonitor().setIntake (&show.getIntake());
    // A locked show keeps its learned pedals as they are.
    midiRemote.getRemoteMapping().editable = [this] { return ! show.isLocked(); };
    midiRemote.start();
    midiLinks.start (show.getKeySender());

    if (const auto budget = SettingsFolder::memoryBudget())
        show.getEngine().setMemoryBudget (*budget);

    openAudioOutput();
    startRemotes();

    if (! paths.isEmpty())
        show.addPaths (paths);
}

// The output chosen last time, or the system's default when there is none; a saved device that
// is not there any more falls back to the default, and the trace says so.
void LumoraZEVApplication::openAudioOutput()
{
    const auto saved = juce::parseXML (audioSettingsFile());
    deviceManager.initialise (0, 2, saved.get(), true);
    deviceManager.addAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (&show.getEngine());
    deviceManager.addChangeListener (this);

    const auto wanted = saved != nullptr ? saved->getStringAttribute ("audioOutputDeviceName") : juce::String();
    auto* device = deviceManager.getCurrentAudioDevice();

    if (wanted.isNotEmpty() && (device == nullptr || device->getName() != wanted))
        Trace::line ("Audio output " + wanted + " is not there: "
                     + (device != nullptr ? "playing through " + device->getName() : juce::String ("no output open")));

    audioOutput.addListener (this);
    // The buses first: the device is opened with their channels before it is shown open.
    outputRouting.start();
    audioOutput.start();
    passPlaying();
    passOutputLatency();
}

// A stalled device is looked for closely only while it has something to drop out.
void LumoraZEVApplication::passPlaying()
{
    audioOutput.setPlaying (show.getEngine().isPlaying() || (show.getState() != Stopped && show.getState() != Paused));
}

// The times the views show are the frames heard: the engine learns how late the device plays them.
void LumoraZEVApplication::passOutputLatency()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        show.getEngine().setOutputLatency (device->getOutputLatencyInSamples());
}

// Nothing may open the device again once the player is closing.
void LumoraZEVApplication::closeAudioOutput()
{
    audioOutput.stop();
    audioOutput.removeListener (this);
    deviceManager.removeChangeListener (this);
    sourcePlayer.setSource (nullptr);
    deviceManager.removeAudioCallback (&sourcePlayer);
    deviceManager.closeAudioDevice();
}

// The window's title names the output, so that it shows wherever the window is listed.
void LumoraZEVApplication::audioOutputChanged()
{
    if (mainWindow != nullptr)
        mainWindow->setName (juce::String (juce::CharPointer_UTF8 ("Lumora \xe2\x80\x94 "))
                             + AudioOutput::titleOf (audioOutput.getStatus()));
}

// The settings come back before the lock does: a locked show refuses them.
void LumoraZEVApplication::startRemotes()
{
    const auto settings = SettingsFolder::osc();
    keptOscFromNetwork = settings.fromNetwork;
    keptLock = SettingsFolder::isShowLocked();
    show.setOscFromNetwork (settings.fromNetwork);
    show.setOscUnlockFromNetwork (settings.unlockFromNetwork);

    if (const auto seconds = SettingsFolder::fadeSeconds())
        show.getSettings().setFadeSeconds (*seconds);

    keptFadeSeconds = show.getSettings().getFadeSeconds();
    show.setLocked (keptLock);

    if (osc.start (settings.port, settings.fromNetwork))
        show.setOscPort (osc.getPort());

    mpris.start();
    startBandView();
}

// A port in use says so in one line in the window (and the trace), and the player runs on.
void LumoraZEVApplication::startBandView()
{
    bandView.onChange = [this] {
        if (bandView.failed() && mainWindow != nullptr && mainWindow->mainContent != nullptr)
            mainWindow->mainContent->rainbowPanel.lockBadge.say (bandView.getStatus());
    };

    if (mainWindow != nullptr && mainWindow->mainContent != nullptr)
    {
        mainWindow->mainContent->rainbowPanel.playlistPanel.onBandView = [this] {
            BandViewPanel::open (bandView, show, mainWindow.get());
        };
        mainWindow->mainContent->rainbowPanel.playlistPanel.onOutputs = [this] {
            OutputsPanel::open (
                outputRouting.getBuses(), [this] (const OutputBuses& buses) { outputRouting.change (buses); },
                mainWindow.get());
        };
    }

    bandView.apply (SettingsFolder::web());
    // Written only when the musician changes it: the file read stays as it was written.
    bandView.keep = [] (const WebSettings& settings) { SettingsFolder::keepWeb (settings); };
}

void LumoraZEVApplication::showChanged (int changes)
{
    if ((changes & Show::settingsChanged) != 0)
        keepRemoteSettings();

    if ((changes & Show::stateChanged) != 0)
        passPlaying();
}

// The lock, the fade's time and OSC's reach are written when they change; the server binds again
// for its reach.
void LumoraZEVApplication::keepRemoteSettings()
{
    if (show.isLocked() != keptLock)
    {
        keptLock = show.isLocked();
        SettingsFolder::keepShowLocked (keptLock);
    }

    if (show.getSettings().getFadeSeconds() != keptFadeSeconds)
    {
        keptFadeSeconds = show.getSettings().getFadeSeconds();
        SettingsFolder::keepFadeSeconds (keptFadeSeconds);
    }

    auto kept = SettingsFolder::osc();

    if (show.allowsOscUnlockFromNetwork() != kept.unlockFromNetwork)
    {
        kept.unlockFromNetwork = show.allowsOscUnlockFromNetwork();
        SettingsFolder::keepOsc (kept);
    }

    if (show.allowsOscFromNetwork() != keptOscFromNetwork)
    {
        keptOscFromNetwork = show.allowsOscFromNetwork();
        kept.fromNetwork = keptOscFromNetwork;
        SettingsFolder::keepOsc (kept);
        if (osc.start (kept.port, keptOscFromNetwork))
            show.setOscPort (osc.getPort());
    }
}

juce::File LumoraZEVApplication::audioSettingsFile()
{
    return SettingsFolder::file ("audio-device.xml");
}

void LumoraZEVApplication::saveAudioSettings()
{
    const auto chosen = deviceManager.createStateXml();

    if (chosen == nullptr)
        return;

    const auto file = audioSettingsFile();
    file.getParentDirectory().createDirectory();

    // Written beside and renamed over the old copy: a crash leaves one or the other.
    const auto temporary = file.getSiblingFile (file.getFileName() + ".new");

    if (chosen->writeTo (temporary) && temporary.moveFileTo (file))
        return;

    Trace::line ("Audio output choice not saved: " + file.getFullPathName());
}

void LumoraZEVApplication::showAudioOutputChooser()
{
    if (show.refusesChanges())
        return;

    AudioOutputChooser::show (deviceManager, mainWindow.get());
}

void LumoraZEVApplication::songsHandedOver (const juce::StringArray& paths)
{
    show.addPaths (paths);

    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void LumoraZEVApplication::shutdown()
{
    // What the musician did last is on disk before anything else goes.
    if (mainWindow != nullptr)
        show.getDocument().flushAutosave (2000);
    show.close();
    show.removeListener (this);
    osc.stop();
    mpris.stop();
    BandViewPanel::closeAll();
    bandView.stop();
    instanceChannel.reset();
    RemoteControlPanel::closeAll();
    auto window = std::move (mainWindow);
    window.reset();
    closeAudioOutput();
    Trace::flush (1000);
}

void LumoraZEVApplication::anotherInstanceStarted (const juce::String&)
{
}

void LumoraZEVApplication::unhandledException (const std::exception* e, const juce::String& sourceFile, int line)
{
    traceEscaped ((sourceFile + ":" + juce::String (line)).toRawUTF8(), e != nullptr ? e->what() : "an unknown exception");
}

void LumoraZEVApplication::systemRequestedQuit()
{
    quit();
}

// The device manager tells of every device opened, closed or changed in the selector.
void LumoraZEVApplication::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager && deviceManager.getCurrentAudioDevice() != nullptr)
    {
        saveAudioSettings();
        passOutputLatency();
    }
}
