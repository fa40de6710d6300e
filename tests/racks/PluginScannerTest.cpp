// The VST3 scan with real scanner children: the console binary on real
// bundles, and small scripts where a child must misbehave in a set way.

#include "engine/PluginScanner.h"
#include "RackTestSupport.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "engine/KnownPluginStore.h"
#include "engine/PluginScanController.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Gives each test its own plug-in folder, result folder and list file under the test home. A test
// links bundles into the folder, adjusts settings if it needs to and calls scanVst3Plugins(),
// which runs settings.scannerProgram on the modules and merges the finds into store.
class Scan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no scan runs without its
        // folders.
        ASSERT_TRUE (plugins.createDirectory());
        ASSERT_TRUE (results.createDirectory());
        // The real console binary is the default. Tests that need a set answer put a script() here
        // instead.
        settings.scannerProgram = juce::File (VELK_CONSOLE_BINARY);
        settings.searchPath = juce::FileSearchPath (plugins.getFullPathName());
        settings.resultFolder = results;
        // Generous: a real child loads a JUCE plug-in, slowly on a busy machine.
        settings.deadlineMs = 30000;
        settings.shellDeadlineMs = 30000;
    }

    // Links a built bundle into the searched folder, under another name if one is given, so one
    // build can serve as several modules.
    juce::File addBundle (const juce::String& builtName, const juce::String& as = {})
    {
        return racktest::linkBundleAs (builtName, plugins, as.isEmpty() ? builtName : as);
    }

    // A stand-in scanner child: a shell script run with the same arguments.
    juce::File script (const juce::String& body)
    {
        // The running number gives each script its own file, so a test can make several in a loop.
        auto f = velktest::testHome().getChildFile ("scanner-" + juce::String (++scripts) + ".sh");
        // JUCE would end lines with a carriage return and a line feed by default. The carriage
        // return would become part of the interpreter's name and the script would not start.
        f.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
        return f;
    }

    // Sorted, so the checks do not depend on the order in which modules are scanned. The sort
    // minds case and goes by character: "Slow WaveShell.vst3" comes before "Slow.vst3" because a
    // blank sorts before a dot.
    juce::StringArray errorsOf (const juce::var& result)
    {
        juce::StringArray errors;

        for (const auto& e : *result["errors"].getArray())
            errors.add (e.toString());

        errors.sort (false);
        return errors;
    }

    // Reads the plug-ins of the scan result, which are the whole list after the merge and not just
    // this scan's finds. Entries of modules that were not scanned show up here too.
    juce::StringArray namesOf (const juce::var& result)
    {
        juce::StringArray names;

        for (const auto& e : *result["plugins"].getArray())
            names.add (e["name"].toString());

        names.sort (false);
        return names;
    }

    // Puts the same entries in the file and in the store's memory, as after a normal start. Tests
    // can then tell whether a scan changed the one, the other or both.
    void seedList (const juce::Array<juce::PluginDescription>& types)
    {
        juce::KnownPluginList list;

        for (const auto& t : types)
            list.addType (t);

        listFile.getParentDirectory().createDirectory();
        list.createXml()->writeTo (listFile);
        store.loadFromFile();
    }

    // The path must be the module's full path, because a merge finds the entries to replace by
    // comparing paths.
    static juce::PluginDescription entryFor (const juce::File& module, const juce::String& name, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = module.getFullPathName();
        d.uniqueId = uid;
        return d;
    }

    // The blank in the name matters: each module path given to a child contains one, so a path
    // split at blanks would break the scans.
    juce::File plugins = velktest::testHome().getChildFile ("vst3 folder");
    juce::File results = velktest::testHome().getChildFile ("tmp");
    juce::File listFile = velktest::testHome().getChildFile (".config/VelkKorvanClient/plugins.xml");
    // Initialised from listFile, so it must stay declared after it.
    KnownPluginStore store{listFile};
    Vst3ScanSettings settings;
    // Atomic because the cancel test sets it while a scan reads it on another thread.
    std::atomic<bool> cancel{false};
    int scripts = 0;
};
} // namespace

TEST_F (Scan, listsGoodModulesAndCostsEachBadOneAWarningLine)
{
    addBundle ("VelkTestGain");
    addBundle ("VelkTestMono");
    addBundle ("VelkCrashModule");
    addBundle ("VelkEmptyModule");

    const auto result = scanVst3Plugins (store, cancel, settings);

    // 139 is 128 + 11, the usual way to give the end of a process by signal 11, a segmentation
    // fault. The crash hits the child, so the other modules are still scanned.
    EXPECT_EQ (errorsOf (result).joinIntoString ("\n"), "VelkCrashModule.vst3: scanner exited with code 139\n"
                                                        "VelkEmptyModule.vst3: no audio processor classes returned");
    // Both good bundles report the same plug-in name, so it has to appear twice.
    EXPECT_EQ (namesOf (result).joinIntoString (","), "VELK Test Plugin,VELK Test Plugin");

    KnownPluginStore saved (listFile);
    saved.loadFromFile();
    EXPECT_EQ (saved.scannedPluginList().size(), 2);
    EXPECT_EQ (results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "result files are deleted";
}

TEST_F (Scan, bundlesWithQuotesOrTabsInTheirNamesAreScannedLikeAnyOther)
{
    // The real child must get each path exactly as the scan gave it.
    juce::StringArray expected{addBundle ("VelkTestGain", "Plain Gain").getFullPathName(),
                               addBundle ("VelkTestGain", "Quote\"Gain").getFullPathName(),
                               addBundle ("VelkTestGain", "Tab\tGain").getFullPathName()};

    const auto result = scanVst3Plugins (store, cancel, settings);

    EXPECT_EQ (errorsOf (result).joinIntoString ("\n"), "");
    juce::StringArray scanned;

    // Paths are compared and not names, because the three bundles are links to one build and share
    // a plug-in name.
    for (const auto& d : store.getTypes())
        scanned.add (d.fileOrIdentifier);

    scanned.sort (false);
    expected.sort (false);
    EXPECT_EQ (scanned, expected);
}

TEST_F (Scan, aHangingModuleIsKilledAtItsDeadline)
{
    addBundle ("VelkHangModule");
    // Short enough to keep the test quick. The fixture's 30 seconds would be waited out in full.
    settings.deadlineMs = 1500;

    const auto result = scanVst3Plugins (store, cancel, settings);

    EXPECT_EQ (errorsOf (result).joinIntoString ("|"), "VelkHangModule.vst3: scan timeout");
    // The result file must also be gone when the child was killed and could not finish.
    EXPECT_EQ (results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The three seeded entries meet three fates. The crashed module gave no answer, so its entry
// stays. The empty one answered that it has no classes, so its entry goes. Gone.vst3 is not on
// disk and is not scanned, so its entry stays too.
TEST_F (Scan, failedModulesKeepTheirEntriesAndEmptyOnesLoseThem)
{
    const auto crash = addBundle ("VelkCrashModule");
    const auto empty = addBundle ("VelkEmptyModule");
    const auto gone = plugins.getChildFile ("Gone.vst3");
    seedList ({entryFor (crash, "Crashy", 1), entryFor (empty, "Emptied", 2), entryFor (gone, "Gone", 3)});

    const auto result = scanVst3Plugins (store, cancel, settings);

    EXPECT_EQ (namesOf (result).joinIntoString (","), "Crashy,Gone");
    // One warning for the crash and one for the empty module. The file that is gone costs none.
    EXPECT_EQ (errorsOf (result).size(), 2);
}

TEST_F (Scan, runsTheChildWithTheExactArgumentsAndATemporaryResultName)
{
    const auto module = addBundle ("VelkTestGain", "My Gain");
    const auto argsFile = velktest::testHome().getChildFile ("args.txt");
    // The script writes its own path and its arguments one to a line, then leaves an empty but
    // valid answer at $3, the result path. That makes four lines: the program, the option, the
    // module and the result file.
    settings.scannerProgram = script ("printf '%s\\n' \"$0\" \"$@\" > '" + argsFile.getFullPathName() + "'\necho '<VST3_SCAN/>' > \"$3\"");

    scanVst3Plugins (store, cancel, settings);

    const auto args = juce::StringArray::fromLines (argsFile.loadFileAsString().trimEnd());
    ASSERT_EQ (args.size(), 4);
    EXPECT_EQ (args[0], settings.scannerProgram.getFullPathName());
    EXPECT_EQ (args[1], "--scan-vst3");
    EXPECT_EQ (args[2], module.getFullPathName());
    const auto resultFile = juce::File (args[3]);
    EXPECT_EQ (resultFile.getParentDirectory(), results);
    // Each question mark matches one character, so the length of the name is fixed while the
    // middle part may differ from scan to scan.
    EXPECT_TRUE (resultFile.getFileName().matchesWildcard ("velk-vst3-scan-????????????????????????????????.xml", false))
        << resultFile.getFileName();
    // The script did create this file, so the scan must have deleted it before it returned.
    EXPECT_FALSE (resultFile.exists());
}

TEST_F (Scan, reportsEveryWayAChildCanFail)
{
    addBundle ("VelkEmptyModule");

    struct Case
    {
        juce::String body, error;
    };

    // A missing file and one that does not parse count as no result, while a file with another
    // root element is an invalid response. 134 is 128 + 6, for SIGABRT, which the script sends to
    // itself through $$. The last case has a child element under the right root, so it does not
    // even get the warning that a bare VST3_SCAN gets.
    const Case cases[] = {
        {"exit 0", "VelkEmptyModule.vst3: scanner returned no result"},
        {"echo 'not xml' > \"$3\"", "VelkEmptyModule.vst3: scanner returned no result"},
        {"echo '<OTHER/>' > \"$3\"", "VelkEmptyModule.vst3: invalid scanner response"},
        {"exit 2", "VelkEmptyModule.vst3: scanner exited with code 2"},
        {"kill -ABRT $$", "VelkEmptyModule.vst3: scanner exited with code 134"},
        {"echo '<VST3_SCAN><JUNK/></VST3_SCAN>' > \"$3\"", ""}, // an unreadable element is skipped silently
    };

    for (const auto& c : cases)
    {
        settings.scannerProgram = script (c.body);
        const auto result = scanVst3Plugins (store, cancel, settings);
        EXPECT_EQ (errorsOf (result).joinIntoString ("|"), c.error) << c.body;
    }

    // Here no child ever runs, and the failed start has its own error text.
    settings.scannerProgram = velktest::testHome().getChildFile ("no-such-program");
    EXPECT_EQ (errorsOf (scanVst3Plugins (store, cancel, settings)).joinIntoString ("|"), "VelkEmptyModule.vst3: could not start scanner");
}

// Both modules get the same script, which takes about 1000 ms, so only the name can make the
// difference. "Slow" is killed after 300 ms, while "Slow WaveShell" has 20000 ms and finishes.
TEST_F (Scan, shellModulesGetTheLongerDeadline)
{
    addBundle ("VelkEmptyModule", "Slow");
    addBundle ("VelkEmptyModule", "Slow WaveShell");
    settings.deadlineMs = 300;
    settings.shellDeadlineMs = 20000;
    settings.scannerProgram = script ("sleep 1\necho '<VST3_SCAN/>' > \"$3\"");

    const auto result = scanVst3Plugins (store, cancel, settings);

    // The shell module's warning is about its empty answer, which shows that its child ran to the
    // end.
    EXPECT_EQ (errorsOf (result).joinIntoString ("|"), "Slow WaveShell.vst3: no audio processor classes returned|Slow.vst3: scan timeout");
}

TEST_F (Scan, emptyOrMissingFoldersFindNothingAndRewriteTheList)
{
    seedList ({entryFor (juce::File ("/p/Kept.vst3"), "Kept", 1)});
    // Deleted after the load, so if the file exists at the end, the scan wrote it from memory.
    listFile.deleteFile();
    // A folder that does not exist is passed over without a warning.
    settings.searchPath.add (velktest::testHome().getChildFile ("missing folder"));

    const auto result = scanVst3Plugins (store, cancel, settings);

    EXPECT_EQ (errorsOf (result).size(), 0);
    EXPECT_EQ (namesOf (result).joinIntoString (","), "Kept");
    EXPECT_TRUE (listFile.existsAsFile());
}

TEST_F (Scan, thatCannotSaveTheListSaysSo)
{
    addBundle ("VelkTestGain");
    auto blocker = velktest::testHome().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    KnownPluginStore unsaved (blocker.getChildFile ("plugins.xml"));

    const auto result = scanVst3Plugins (unsaved, cancel, settings);

    // The failed save is one more line among the warnings, without a module name, and the scan
    // still returns its result.
    EXPECT_EQ (errorsOf (result).joinIntoString ("|"), "Plugin library could not be saved");
    EXPECT_EQ (namesOf (result).size(), 1) << "the list in memory is updated";
}

TEST_F (Scan, cancelKillsTheRunningChildAndKeepsListAndFile)
{
    // Three modules, so that a cancel which killed one child and went on to the next would show:
    // each further child could hang for the 60 seconds set below.
    for (auto name : {"A Hang", "B Hang", "C Hang"})
        addBundle ("VelkHangModule", name);

    seedList ({entryFor (plugins.getChildFile ("A Hang.vst3"), "Before", 1)});
    const auto savedBefore = listFile.loadFileAsString();
    settings.deadlineMs = 60000;

    juce::var result;
    // The scan blocks until it is done, so it needs its own thread for this one to cancel it.
    std::thread scan ([&] { result = scanVst3Plugins (store, cancel, settings); });
    // Gives the scan time to start its first child, so the cancel meets a running process.
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    cancel = true;
    // The join must come before result is read, because the other thread writes it without a lock.
    scan.join();

    // A child killed by the cancel is not a failed module and costs no warning.
    EXPECT_EQ (errorsOf (result).size(), 0);
    EXPECT_EQ (namesOf (result).joinIntoString (","), "Before");
    EXPECT_EQ (listFile.loadFileAsString(), savedBefore);
}

TEST (ScanController, aSecondPressCancelsAndTheResultArrivesOnTheMessageThread)
{
    PluginScanController controller;
    std::atomic<bool> sawCancel{false};
    juce::var finished;

    const auto first = controller.press (
        [&] (const std::atomic<bool>& cancel)
        {
            // The job cannot end before the second press, so the checks of the busy state below
            // cannot come too late.
            while (!cancel)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            sawCancel = true;
            juce::DynamicObject::Ptr r = new juce::DynamicObject();
            r->setProperty ("plugins", juce::Array<juce::var>());
            r->setProperty ("errors", juce::Array<juce::var>{"x"});
            return juce::var (r.get());
        },
        [&] (const juce::var& r) { finished = r; });

    EXPECT_EQ (first, PluginScanController::Press::started);
    EXPECT_TRUE (controller.isBusy());
    EXPECT_EQ (controller.buttonText(), "CANCEL SCAN");

    // While a scan is busy, a press asks it to stop, and the job given here is not taken up as a
    // new scan.
    EXPECT_EQ (controller.press ([] (const std::atomic<bool>&) { return juce::var(); }, {}), PluginScanController::Press::cancelling);

    // The result is delivered through the message loop, so the test has to pump it. finished
    // starts out void, and the first result ends the wait.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !finished.isVoid(); }, 5000));
    EXPECT_TRUE (sawCancel);
    EXPECT_FALSE (controller.isBusy());
    EXPECT_EQ (controller.buttonText(), "SCAN VST3");
    EXPECT_EQ (PluginScanController::summaryText (finished), "0 plugin tersedia. 1 peringatan.\nx");

    // A new press after the first scan ended starts again.
    juce::var second;
    EXPECT_EQ (controller.press ([] (const std::atomic<bool>&) { return juce::var (1); }, [&] (const juce::var& r) { second = r; }),
               PluginScanController::Press::started);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !second.isVoid(); }, 5000));
}

// The job waits for cancel and nothing here presses a second time, so the controller's destructor
// has to raise the flag. Without that, leaving the inner block would wait forever on the join.
TEST (ScanController, aControllerDestroyedMidScanCancelsJoinsAndNeverAnswers)
{
    bool answered = false;
    {
        PluginScanController controller;
        controller.press (
            [] (const std::atomic<bool>& cancel)
            {
                while (!cancel)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                return juce::var (1);
            },
            [&] (const juce::var&) { answered = true; });
    }

    // Runs the message loop for a while, so that an answer still in the queue would get its chance
    // to arrive and be noticed.
    velktest::pump (200);
    EXPECT_FALSE (answered);
}

TEST (ScanController, summaryShowsCountsAndAtMostEightWarnings)
{
    juce::Array<juce::var> plugins, errors;
    plugins.add (juce::var (new juce::DynamicObject()));
    plugins.add (juce::var (new juce::DynamicObject()));

    // Eleven warnings are three more than the summary shows.
    for (int i = 1; i <= 11; ++i)
        errors.add ("M" + juce::String (i) + ".vst3: scan timeout");

    juce::DynamicObject::Ptr r = new juce::DynamicObject();
    r->setProperty ("plugins", plugins);
    r->setProperty ("errors", errors);

    const auto lines = juce::StringArray::fromLines (PluginScanController::summaryText (juce::var (r.get())));
    // One line of counts and eight warnings make nine. The counts line still says 11, and M9 to
    // M11 are left out.
    ASSERT_EQ (lines.size(), 9);
    EXPECT_EQ (lines[0], "2 plugin tersedia. 11 peringatan.");
    EXPECT_EQ (lines[1], "M1.vst3: scan timeout");
    EXPECT_EQ (lines[8], "M8.vst3: scan timeout");
}

// Runs the scanner child directly, without scanVst3Plugins() around it, to check its side of the
// exchange: the arguments it takes and the XML it leaves. Both paths contain a blank.
TEST (ScannerProgram, theRealBinaryScansARealBundleAtPathsWithBlanks)
{
    const auto folder = velktest::testHome().getChildFile ("my plugins");
    const auto bundle = racktest::linkBundleAs ("VelkTestGain", folder, "Gain Copy");
    const auto result = velktest::testHome().getChildFile ("scan results/velk-vst3-scan-1.xml");
    ASSERT_TRUE (result.getParentDirectory().createDirectory());

    ChildProcessRunner child;
    // HOME points to the test home, so any settings folder the child made would appear there. The
    // last check relies on this.
    ASSERT_TRUE (child.start ({VELK_CONSOLE_BINARY, "--scan-vst3", bundle.getFullPathName(), result.getFullPathName()},
                              {"HOME=" + velktest::testHome().getFullPathName()}));
    ASSERT_TRUE (child.waitForExit (30000));
    EXPECT_EQ (child.exitCode(), 0);

    const auto xml = juce::XmlDocument::parse (result);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasTagName ("VST3_SCAN"));
    // Must stop the test on failure, because the first child element is dereferenced below.
    ASSERT_EQ (xml->getNumChildElements(), 1);

    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*xml->getChildElement (0)));
    EXPECT_EQ (d.name, "VELK Test Plugin");
    EXPECT_EQ (d.fileOrIdentifier, bundle.getFullPathName());
    EXPECT_FALSE (velktest::testHome().getChildFile (".config/VelkKorvanClient").exists());
}

TEST (ScanSettings, theConsoleScansBesideItselfThenTheSystemFoldersWithItsOwnDeadlines)
{
    const auto s = Vst3ScanSettings::defaults();
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    // The default child is the running program itself. In this test that is the test binary, and
    // the Plugins folder is expected beside it.
    EXPECT_EQ (s.scannerProgram, program);
    // At least four, since more folders may follow. The order of the first four is fixed, and
    // checking the count first keeps the indexes below in range.
    ASSERT_GE (s.searchPath.getNumPaths(), 4);
    EXPECT_EQ (s.searchPath[0], program.getParentDirectory().getChildFile ("Plugins"));
    EXPECT_EQ (s.searchPath[1], velktest::testHome().getChildFile (".vst3"));
    EXPECT_EQ (s.searchPath[2], juce::File ("/usr/lib/vst3"));
    EXPECT_EQ (s.searchPath[3], juce::File ("/usr/local/lib/vst3"));
    EXPECT_EQ (s.resultFolder, juce::File::getSpecialLocation (juce::File::tempDirectory));
    // In milliseconds: 90 seconds for an ordinary module and 5 minutes for a shell module.
    EXPECT_EQ (s.deadlineMs, 90000);
    EXPECT_EQ (s.shellDeadlineMs, 300000);
    EXPECT_EQ (s.pollMs, 150);
    EXPECT_EQ (s.killWaitMs, 1000);
}
