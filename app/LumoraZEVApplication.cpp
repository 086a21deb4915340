#include "app/LumoraZEVApplication.h"

#include "app/Mpg123AudioFormat.h"
#include "app/SndfileAudioFormat.h"
#include "app/Trace.h"
#include "app/TrackTags.h"
#include "ui/MainContentComponent.h"
#include "ui/PlaylistPanel.h"
#include "ui/PlaylistRoll.h"
#include "ui/RainbowPanel.h"

namespace
{
// An audio thread that has rendered within this time is taken to be running: it will confirm
// a stop within one block.
constexpr juce::uint32 audioThreadSilenceMs = 200;
} // namespace

LumoraZEVApplication::LumoraZEVApplication() = default;

LumoraZEVApplication::~LumoraZEVApplication()
{
    // The MIDI links let go of the key sender and stop routing the input; then the key sender
    // goes (its thread ends before anything it could read); the other members follow in reverse
    // declaration order.
    midiLinks.stop();
    keySender.reset();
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

void LumoraZEVApplication::initialise (const juce::String&)
{
    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> ("Lumora");

    changeState (Stopped);
    registerAudioFormats();
    transportSource.addChangeListener (this);
    keySender = std::make_unique<LU_MidiKey>();
    midiLinks.start (*keySender);
    setAudioChannels (0, 2);
    gain.store (1.0f);
    currentMidiInputIndex = 0;
    trackChangeRequested = false;
    linkEnabled = true;
    playlistLoop = true;
}

// WAV, AIFF and MP3 are read by our own readers only, so no file can fall through to JUCE's
// readers of those formats; FLAC and Ogg Vorbis keep JUCE's.
void LumoraZEVApplication::registerAudioFormats()
{
    formatManager.registerFormat (new SndfileAudioFormat(), true);
    formatManager.registerFormat (new Mpg123AudioFormat(), false);
   #if JUCE_USE_FLAC
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
   #if JUCE_USE_OGGVORBIS
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #endif
}

void LumoraZEVApplication::shutdown()
{
    auto window = std::move (mainWindow);
    window.reset();
    playlistPanel = nullptr;
    shutdownAudio();
}

void LumoraZEVApplication::anotherInstanceStarted (const juce::String&)
{
}

void LumoraZEVApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
void LumoraZEVApplication::setCurrentIndex (int index)
{
    currentIndex = index;
}

void LumoraZEVApplication::setGain (float g)
{
    gain.store (g, std::memory_order_relaxed);
}

void LumoraZEVApplication::setLink (bool on)
{
    if (keySender != nullptr)
        keySender->setEnabled (on);

    linkEnabled = on;
}

bool LumoraZEVApplication::isLinkEnabled() const
{
    return linkEnabled;
}

void LumoraZEVApplication::setPlaylistLoop (bool on)
{
    playlistLoop = on;
}

void LumoraZEVApplication::registerPlaylistPanel (PlaylistPanel* panel)
{
    playlistPanel = panel;
}

// Positions are resolved against the device lists read now, at the time of the choice; the links
// then hold the device itself.
void LumoraZEVApplication::selectMidiOutput (int index)
{
    midiLinks.chooseOutput (index);
}

void LumoraZEVApplication::selectMidiInput (int index)
{
    midiLinks.chooseInput (index);
    currentMidiInputIndex = index;
}

//==============================================================================
void LumoraZEVApplication::changeState (TransportState newState)
{
    if (newState == state)
        return;

    const auto stateLeft = state;
    state = newState;

    switch (newState)
    {
        case Stopped:
            transportSource.setPosition (0.0);
            break;

        case Starting:
            enterStarting (stateLeft);
            break;

        case Playing:
        case Paused:
            break;

        case Pausing:
            stopTransportThenSettle (Paused);
            break;

        case Stopping:
            stopTransportThenSettle (Stopped);
            break;

        case Switching:
            stopTransport();
            loadCurrentTrack();
            changeState (Starting);
            break;

        case Cueing:
            loadCurrentTrack();
            changeState (Stopped);
            break;
    }
}

void LumoraZEVApplication::enterStarting (TransportState stateLeft)
{
    if (stateLeft != Paused)
        loadCurrentTrack();

    transportSource.start();
    playingIndex = currentIndex;

    // With nothing loaded the transport cannot start and will send no notification:
    // settle at once instead of waiting in Starting.
    if (! transportSource.isPlaying())
        settleStopped (Stopped);
}

void LumoraZEVApplication::stopTransportThenSettle (TransportState settledState)
{
    if (transportSource.isPlaying() && audioThreadIsRendering())
    {
        // The audio thread confirms within a block; the notification completes the change.
        transportSource.stop();
        return;
    }

    // Nothing is playing, or no audio thread will confirm the stop: no notification would
    // come, so the state settles now.
    stopTransport();
    settleStopped (settledState);
}

void LumoraZEVApplication::stopTransport()
{
    if (! transportSource.isPlaying())
        return;

    if (audioThreadIsRendering())
        transportSource.stop();
    else
        stopWithoutAudioThread();
}

// AudioTransportSource::stop waits up to a second for the audio thread to confirm. With no
// audio thread rendering that wait would freeze the window, so the source is handed over again
// (which stops the transport at once, keeping the read position) and the fade-out block the
// audio thread would have rendered is rendered here, which tells the transport it has stopped.
void LumoraZEVApplication::stopWithoutAudioThread()
{
    if (readerSource == nullptr)
        return;

    const auto position = transportSource.getNextReadPosition();
    const auto sourceRate = readerSource->getAudioFormatReader()->sampleRate;

    transportSource.setSource (nullptr);
    transportSource.setSource (readerSource.get(), 0, nullptr, sourceRate, 2);
    transportSource.setNextReadPosition (position);

    // An unprepared transport (no device was ever started) cannot render, and never will.
    if (audioPrepared.load())
    {
        juce::AudioBuffer<float> fadeOut (2, 256);
        transportSource.getNextAudioBlock (juce::AudioSourceChannelInfo (fadeOut));
    }
}

bool LumoraZEVApplication::audioThreadIsRendering() const
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isPlaying())
        return false;

    const auto sinceLastBlock = juce::Time::getMillisecondCounter() - lastAudioBlockMs.load();
    return sinceLastBlock < audioThreadSilenceMs;
}

void LumoraZEVApplication::settleStopped (TransportState settledState)
{
    changeState (settledState);

    if (keySender != nullptr)
        keySender->stopThread (LU_MidiKey::stopTimeoutMs);
}

//==============================================================================
void LumoraZEVApplication::play()
{
    if (trackChangeRequested)
    {
        trackChangeRequested = false;

        if (state == Stopped || state == Paused)
            changeState (Cueing);
        else if (state == Playing)
            changeState (Switching);
    }

    if (state == Stopped || state == Paused)
        changeState (Starting);
}

void LumoraZEVApplication::pause()
{
    if (state == Playing)
        changeState (Pausing);
}

void LumoraZEVApplication::returnToStart()
{
    if (state == Playing)
        transportSource.setPosition (0.0);
    else if (state == Paused)
        changeState (Stopped);
}

void LumoraZEVApplication::previousTrack()
{
    if (tracks.isEmpty())
        return;

    if (currentIndex > 0)
        --currentIndex;

    selectCurrentRow();

    if (state == Stopped || state == Paused)
        changeState (Cueing);
    else if (state == Playing)
        changeState (Switching);

    scrollToCurrentTrack();
}

void LumoraZEVApplication::nextTrack()
{
    if (tracks.isEmpty())
        return;

    if (currentIndex < tracks.size() - 1)
        ++currentIndex;

    selectCurrentRow();

    if (state == Stopped || state == Paused)
        changeState (Cueing);
    else if (state == Playing)
        changeState (Switching);

    scrollToCurrentTrack();
}

// Notifications coalesce and carry no reason, so the transport's condition is read afresh.
void LumoraZEVApplication::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &transportSource)
        return;

    if (streamFinished())
    {
        if (playlistLoop)
            advancePlaylist();
        else
            changeState (Stopped);

        return;
    }

    if (transportSource.isPlaying())
    {
        changeState (Playing);

        if (keySender != nullptr)
            keySender->startThread();

        return;
    }

    if (state == Playing || state == Stopping || state == Starting)
        settleStopped (Stopped);
    else if (state == Pausing)
        settleStopped (Paused);
}

// The transport's own hasStreamFinished reads the source's position without its lock while the
// audio thread moves it; these getters take the lock.
bool LumoraZEVApplication::streamFinished() const
{
    return readerSource != nullptr && transportSource.getNextReadPosition() > transportSource.getTotalLength();
}

void LumoraZEVApplication::advancePlaylist()
{
    if (tracks.isEmpty())
    {
        // Every row was deleted while the last track played: the set is over.
        currentIndex = -1;
        settleStopped (Stopped);
        return;
    }

    currentIndex = (currentIndex + 1 < tracks.size()) ? currentIndex + 1 : 0;
    selectCurrentRow();
    scrollToCurrentTrack();
    loadCurrentTrack();

    // Start and end of a very short track can arrive as one notification while still
    // Starting; the next track must start all the same.
    if (state == Starting)
        enterStarting (Starting);
    else
        changeState (Starting);
}

void LumoraZEVApplication::selectCurrentRow()
{
    for (int i = 0; i < tracks.size(); ++i)
        tracks.getUnchecked (i)->selected = (i == currentIndex);

    layoutPlaylist();
}

void LumoraZEVApplication::scrollToCurrentTrack()
{
    if (playlistPanel != nullptr)
        playlistPanel->scrollToTrack (currentIndex);
}

void LumoraZEVApplication::layoutPlaylist()
{
    if (mainWindow != nullptr && mainWindow->mainContent != nullptr)
        mainWindow->mainContent->rainbowPanel.playlistPanel.playlistRoll->layoutTracks();
}

//==============================================================================
void LumoraZEVApplication::loadFiles()
{
    juce::FileChooser chooser ("Select audio file to load",
                               juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                               "*.wav;*.mp3;*.aiff;*.aif",
                               true,
                               false);

    if (chooser.browseForMultipleFilesToOpen())
        addFiles (chooser.getResults());
}

void LumoraZEVApplication::addFiles (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return;

    for (const auto& file : files)
    {
        const auto path = file.getFullPathName();
        const auto tags = TrackTags::read (file);

        if (tags.readable)
            Trace::line (tags.title + " by " + tags.artist + " Key: " + tags.comment);
        else
            Trace::line ("No tag read: " + path);

        auto* item = tracks.add (new TrackItem (tags.artist, tags.title, tags.keyText(), path, tracks.size() % 2 == 0));

        if (tracks.size() == 1)
        {
            item->selected = true;
            layoutPlaylist();
            setCurrentTrack (item);
        }
    }

    layoutPlaylist();
}

void LumoraZEVApplication::trackClicked (TrackItem* item)
{
    trackChangeRequested = true;

    for (auto* track : tracks)
        track->selected = (track == item);

    layoutPlaylist();
    setCurrentTrack (item);
}

void LumoraZEVApplication::setCurrentTrack (TrackItem* item)
{
    const auto index = tracks.indexOf (item);

    if (index < 0)
        return;

    currentIndex = index;
    Trace::line ("Track key: " + item->getKey());
    Trace::line ("Track FP: " + item->getFilePath());
}

void LumoraZEVApplication::loadCurrentTrack()
{
    if (! juce::isPositiveAndBelow (currentIndex, tracks.size()))
        return;

    auto* item = tracks.getUnchecked (currentIndex);
    Trace::line ("Next file path: " + item->getFilePath());
    loadTrack (item);
}

void LumoraZEVApplication::loadTrack (TrackItem* item)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (juce::File (item->getFilePath())));

    // A file no format reads leaves the transport empty: silence, never the song loaded before.
    setTransportSource (reader != nullptr
                            ? std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true)
                            : nullptr);

    if (keySender != nullptr)
        keySender->setKey (item->getKey());
}

void LumoraZEVApplication::setTransportSource (std::unique_ptr<juce::AudioFormatReaderSource> newSource)
{
    if (newSource != nullptr)
    {
        const auto sourceRate = newSource->getAudioFormatReader()->sampleRate;
        transportSource.setSource (newSource.get(), 0, nullptr, sourceRate, 2);
    }
    else
    {
        transportSource.setSource (nullptr);
    }

    readerSourceLoaded.store (newSource != nullptr);
    // The previous source is destroyed only now that the transport has let go of it.
    readerSource = std::move (newSource);
}

//==============================================================================
void LumoraZEVApplication::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    transportSource.prepareToPlay (samplesPerBlockExpected, sampleRate);
    audioPrepared.store (true);
}

void LumoraZEVApplication::releaseResources()
{
    audioPrepared.store (false);
    transportSource.releaseResources();
}

void LumoraZEVApplication::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) LUMORA_NONBLOCKING
{
    lastAudioBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (! readerSourceLoaded.load (std::memory_order_acquire))
    {
        info.clearActiveBufferRegion();
        return;
    }

    transportSource.setGain (gain.load (std::memory_order_relaxed));
    transportSource.getNextAudioBlock (info);
}
