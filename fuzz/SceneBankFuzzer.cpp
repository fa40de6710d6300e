// "scenes.json" as the console reads it at start: the file's shape, then
// every scene's data as a session without the plug-in check.

#include "FuzzScratchFile.h"
#include "session/SessionJson.h"
#include "session/SessionValidator.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto bank = SessionJson::readFile (FuzzScratchFile::write ("scenes.json", data, size));

    if (!SessionValidator::validateSceneBankFile (bank))
        return 0;

    for (const auto& scene : *bank["sceneBank"].getArray())
        if (SessionValidator::validateSession (scene["data"], false, {}).isNotEmpty())
            break;

    return 0;
}
