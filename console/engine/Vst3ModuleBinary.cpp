/*
 * Opens a VST3 module's shared library and calls its exported functions by name. The caller keeps
 * the order: load, callEntry, getFactory, release of the factory, callExit, unload. Nothing here
 * enforces it, and unload does not call the exit function.
 */
#include "Vst3ModuleBinary.h"

#include <sys/utsname.h>

namespace
{
constexpr const char* entryName = "ModuleEntry";
constexpr const char* exitName = "ModuleExit";
constexpr const char* factoryName = "GetPluginFactory";

using EntryFunction = bool (*) (void*);
using ExitFunction = bool (*)();
using FactoryFunction = Steinberg::IPluginFactory* (*)();

juce::String machineName()
{
    utsname u{};
    // Names the architecture folder; x86_64 stands in if uname fails.
    return uname (&u) == 0 ? juce::String (u.machine) : juce::String ("x86_64");
}
} // namespace

Vst3ModuleBinary::~Vst3ModuleBinary()
{
    unload();
}

juce::File Vst3ModuleBinary::binaryOf (const juce::File& module)
{
    if (!module.isDirectory())
        return module;

    // On an x86_64 machine Foo.vst3 gives Foo.vst3/Contents/x86_64-linux/Foo.so.
    return module.getChildFile ("Contents")
        .getChildFile (machineName() + "-linux")
        .getChildFile (module.getFileNameWithoutExtension() + ".so");
}

bool Vst3ModuleBinary::load (const juce::File& module)
{
    // The previous library is closed even if the new one then fails to load.
    unload();

    const auto binary = binaryOf (module);
    return binary.existsAsFile() && library.open (binary.getFullPathName());
}

bool Vst3ModuleBinary::hasEntry()
{
    return library.getFunction (entryName) != nullptr;
}

bool Vst3ModuleBinary::callEntry()
{
    auto* entry = reinterpret_cast<EntryFunction> (library.getFunction (entryName));
    // False means either no entry function or one that refused; hasEntry tells them apart.
    return entry != nullptr && entry (library.getNativeHandle());
}

bool Vst3ModuleBinary::hasExit()
{
    return library.getFunction (exitName) != nullptr;
}

void Vst3ModuleBinary::callExit()
{
    // The exit function's own answer is dropped.
    if (auto* exit = reinterpret_cast<ExitFunction> (library.getFunction (exitName)))
        exit();
}

Steinberg::IPluginFactory* Vst3ModuleBinary::getFactory()
{
    auto* factory = reinterpret_cast<FactoryFunction> (library.getFunction (factoryName));
    return factory != nullptr ? factory() : nullptr;
}

void Vst3ModuleBinary::unload()
{
    // Pointers obtained from the library, the factory included, must not be used after this.
    library.close();
}
