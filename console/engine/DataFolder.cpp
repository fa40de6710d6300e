#include "DataFolder.h"

#include <algorithm>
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

bool isDecimalFromTwo (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789") && text[0] != '0' && text.getIntValue() >= 2;
}

// JUCE's TemporaryFile (target) names its file ["."] + stem + "_temp" + a
// random int in lower-case hex without leading zeros, then, when that name
// was taken, a number from 2 on ("_" first when the hex ends in a digit),
// then the extension.
bool isTemporaryFileOf (const juce::String& name, const DataFolderFile& file)
{
    const juce::String target (file.name);
    const auto dot = target.lastIndexOfChar ('.');
    const auto prefix = juce::String (file.hiddenTemporary ? "." : "") + target.substring (0, dot) + "_temp";
    const auto extension = target.substring (dot);

    // Case-sensitive, as the writers name them.
    if (name.length() <= prefix.length() + extension.length() || !name.startsWith (prefix) || !name.endsWith (extension))
        return false;

    const auto middle = name.substring (prefix.length(), name.length() - extension.length());

    for (int split = 1; split <= juce::jmin (8, middle.length()); ++split)
    {
        const auto hex = middle.substring (0, split);
        const auto rest = middle.substring (split);

        if (!hex.containsOnly ("0123456789abcdef") || (hex[0] == '0' && split > 1))
            break;

        if (rest.isEmpty())
            return true;

        if (juce::CharacterFunctions::isDigit (hex.getLastCharacter()) ? rest[0] == '_' && isDecimalFromTwo (rest.substring (1))
                                                                       : isDecimalFromTwo (rest))
            return true;
    }

    return false;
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

bool isLeftoverTemporaryFileName (const juce::String& name, const std::vector<DataFolderFile>& files)
{
    return std::any_of (files.begin(), files.end(), [&] (const auto& file) { return isTemporaryFileOf (name, file); });
}

int removeLeftoverTemporaryFiles (const juce::File& folder, const std::vector<DataFolderFile>& files)
{
    // Listed first, removed after: the folder does not change while it is read.
    juce::Array<juce::File> leftovers;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isLeftoverTemporaryFileName (entry.getFile().getFileName(), files))
            leftovers.add (entry.getFile());

    int removed = 0;

    // Only what the writers create: a regular file, never a link to one.
    for (const auto& file : leftovers)
        if (!file.isSymbolicLink() && file.existsAsFile() && file.deleteFile())
            ++removed;

    return removed;
}
