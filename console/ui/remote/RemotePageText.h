#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{
// The remote page's address text: every URL followed by two blanks, or the
// hint when the machine has no private LAN address. Any thread.
juce::String remoteAddressText (const juce::var& urls);
} // namespace nativeUI
