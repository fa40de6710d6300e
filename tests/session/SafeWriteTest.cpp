// Writing a data file never replaces a good file with a bad one: the bytes go
// through a temporary file beside the target that replaces it only when the
// whole text reached the disk.

#include "engine/DataFolder.h"
#include "session/SessionJson.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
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
