/*
 * Reads single fields of a remote command strictly, giving an empty optional where the type or
 * range is wrong. Callers use the presence test to tell a missing field from a refused one.
 */
#include "ui/remote/RemoteCommandFields.h"

#include "session/SessionValidator.h"

#include <cmath>

namespace nativeUI::RemoteCommandFields
{

std::optional<double> number (const juce::var& v, double min, double max)
{
    if (!isNumberInRange (v, min, max))
        return {};

    return (double)v;
}

std::optional<int> whole (const juce::var& v, int min, int max)
{
    if (!isWholeNumberInRange (v, min, max))
        return {};

    return (int)(double)v;
}

std::optional<juce::int64> whole64 (const juce::var& v, juce::int64 min, juce::int64 max)
{
    // Integers are compared as integers, since a double cannot hold every 64-bit value.
    if (v.isInt() || v.isInt64())
    {
        const auto x = (juce::int64)v;
        return x >= min && x <= max ? std::optional<juce::int64> (x) : std::nullopt;
    }

    const auto x = number (v, (double)min, (double)max);

    // 3.5 truncates to 3, differs, and is refused.
    if (!x || (double)(juce::int64)*x != *x)
        return {};

    return (juce::int64)*x;
}

std::optional<bool> boolean (const juce::var& v)
{
    // Empty means refused; a valid false is still a filled optional.
    if (!v.isBool())
        return {};

    return (bool)v;
}

bool has (const juce::var& command, const juce::Identifier& name)
{
    const auto* object = command.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

} // namespace nativeUI::RemoteCommandFields
