#pragma once

#include <juce_core/juce_core.h>

// The scanner child's work on one VST3 module (a process of its own, so a
// module that crashes or hangs costs only this process): list the module's
// plug-ins and write them as XML (root "VST3_SCAN", one plug-in description
// element each) to resultPath. Surrounding double quotes on either path are
// removed. Answers the process exit code: 0 when the result file was written
// (also with no class found), 2 when not.
int runVst3ScanChild (const juce::String& modulePath, const juce::String& resultPath);
