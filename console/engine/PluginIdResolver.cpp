/*
 * Builds lookup tables from the plug-in list once, then answers each query from them. The tables
 * hold positions into two parallel vectors, so ids and prefixes must keep the same order. resolve
 * tries the hash-and-uid suffix first and the name with the uid second; isKnown builds on its
 * result.
 */
#include "PluginIdResolver.h"

namespace
{
std::string lower (const juce::String& s)
{
    return s.toLowerCase().toStdString();
}

juce::String hex (int value)
{
    return juce::String::toHexString (value);
}

// "-<path hash>-<unique id>" of a stored id: from its second-to-last dash.
juce::String suffixOf (const juce::String& id)
{
    // Counting dashes from the end keeps dashes in the plug-in's name harmless:
    // "VST3-My-Synth-1a2b-3c4d" gives "-1a2b-3c4d". An id with fewer than two dashes gives an
    // empty suffix.
    const int last = id.lastIndexOfChar ('-');

    if (last <= 0)
        return {};

    const int previous = id.substring (0, last).lastIndexOfChar ('-');
    return previous < 0 ? juce::String() : id.substring (previous);
}
} // namespace

PluginIdResolver::PluginIdResolver (const juce::Array<juce::PluginDescription>& types)
{
    ids.reserve ((size_t)types.size());
    prefixes.reserve ((size_t)types.size());

    for (const auto& d : types)
    {
        const auto index = ids.size();
        ids.push_back (d.createIdentifierString());
        prefixes.push_back ((d.pluginFormatName + "-" + d.name + "-").toLowerCase());
        exactIds.emplace (ids.back().toStdString(), index);

        const auto pathHash = "-" + hex (d.fileOrIdentifier.hashCode()) + "-";

        for (const int uid : {d.uniqueId, d.deprecatedUid})
        {
            firstBySuffix.emplace (lower (pathHash + hex (uid)), index); // keeps the first

            auto& withUid = byUniqueId[lower (hex (uid))];

            // When both uids of an entry are equal, the second pass finds its index already at the
            // back. Listing it twice would make resolve count two matches and reject a unique
            // plug-in.
            if (withUid.empty() || withUid.back() != index)
                withUid.push_back (index);
        }
    }
}

juce::String PluginIdResolver::resolve (const juce::String& storedId) const
{
    if (storedId.isEmpty())
        return storedId;

    if (const auto suffix = suffixOf (storedId); suffix.isNotEmpty())
        if (const auto found = firstBySuffix.find (lower (suffix)); found != firstBySuffix.end())
            return ids[found->second];

    const auto uidText = storedId.fromLastOccurrenceOf ("-", false, false);
    const auto candidates = byUniqueId.find (lower (uidText));

    if (candidates == byUniqueId.end())
        return storedId;

    const auto storedLower = storedId.toLowerCase();
    const juce::String* match = nullptr;
    int matches = 0;

    for (const auto index : candidates->second)
    {
        // The uid alone can be shared by several entries, so the format and name must agree as
        // well.
        if (storedLower.startsWith (prefixes[index]))
        {
            match = &ids[index];
            ++matches;
        }
    }

    return matches == 1 ? *match : storedId;
}

bool PluginIdResolver::isKnown (const juce::String& storedId) const
{
    // resolve hands back an unmatched id unchanged, so its result still has to be looked up among
    // the exact ids.
    return exactIds.count (resolve (storedId).toStdString()) != 0;
}
