/*
 * Collects the plug-in descriptions of one module under a single XML root and writes them to the
 * result file. Modules named like a "WaveShell" go through probeVst3Module first; JUCE's own VST3
 * scan serves the others and also steps in when the probe answers false.
 */
#include "Vst3ScanChild.h"

#include "Vst3ModuleProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

int runVst3ScanChild (const juce::String& modulePathToken, const juce::String& resultPathToken)
{
    const auto modulePath = modulePathToken.trim().unquoted();
    const auto resultPath = resultPathToken.trim().unquoted();

    // Checked before the module is touched, since a scan without a place for its result would be
    // wasted.
    if (resultPath.isEmpty() || !juce::File::isAbsolutePath (resultPath))
        return 2;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::XmlElement root ("VST3_SCAN");

    // Shell modules hide many plug-ins behind one factory: read the factory
    // directly first, unless the module is an ARA one.
    const auto fileName = modulePath.fromLastOccurrenceOf ("/", false, false);
    bool probed = false;

    if (fileName.containsIgnoreCase ("WaveShell") && !fileName.containsIgnoreCase ("ARA") && juce::File::isAbsolutePath (modulePath))
        probed = probeVst3Module (juce::File (modulePath), root);

    if (!probed)
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != "VST3")
                continue;

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, modulePath);

            // found keeps ownership of the descriptions, while root takes over each released
            // element.
            for (auto* d : found)
                root.addChildElement (d->createXml().release());
        }
    }

    return root.writeTo (juce::File (resultPath)) ? 0 : 2;
}
