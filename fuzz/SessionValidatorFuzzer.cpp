// A session file as the console opens it: read from disk, then validated with
// the plug-in check on (every slot's id goes to the look-up).

#include "FuzzScratchFile.h"
#include "io/BoundedReader.h"
#include "session/SessionJson.h"
#include "session/SessionValidator.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto document =
        SessionJson::readFile (FuzzScratchFile::write ("case.korvannative", data, size), nullptr, BoundedReader::sessionFile);

    // Half of all ids are "known", so both answers of the look-up are taken.
    (void)SessionValidator::validateSession (document, true, [] (const juce::String& id) { return (id.hashCode() & 1) == 0; });
    return 0;
}
