#include "SessionJson.h"

#include "engine/DataFolder.h"

namespace SessionJson
{

juce::String toText (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, false, 15);
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool writeFile (const juce::File& target, const juce::var& value)
{
    return replaceFileAtomically (target, toText (value));
}

juce::var readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::var parsed;

    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        return {};

    return parsed;
}

juce::var deepCopy (const juce::var& value)
{
    return juce::JSON::parse (juce::JSON::toString (value, false, 15));
}

} // namespace SessionJson
