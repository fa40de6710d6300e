#pragma once

#include "DataFolder.h"
#include "PluginIdResolver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The known plug-in list and its lock (its file in the data folder).
// The engine owns one; loads, rack staging, the plug-in picker and session
// validation read it on the message thread, and the scan thread merges its
// results into it once per scan. Every access takes the list lock, which is
// never held on the audio thread.
class KnownPluginStore final
{
public:
    // The list's file in the data folder, written by JUCE's XML writer.
    static constexpr DataFolderFile listDataFile{"plugins.xml", false};

    // listFile: where the list lives (listDataFile for the engine's).
    explicit KnownPluginStore (juce::File listFile);

    // Message thread, at engine construction: fills the list from the file.
    // A missing file leaves the list empty; an unreadable one (corrupt, too
    // large or too deeply nested) too, and answers why, keeping the file.
    juce::String loadFromFile();

    // Any thread: the list as an array of {"name", "manufacturer", "id",
    // "loadable"} objects, in list order.
    juce::var scannedPluginList() const;

    // Any thread: the current list's id for a stored plug-in id, or the id
    // itself when it does not resolve (a moved plug-in is found by format,
    // name and unique id when exactly one entry matches).
    juce::String resolvePluginId (const juce::String& id) const;

    // Any thread: a resolver over a snapshot of the list, for resolving many
    // ids at once (a session's 792 slots) without copying the list per id.
    PluginIdResolver makeResolver() const;

    // Message thread: replaces the list with the list in a "KNOWNPLUGINS"
    // file. False (list unchanged) for a missing, unreadable or foreign file.
    // Neither the list file nor any session is written.
    bool importPluginList (const juce::File& file);

    // IMPORT WEB LIST: imports the Web console's cache and answers the text
    // for the "Plugin list" information box. Message thread.
    juce::String importWebPluginList();
    static juce::File webPluginListFile();

    // Scan thread: drops every entry of the scanned modules, adds the found
    // descriptions in order and rewrites the list file. False when the file
    // could not be written (the list in memory is updated all the same).
    bool mergeScanResults (const juce::StringArray& scannedModules, const juce::Array<juce::PluginDescription>& found);

    // For loads, which must request the instance while still holding the
    // lock: take getLock(), then findLocked().
    juce::CriticalSection& getLock() const noexcept { return lock; }
    std::optional<juce::PluginDescription> findLocked (const juce::String& pluginId) const;
    juce::KnownPluginList& getListLocked() noexcept { return knownPlugins; }

    juce::Array<juce::PluginDescription> getTypes() const;
    juce::File getListFile() const { return listFile; }

private:
    const juce::File listFile;
    mutable juce::CriticalSection lock;
    juce::KnownPluginList knownPlugins;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnownPluginStore)
};
