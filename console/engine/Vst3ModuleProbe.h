#pragma once

#include <juce_core/juce_core.h>

// Reads a VST3 module's audio classes straight from its plug-in factory,
// without creating any of them: the scanner child's probe of shell modules,
// which list many plug-ins behind one module. Appends one plug-in
// description element per audio class to root and answers whether root then
// has at least one child. Runs in the scanner child only (a module may crash
// the process).
bool probeVst3Module (const juce::File& module, juce::XmlElement& root);
