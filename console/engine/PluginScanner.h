#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class KnownPluginStore;

// Where and how a VST3 scan runs. The defaults are the console's own; tests
// shorten the deadlines and point the search path at their own folders.
struct Vst3ScanSettings
{
    juce::File scannerProgram; // started once per module as "--scan-vst3 <module> <result>"
    juce::FileSearchPath searchPath;
    juce::File resultFolder; // where the children write their results
    int deadlineMs = 90000;
    int shellDeadlineMs = 300000; // modules whose path contains "WaveShell"
    int pollMs = 150;             // child and cancel checks
    int killWaitMs = 1000;        // after killing a child

    // This program, the "Plugins" folder beside it then the system's VST3
    // folders, the temporary folder.
    static Vst3ScanSettings defaults();
};

// Scans every VST3 module under the search path, one scanner child process
// at a time, merges what they found into the store and its "plugins.xml",
// and answers {"plugins": the list after the scan, "errors": [texts]}.
// A module that crashes, hangs or answers nothing costs an error line and
// keeps its earlier entries. A cancel stops at the running child and leaves
// the list and the file as they were. Runs on the scan thread.
juce::var scanVst3Plugins (KnownPluginStore& store, const std::atomic<bool>& cancel,
                           const Vst3ScanSettings& settings = Vst3ScanSettings::defaults());
