/*
 * Holds the plug-in list behind one lock and keeps its order the same through loading, importing
 * and merging. Files are parsed before the lock is taken, and the parsed list then replaces the
 * old one under it. Readers work on copies from getTypes, so they hold the lock only while
 * copying. A scan merge is the one operation here that writes the list file.
 */
#include "KnownPluginStore.h"

#include "io/BoundedReader.h"

#include <algorithm>

namespace
{
// JUCE 7.0.5's addType (and recreateFromXml through it) puts each new entry
// first: a list read back would come out reversed, flipping at every start.
void replaceInOrder (juce::KnownPluginList& list, const juce::Array<juce::PluginDescription>& types)
{
    list.clear();

    // Added from last to first: for A, B, C the list grows as C, then B C, then A B C.
    for (int i = types.size(); --i >= 0;)
        list.addType (types.getReference (i));
}

void readInFileOrder (juce::KnownPluginList& list, const juce::XmlElement& xml)
{
    // A file with A, B, C comes back as C, B, A; the reversed copy is A, B, C again and goes back
    // in through replaceInOrder.
    list.recreateFromXml (xml);
    auto types = list.getTypes();
    std::reverse (types.begin(), types.end());
    replaceInOrder (list, types);
}
} // namespace

KnownPluginStore::KnownPluginStore (juce::File file) : listFile (std::move (file)) {}

juce::String KnownPluginStore::loadFromFile()
{
    if (!listFile.existsAsFile())
        return {};

    auto read = BoundedReader::readXmlFile (listFile, BoundedReader::dataFile);

    if (!read.ok())
        return listFile.getFileName() + ": " + read.error;

    const juce::ScopedLock sl (lock);
    readInFileOrder (knownPlugins, *read.element);
    return {};
}

juce::var KnownPluginStore::scannedPluginList() const
{
    juce::Array<juce::var> entries;

    for (const auto& d : getTypes())
    {
        // The var made below shares ownership of the object by reference count, so nothing here
        // deletes it.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", d.name);
        entry->setProperty ("manufacturer", d.manufacturerName);
        entry->setProperty ("id", d.createIdentifierString());
        entry->setProperty ("loadable", true);
        entries.add (juce::var (entry));
    }

    return entries;
}

juce::String KnownPluginStore::resolvePluginId (const juce::String& id) const
{
    return id.isEmpty() ? id : makeResolver().resolve (id);
}

PluginIdResolver KnownPluginStore::makeResolver() const
{
    return PluginIdResolver (getTypes());
}

bool KnownPluginStore::importPluginList (const juce::File& file)
{
    const auto read = BoundedReader::readXmlFile (file, BoundedReader::dataFile);

    // Both tests come before the lock and the list, so a refused file leaves the current entries
    // alone.
    if (!read.ok() || !read.element->hasTagName ("KNOWNPLUGINS"))
        return false;

    const juce::ScopedLock sl (lock);
    readInFileOrder (knownPlugins, *read.element);
    return true;
}

juce::File KnownPluginStore::webPluginListFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("VelkMoruConsole")
        .getChildFile ("plugins.xml");
}

juce::String KnownPluginStore::importWebPluginList()
{
    return importPluginList (webPluginListFile()) ? "Daftar plugin Web dibaca. Tidak ada sesi atau file Web yang diubah."
                                                  : "Cache plugins.xml Web tidak ditemukan atau tidak valid.";
}

bool KnownPluginStore::mergeScanResults (const juce::StringArray& scannedModules, const juce::Array<juce::PluginDescription>& found)
{
    // Held until the file is written, so the file matches the list in memory and no other change
    // slips in between.
    const juce::ScopedLock sl (lock);

    // The entries of modules not scanned stay where they are; the found ones follow in the order found.
    juce::Array<juce::PluginDescription> merged;

    // With entries of modules X, Y, Z and a scan of X that finds X again, the result is Y, Z, X. A
    // scanned module with nothing found just loses its entries.
    for (const auto& d : knownPlugins.getTypes())
        if (!scannedModules.contains (d.fileOrIdentifier)) // case-sensitive
            merged.add (d);

    merged.addArray (found);
    replaceInOrder (knownPlugins, merged);

    const auto xml = knownPlugins.createXml();
    return listFile.getParentDirectory().createDirectory() && xml != nullptr && xml->writeTo (listFile);
}

// Takes no lock itself; the caller holds it. The first match wins, and the description is returned
// as a copy.
std::optional<juce::PluginDescription> KnownPluginStore::findLocked (const juce::String& pluginId) const
{
    for (const auto& d : knownPlugins.getTypes())
        if (d.matchesIdentifierString (pluginId))
            return d;

    return std::nullopt;
}

juce::Array<juce::PluginDescription> KnownPluginStore::getTypes() const
{
    const juce::ScopedLock sl (lock);
    return knownPlugins.getTypes();
}
