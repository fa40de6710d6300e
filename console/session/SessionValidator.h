#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// True when v holds an integer, a 64-bit integer or a double (never a boolean
// or a text), finite and within [min, max]. Any thread.
bool isNumberInRange (const juce::var& v, double min, double max);

// isNumberInRange and equal to its value as an int (3.0 passes, 3.5 does not).
bool isWholeNumberInRange (const juce::var& v, int min, int max);

// The session validator. Nothing reaches the console from a file, a scene or
// a second console before it passed here. Message thread; changes nothing.
namespace SessionValidator
{
// Answers whether a plug-in id (as stored in a slot record) resolves to a
// plug-in of the known-plug-in list.
using PluginLookup = std::function<bool (const juce::String& id)>;

// Empty when the document is acceptable, else the message of the first
// failed check. With checkPlugins every named plug-in must pass isKnown.
juce::String validateSession (const juce::var& document, bool checkPlugins, const PluginLookup& isKnown);

// Shape check of a parsed "scenes.json" (the scenes inside are validated by
// the caller).
bool validateSceneBankFile (const juce::var& file);

// The lowest strip id whose kind and index within its kind match, or -1.
int findStrip (const juce::String& kind, int index);

// Number of send destinations of a strip (50, 33, 12 or 0 by its kind).
int numSendsOf (int stripId);
} // namespace SessionValidator
