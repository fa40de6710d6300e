#include "app/CommandLineGate.h"
#include "app/NativeApp.h"

#include <gtest/gtest.h>

using Mode = CommandLineGate::Mode;

struct GateCase
{
    const char* commandLine;
    Mode mode;
    const char* module;
    const char* result;
};

class CommandLineGateCases : public ::testing::TestWithParam<GateCase> {};

TEST_P (CommandLineGateCases, decidesWhatTheProcessIs)
{
    const auto& c = GetParam();
    const auto gate = CommandLineGate::parse (c.commandLine);
    EXPECT_EQ (gate.mode, c.mode) << c.commandLine;

    if (c.mode == Mode::scanChild)
    {
        EXPECT_EQ (gate.modulePath, juce::String (c.module));
        EXPECT_EQ (gate.resultPath, juce::String (c.result));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, CommandLineGateCases,
    ::testing::Values (
        GateCase { "", Mode::mixer, "", "" },
        GateCase { "   ", Mode::mixer, "", "" },
        GateCase { " \t \r\n", Mode::mixer, "", "" },
        GateCase { "--scan-vst3 /a/b.vst3 /tmp/r.xml", Mode::scanChild, "/a/b.vst3", "/tmp/r.xml" },
        GateCase { "--scan-vst3 \"/a b/c.vst3\" \"/tmp/r s.xml\"", Mode::scanChild, "\"/a b/c.vst3\"", "\"/tmp/r s.xml\"" },
        GateCase { "--scan-vst3\t/a.vst3\t/r.xml", Mode::scanChild, "/a.vst3", "/r.xml" },
        GateCase { "--scan-vst3 /a.vst3", Mode::quit, "", "" },
        GateCase { "--scan-vst3 /a.vst3 /r.xml /extra", Mode::quit, "", "" },
        GateCase { "--scan-vst3", Mode::quit, "", "" },
        GateCase { "--scan-vst3x /a /b", Mode::quit, "", "" },
        GateCase { "--SCAN-VST3 /a /b", Mode::quit, "", "" },
        GateCase { "hello", Mode::quit, "", "" },
        GateCase { "/some/session.korvannative", Mode::quit, "", "" }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST (CommandLineGate, onlyScannerChildrenMayRunBesideARunningConsole)
{
    EXPECT_TRUE (CommandLineGate::allowsSecondInstance ("--scan-vst3 /a /b"));
    EXPECT_TRUE (CommandLineGate::allowsSecondInstance ("--scan-vst3 "));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance ("--scan-vst3"));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance (""));
    EXPECT_FALSE (CommandLineGate::allowsSecondInstance ("hello"));
}

TEST (MainWindowPlacement, isThePrimaryUserAreaInsetByEightPixels)
{
    juce::Displays::Display display;
    display.userArea = { 0, 0, 1920, 1040 };
    EXPECT_EQ (NativeApp::Window::placementFor (&display), juce::Rectangle<int> (8, 8, 1904, 1024));

    display.userArea = { 100, 50, 10, 10 };
    EXPECT_EQ (NativeApp::Window::placementFor (&display), juce::Rectangle<int> (108, 58, 0, 0));

    EXPECT_TRUE (NativeApp::Window::placementFor (nullptr).isEmpty());
}
