#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velktest
{
// The first component of this type under root (depth first) that matches,
// or nullptr. Message thread.
template <typename Type> Type* findIn (juce::Component& root, const std::function<bool (Type&)>& matches)
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<Type*> (child); c != nullptr && matches (*c))
            return c;

        if (auto* found = findIn<Type> (*child, matches))
            return found;
    }

    return nullptr;
}

// Every component of this type under root that matches, depth first.
template <typename Type> juce::Array<Type*> findAllIn (juce::Component& root, const std::function<bool (Type&)>& matches)
{
    juce::Array<Type*> found;

    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<Type*> (child); c != nullptr && matches (*c))
            found.add (c);

        found.addArray (findAllIn<Type> (*child, matches));
    }

    return found;
}
} // namespace velktest
