/*
 * Turns session values into text and back, in files and in memory. Writing goes through toText and
 * an atomic replacement, reading through the bounded reader.
 */
#include "SessionJson.h"

#include "engine/DataFolder.h"

namespace SessionJson
{

juce::String toText (const juce::var& value)
{
    // One pass over the bytes: String::replace is quadratic on a 10 MB bank.
    const auto text = juce::JSON::toString (value, false, 15).toStdString();
    // The extra sixteenth leaves room for the added carriage returns; text with very short lines
    // merely reallocates.
    std::string out;
    out.reserve (text.size() + text.size() / 16);

    for (size_t i = 0; i < text.size(); ++i)
    {
        // Existing carriage returns are dropped and one is added before each line feed, so no line
        // break gets two.
        if (text[i] == '\r')
            continue;

        if (text[i] == '\n')
            out += '\r';

        out += text[i];
    }

    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

bool writeFile (const juce::File& target, const juce::var& value)
{
    return replaceFileAtomically (target, toText (value));
}

juce::var readFile (const juce::File& file, juce::String* error, ReadLimits limits)
{
    if (!file.existsAsFile())
        return {};

    auto read = BoundedReader::readJsonFile (file, limits);

    if (error != nullptr)
        *error = read.refused ? file.getFileName() + ": " + read.error : juce::String();

    return read.value;
}

juce::var deepCopy (const juce::var& value)
{
    return BoundedReader::parseJson (juce::JSON::toString (value, false, 15), BoundedReader::dataFile).value;
}

} // namespace SessionJson
