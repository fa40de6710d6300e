/*
 * Puts each input into a named file inside one folder per process, made on the first write and
 * deleted with its contents at normal exit.
 */
#include "FuzzScratchFile.h"

#include <unistd.h>

namespace FuzzScratchFile
{
namespace
{
// Removed again when the fuzzer exits normally.
struct Folder
{
    Folder()
    {
        const juce::File shm ("/dev/shm");
        const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        // The process id keeps fuzzers running side by side out of each other's files.
        dir = base.getChildFile ("velk-fuzz-" + juce::String ((int)::getpid()));
        dir.createDirectory();
    }

    ~Folder() { dir.deleteRecursively(); }

    juce::File dir;
};
} // namespace

juce::File write (const juce::String& name, const uint8_t* data, size_t size)
{
    static Folder folder;
    auto file = folder.dir.getChildFile (name);
    // Replaces rather than appends, so a short input keeps no tail of a longer one before it.
    file.replaceWithData (data, size);
    return file;
}
} // namespace FuzzScratchFile
