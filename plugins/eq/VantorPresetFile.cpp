#include "VantorPresetFile.h"

#include "io/XmlChecker.h"

namespace VantorPresetFile
{
bool save (const juce::XmlElement& state, const juce::File& chosen)
{
    return state.writeTo (chosen.withFileExtension (extension));
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    // The file may have grown since it was measured; the checker bounds it again.
    const auto text = file.loadFileAsString();

    if (!XmlChecker::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), {(size_t)maxFileBytes, maxNesting}).ok())
        return nullptr;

    return juce::parseXML (text);
}
} // namespace VantorPresetFile
