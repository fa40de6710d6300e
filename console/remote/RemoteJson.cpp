/*
 * Walks a juce::var tree recursively into a memory stream and returns the text. Objects, arrays
 * and doubles are written here; everything else, property names included, goes to JUCE's writer,
 * which quotes and escapes it.
 */
#include "RemoteJson.h"

#include <cmath>

namespace RemoteJson
{

namespace
{
void writeDouble (juce::MemoryOutputStream& out, double d)
{
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite (d))
    {
        out << "null";
        return;
    }

    auto text = juce::String (d, 15);

    // 0.5 arrives as 0.500000000000000 and leaves as 0.5; 2 is trimmed to "2." and gets one zero
    // back. Without a point, trimming would turn 100 into 1.
    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");

        if (text.endsWithChar ('.'))
            text << '0';
    }

    out << text;
}

void write (juce::MemoryOutputStream& out, const juce::var& v)
{
    if (auto* object = v.getDynamicObject())
    {
        out << '{';
        bool first = true;

        for (const auto& property : object->getProperties())
        {
            if (!first)
                out << ", ";

            first = false;
            juce::JSON::writeToStream (out, property.name.toString(), true);
            out << ": ";
            write (out, property.value);
        }

        out << '}';
    }
    else if (auto* array = v.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";

            write (out, array->getReference (i));
        }

        out << ']';
    }
    else if (v.isDouble())
    {
        writeDouble (out, (double)v);
    }
    else
    {
        juce::JSON::writeToStream (out, v, true);
    }
}
} // namespace

juce::String toText (const juce::var& value)
{
    juce::MemoryOutputStream out (1 << 16);
    write (out, value);
    return out.toUTF8();
}

} // namespace RemoteJson
