#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nativeUI
{
class Console;

// A plain label row for a page panel: no name, the text, nothing else (the
// console look decides colour and font). Message thread.
std::unique_ptr<juce::Label> makePageLabel (const juce::String& text);

// A button row that runs onClick within the click.
std::unique_ptr<juce::TextButton> makeRowButton (const juce::String& text, std::function<void()> onClick);

// A click handler that calls a console operation after the click has
// finished, and not at all once the console is gone (its window may close
// while the call waits).
std::function<void()> postedCall (Console& console, void (Console::*operation)());

// A text field row with a muted placeholder.
std::unique_ptr<juce::TextEditor> makePageField (const juce::String& text, const juce::String& placeholder);

// The integer of a port field, read strictly: anything but decimal digits
// (or more than fit a port) counts as 0, so the caller's range check refuses it.
int strictPortValue (const juce::String& text);

} // namespace nativeUI
