#include "devices/MidiLinks.h"

#include "base/Trace.h"
#include "devices/JuceMidiDeviceLayer.h"

namespace
{
// What the input of links built without a callback goes to: stateless, so one serves them all.
struct Unrouted final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

juce::MidiInputCallback& unrouted()
{
    static Unrouted callback;
    return callback;
}
} // namespace

MidiLinks::MidiLinks (juce::MidiInputCallback& callback)
    : inputCallback (callback), devices (std::make_unique<JuceMidiDeviceLayer> (midiDeviceManager))
{
}

MidiLinks::MidiLinks() : MidiLinks (unrouted()) {}

MidiLinks::~MidiLinks()
{
    stop();
}

void MidiLinks::setDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer)
{
    jassert (keySender == nullptr && ! registeredInput.has_value());
    devices = std::move (layer);
}

void MidiLinks::start (LU_MidiKey& sender, const juce::File& settingsFile)
{
    keySender = &sender;
    settings = settingsFile;
    restoreChoices();
    devices->setDevicesChangedCallback ([this] { rescan(); });
}

void MidiLinks::stop()
{
    devices->setDevicesChangedCallback (nullptr);

    if (keySender != nullptr)
        keySender->setOutput (nullptr);

    keySender = nullptr;
    unrouteInput();
}

//==============================================================================
void MidiLinks::chooseOutput (int index)
{
    const auto list = devices->getOutputDevices();

    if (! juce::isPositiveAndBelow (index, list.size()))
    {
        // An empty line, as for every choice: the name at that position.
        Trace::line (juce::String());

        if (keySender != nullptr)
            keySender->setOutput (nullptr);

        setStatus (Direction::output, {});
        return;
    }

    const auto device = list.getReference (index);
    Trace::line (device.name);
    connectOutput (device);
}

void MidiLinks::chooseInput (int index)
{
    inputIndex = index;
    const auto list = devices->getInputDevices();

    if (! juce::isPositiveAndBelow (index, list.size()))
    {
        // The empty identifier routes every enabled input to the callback.
        unrouteInput();
        devices->addInputCallback ({}, &inputCallback);
        registeredInput = juce::String();
        setStatus (Direction::input, {});
        return;
    }

    connectInput (list.getReference (index));
}

void MidiLinks::connectOutput (const juce::MidiDeviceInfo& device)
{
    jassert (keySender != nullptr); // outputs are chosen once the links have started
    // The output held before is closed first: whatever happens now, keys never go on to it.
    if (keySender != nullptr)
        keySender->setOutput (nullptr);

    auto opened = devices->openOutput (device.identifier);
    const auto state = opened != nullptr ? State::connected : State::failed;

    if (opened != nullptr && keySender != nullptr)
    {
        opened->startBackgroundThread();
        keySender->setOutput (std::move (opened));
    }

    setStatus (Direction::output, { state, device.name, device.identifier });
}

void MidiLinks::connectInput (const juce::MidiDeviceInfo& device)
{
    unrouteInput();

    // A port opened earlier on this device (an earlier choice, or before it went away) may be
    // dead: it is opened afresh.
    if (devices->isInputEnabled (device.identifier))
        devices->setInputEnabled (device.identifier, false);

    devices->setInputEnabled (device.identifier, true);
    const auto opened = devices->isInputEnabled (device.identifier);

    if (opened)
    {
        devices->addInputCallback (device.identifier, &inputCallback);
        registeredInput = device.identifier;
    }

    setStatus (Direction::input, { opened ? State::connected : State::failed, device.name, device.identifier });
}

void MidiLinks::unrouteInput()
{
    if (registeredInput.has_value())
        devices->removeInputCallback (*registeredInput, &inputCallback);

    registeredInput.reset();
}

//==============================================================================
void MidiLinks::rescan()
{
    followOutput();
    followInput();
    listeners.call ([] (Listener& l) { l.midiDevicesChanged(); });
}

std::optional<juce::MidiDeviceInfo> MidiLinks::findChosen (const Link& link,
                                                           const juce::Array<juce::MidiDeviceInfo>& list) const
{
    const auto& chosen = link.status;

    for (const auto& device : list)
        if (device.identifier == chosen.identifier && device.name == chosen.name)
            return device;

    // Plugged back in, the system may have given the device another identifier; a device of the
    // same name that was there all along is another device.
    if (chosen.state == State::gone)
        for (const auto& device : list)
            if (device.name == chosen.name && ! link.identifiersWhenGone.contains (device.identifier))
                return device;

    return std::nullopt;
}

void MidiLinks::followOutput()
{
    if (output.status.state == State::none)
        return;

    const auto list = devices->getOutputDevices();

    if (const auto device = findChosen (output, list))
    {
        if (output.status.state != State::connected)
            connectOutput (*device);

        return;
    }

    if (output.status.state != State::gone)
    {
        if (keySender != nullptr)
            keySender->setOutput (nullptr);

        linkGone (Direction::output, list);
    }
}

void MidiLinks::followInput()
{
    if (input.status.state == State::none)
        return;

    const auto list = devices->getInputDevices();

    if (const auto device = findChosen (input, list))
    {
        if (input.status.state != State::connected)
            connectInput (*device);

        return;
    }

    if (input.status.state != State::gone)
    {
        // Its port delivers nothing any more; it is closed, and opened afresh when the device is back.
        unrouteInput();
        devices->setInputEnabled (input.status.identifier, false);
        linkGone (Direction::input, list);
    }
}

void MidiLinks::linkGone (Direction direction, const juce::Array<juce::MidiDeviceInfo>& list)
{
    auto& link = linkOf (direction);
    link.identifiersWhenGone.clear();

    for (const auto& device : list)
        link.identifiersWhenGone.add (device.identifier);

    auto status = link.status;
    status.state = State::gone;
    setStatus (direction, status);
}

//==============================================================================
namespace
{
const juce::Identifier choicesTag ("MIDI_LINKS"), inputTag ("INPUT"), outputTag ("OUTPUT"), nameAttribute ("name"),
    identifierAttribute ("identifier");
} // namespace

juce::File MidiLinks::defaultSettingsFile()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = configHome.startsWithChar ('/')
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("lumora-trova").getChildFile ("midi-links.xml");
}

// The saved devices are looked for as devices coming back are: by identifier and name, else by
// name (the system numbers its ports afresh at each boot). Not there, they are waited for.
void MidiLinks::restoreChoices()
{
    const auto saved = juce::parseXMLIfTagMatches (settings, choicesTag);

    if (saved == nullptr)
        return;

    savedChoices = saved->toString();
    restoring = true;

    for (const auto direction : { Direction::output, Direction::input })
        if (const auto* chosen = saved->getChildByName (direction == Direction::input ? inputTag : outputTag))
            restore (direction,
                     { State::gone, chosen->getStringAttribute (nameAttribute),
                       chosen->getStringAttribute (identifierAttribute) });

    // A device found under a new identifier is saved under that one.
    restoring = false;
    saveChoices();
}

void MidiLinks::restore (Direction direction, const Status& chosen)
{
    if (chosen.name.isEmpty())
        return;

    const auto list = direction == Direction::input ? devices->getInputDevices() : devices->getOutputDevices();
    const Link wanted { chosen, {} };

    if (const auto device = findChosen (wanted, list))
    {
        if (direction == Direction::input)
            connectInput (*device);
        else
            connectOutput (*device);

        return;
    }

    setStatus (direction, chosen);
}

std::unique_ptr<juce::XmlElement> MidiLinks::choicesAsXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (choicesTag);

    for (const auto direction : { Direction::output, Direction::input })
    {
        const auto& chosen = getStatus (direction);

        if (chosen.state == State::none)
            continue;

        auto* element = xml->createNewChildElement (direction == Direction::input ? inputTag : outputTag);
        element->setAttribute (nameAttribute, chosen.name);
        element->setAttribute (identifierAttribute, chosen.identifier);
    }

    return xml;
}

// Written beside and renamed over the old copy, so that a crash leaves one or the other; only
// when a choice differs from what the file holds.
void MidiLinks::saveChoices()
{
    if (settings == juce::File() || restoring)
        return;

    const auto xml = choicesAsXml();

    if (xml->toString() == savedChoices)
        return;

    settings.getParentDirectory().createDirectory();
    const auto temporary = settings.getSiblingFile (settings.getFileName() + ".new");

    if (xml->writeTo (temporary) && temporary.moveFileTo (settings))
    {
        savedChoices = xml->toString();
        return;
    }

    Trace::line ("MIDI link choices not saved: " + settings.getFullPathName());
}

//==============================================================================
const MidiLinks::Status& MidiLinks::getStatus (Direction direction) const noexcept
{
    return direction == Direction::input ? input.status : output.status;
}

juce::String MidiLinks::describe (Direction direction, const Status& status)
{
    const juce::String link = direction == Direction::input ? "MIDI in: " : "MIDI out: ";

    switch (status.state)
    {
        case State::none:
            return link + "none chosen";
        case State::connected:
            return link + status.name + " connected";
        case State::failed:
            return link + status.name + " failed to open";
        case State::gone:
            return link + status.name + " gone, waiting for it to come back";
    }

    return link;
}

void MidiLinks::setStatus (Direction direction, const Status& status)
{
    auto& link = linkOf (direction);

    if (link.status == status)
        return;

    link.status = status;
    Trace::line (describe (direction, status));
    saveChoices();
    listeners.call ([direction] (Listener& l) { l.midiLinkChanged (direction); });
}

void MidiLinks::addListener (Listener* listener)
{
    listeners.add (listener);
}

void MidiLinks::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
