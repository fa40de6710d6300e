#include "VantorPresetFile.h"

namespace VantorPresetFile
{
namespace
{
// JUCE's XML parser recurses per element and overflows the stack on a few
// hundred kilobytes of nesting; count element depth before handing it over.
// Comments holding tags can only make the count deeper.
bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    bool inTag = false, closing = false, declaration = false;
    juce::juce_wchar quote = 0, previous = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (!inTag && c == '<')
        {
            const auto next = *(p + 1);
            inTag = true;
            closing = next == '/';
            declaration = next == '?' || next == '!';

            if (next != '/' && next != '?' && next != '!' && ++depth > limit)
                return false;
        }
        else if (inTag && !declaration && (c == '"' || c == '\''))
        {
            quote = c;
        }
        else if (inTag && c == '>')
        {
            inTag = false;

            if (closing || previous == '/')
                --depth;
        }

        previous = c;
    }

    return true;
}
} // namespace

bool save (const juce::XmlElement& state, const juce::File& chosen)
{
    return state.writeTo (chosen.withFileExtension (extension));
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    const auto text = file.loadFileAsString();

    if (!nestingWithin (text, maxNesting))
        return nullptr;

    return juce::parseXML (text);
}
} // namespace VantorPresetFile
