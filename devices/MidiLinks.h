#pragma once

#include <memory>
#include <optional>

#include <juce_audio_devices/juce_audio_devices.h>

#include "devices/LU_MidiKey.h"
#include "devices/MidiDeviceLayer.h"

// The player's two MIDI links: the input chosen under "LINK TRANSPORT", routed to the callback
// given at construction (the remote control, which whoever builds the links owns), and the output
// chosen under "LINK SONG", handed to the key sender. A choice is held by the device's identifier
// and name, never by its position in a list. When the chosen device goes away the link waits for
// it; when it comes back (under its identifier, or under its name with an identifier that is new
// since it went) it is opened again. An output that fails to open leaves the key sender with no
// output at all, so keys never go on silently to a device chosen before.
//
// The choices outlive the program: each one (or choosing nothing) is written at once to the
// settings file, and `start` takes them up again and follows them as it follows a device coming
// back: a chosen device that is not there yet shows as gone and is opened when it appears.
//
// Lives on the message thread: every call, the device layer's notifications and the listeners'
// calls happen there. The input's callback is called on the MIDI input thread; it must outlive the
// links, or at least their `stop`, after which it is called no more.
class MidiLinks
{
public:
    enum class State
    {
        none,      // nothing chosen
        connected, // open
        failed,    // chosen, present, but it did not open
        gone       // chosen, and away: waiting for it to come back
    };

    enum class Direction
    {
        input,
        output
    };

    struct Status
    {
        State state = State::none;
        juce::String name;
        juce::String identifier;

        bool operator== (const Status& other) const
        {
            return state == other.state && name == other.name && identifier == other.identifier;
        }
        bool operator!= (const Status& other) const { return ! operator== (other); }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The device lists may have changed: anything showing them reads them again.
        virtual void midiDevicesChanged() {}
        // The state of one link changed.
        virtual void midiLinkChanged (Direction) {}
    };

    // Starts with the system's devices (the framework's MIDI classes); the chosen input goes to
    // `inputCallback`.
    explicit MidiLinks (juce::MidiInputCallback& inputCallback);
    // Links whose input goes nowhere: the choices are made and followed all the same.
    MidiLinks();
    ~MidiLinks();

    // Replaces the devices the links are made with (virtual ports in tests); before start.
    void setDeviceLayer (std::unique_ptr<MidiDeviceLayer> layer);
    MidiDeviceLayer& getDevices() noexcept { return *devices; }

    // Follows the system's ports from now on; a chosen output goes to `keySender`. The choices
    // saved in `settingsFile` are taken up again, and every later choice is saved there.
    void start (LU_MidiKey& keySender, const juce::File& settingsFile = defaultSettingsFile());
    // Closes the output link and unroutes the input; nothing is followed or touched after this.
    void stop();

    // Choices by position in the current list; a position outside it chooses nothing. Choosing the
    // device that is already chosen opens it again (a retry).
    void chooseOutput (int index);
    void chooseInput (int index);
    // The position the last input choice named (0 before any choice).
    int getInputIndex() const noexcept { return inputIndex; }

    // Reads the lists again, reopens chosen devices that came back and tells the listeners.
    void rescan();

    const Status& getStatus (Direction direction) const noexcept;
    // One line for a musician, also the trace line of each change: "MIDI out: Synth connected".
    static juce::String describe (Direction direction, const Status& status);

    // $XDG_CONFIG_HOME/lumora-trova/midi-links.xml, ~/.config when XDG_CONFIG_HOME is not set.
    static juce::File defaultSettingsFile();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    struct Link
    {
        Status status;
        // The identifiers listed when the chosen device went: one of these with its name is
        // another device, not the chosen one back under a new identifier.
        juce::StringArray identifiersWhenGone;
    };

    std::optional<juce::MidiDeviceInfo> findChosen (const Link& link,
                                                    const juce::Array<juce::MidiDeviceInfo>& list) const;
    void connectOutput (const juce::MidiDeviceInfo& device);
    void connectInput (const juce::MidiDeviceInfo& device);
    void unrouteInput();
    void followOutput();
    void followInput();
    void linkGone (Direction direction, const juce::Array<juce::MidiDeviceInfo>& list);
    void restoreChoices();
    void restore (Direction direction, const Status& chosen);
    std::unique_ptr<juce::XmlElement> choicesAsXml() const;
    void saveChoices();
    void setStatus (Direction direction, const Status& status);
    Link& linkOf (Direction direction) noexcept { return direction == Direction::input ? input : output; }

    juce::MidiInputCallback& inputCallback;
    // Used for MIDI inputs only.
    juce::AudioDeviceManager midiDeviceManager;
    std::unique_ptr<MidiDeviceLayer> devices;
    LU_MidiKey* keySender = nullptr;
    Link input, output;
    int inputIndex = 0;
    juce::File settings;
    juce::String savedChoices; // what the settings file holds, as written or read
    bool restoring = false;    // the file is written once both links are taken up
    // Exactly what the input's callback is registered for, so that the registration can be removed
    // even when the lists have changed since.
    std::optional<juce::String> registeredInput;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLinks)
};
