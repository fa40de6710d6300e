// Writing a data file never replaces a good file with a bad one: the bytes go
// through a temporary file beside the target that replaces it only when the
// whole text reached the disk.

#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "ui/console/Console.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::File freshFolder (const juce::String& name)
{
    auto folder = velktest::testHome().getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// Every file in a folder, hidden ones included.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

// Lowers the largest file this process may write, as a full disk would stop a write.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, previous.rlim_max};
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST (SafeWrite, WritesUtf8WithoutHeaderBytesAndReplacesTheOldFile)
{
    const auto folder = freshFolder ("ok");
    const auto target = folder.getChildFile ("scenes.json");
    ASSERT_TRUE (target.replaceWithText ("old"));

    const juce::String text = juce::CharPointer_UTF8 ("{\r\n  \"name\": \"Sore \xc3\xa9\"\r\n}");
    ASSERT_TRUE (replaceFileAtomically (target, text));

    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), text);
    EXPECT_NE ((unsigned char)bytes[0], 0xef); // no byte-order mark
    EXPECT_EQ (filesIn (folder), juce::StringArray ("scenes.json"));
}

TEST (SafeWrite, TheTextFormUsesCrLfLineEndsOnly)
{
    const auto text = SessionJson::toText (juce::JSON::parse (R"({"a": [1, 2], "b": {"c": "x\ny"}})"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text)),
               juce::JSON::toString (juce::JSON::parse (R"({"a": [1, 2], "b": {"c": "x\ny"}})")));
}

// A failed write reports false, keeps the old file byte for byte and leaves
// no temporary file behind.
TEST (SafeWrite, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const juce::String bigText = juce::String::repeatedString ("0123456789", 20000);

    struct Case
    {
        const char* what;
        std::function<void (const juce::File& folder, const juce::File& target)> arrange;
        std::function<void (const juce::File& folder)> restore;
        bool usesSizeLimit = false;
    };

    const Case cases[] = {
        {"read-only folder",
         [] (const juce::File& folder, const juce::File&)
         {
             velktest::dropFileOverrides();
             chmod (folder.getFullPathName().toRawUTF8(), 0555);
         },
         [] (const juce::File& folder) { chmod (folder.getFullPathName().toRawUTF8(), 0755); }},
        {"disk full part way", [] (const juce::File&, const juce::File&) {}, [] (const juce::File&) {}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = freshFolder ("fail");
        const auto target = folder.getChildFile ("last-saved-session.json");
        ASSERT_TRUE (target.replaceWithText ("good old show"));
        c.arrange (folder, target);

        bool written = true;

        if (c.usesSizeLimit)
        {
            const FileSizeLimit limit (4096);
            written = replaceFileAtomically (target, bigText);
        }
        else
        {
            written = replaceFileAtomically (target, bigText);
        }

        c.restore (folder);
        EXPECT_FALSE (written);
        EXPECT_EQ (target.loadFileAsString(), "good old show");
        EXPECT_EQ (filesIn (folder), juce::StringArray ("last-saved-session.json"));
    }
}

TEST (SafeWrite, ATargetThatIsAFolderIsLeftAlone)
{
    const auto folder = freshFolder ("dir");
    const auto target = folder.getChildFile ("scenes.json");
    ASSERT_TRUE (target.createDirectory());

    EXPECT_FALSE (replaceFileAtomically (target, "{}"));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (filesIn (folder), juce::StringArray ("scenes.json"));
}

namespace
{
juce::File writeBytes (const juce::File& file, const juce::String& text)
{
    EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr)) << file.getFileName();
    return file;
}

// The console's data files, each by its writer's constant.
const std::vector<DataFolderFile> consoleDataFiles{SceneBankActions::bankDataFile,           SessionFileActions::lastSavedDataFile,
                                                   SessionFileActions::resumeMarkerDataFile, ConsoleAudioEngine::deviceSettingsDataFile,
                                                   nativeUI::Console::midiConfigDataFile,    KnownPluginStore::listDataFile};

// The temporary file each writer would make beside its target, as JUCE names
// it (hidden for replaceFileAtomically, visible for XmlElement::writeTo), and
// the name JUCE gives the next one when that name is taken.
juce::Array<juce::File> writersTemporaryFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    for (const auto& file : consoleDataFiles)
    {
        // The name only: the object removes its file when it goes.
        const auto first = juce::TemporaryFile (file.in (folder), file.hiddenTemporary ? juce::TemporaryFile::useHiddenFile : 0).getFile();
        writeBytes (first, "part of a write");
        files.add (first, writeBytes (first.getNonexistentSibling (false), "part of another"));
    }

    return files;
}
} // namespace

// A write killed part way (here by the file size limit's signal at its
// first byte, as a kill during a save of a large bank) leaves its temporary
// file; the next start removes it and keeps the file it was meant to replace.
TEST (LeftoverTemporaryFiles, AWriteKilledPartWayLeavesOneThatTheNextStartRemoves)
{
    const auto folder = freshFolder ("killed");
    const auto target = writeBytes (SceneBankActions::bankDataFile.in (folder), "the good bank");

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Default action: the process ends at the first write past the limit
        // (a write that only reaches it is cut short instead).
        std::signal (SIGXFSZ, SIG_DFL);
        rlimit limit{0, 0};
        setrlimit (RLIMIT_FSIZE, &limit);
        setrlimit (RLIMIT_CORE, &limit); // no core file of it
        replaceFileAtomically (target, juce::String::repeatedString ("0123456789", 200000));
        _exit (0);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << "the write was not killed part way: status " << status;
    ASSERT_EQ (filesIn (folder).size(), 2) << filesIn (folder).joinIntoString (" ");
    EXPECT_TRUE (filesIn (folder)[0].startsWith ("." + target.getFileNameWithoutExtension() + "_temp"));

    EXPECT_EQ (removeLeftoverTemporaryFiles (folder, consoleDataFiles), 1);
    EXPECT_EQ (filesIn (folder), juce::StringArray (target.getFileName()));
    EXPECT_EQ (target.loadFileAsString(), "the good bank");
}

// Only the writers' own temporary names go: the real files and every name
// that only looks like one stay byte for byte.
TEST (LeftoverTemporaryFiles, OnlyTheWritersOwnTemporaryNamesAreRemoved)
{
    const auto folder = freshFolder ("leftovers");
    const auto leftovers = writersTemporaryFiles (folder);
    ASSERT_EQ (leftovers.size(), 12);

    for (const auto& f : leftovers)
        EXPECT_TRUE (isLeftoverTemporaryFileName (f.getFileName(), consoleDataFiles)) << f.getFileName();

    juce::StringArray kept{"midi-before-xtouch-20261216-083000.json",
                           "midi-invalid-20261216-083000.json",
                           "scenes_temp1a2b3c4d.json",      // the hidden writer's name without its dot
                           ".plugins_temp1a2b3c4d.xml",     // the visible writer's name with one
                           ".Scenes_temp1a2b3c4d.json",     // another case
                           ".scenes_temp1A2B3C4D.json",     // upper-case hex
                           ".scenes_temp.json",             // no random part
                           ".scenes_temp123456789.json",    // more than an int's hex, no "_" before a number
                           ".scenes_temp1a2b3c4d_1.json",   // numbers start at 2
                           ".scenes_temp00ab.json",         // leading zeros
                           ".scenes_temp1a2b_x.json",       // not a number after it
                           ".scenes_temp1a2b3c4d.json.bak", // another extension
                           ".scenes_temp1a2b3c4d.jsonx",
                           ".show_temp1a2b3c4d.korvannative", // a session saved here by hand
                           ".other_temp1a2b3c4d.json",
                           "x.scenes_temp1a2b3c4d.json"};

    for (const auto& file : consoleDataFiles)
        kept.add (file.name);

    for (const auto& name : kept)
        writeBytes (folder.getChildFile (name), "keep " + name);

    // Folders and links with a writer's temporary name are not the writer's.
    ASSERT_TRUE (folder.getChildFile (".scenes_temp77.json").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("scenes.json").createSymbolicLink (folder.getChildFile (".audio-device_temp5.xml"), true));

    EXPECT_EQ (removeLeftoverTemporaryFiles (folder, consoleDataFiles), leftovers.size());

    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFileName();

    for (const auto& name : kept)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "keep " + name) << name;

    EXPECT_TRUE (folder.getChildFile (".scenes_temp77.json").isDirectory());
    EXPECT_TRUE (folder.getChildFile (".audio-device_temp5.xml").isSymbolicLink());
    EXPECT_EQ (filesIn (folder).size(), kept.size() + 2);

    // Nothing is removed a second time, and a missing folder is no error.
    EXPECT_EQ (removeLeftoverTemporaryFiles (folder, consoleDataFiles), 0);
    EXPECT_EQ (removeLeftoverTemporaryFiles (folder.getChildFile ("missing"), consoleDataFiles), 0);
}
