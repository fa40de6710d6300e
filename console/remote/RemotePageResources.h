#pragma once

#include <juce_core/juce_core.h>

// The phone web page, its manifest and logo as the server sends them. Any
// thread (constant texts).
namespace RemotePageResources
{
const juce::String& page();
const juce::String& manifest();
const juce::String& logo();
} // namespace RemotePageResources
