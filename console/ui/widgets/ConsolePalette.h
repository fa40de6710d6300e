#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nativeUI::palette
{
// The four program-wide colours every console painting uses.
inline const juce::Colour backgroundColour{0xff091115};
inline const juce::Colour accentColour{0xff20c7dc};
inline const juce::Colour mutedTextColour{0xff8aabb3};
inline const juce::Colour panelColour{0xff14242b};
} // namespace nativeUI::palette
