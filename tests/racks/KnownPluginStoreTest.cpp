// The known plug-in list: "plugins.xml", ids, the Web list import and the
// merge of a scan.

#include "engine/KnownPluginStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Builds an entry whose path, unique id and deprecated id can be varied one at a time, since the
// tests below depend on which of them differ.
juce::PluginDescription describe (const juce::String& name, const juce::String& path, int uid, int deprecated = 0)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Maker of " + name;
    d.fileOrIdentifier = path;
    d.uniqueId = uid;
    d.deprecatedUid = deprecated;
    return d;
}

// The JUCE id is made of the format, the name, a hash of the path and a numeric id in hex. The
// same plug-in in another folder therefore gets another id.
juce::String idOf (const juce::PluginDescription& d)
{
    return d.createIdentifierString();
}

// Writes the file through JUCE's own list class and not through the store, so the loading tests
// don't depend on the store's way of saving. Returns the file, so a call can be passed straight
// on.
juce::File writeList (const juce::File& file, const juce::Array<juce::PluginDescription>& types)
{
    juce::KnownPluginList list;

    for (const auto& t : types)
        list.addType (t);

    // The folder may not exist yet in the test home, and writeTo() does not create it.
    file.getParentDirectory().createDirectory();
    list.createXml()->writeTo (file);
    return file;
}

// Each test gets a new fixture and so a new store. The tests write the file first and then call
// loadFromFile() themselves. listFile must stay declared above store, which is initialised from
// it.
class KnownPlugins : public ::testing::Test
{
protected:
    juce::File listFile = velktest::testHome().getChildFile (".config/VelkKorvanClient/plugins.xml");
    KnownPluginStore store{listFile};
};
} // namespace

TEST_F (KnownPlugins, startsEmptyWhenTheFileIsMissingOrCorrupt)
{
    store.loadFromFile();
    EXPECT_EQ (store.scannedPluginList().size(), 0);

    listFile.getParentDirectory().createDirectory();
    // Cut off inside an attribute, so the XML parser fails and there is no partial list to take
    // over.
    listFile.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=");
    store.loadFromFile();
    EXPECT_EQ (store.scannedPluginList().size(), 0);
    EXPECT_EQ (listFile.loadFileAsString(), "<KNOWNPLUGINS><PLUGIN name=") << "a corrupt file is left in place";
}

TEST_F (KnownPlugins, listsEveryEntryWithNameMakerIdAndLoadable)
{
    const auto eq = describe ("Eq", "/p/Eq.vst3", 0x11);
    writeList (listFile, {eq});
    store.loadFromFile();

    const auto list = store.scannedPluginList();
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0]["name"].toString(), "Eq");
    EXPECT_EQ (list[0]["manufacturer"].toString(), "Maker of Eq");
    EXPECT_EQ (list[0]["id"].toString(), idOf (eq));
    EXPECT_TRUE ((bool)list[0]["loadable"]);
}

TEST_F (KnownPlugins, resolvesStoredIds)
{
    // Each entry serves its own cases: eq has moved folder, comp has unique id 0 and can be told
    // by 0x77 alone, and the twins share name and unique id and differ in their folder.
    const auto eq = describe ("Eq", "/new/place/Eq.vst3", 0x1a2b);
    const auto comp = describe ("Comp", "/p/Comp.vst3", 0, 0x77);
    const auto twinA = describe ("Twin", "/a/Twin.vst3", 0x99);
    const auto twinB = describe ("Twin", "/b/Twin.vst3", 0x99);
    writeList (listFile, {eq, comp, twinA, twinB});
    store.loadFromFile();

    // These two ids differ from the listed ones in the path hash alone, so an exact comparison
    // misses them and the other parts have to decide.
    const auto movedEq = idOf (describe ("Eq", "/old/place/Eq.vst3", 0x1a2b));
    const auto movedTwin = idOf (describe ("Twin", "/c/Twin.vst3", 0x99));

    struct Case
    {
        juce::String stored, expected, why;
    };

    // In the hex case toUpperCase() changes the whole id and replace() puts the name back, so just
    // the hex digits differ. Where expected equals stored but is not listed, the id must come back
    // unchanged: 0x1a2c must not settle for the listed 0x1a2b.
    const Case cases[] = {
        {"", "", "empty answers itself"},
        {idOf (eq), idOf (eq), "exact id"},
        {idOf (eq).toUpperCase().replace ("VST3-EQ", "VST3-Eq"), idOf (eq), "hex suffix in other case"},
        {movedEq, idOf (eq), "moved folder, same format, name and unique id"},
        {movedEq.replace ("VST3-Eq-", "vst3-EQ-"), idOf (eq), "format and name compared ignoring case"},
        {idOf (describe ("Comp", "/old/Comp.vst3", 0, 0x77)), idOf (comp), "deprecated id when the unique id is 0"},
        {movedTwin, movedTwin, "two candidates: not guessed"},
        {idOf (describe ("Gone", "/p/Gone.vst3", 0x5)), idOf (describe ("Gone", "/p/Gone.vst3", 0x5)), "unknown"},
        {idOf (describe ("Eq", "/old/Eq.vst3", 0x1a2c)), idOf (describe ("Eq", "/old/Eq.vst3", 0x1a2c)), "other unique id"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (store.resolvePluginId (c.stored), c.expected) << c.why;
}

TEST_F (KnownPlugins, findsTheDescriptionForALoadByIdSuffix)
{
    const auto eq = describe ("Eq", "/p/Eq.vst3", 0x42);
    writeList (listFile, {eq});
    store.loadFromFile();

    // The caller holds the store's lock around findLocked() and for as long as it uses the result.
    const juce::ScopedLock sl (store.getLock());
    auto found = store.findLocked (idOf (eq));
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->name, "Eq");
    // Unlike resolvePluginId(), this lookup does not follow a moved module: another folder gives
    // another path hash, and the equal name and unique id 0x42 do not make up for it.
    EXPECT_FALSE (store.findLocked (idOf (describe ("Eq", "/other/Eq.vst3", 0x42))).has_value());
}

// The picker lists plug-ins in list order: a restart must not turn it round.
TEST_F (KnownPlugins, keepsTheOrderOfTheListThroughTheFileAndAScan)
{
    const auto names = [] (const juce::var& list)
    {
        juce::StringArray out;
        for (int i = 0; i < list.size(); ++i)
            out.add (list[i]["name"].toString());
        return out.joinIntoString (",");
    };

    store.loadFromFile();
    // The first list names the modules that were scanned, the second the entries found in them.
    ASSERT_TRUE (store.mergeScanResults ({"/p/A.vst3", "/p/B.vst3", "/p/C.vst3"},
                                         {describe ("A", "/p/A.vst3", 1), describe ("B", "/p/B.vst3", 2), describe ("C", "/p/C.vst3", 3)}));
    const auto afterScan = names (store.scannedPluginList());
    EXPECT_EQ (afterScan, "A,B,C") << "in the order found";

    // The order is checked on each start, because two reversals cancel out: a load that turned the
    // list round would give C,B,A, save that, and give A,B,C on the next start.
    for (int start = 0; start < 3; ++start)
    {
        KnownPluginStore restarted{listFile};
        ASSERT_TRUE (restarted.loadFromFile().isEmpty());
        EXPECT_EQ (names (restarted.scannedPluginList()), afterScan) << "start " << start;
        // An empty merge changes no entry but still saves, so the next round reads what this one
        // wrote.
        ASSERT_TRUE (restarted.mergeScanResults ({}, {})) << "rewrites the file in its list order";
    }

    const auto other = velktest::testHome().getChildFile ("other.xml");
    ASSERT_TRUE (listFile.copyFileTo (other));
    ASSERT_TRUE (store.importPluginList (other));
    EXPECT_EQ (names (store.scannedPluginList()), afterScan) << "an imported list keeps its order too";
}

TEST_F (KnownPlugins, importReplacesTheListButWritesNoFile)
{
    writeList (listFile, {describe ("Old", "/p/Old.vst3", 1)});
    store.loadFromFile();
    const auto before = listFile.loadFileAsString();

    const auto other = writeList (velktest::testHome().getChildFile ("other.xml"),
                                  {describe ("New A", "/q/A.vst3", 2), describe ("New B", "/q/B.vst3", 3)});
    ASSERT_TRUE (store.importPluginList (other));

    // Two and not three: the old entry does not survive an import.
    EXPECT_EQ (store.scannedPluginList().size(), 2);
    EXPECT_EQ (listFile.loadFileAsString(), before);
}

TEST_F (KnownPlugins, importRefusesMissingCorruptOrForeignFilesAndKeepsTheList)
{
    writeList (listFile, {describe ("Kept", "/p/Kept.vst3", 1)});
    store.loadFromFile();

    auto corrupt = velktest::testHome().getChildFile ("corrupt.xml");
    // The closing tag does not match the opening one, so this file does not parse. The foreign
    // file below does parse, but has another root element.
    corrupt.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"x\"></KNOWN>");
    auto foreign = velktest::testHome().getChildFile ("foreign.xml");
    foreign.replaceWithText ("<SESSION/>");

    for (const auto& f : {velktest::testHome().getChildFile ("missing.xml"), corrupt, foreign})
    {
        EXPECT_FALSE (store.importPluginList (f)) << f.getFileName();
        // Stops the test if the entry is gone, because the next line reads index 0.
        ASSERT_EQ (store.scannedPluginList().size(), 1);
        EXPECT_EQ (store.scannedPluginList()[0]["name"].toString(), "Kept");
    }
}

TEST_F (KnownPlugins, importWebListReadsTheWebConsolesCacheAndAnswersTheBoxText)
{
    EXPECT_EQ (KnownPluginStore::webPluginListFile(), velktest::testHome().getChildFile (".config/VelkMoruConsole/plugins.xml"));

    // The test home has no Web list at this point, so the first import must fail and answer with
    // its message.
    EXPECT_EQ (store.importWebPluginList(), "Cache plugins.xml Web tidak ditemukan atau tidak valid.");

    writeList (KnownPluginStore::webPluginListFile(), {describe ("Web", "/w/Web.vst3", 9)});
    const auto webText = KnownPluginStore::webPluginListFile().loadFileAsString();

    EXPECT_EQ (store.importWebPluginList(), "Daftar plugin Web dibaca. Tidak ada sesi atau file Web yang diubah.");
    EXPECT_EQ (store.scannedPluginList()[0]["name"].toString(), "Web");
    EXPECT_EQ (KnownPluginStore::webPluginListFile().loadFileAsString(), webText);
    // The import filled the list in memory, and nothing here has saved it to the console's own
    // file.
    EXPECT_FALSE (listFile.exists());
}

TEST_F (KnownPlugins, mergeReplacesOnlyTheScannedModulesAndSavesTheList)
{
    writeList (listFile, {describe ("Scanned Old", "/p/A.vst3", 1), describe ("Other", "/p/B.vst3", 2), describe ("Case", "/p/a.vst3", 3)});
    store.loadFromFile();

    // A.vst3 loses its old entry and gets the new one. B.vst3 and a.vst3 were not scanned and keep
    // theirs. Empty.vst3 was scanned without a find, so it adds nothing.
    ASSERT_TRUE (store.mergeScanResults ({"/p/A.vst3", "/p/Empty.vst3"}, {describe ("Scanned New", "/p/A.vst3", 4)}));

    juce::StringArray names;
    // Kept in a local because the loop below walks the array that this var owns.
    const auto list = store.scannedPluginList();

    for (const auto& e : *list.getArray())
        names.add (e["name"].toString());

    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Case,Other,Scanned New") << "paths compare case-sensitively";

    // A second store reads the file, so the three entries must have come from the save and not
    // from memory.
    KnownPluginStore reread (listFile);
    reread.loadFromFile();
    EXPECT_EQ (reread.scannedPluginList().size(), 3);
}

TEST_F (KnownPlugins, mergeThatCannotSaveStillUpdatesTheList)
{
    // A plain file where a folder is needed makes the save fail whatever rights the user has,
    // which a write-protected folder would not do for root.
    auto blocker = velktest::testHome().getChildFile ("blocker");
    blocker.replaceWithText ("a file where the folder should be");
    KnownPluginStore unsaved (blocker.getChildFile ("VelkKorvanClient/plugins.xml"));

    // The false answer speaks of the save alone: the entry is in the list all the same.
    EXPECT_FALSE (unsaved.mergeScanResults ({"/p/A.vst3"}, {describe ("A", "/p/A.vst3", 1)}));
    EXPECT_EQ (unsaved.scannedPluginList().size(), 1);
}
