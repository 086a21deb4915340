#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/SetListAutosave.h"
#include "model/SetListFile.h"

class LumoraZEVApplication;

// The set list's life outside the window: songs, folders and set-list files added from the
// command line, a later start, a drop or a dialog; set lists opened and saved; the last set kept
// on disk after every change. Problems are told in the window and traced; the set stays as it
// was. Message thread only (the autosave writes on a thread of its own).
class SetListDocument
{
public:
    explicit SetListDocument (LumoraZEVApplication& owner);
    ~SetListDocument();

    // Songs, folders (their songs, in name order, all the way down) and set-list files, added in
    // this order before row `insertAt` (-1: at the end).
    void addPaths (const juce::StringArray& paths, int insertAt = -1);

    // Replaces the set with the list's songs. A song that plays keeps playing: its row stays,
    // first, and the list's songs follow it. False (with a message) when the list cannot be read.
    bool openList (const juce::File& listFile);
    bool saveList (const juce::File& listFile);
    bool reopenLastSet();

    // The dialogs (the framework's choosers) behind "Open set list…" and "Save set list…".
    void chooseListToOpen();
    void chooseListToSave();

    // Called after every change the set list reports: writes the set when its songs changed.
    void setListChanged();
    bool flushAutosave (int timeoutMs);
    juce::File lastSetFile() const;

    // Test seams: what a dialog would answer (an empty file: cancelled); message boxes off (the
    // message is still traced and kept).
    std::function<juce::File (bool forSaving)> chooseFile;
    bool showsMessageBoxes = true;
    juce::String getLastMessage() const { return lastMessage; }

    static bool isSong (const juce::File& file);
    static constexpr const char* songPatterns = "*.wav;*.mp3;*.aiff;*.aif";

private:
    std::vector<SetListFile::Entry> currentEntries() const;
    void expand (const juce::File& file, std::vector<SetListFile::Entry>& into, juce::StringArray& problems) const;
    void tell (const juce::String& message);
    juce::File askForFile (bool forSaving);

    LumoraZEVApplication& app;
    std::unique_ptr<SetListAutosave> autosave;
    std::vector<juce::int64> savedOrder; // the set as last handed to the autosave
    juce::String lastMessage;
    juce::File lastFolder;
};
