#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>
#include <vector>

// The one resolution of a stored plug-in id against a snapshot of the known
// plug-in list, indexed once so a session of 792 slots resolves in linear time.
// 1. The first entry (list order) whose id ends, ignoring case, with the
//    stored id's "-<path hash>-<unique id>" (JUCE's identifier match; the
//    entry's own exact id is one of these).
// 2. Else the one entry whose "<format>-<name>-" begins the stored id and
//    whose unique id (or deprecated one) is the stored id's last part, both
//    ignoring case: the same plug-in whose bundle moved. Several: no guess.
// 3. Else the stored id unchanged.
// Immutable after construction; any thread.
class PluginIdResolver final
{
public:
    PluginIdResolver() = default;
    explicit PluginIdResolver (const juce::Array<juce::PluginDescription>& types);

    juce::String resolve (const juce::String& storedId) const;

    // Whether the stored id resolves to an entry of the list.
    bool isKnown (const juce::String& storedId) const;

private:
    std::vector<juce::String> ids;                                   // createIdentifierString, list order
    std::vector<juce::String> prefixes;                              // "<format>-<name>-", lower case
    std::unordered_map<std::string, size_t> firstBySuffix;           // "-hash-uid", lower case
    std::unordered_map<std::string, std::vector<size_t>> byUniqueId; // "uid", lower case
    std::unordered_map<std::string, size_t> exactIds;
};
