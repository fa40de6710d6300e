/*
 * Loads a module, runs its entry function and turns each factory class of category "Audio Module
 * Class" into one juce::PluginDescription element under root. probeVst3Module keeps the order of
 * load, entry, listing, exit and unload, while listAudioClasses fills each description from
 * PClassInfo and, where the factory offers it, from PClassInfo2.
 */
#include "Vst3ModuleProbe.h"

#include "Vst3ModuleBinary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cstdint>

namespace
{
// A factory field may be filled to its last byte without a terminator, so strnlen stops at the
// array's size.
juce::String fixedText (const char* text, size_t size)
{
    return juce::String::fromUTF8 (text, (int)strnlen (text, size)).trim();
}

// Both hashes run over the class id in 32-bit wrap-around arithmetic.
int hashOfBytes (const Steinberg::TUID cid)
{
    uint32_t h = 0;

    // Each byte is sign-extended before it is added, so 0xFF counts as -1 and not as 255: fifteen
    // zero bytes followed by 0xFF hash to -1.
    for (int i = 0; i < 16; ++i)
        h = h * 31u + (uint32_t)(int32_t)(int8_t)cid[i];

    return (int)h;
}

int hashOfWords (const Steinberg::TUID cid)
{
    const auto id = Steinberg::FUID::fromTUID (cid);
    uint32_t h = 0;

    for (auto w : {id.getLong1(), id.getLong2(), id.getLong3(), id.getLong4()})
        h = h * 31u + (uint32_t)w;

    return (int)h;
}

void listAudioClasses (Steinberg::IPluginFactory& factory, const juce::File& module, juce::XmlElement& root)
{
    Steinberg::PFactoryInfo factoryInfo;
    const auto factoryVendor = factory.getFactoryInfo (&factoryInfo) == Steinberg::kResultOk
                                   ? fixedText (factoryInfo.vendor, sizeof (factoryInfo.vendor))
                                   : juce::String();

    // IPluginFactory2 is optional. A successful query adds a reference, which is released after
    // the loop.
    Steinberg::IPluginFactory2* factory2 = nullptr;

    if (factory.queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) != Steinberg::kResultOk)
        factory2 = nullptr;

    for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        // Classes of other categories, such as edit controllers, are not plug-ins of their own.
        if (factory.getClassInfo (i, &info) != Steinberg::kResultOk ||
            fixedText (info.category, sizeof (info.category)) != "Audio Module Class")
            continue;

        const auto name = fixedText (info.name, sizeof (info.name));

        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.manufacturerName = factoryVendor;

        Steinberg::PClassInfo2 info2;

        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            d.category = fixedText (info2.subCategories, sizeof (info2.subCategories));
            d.version = fixedText (info2.version, sizeof (info2.version));

            // The factory's vendor wins; the class's own vendor only fills an empty one.
            if (d.manufacturerName.isEmpty())
                d.manufacturerName = fixedText (info2.vendor, sizeof (info2.vendor));
        }

        d.fileOrIdentifier = module.getFullPathName();
        d.lastFileModTime = module.getLastModificationTime();
        d.lastInfoUpdateTime = juce::Time::getCurrentTime();
        d.deprecatedUid = hashOfBytes (info.cid);
        d.uniqueId = hashOfWords (info.cid);
        // Must follow the category above: "Instrument|Synth" gives true, while a class without
        // PClassInfo2 keeps "Fx" and gives false.
        d.isInstrument = d.category.containsIgnoreCase ("Instrument");
        d.numInputChannels = 0;
        d.numOutputChannels = 0;
        d.hasSharedContainer = true;
        d.hasARAExtension = false;

        root.addChildElement (d.createXml().release());
    }

    if (factory2 != nullptr)
        factory2->release();
}
} // namespace

bool probeVst3Module (const juce::File& module, juce::XmlElement& root)
{
    if (!module.exists())
        return false;

    Vst3ModuleBinary binary;

    if (!binary.load (module))
        return false;

    if (binary.hasEntry() && !binary.callEntry())
        return false; // no exit call after a refused entry

    if (auto* factory = binary.getFactory())
    {
        listAudioClasses (*factory, module, root);
        // The factory's code lives in the module, so it is released before the exit call and the
        // unload.
        factory->release();
    }

    binary.callExit();
    binary.unload();
    return root.getNumChildElements() > 0;
}
