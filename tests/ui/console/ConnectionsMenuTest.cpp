// REMOTE / LINK: the connections menu's items and actions, through the
// console's own button and the one menu presenter.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using Connections = velktest::ClockedConsoleTest;

// Common start of the link item's text; the cases below add ON or OFF.
const juce::String linkText ("Stereo control link: ");
} // namespace

TEST_F (Connections, remoteLinkButtonOpensTheFiveItemsForTheSelection)
{
    auto* button = console.getRemoteLinkButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "REMOTE / LINK");
    // A fixed size makes the button's bounds comparable with plain numbers.
    console.setSize (1440, 850);
    console.resized();
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (905, 64, 134, 25));

    // One model state and what the link and copy items must show for it; the other three items are
    // the same in each state.
    struct Case
    {
        const char* what;
        int selected;
        bool linked, busy;
        juce::String linkText;
        bool linkEnabled, copyEnabled;
    };

    // Inputs pair as 0-1, 2-3, 4-5, so strips 4 and 5 both belong to pair 2, the entry the loop
    // sets. Copying needs a linked pair and an idle rack. Bus 60 and master 48 have no partner, so
    // both the link and the copy item are disabled for them.
    const Case cases[] = {
        {"unlinked input", 4, false, false, linkText + "OFF", true, false},
        {"linked input", 5, true, false, linkText + "ON", true, true},
        {"linked input, rack busy", 5, true, true, linkText + "ON", true, false},
        {"bus", 60, false, false, linkText + "OFF", false, false},
        {"master", 48, false, false, linkText + "OFF", false, false},
    };

    for (auto& c : cases)
    {
        // The flags are written directly, which changes what the menu shows without the strip
        // copying that setStereoLink does.
        m.selectedStrip = c.selected;
        m.stereoLinks.fill (false);
        m.stereoLinks[2] = c.linked;
        m.rackBusy = c.busy;
        menus.menus.clear();
        // Calling the handler itself runs it at once, so no message loop is needed before the menu
        // is looked at.
        button->onClick();
        ASSERT_EQ (menus.menus.size(), 1u) << c.what;
        EXPECT_EQ (menus.targets.back(), &console) << c.what;

        const auto& items = menus.menus.back();
        ASSERT_EQ (items.size(), 5u) << c.what;
        EXPECT_EQ (items[0].text, "Mixer / channel: open second window");
        EXPECT_EQ (items[1].text, "Remote: start on trusted LAN");
        EXPECT_EQ (items[2].text, "Network headamp (explicit TX only)");
        EXPECT_EQ (items[3].text, c.linkText) << c.what;
        EXPECT_EQ (items[4].text, "Copy selected rack to stereo partner");

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (items[(size_t)i].id, i + 1);
            EXPECT_TRUE (items[(size_t)i].enabled) << c.what << " " << i;
            EXPECT_FALSE (items[(size_t)i].ticked);
        }

        EXPECT_EQ (items[3].enabled, c.linkEnabled) << c.what;
        EXPECT_EQ (items[3].ticked, c.linked) << c.what;
        EXPECT_EQ (items[4].enabled, c.copyEnabled) << c.what;
        EXPECT_FALSE (items[4].ticked);
        // 0 answers the menu as dismissed, so no action of one case reaches the next.
        menus.pick (0);
    }
}

TEST_F (Connections, remoteItemNamesTheRunningServer)
{
    // Port 0 lets the system choose a free port, so the test cannot clash with a server already
    // running on the machine.
    ASSERT_TRUE (console.getRemoteServer().start (0, "127.0.0.1"));
    console.showConnections();
    EXPECT_EQ (menus.menus.back()[1].text, "Remote: address / PIN / stop");
    console.getRemoteServer().stop();
}

TEST_F (Connections, pageChoicesPresentTheirPagesAndADismissedMenuDoesNothing)
{
    // The remote item opens the remote page, which starts the server.
    console.showConnections();
    menus.pick (2);
    // The page is waited for with the message loop running, for at most three seconds.
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getPageWindow() != nullptr; }, 3000));
    EXPECT_EQ (console.getPageWindow()->getName(), "iPhone / Android remote");
    EXPECT_TRUE (console.getRemoteServer().isRunning());
    console.getRemoteServer().stop();

    // "Network headamp (explicit TX only)" presents the head-amp page.
    console.showConnections();
    menus.pick (3);
    ASSERT_NE (console.getPageWindow(), nullptr);
    // The remote page may still be in the window, so the name, not the pointer, shows that the
    // page has changed.
    EXPECT_EQ (console.getPageWindow()->getName(), "HEADAMP / M32 - WING - MR18 - XR18 / GAIN +48V");

    // A marker: an action that reports to the status line would overwrite it.
    console.setStatus ("before");
    console.showConnections();
    menus.pick (0);
    EXPECT_EQ (console.getStatusLabel().getText(), "before");
    EXPECT_EQ (console.getCompleteViewWindow(), nullptr);
}

// The menu's callback outlives the console that opened it. Answering with 1, the second window
// item, must notice this; coming through without touching the destroyed console is the whole
// check.
TEST_F (Connections, aMenuAnsweredAfterTheConsoleIsGoneDoesNothing)
{
    auto other = std::make_unique<nativeUI::Console> (false, nullptr);
    other->showConnections();
    other.reset();
    menus.pick (1);
    SUCCEED();
}

TEST_F (Connections, secondWindowItemOpensTheCompleteView)
{
    // The complete view opens as a real window, which needs a display.
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());
    console.showConnections();
    menus.pick (1);
    auto* window = console.getCompleteViewWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (console.getSecondConsole()->isChannelView());
}
