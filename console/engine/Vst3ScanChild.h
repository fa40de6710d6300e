#pragma once

#include <juce_core/juce_core.h>

// The scanner child's work on one VST3 module: probe it and write the result
// XML (root "VST3_SCAN") to resultPath. Surrounding double quotes on either
// path are removed. Answers the process exit code: 0 when the result file was
// written, 2 when not.
int runVst3ScanChild (const juce::String& modulePath, const juce::String& resultPath);
