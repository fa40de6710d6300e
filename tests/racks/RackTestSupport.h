#pragma once

#include <juce_core/juce_core.h>

namespace racktest
{
// A test bundle built by the project (tests/racks/fixtures).
inline juce::File testBundle (const juce::String& name)
{
    return juce::File (VELK_TEST_PLUGIN_DIR).getChildFile (name + ".vst3");
}

inline juce::String machineFolder()
{
    return juce::String (VELK_BUNDLE_ARCH);
}

// A bundle under another name (and folder): the module binary inside is
// linked to the built one, as a copy would be.
inline juce::File linkBundleAs (const juce::String& builtName, const juce::File& folder, const juce::String& newName)
{
    const auto bundle = folder.getChildFile (newName + ".vst3");
    const auto binaryDir = bundle.getChildFile ("Contents").getChildFile (machineFolder());
    binaryDir.createDirectory();
    testBundle (builtName)
        .getChildFile ("Contents")
        .getChildFile (machineFolder())
        .getChildFile (builtName + ".so")
        .createSymbolicLink (binaryDir.getChildFile (newName + ".so"), true);
    return bundle;
}
} // namespace racktest
