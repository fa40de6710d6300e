#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nativeUI
{

// A plain label row for a page panel: no name, the text, nothing else (the
// console look decides colour and font). Message thread.
std::unique_ptr<juce::Label> makePageLabel (const juce::String& text);

} // namespace nativeUI
