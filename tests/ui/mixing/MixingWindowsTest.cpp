// The mixing pages and windows as the console opens them from its own
// controls: the patch page, the send window, the SEND LINKED and ASSIGN pages
// in the page window, and the meter window.

#include "MixingTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/LayerBank.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/mixing/PatchPage.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/mixing/SendLayers.h"
#include "ui/mixing/SendRow.h"

#include <gtest/gtest.h>

using namespace nativeUI;

namespace
{
// Reads the console's windows afresh on every call, since the console owns them and has none until
// one is opened. Each helper gives null or an empty string while its window does not exist, so a
// test can assert on the result instead of crashing inside the helper.
class MixingWindows : public velktest::ClockedConsoleTest
{
protected:
    juce::Component* pageContent()
    {
        auto* window = console.getPageWindow();
        return window != nullptr ? window->getContentComponent() : nullptr;
    }

    // A hidden page window counts as having no title, so a match on the title also proves that the
    // window shows.
    juce::String pageTitle()
    {
        auto* window = console.getPageWindow();
        return window != nullptr && window->isVisible() ? window->getName() : juce::String();
    }

    // The boxes are the panel's first row. Content of another type, or no page window, gives null
    // through the casts, but a RoutePanel must have at least one row because front() is taken
    // unchecked.
    AssignmentBoxes* pageBoxes()
    {
        auto* panel = dynamic_cast<RoutePanel*> (pageContent());
        return panel != nullptr ? dynamic_cast<AssignmentBoxes*> (panel->getRows().front().get()) : nullptr;
    }

    SendLayers* sendLayers()
    {
        auto* window = console.getSendsWindow();
        return window != nullptr ? dynamic_cast<SendLayers*> (window->getContentComponent()) : nullptr;
    }
};

// Boxes lie four to a row with a pitch of 38 px. The point is 10 px in from the column's left edge
// and 17 px down: box 5 at width 400 gives x = 400 * 1 / 4 + 10 = 110 and y = 38 + 17 = 55.
// Multiplying before dividing keeps the column edges right when the width is no multiple of four.
juce::Point<int> boxCentre (const AssignmentBoxes& boxes, int i)
{
    const int w = boxes.getWidth();
    return {w * (i % 4) / 4 + 10, (i / 4) * 38 + 17};
}
} // namespace

TEST_F (MixingWindows, thePatchButtonOpensThePatchPageInThePageWindow)
{
    console.consoleButton (Console::patchButton).triggerClick();
    // JUCE delivers triggerClick as a message, so the page opens only once the message loop has
    // run.
    velktest::pump (100);
    EXPECT_EQ (pageTitle(), "PATCH / USB I/O");
    auto* page = dynamic_cast<Console::PatchPage*> (pageContent());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getMode(), Console::PatchPage::inputMode);
    EXPECT_EQ (openFunctionWindow (14, console.functionPageWindows()), FunctionWindow::page) << "a second PATCH key closes it";
    // The viewport starts at 152, 84 and leaves 12 px free at the right and the bottom: 164 = 152
    // + 12 and 96 = 84 + 12.
    EXPECT_EQ (page->getViewport().getBounds(), juce::Rectangle<int> (152, 84, page->getWidth() - 164, page->getHeight() - 96));
}

TEST_F (MixingWindows, theSendWindowKeepsItsTabAndBoundsAndFollowsTheSelection)
{
    console.showSends (4);
    auto* window = console.getSendsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "SEND / " + m.strips[4].name + " - ON/OFF mempertahankan level");
    EXPECT_EQ (m.selectedStrip, 4);

    ASSERT_TRUE (sendLayers()->showTab ("FX"));
    // Moved and resized away from where it opened, so a window that is placed anew on the next
    // selection fails the bounds check.
    window->setBounds (window->getBounds().translated (40, 30).withSizeKeepingCentre (900, 640));
    // Read back from the window rather than taken from the request, so the comparison holds even
    // if the window adjusted the size.
    const auto bounds = window->getBounds();

    console.selectChannel (9);
    tickAt (40);
    EXPECT_EQ (console.getSendsWindowStrip(), 9) << "a visible window follows the selection";
    EXPECT_EQ (sendLayers()->currentTabName(), "FX");
    EXPECT_EQ (window->getBounds(), bounds);
    EXPECT_EQ (window->getName(), "SEND / " + m.strips[9].name + " - ON/OFF mempertahankan level");

    // A bus has no FX tab: the first tab shows.
    console.showSends (60);
    EXPECT_EQ (sendLayers()->currentTabName(), "MATRIX");

    // An outside change shows on the row's next 80 ms tick.
    console.showSends (9);
    ASSERT_TRUE (sendLayers()->showTab ("BUS 1-10"));
    velktest::pump (100);
    auto* panel = dynamic_cast<RoutePanel*> (sendLayers()->getTabs().getCurrentContentComponent());
    auto* bus1 = dynamic_cast<SendRow*> (panel->getRows().front().get());
    ASSERT_NE (bus1, nullptr);
    // Send 8 of a channel is bus 1. The three values are level, on and pre, which the row shows as
    // -12.0 dB, ON and PRE.
    console.setSend (9, 8, {-12.0f, true, true});
    ASSERT_TRUE (velktest::pumpUntil ([bus1] { return bus1->on.getButtonText() == "ON"; }, 2000));
    EXPECT_EQ (bus1->readout.getText(), "-12.0 dB");
    EXPECT_EQ (bus1->pre.getButtonText(), "PRE");
    EXPECT_EQ (bus1->level.value, -12.0f);

    // Hidden, it no longer follows.
    EXPECT_EQ (openFunctionWindow (50, console.functionPageWindows()), FunctionWindow::sends);
    // Closing only hides the window: the same pointer is read again below.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (openFunctionWindow (50, console.functionPageWindows()), FunctionWindow::none);
    console.selectChannel (12);
    // Without this tick the strip would stay at 9 simply because nothing had run, and the check
    // would prove nothing.
    tickAt (80);
    EXPECT_EQ (console.getSendsWindowStrip(), 9);

    // Strips run from 0 to 98, so 99 is the first index past the end.
    console.showSends (99);
    EXPECT_FALSE (window->isVisible()) << "out of range is ignored";
}

TEST_F (MixingWindows, theMetersButtonShowsOneWindowThatKeepsItsFilter)
{
    ASSERT_NE (console.getMetersButton(), nullptr);
    console.getMetersButton()->triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getMetersWindow() != nullptr; }, 2000));
    auto* window = console.getMetersWindow();
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "METERS / dBFS -60 .. 0 / yellow -18 / red CLIP");
    // While the window manager frames a new window, JUCE can read a passing
    // size off the display (seen: 128 x 128 for a few milliseconds): the size
    // is the one the window settles at.
    velktest::pumpUntil ([window] { return window->getWidth() == 1100 && window->getHeight() == 820; }, 5000);
    EXPECT_EQ (window->getWidth(), 1100);
    EXPECT_EQ (window->getHeight(), 820);
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The rectangles only carry four numbers for a single comparison: minimum width and height,
    // then maximum width and height.
    EXPECT_EQ (
        juce::Rectangle<int> (limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight()),
        juce::Rectangle<int> (900, 700, 2400, 1800));

    // It pulls rows from the console while it shows.
    console.getEngine().mixState.inputMeterL[0] = 0.5f;
    auto& overview = window->getOverview();
    // The size is tested first, so row 0 is never read from a list that is still empty. 0.5 is
    // exact in a float, which allows the plain comparison.
    ASSERT_TRUE (velktest::pumpUntil ([&overview] { return overview.getRows().size() == 99 && overview.getRows()[0].left == 0.5f; }, 2000));

    overview.setFilter (4);
    EXPECT_EQ (openFunctionWindow (32, console.functionPageWindows()), FunctionWindow::meters);
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (openFunctionWindow (32, console.functionPageWindows()), FunctionWindow::none);
    // Reopening must give back the same window object, and the filter set before closing is still
    // in it.
    console.showMeters();
    EXPECT_EQ (console.getMetersWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (overview.getFilter(), 4);
}

TEST_F (MixingWindows, theAssignPageTogglesExactlyTheClickedMemberInTheEngine)
{
    // The page numbers its members apart from the strips: inputs from 0, FX from 48 and groups
    // from 56. Strip 79 is therefore box 48, and strip 51 is box 56.
    m.strips[79].name = "REVERB";
    m.strips[51].name = "DRUMS";
    console.consoleButton (Console::firstLayerButton + Layers::linkDca).triggerClick();
    velktest::pump (50);
    m.dcas[1].name = "BAND";
    console.getDcaStrips()[1]->assign.triggerClick();
    velktest::pump (100);

    EXPECT_EQ (pageTitle(), "ASSIGN / BAND / highlighted boxes = assigned");
    auto* boxes = pageBoxes();
    ASSERT_NE (boxes, nullptr);
    ASSERT_EQ (boxes->getLabels().size(), 64);
    EXPECT_EQ (boxes->getLabels()[0], "IN 1 / " + m.strips[0].name);
    EXPECT_EQ (boxes->getLabels()[48], "FX 1 / REVERB");
    EXPECT_EQ (boxes->getLabels()[56], "GROUP 1 / DRUMS");
    // 64 boxes make 16 rows of 38 px, less 2 px after the last row.
    EXPECT_EQ (boxes->getHeight(), 16 * 38 - 2);

    auto& mix = console.getEngine().mixState;

    // The first FX, the first group, the first input and the last group: the edges where a wrong
    // offset between box and member would show.
    for (int member : {48, 56, 0, 63})
    {
        velktest::clickAt (*boxes, boxCentre (*boxes, member));

        // All 64 flags are read, so a click that also sets a neighbour fails. This relies on the
        // second click below clearing each member before the next one is tried.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (mix.dcaMember[1][i].load(), i == member) << member << " " << i;

        velktest::clickAt (*boxes, boxCentre (*boxes, member));
        EXPECT_FALSE (mix.dcaMember[1][member].load());
    }
}

TEST_F (MixingWindows, theSendLinkedPagesListBusesOrAllStrips)
{
    console.showSendLinked (false);
    velktest::pump (50);
    EXPECT_EQ (pageTitle(), "SEND LINKED / SELECT CHANNELS");
    auto* boxes = pageBoxes();
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels().size(), 99);
    // 99 boxes need 25 rows of four, and 25 * 38 = 950. The bus page below has 20 boxes in 5 rows,
    // hence 190.
    EXPECT_EQ ((int)boxes->getProperties()["rowHeight"], 950);
    velktest::clickAt (*boxes, boxCentre (*boxes, 5));
    EXPECT_TRUE (console.sendOnFader().linkedChannels[5]);

    console.showSendLinked (true);
    velktest::pump (50);
    EXPECT_EQ (pageTitle(), "SEND LINKED / SELECT BUSES");
    // Fetched again, because the pointer from the channel page must not be relied on once the page
    // has changed.
    boxes = pageBoxes();
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels()[0], m.strips[59].name);
    EXPECT_EQ ((int)boxes->getProperties()["rowHeight"], 190);
    EXPECT_TRUE (console.sendOnFader().busMode);
}
TEST_F (MixingWindows, busModeDrivesTheLowestSelectedBusAndClearLinkedReturnsToChannels)
{
    auto& sof = console.sendOnFader();
    console.getSendOnFaderButton()->triggerClick();
    velktest::pump (50);
    // The synchronous notification runs the box's handler before this call returns, so the
    // destination is set without a pump.
    console.getSendOnFaderBox().setSelectedId (29, juce::sendNotificationSync); // MATRIX 1

    console.getSendLinkedButton()->triggerClick();
    velktest::pump (50);
    ASSERT_EQ (menus.menus.size(), 1u);
    const auto& items = menus.menus[0];
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "SELECT BUSES");
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].ticked);
    EXPECT_EQ (menus.targets[0], console.getSendLinkedButton());
    // Picks count from 1, so this is SELECT BUSES; 0 stands for a menu dismissed without a choice.
    menus.pick (1);
    EXPECT_TRUE (sof.busMode);

    EXPECT_EQ (console.faderSendIndex (0), 36) << "no bus chosen: the toolbar destination";
    sof.linkedBuses[2] = true;
    sof.linkedBuses[6] = true;
    // Buses 3 and 7 are linked and the lower one wins. A channel's bus sends start at index 8,
    // giving 10, while a group's start at 0, giving 2.
    EXPECT_EQ (console.faderSendIndex (0), 8 + 2) << "bus 3 of a channel";
    EXPECT_EQ (console.faderSendIndex (51), 2) << "bus 3 of a group";

    // Fader position 75 is 0 dB. In bus mode it lands in the send level of channel 1 to bus 3.
    console.setFader (0, 75.0f);
    EXPECT_NEAR (m.sends[0][10].db, 0.0f, 0.05f);
    EXPECT_NEAR (console.getEngine().busSendGain[0][2].load(), 0.0f, 1.0e-6f) << "send stays off, level moves";

    tickAt (40); // the tick enables CLEAR LINKED for the buses linked above
    // JUCE ignores triggerClick on a disabled button, so this click counts only because the tick
    // has enabled it.
    console.getClearLinkedButton()->triggerClick();
    velktest::pump (50);
    EXPECT_FALSE (sof.busMode);
    EXPECT_FALSE (sof.linkedBuses[2]);

    console.getSendLinkedButton()->triggerClick();
    velktest::pump (50);
    ASSERT_EQ (menus.menus.size(), 2u);
    EXPECT_FALSE (menus.menus[1][0].ticked);
    EXPECT_TRUE (menus.menus[1][1].ticked) << "SELECT CHANNELS";
    menus.pick (0);
    EXPECT_FALSE (sof.busMode) << "a dismissed menu changes nothing";
}

TEST_F (MixingWindows, sendLinkedIsLitAndClearLinkedEnabledExactlyWhileAStripOrBusIsLinked)
{
    auto* linked = console.getSendLinkedButton();
    auto* clear = console.getClearLinkedButton();
    // Reads both buttons anew at each call, so one comparison checks that they change together.
    const auto lamps = [&] { return std::pair{linked->getToggleState(), clear->isEnabled()}; };
    const auto dark = std::pair{false, false}, lit = std::pair{true, true};
    EXPECT_EQ (lamps(), dark) << "nothing linked at start";

    // Through the SEND LINKED menu and the page's boxes, as a user links them.
    for (const auto& [choice, box] : {std::pair{2, 97}, {1, 19}})
    {
        // Choice 2 is SELECT CHANNELS and choice 1 is SELECT BUSES, where box 19 is the last of
        // the 20 buses.
        linked->triggerClick();
        velktest::pump (50);
        ASSERT_FALSE (menus.pending.empty());
        menus.pick (choice);
        velktest::pump (50);
        auto* boxes = pageBoxes();
        ASSERT_NE (boxes, nullptr) << choice;

        velktest::clickAt (*boxes, boxCentre (*boxes, box));
        EXPECT_EQ (lamps(), lit) << "one selection lights it at once, " << choice;
        velktest::clickAt (*boxes, boxCentre (*boxes, box));
        EXPECT_EQ (lamps(), dark) << "the last one unselected turns it off, " << choice;
        // Linked once more so that CLEAR LINKED is enabled and has something to clear.
        velktest::clickAt (*boxes, boxCentre (*boxes, box));
        EXPECT_EQ (lamps(), lit) << choice;

        clear->triggerClick();
        velktest::pump (50);
        EXPECT_EQ (lamps(), dark) << "CLEAR LINKED, " << choice;
    }

    // A selection made elsewhere (a surface key) shows on the next tick.
    console.sendOnFader().linkedBuses[4] = true;
    // Writing the flag directly bypasses the page's boxes, so the buttons learn of it only from
    // the tick. clearLinked below updates them itself, with no tick.
    tickAt (40);
    EXPECT_EQ (lamps(), lit);
    console.clearLinked();
    EXPECT_EQ (lamps(), dark);
}
