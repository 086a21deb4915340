#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/SetList.h"
#include "model/SetListAutosave.h"
#include "model/SetListFile.h"

// The set list's life on disk: set lists saved, the last set kept after every change, the folder
// the dialogs start in. Problems are told through `onMessage` and traced; the set stays as it
// was. Message thread only (the autosave writes on a thread of its own).
class SetListDocument
{
public:
    // The autosave moves the previous run's set aside in `stateFolder`: build this only in the
    // player that keeps that folder.
    SetListDocument (const SetList& list, const juce::File& stateFolder);
    ~SetListDocument();

    bool saveList (const juce::File& listFile);

    // Called after every change of the rows: writes the set when its songs changed.
    void setListChanged();
    // A song's settings or the set's levelling changed: the set is kept again even though its
    // songs are the same.
    void settingsChanged (const std::optional<Levelling>& newLevelling);
    bool flushAutosave (int timeoutMs);
    juce::File lastSetFile() const;
    // Where the dialogs start: the folder of the last list opened or saved.
    juce::File getLastFolder() const { return lastFolder; }
    void noteFolder (const juce::File& folder) { lastFolder = folder; }

    // Tells the musician (through `onMessage`, on the message thread) and traces.
    void tell (const juce::String& message);
    std::function<void (const juce::String&)> onMessage;
    juce::String getLastMessage() const { return lastMessage; }

    static constexpr const char* songPatterns = "*.wav;*.mp3;*.aiff;*.aif;*.flac;*.ogg;*.oga;*.opus;*.m4a";

private:
    std::vector<SetListFile::Entry> currentEntries() const;

    const SetList& setList;
    std::unique_ptr<SetListAutosave> autosave;
    std::vector<juce::int64> savedOrder; // the set as last handed to the autosave
    std::optional<Levelling> levelling;  // nothing until a list or the musician set it
    juce::String lastMessage;
    juce::File lastFolder;
};
