#pragma once

#include <juce_core/juce_core.h>

namespace Steinberg
{
class IPluginFactory;
}

// The platform side of one VST3 module: its shared library and the module
// entry points. On Linux a module is a bundle folder Name.vst3 whose binary
// is Contents/<machine>-linux/Name.so, entered with ModuleEntry(handle) and
// left with ModuleExit(); a Windows form would use InitDll/ExitDll on the
// .vst3 file itself. Used by the scanner child's probe on its one thread.
class Vst3ModuleBinary final
{
public:
    Vst3ModuleBinary() = default;
    ~Vst3ModuleBinary(); // unloads the library (no exit call)

    // The shared library of a module: the bundle's binary for a folder, the
    // file itself otherwise.
    static juce::File binaryOf (const juce::File& module);

    // Loads the module's library. False when the module does not exist or
    // does not load.
    bool load (const juce::File& module);

    bool hasEntry();
    bool callEntry(); // the entry point's answer
    bool hasExit();
    void callExit();

    // GetPluginFactory's answer (owned by the caller: release it), or null
    // when the module has none.
    Steinberg::IPluginFactory* getFactory();

    void unload();

private:
    juce::DynamicLibrary library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst3ModuleBinary)
};
