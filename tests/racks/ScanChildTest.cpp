// The scanner child's work in this process: the raw probe of shell modules
// and the result file for real bundles.

#include "RackTestSupport.h"
#include "TestSupport.h"
#include "engine/Vst3ModuleProbe.h"
#include "engine/Vst3ScanChild.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// Answers an empty array for a file that is missing, does not parse or has another root tag, and
// leaves out children that do not load as descriptions. Callers therefore check the count before
// they index.
juce::Array<juce::PluginDescription> readResult (const juce::File& file)
{
    juce::Array<juce::PluginDescription> found;
    const auto xml = juce::XmlDocument::parse (file);

    if (xml != nullptr && xml->hasTagName ("VST3_SCAN"))
        for (auto* e : xml->getChildIterator())
        {
            juce::PluginDescription d;

            if (d.loadFromXml (*e))
                found.add (d);
        }

    return found;
}
} // namespace

TEST (ModuleProbe, listsEveryAudioClassOfAShellModuleWithoutCreatingIt)
{
    const auto module = racktest::testBundle ("VelkWaveShellProbe");
    juce::XmlElement root ("VST3_SCAN");

    ASSERT_TRUE (probeVst3Module (module, root));
    // Fatal on purpose: the loop below dereferences both children, and getChildElement gives null
    // for an index that is not there.
    ASSERT_EQ (root.getNumChildElements(), 2) << "the controller class must be skipped";

    // What each child must hold, in the order the probe adds the children to the root. The two
    // rows differ in each field, so values carried over from one class to the next would show.
    struct Expected
    {
        const char* name;
        const char* category;
        const char* manufacturer;
        const char* version;
        bool instrument;
        int deprecatedUid, uniqueId;
    };

    // Hashes worked out by hand from the fixture's class ids.
    const Expected expected[] = {
        {"Shell Alpha", "Fx|EQ", "Alpha Vendor", "1.2.3", false, 278413620, 2006793524},
        {"Shell Beta", "Instrument|Synth", "", "", true, -1743151487, -28831},
    };

    for (int i = 0; i < 2; ++i)
    {
        juce::PluginDescription d;
        ASSERT_TRUE (d.loadFromXml (*root.getChildElement (i)));
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (d.name, e.name);
        EXPECT_EQ (d.descriptiveName, e.name);
        EXPECT_EQ (d.pluginFormatName, "VST3");
        EXPECT_EQ (d.category, e.category);
        EXPECT_EQ (d.manufacturerName, e.manufacturer) << "factory vendor is empty, so the class vendor stands in";
        EXPECT_EQ (d.version, e.version);
        // The flag has to agree with the category: "Instrument|Synth" gives true, "Fx|EQ" gives
        // false.
        EXPECT_EQ (d.isInstrument, e.instrument);
        EXPECT_EQ (d.deprecatedUid, e.deprecatedUid);
        EXPECT_EQ (d.uniqueId, e.uniqueId);
        EXPECT_EQ (d.fileOrIdentifier, module.getFullPathName());
        // Channel counts stay zero because the raw probe creates no instance that could be asked
        // for its buses.
        EXPECT_EQ (d.numInputChannels, 0);
        EXPECT_EQ (d.numOutputChannels, 0);
        EXPECT_TRUE (d.hasSharedContainer);
        EXPECT_FALSE (d.hasARAExtension);
    }
}

TEST (ModuleProbe, answersFalseForWhatIsNoLoadableModule)
{
    auto notALibrary = velktest::testHome().getChildFile ("Fake.vst3");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a shared library"));

    // Three ways to fail: a path that does not exist, a text file with the right extension, and a
    // built bundle that the probe must still turn down.
    for (const auto& module : {juce::File ("/no/such/Module.vst3"), notALibrary, racktest::testBundle ("VelkEmptyModule")})
    {
        juce::XmlElement root ("VST3_SCAN");
        EXPECT_FALSE (probeVst3Module (module, root)) << module.getFullPathName();
        // A failed probe must leave the caller's element untouched, so that nothing half read ends
        // up in a result.
        EXPECT_EQ (root.getNumChildElements(), 0);
    }
}

TEST (ScanChild, writesTheDescriptionsOfARealBundleFromQuotedPaths)
{
    const auto bundle = racktest::testBundle ("VelkTestGain");
    const auto result = velktest::testHome().getChildFile ("a result.xml");

    // Both arguments arrive wrapped in quotes, and the result name also holds a space. The file is
    // read back below through its unquoted path, so quotes that stayed part of the name would make
    // the test fail.
    EXPECT_EQ (runVst3ScanChild ("\"" + bundle.getFullPathName() + "\"", "\"" + result.getFullPathName() + "\""), 0);

    const auto found = readResult (result);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0].name, "VELK Test Plugin");
    EXPECT_EQ (found[0].manufacturerName, "VELK Test");
    EXPECT_EQ (found[0].fileOrIdentifier, bundle.getFullPathName());
    // The raw probe reports zero channels, so a count of two shows that this description did not
    // come from it.
    EXPECT_EQ (found[0].numOutputChannels, 2);
    EXPECT_NE (found[0].uniqueId, 0);
}

// The two shell fixtures tell the routes apart by their class count: two through the raw probe,
// none through the plug-in format.
TEST (ScanChild, probesShellModulesFirstButNotAraShells)
{
    struct Case
    {
        const char* module;
        int classes;
    };

    // The ARA shell goes through the plug-in format, which cannot create
    // the fixture's classes and so finds none.
    for (const auto& c : {Case{"VelkWaveShellProbe", 2}, Case{"VelkWaveShellARAProbe", 0}, Case{"VelkEmptyModule", 0}})
    {
        const auto result = velktest::testHome().getChildFile (juce::String (c.module) + ".xml");
        // Finding no class is still a success: the answer is 0 and the file is written with an
        // empty root.
        EXPECT_EQ (runVst3ScanChild (racktest::testBundle (c.module).getFullPathName(), result.getFullPathName()), 0);

        // Parsed here directly, because readResult answers an empty array both for a missing file
        // and for an empty list, and this test has to tell them apart.
        const auto xml = juce::XmlDocument::parse (result);
        ASSERT_NE (xml, nullptr) << c.module;
        EXPECT_TRUE (xml->hasTagName ("VST3_SCAN"));
        EXPECT_EQ (xml->getNumChildElements(), c.classes) << c.module;
    }
}

TEST (ScanChild, answersTwoWhenTheResultCannotBeWritten)
{
    // The test above scans this same bundle with answer 0, so the 2 can only come from the result
    // path: a missing folder, a relative path and an empty one.
    const auto bundle = racktest::testBundle ("VelkEmptyModule").getFullPathName();
    EXPECT_EQ (runVst3ScanChild (bundle, "/no/such/folder/result.xml"), 2);
    EXPECT_EQ (runVst3ScanChild (bundle, "relative.xml"), 2);
    EXPECT_EQ (runVst3ScanChild (bundle, ""), 2);
}
