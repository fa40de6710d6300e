// "plugins.xml" as the engine loads it at start, and the same bytes as a list
// the operator imports; then the list is read the ways the console reads it.

#include "FuzzScratchFile.h"
#include "KnownPluginStore.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzScratchFile::write ("plugins.xml", data, size);

    KnownPluginStore loaded (file);
    loaded.loadFromFile();

    KnownPluginStore imported (FuzzScratchFile::write ("unused.xml", nullptr, 0));
    imported.importPluginList (file);

    for (auto* store : {&loaded, &imported})
    {
        const auto list = store->scannedPluginList();

        if (auto* entries = list.getArray())
            for (const auto& entry : *entries)
                (void)store->resolvePluginId (entry["id"].toString());

        (void)store->resolvePluginId ("VST3-Missing-1234abcd-5678ef90");
    }

    return 0;
}
