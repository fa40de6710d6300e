/*
 * Checks how a command line, given as one string or as an argument list, is sorted into the modes
 * mixer, scanChild and quit. A table drives the string form; two more tests drive the list form,
 * one with paths that are hard to quote and one with accepted and refused lists. The last tests
 * cover the looser question of which command lines may run beside a running instance, and where
 * the main window goes inside a display's user area.
 */
#include "app/CommandLineGate.h"
#include "app/NativeApp.h"

#include <gtest/gtest.h>

using Mode = CommandLineGate::Mode;

struct GateCase
{
    const char* commandLine;
    Mode mode;
    // The two paths are compared for scanChild rows only, so the other rows leave them empty.
    const char* module;
    const char* result;
};

class CommandLineGateCases : public ::testing::TestWithParam<GateCase>
{
};

TEST_P (CommandLineGateCases, decidesWhatTheProcessIs)
{
    const auto& c = GetParam();
    const auto gate = CommandLineGate::parse (c.commandLine);
    // The command line is printed on failure because the test's name holds only the row's index.
    EXPECT_EQ (gate.mode, c.mode) << c.commandLine;

    if (c.mode == Mode::scanChild)
    {
        EXPECT_EQ (gate.modulePath, juce::String (c.module));
        EXPECT_EQ (gate.resultPath, juce::String (c.result));
    }
}

// Blanks alone mean mixer. The scan flag must match in case and as a whole word and be followed by
// exactly two tokens, or the result is quit. A quoted path counts as one token and keeps its
// quotes.
INSTANTIATE_TEST_SUITE_P (
    Table, CommandLineGateCases,
    ::testing::Values (GateCase{"", Mode::mixer, "", ""}, GateCase{"   ", Mode::mixer, "", ""}, GateCase{" \t \r\n", Mode::mixer, "", ""},
                       GateCase{"--scan-vst3 /a/b.vst3 /tmp/r.xml", Mode::scanChild, "/a/b.vst3", "/tmp/r.xml"},
                       GateCase{"--scan-vst3 \"/a b/c.vst3\" \"/tmp/r s.xml\"", Mode::scanChild, "\"/a b/c.vst3\"", "\"/tmp/r s.xml\""},
                       GateCase{"--scan-vst3\t/a.vst3\t/r.xml", Mode::scanChild, "/a.vst3", "/r.xml"},
                       GateCase{"--scan-vst3 /a.vst3", Mode::quit, "", ""},
                       GateCase{"--scan-vst3 /a.vst3 /r.xml /extra", Mode::quit, "", ""}, GateCase{"--scan-vst3", Mode::quit, "", ""},
                       GateCase{"--scan-vst3x /a /b", Mode::quit, "", ""}, GateCase{"--SCAN-VST3 /a /b", Mode::quit, "", ""},
                       GateCase{"hello", Mode::quit, "", ""}, GateCase{"/some/session.korvannative", Mode::quit, "", ""}),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST (CommandLineGate, theProcessArgumentsReachTheScannerChildByteForByte)
{
    // Paths a joined and re-split command line cannot carry: quotes, tabs,
    // blanks at either end, quotes at either end.
    for (const auto& path : juce::StringArray{"/vst3/Quote\"Gain.vst3", "/vst3/Tab\tGain.vst3", "/my vst3/Gain.vst3", " /lead/blank.vst3 ",
                                              "\"/quoted/at both ends\"", "/tmp/\"x\" y\nz.xml"})
    {
        // A path with blanks at its ends survives the trim below only if parse wraps it in quotes;
        // one already in quotes needs a second pair, as unquoted() takes one off each end.
        const auto gate = CommandLineGate::parse (juce::StringArray{"--scan-vst3", path, path + ".xml"});
        ASSERT_EQ (gate.mode, Mode::scanChild) << path;

        // The child's own unquoting of its tokens gives back the exact argument.
        EXPECT_EQ (gate.modulePath.trim().unquoted(), path);
        EXPECT_EQ (gate.resultPath.trim().unquoted(), path + ".xml");
    }
}

TEST (CommandLineGate, theProcessArgumentsDecideLikeTheCommandLine)
{
    using Args = juce::StringArray;
    const std::pair<Args, Mode> cases[] = {
        {Args{}, Mode::mixer},
        {Args{""}, Mode::mixer},
        {Args{" ", "\t"}, Mode::mixer},
        {Args{"--scan-vst3", "/a.vst3"}, Mode::quit},
        {Args{"--scan-vst3", "/a.vst3", "/r.xml", "/extra"}, Mode::quit},
        {Args{"--scan-vst3 /a.vst3 /r.xml"}, Mode::quit}, // one argument, not three
        {Args{"--SCAN-VST3", "/a", "/b"}, Mode::quit},
        {Args{"hello"}, Mode::quit},
    };

    // Joining with "|" keeps the argument boundaries visible in a failure message.
    for (const auto& [args, mode] : cases)
        EXPECT_EQ (CommandLineGate::parse (args).mode, mode) << args.joinIntoString ("|");
}

TEST (CommandLineGate, onlyScannerChildrenMayRunBesideARunningConsole)
{
    EXPECT_TRUE (CommandLineGate::allowsSecondInstance ("--scan-vst3 /a /b"));
    // The flag and one blank are enough here, even with no paths after them.
    EXPECT_TRUE (CommandLineGate::allowsSecondInstance ("--scan-vst3 "));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance ("--scan-vst3"));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance (""));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance ("hello"));
}

TEST (MainWindowPlacement, isThePrimaryUserAreaInsetByEightPixels)
{
    juce::Displays::Display display;
    display.userArea = {0, 0, 1920, 1040};
    // Both sides lose 8 pixels: 1920 - 16 = 1904 and 1040 - 16 = 1024.
    EXPECT_EQ (NativeApp::Window::placementFor (&display), juce::Rectangle<int> (8, 8, 1904, 1024));

    // 10 - 16 would be negative, so the size stops at 0 while the corner still moves by 8.
    display.userArea = {100, 50, 10, 10};
    EXPECT_EQ (NativeApp::Window::placementFor (&display), juce::Rectangle<int> (108, 58, 0, 0));

    EXPECT_TRUE (NativeApp::Window::placementFor (nullptr).isEmpty());
}
