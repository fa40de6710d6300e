#include "Vst3ScanChild.h"

int runVst3ScanChild (const juce::String& modulePath, const juce::String& resultPath)
{
    const auto path = resultPath.trim().unquoted();

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return 2;

    juce::XmlElement root ("VST3_SCAN");
    root.setAttribute ("module", modulePath.trim().unquoted());

    const juce::File target (path);

    if (! target.getParentDirectory().isDirectory())
        return 2;

    return root.writeTo (target) ? 0 : 2;
}
