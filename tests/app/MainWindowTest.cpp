// The main window on the test display: its settings, its placement, the
// FULLSIZE switch, and a screenshot kept in the build folder for people.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/NativeApp.h"
#include "engine/ChildProcessRunner.h"
#include "ui/Console.h"

#include <gtest/gtest.h>

namespace
{
juce::String findInPath (const juce::String& program)
{
    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto f = juce::File (dir).getChildFile (program); f.existsAsFile())
            return f.getFullPathName();

    return program;
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        window = std::make_unique<NativeApp::Window>();
        console = dynamic_cast<nativeUI::Console*> (window->getContentComponent());
        ASSERT_NE (console, nullptr);
        ASSERT_TRUE (velktest::pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
    }

    void TearDown() override { window.reset(); }

    velktest::DialogRecorder dialogs;
    std::unique_ptr<NativeApp::Window> window;
    nativeUI::Console* console = nullptr;
};
} // namespace

TEST_F (MainWindow, holdsThePersistentPrimaryConsoleWithItsSettings)
{
    EXPECT_EQ (window->getName(), "VELK KORVAN Native Preview");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff091115));
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    ASSERT_NE (window->getConstrainer(), nullptr);
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1100);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 650);
    EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 7680);
    EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 4320);
    EXPECT_TRUE (console->isPersistent());
    EXPECT_TRUE (console->isPrimary());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (window->getBounds(), NativeApp::Window::placementFor (display));
}

TEST_F (MainWindow, fullSizeSwitchesToFullScreenAndBackToTheSameBounds)
{
    const auto before = window->getBounds();
    auto& button = console->getFullSizeButton();

    button.triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return window->isFullScreen(); }, 5000));
    EXPECT_EQ (button.getButtonText(), "WINDOW");

    button.triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !window->isFullScreen() && window->getBounds() == before; }, 5000))
        << window->getBounds().toString() << " vs " << before.toString();
    EXPECT_EQ (button.getButtonText(), "FULLSIZE");
}

TEST_F (MainWindow, itsCloseButtonNeverClosesTheWindowItself)
{
    window->closeButtonPressed();
    velktest::pump (200);
    EXPECT_TRUE (window->isShowing());
}

TEST_F (MainWindow, isCapturedAsAScreenshotArtefact)
{
    // Let the delayed start open the test device and the labels follow it.
    window->toFront (true);
    velktest::pumpUntil ([this] { return console->model().audioRunning; }, 5000);
    velktest::pump (1000);

    const auto folder = velktest::buildDir().getChildFile ("artefacts");
    ASSERT_TRUE (folder.createDirectory());
    const auto shot = folder.getChildFile ("main-window.png");
    shot.deleteFile();

    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int)window->getPeer()->getNativeHandle());
    ChildProcessRunner import;
    ASSERT_TRUE (import.start ({findInPath ("import"), "-window", id, shot.getFullPathName()}));
    ASSERT_TRUE (import.waitForExit (20000));
    EXPECT_EQ (import.exitCode(), 0);
    EXPECT_GT (shot.getSize(), 1000);
}
