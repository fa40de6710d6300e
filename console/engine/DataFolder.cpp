#include "DataFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Flushes a file's (or folder's) data to the disk, so a power cut after the
// rename can never leave the target empty. False when the kernel refuses.
bool syncToDisk (const juce::File& file, bool isFolder)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), (isFolder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);

    if (fd < 0)
        return false;

    int result;

    do
        result = ::fsync (fd);
    while (result != 0 && errno == EINTR);

    ::close (fd);
    return result == 0;
}
} // namespace

juce::File getDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VelkKorvanClient");
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory() || !target.getParentDirectory().createDirectory())
        return false;

    // Removed with the object on every path that does not move it over the target.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temp.getFile());

        if (!out.openedOk())
            return false;

        const auto utf8 = text.toUTF8();
        const auto numBytes = utf8.sizeInBytes() - 1;

        if (!out.write (utf8.getAddress(), numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed() || out.getPosition() != (juce::int64)numBytes)
            return false;
    }

    // The stream is closed; the bytes must be on the disk before they replace anything.
    if (temp.getFile().getSize() != (juce::int64)text.getNumBytesAsUTF8() || !syncToDisk (temp.getFile(), false))
        return false;

    if (!temp.overwriteTargetFileWithTemporary())
        return false;

    // The rename itself lives in the folder's entry.
    syncToDisk (target.getParentDirectory(), true);
    return true;
}
