// The real program as built, on an empty home: its first SCAN VST3 (a real
// click) finds VELK VANTOR and VELK TORVIK in the "Plugins" folder beside it,
// with nothing copied by hand.

#include "DesktopTools.h"
#include "RealProgram.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

TEST (OwnPlugins, theFirstScanOnAnEmptyHomeFindsBothBundlesBesideTheProgram)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    const auto home = velktest::testHome().getChildFile ("home-own-plugins");
    // Clears what an earlier run left, so a plug-in list found later can only come from this scan.
    home.deleteRecursively();
    ASSERT_TRUE (home.createDirectory());

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ChildProcessRunner program;
    ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + home.getFullPathName()}));

    // Also ends when the program exits, which saves the full wait but makes the result true
    // without a window. That is why the assertion below asks for isRunning() too.
    const bool shown = velktest::pumpUntil (
        [&] { return realprogram::findWindow (realprogram::windowTitle).isNotEmpty() || !program.isRunning(); }, 30000);
    // Has to stand before the assertion, which would report any early exit as a failure.
    VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
    ASSERT_TRUE (shown && program.isRunning()) << "the program did not come up: "
                                               << (program.isRunning() ? "no main window"
                                                                       : "ended with code " + std::to_string (program.exitCode()));

    velktest::pump (1500);
    juce::Rectangle<int> main;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            main = velktest::windowBounds (realprogram::findWindow (realprogram::windowTitle));
            return main.getWidth() > 0;
        },
        15000));

    // SCAN VST3, the last control of the top bar's second row (x and width scale with width / 1440).
    const float e = (float)main.getWidth() / 1440.0f;
    // Aims at the button's centre; only x scales. At width 1440 that is 1180 + 80 = 1260, at 1920
    // it is 1573 + 106 = 1679, and y is 64 + 12 = 76 in both.
    velktest::clickAt (main.getPosition() + juce::Point<int> ((int)(e * 1180.0f) + (int)(e * 160.0f) / 2, 64 + 25 / 2));
    EXPECT_TRUE (velktest::waitForWindow ("Native scan", 60000)) << "the scan did not finish";

    const auto list = juce::XmlDocument::parse (home.getChildFile (".config/VelkKorvanClient/plugins.xml"));
    // Parsing gives null for a missing file as well as for broken XML.
    ASSERT_NE (list, nullptr) << "the scan wrote no plug-in list";
    juce::KnownPluginList known;
    known.recreateFromXml (*list);

    const auto beside = juce::File (VELK_CONSOLE_BINARY).getSiblingFile ("Plugins");
    juce::StringArray found;

    for (const auto& type : known.getTypes())
    {
        found.add (type.name);

        // Other plug-ins on the machine may be listed from anywhere, but one named "VELK ..." must
        // lie below the program's own folder, at any depth.
        if (type.name.startsWith ("VELK "))
            EXPECT_TRUE (juce::File (type.fileOrIdentifier).isAChildOf (beside)) << type.fileOrIdentifier;
    }

    // Compares whole names, case included, and prints the full list when one is absent.
    EXPECT_TRUE (found.contains ("VELK VANTOR")) << found.joinIntoString (", ");
    EXPECT_TRUE (found.contains ("VELK TORVIK")) << found.joinIntoString (", ");
    program.kill();
}
