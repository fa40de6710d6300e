#include "KnownPluginStore.h"

KnownPluginStore::KnownPluginStore (juce::File file) : listFile (std::move (file)) {}

namespace
{
// JUCE's XML reader trusts its text to be UTF-8: a stray 0xFF byte makes it
// step over the text's end. A list that is not clean UTF-8 is not a list.
std::unique_ptr<juce::XmlElement> parseListFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (!file.loadFileAsData (bytes) || bytes.getSize() > (size_t)std::numeric_limits<int>::max() ||
        !juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()));
}
} // namespace

void KnownPluginStore::loadFromFile()
{
    const auto xml = parseListFile (listFile);

    const juce::ScopedLock sl (lock);

    if (xml != nullptr)
        knownPlugins.recreateFromXml (*xml);
}

juce::var KnownPluginStore::scannedPluginList() const
{
    juce::Array<juce::var> entries;

    for (const auto& d : getTypes())
    {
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
    if (id.isEmpty())
        return id;

    const auto types = getTypes();

    for (const auto& d : types)
        if (d.createIdentifierString() == id || d.matchesIdentifierString (id))
            return d.createIdentifierString();

    // Same format, name and unique id under another path hash: a plug-in
    // that moved folder. Only an unambiguous match is taken.
    const auto uidText = id.fromLastOccurrenceOf ("-", false, false);
    const juce::PluginDescription* match = nullptr;
    int matches = 0;

    for (const auto& d : types)
    {
        if (!id.startsWithIgnoreCase (d.pluginFormatName + "-" + d.name + "-"))
            continue;

        if (juce::String::toHexString (d.uniqueId).equalsIgnoreCase (uidText) ||
            juce::String::toHexString (d.deprecatedUid).equalsIgnoreCase (uidText))
        {
            match = &d;
            ++matches;
        }
    }

    return matches == 1 ? match->createIdentifierString() : id;
}

bool KnownPluginStore::importPluginList (const juce::File& file)
{
    if (!file.existsAsFile())
        return false;

    const auto xml = parseListFile (file);

    if (xml == nullptr || !xml->hasTagName ("KNOWNPLUGINS"))
        return false;

    const juce::ScopedLock sl (lock);
    knownPlugins.recreateFromXml (*xml);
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
    const juce::ScopedLock sl (lock);

    for (const auto& d : knownPlugins.getTypes())
        if (scannedModules.contains (d.fileOrIdentifier)) // case-sensitive
            knownPlugins.removeType (d);

    for (const auto& d : found)
        knownPlugins.addType (d);

    const auto xml = knownPlugins.createXml();
    return listFile.getParentDirectory().createDirectory() && xml != nullptr && xml->writeTo (listFile);
}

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
