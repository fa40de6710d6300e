// The two-PC LAN page and the DAW return page on the engine's LAN bridge,
// with a UDP peer on loopback playing the other PC.

#include "../../lan/RawUdpPeer.h"
#include "DesktopTools.h"
#include "JackToneClient.h"
#include "PageRowsTestSupport.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/widgets/ConsolePalette.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::ConsolePage;

// Drives the two LAN pages as a user would and checks that the page, the engine's bridge and, in
// some tests, the pixels or the sound agree. A test opens a page through the console, picks rows
// by type and position, clicks, then reads page and bridge. The routes are shared state in the
// bridge: returnPatch holds the LAN return of an output, or -1 for its local mix, and lanInput
// marks inputs taken from LAN. The pages refuse to connect or stop while audio runs, so the test
// with sound connects before it starts audio.
class LanPages : public velktest::ClockedConsoleTest
{
protected:
    ConsoleAudioEngine& e = console.getEngine();
    LanBridge& bridge = e.lanBridge;

    // Runs after a failed ASSERT too. The loopback test ends with the sender still waiting for its
    // peer, so both directions are shut down here and not in the test bodies.
    void TearDown() override
    {
        bridge.stopSending();
        bridge.stopReceiving();
    }

    juce::String shownTitle() { return console.getPageWindow() != nullptr ? console.getPageWindow()->getName() : juce::String(); }
    // Needs a page window whose content is a ConsolePage: the cast is dereferenced unchecked.
    // Opening a page again builds a new one, so take the reference again after each opening.
    ConsolePage& shown() { return *dynamic_cast<ConsolePage*> (console.getPageWindow()->getContentComponent()); }

    // Searches the left panel only and matches the whole text. The buttons of the complete view's
    // tools page are on the right and need their own search.
    static juce::TextButton* button (ConsolePage& page, const juce::String& text)
    {
        for (auto& r : page.left.getRows())
            if (auto* b = dynamic_cast<juce::TextButton*> (r.get()); b != nullptr && b->getButtonText() == text)
                return b;

        return nullptr;
    }

    // The status label is the tall one.
    static juce::Label* status (ConsolePage& page)
    {
        // A row without the property reads as 0 and so never matches 120.
        for (auto& r : page.left.getRows())
            if (auto* l = dynamic_cast<juce::Label*> (r.get()); l != nullptr && (int)l->getProperties()["rowHeight"] == 120)
                return l;

        return nullptr;
    }

    // A real click on a row button of the left panel, scrolled into view first
    // as a user would; what stood in the way, or "" when it was handled.
    static juce::String clickShown (ConsolePage& page, const juce::String& text)
    {
        auto* b = button (page, text);

        if (b == nullptr)
            return "no " + text;

        auto& view = page.left.getViewport();
        // Puts the button's lower edge at the lower edge of the view. With a bottom at 600 and a
        // view 500 high the view starts at 100; a button that ends above 500 gives a negative
        // number, which jmax turns into 0, the top.
        view.setViewPosition (0, juce::jmax (0, b->getBottom() - view.getViewHeight()));
        return velktest::clickOnShown (*b);
    }

    // Whether the display shows box i of a grid checked: the pixels of the
    // page window, away from the box's text.
    static bool shownChecked (nativeUI::AssignmentBoxes& boxes, int i)
    {
        auto* top = boxes.getTopLevelComponent();
        const auto shot = velktest::screenshot (velktest::windowIdOf (*top), "lan-page-boxes.png");
        const auto image = juce::ImageFileFormat::loadFrom (shot);
        // Boxes run four to a row. Box 46 is in column 2 of row 11, so the point is 5 pixels right
        // of half the width and 5 below 11 row pitches. It is then converted to window
        // coordinates, because the screenshot covers the whole window.
        const auto at = top->getLocalPoint (
            &boxes, juce::Point<int> (boxes.getWidth() * (i % 4) / 4 + 5, (i / 4) * nativeUI::AssignmentBoxes::rowPitch + 5));
        const auto c = image.getPixelAt (at.x, at.y);
        const auto accent = nativeUI::palette::accentColour;
        // The three channel differences are summed and may reach 11, so a slightly altered accent
        // colour still counts as checked.
        return std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen()) +
                   std::abs (c.getBlue() - accent.getBlue()) <
               12;
    }

    // Waits until the display shows box i as the bridge has it.
    static bool showsFlag (nativeUI::AssignmentBoxes& boxes, int i, bool on)
    {
        // Each turn takes a new screenshot, since a repaint reaches the display some time after
        // the flag changes. A state that never appears gives false after the timeout.
        return velktest::pumpUntil ([&] { return shownChecked (boxes, i) == on; }, 5000);
    }
};
} // namespace

// Typed text belongs to one page and is gone when the page is opened again, while the routes live
// in the bridge and must be read back from it.
TEST_F (LanPages, lanPageShowsFreshFieldsAndTheBridgesRoutes)
{
    console.showLanBridge();
    ASSERT_EQ (shownTitle(), "TWO-PC LAN / explicit runtime routing");
    auto* page = &shown();
    velktest::pageRow<juce::TextEditor> (page->left, 1)->setText ("127.0.0.9", false);
    // Ids are the returnPatch value plus 2: id 13 stores 11, the twelfth LAN channel, and id 1
    // stores -1, the local mix. The synchronous notification makes the bridge change before the
    // next line reads it.
    velktest::pageRow<juce::ComboBox> (page->right, 4)->setSelectedId (13, juce::sendNotificationSync);
    EXPECT_EQ (bridge.returnPatch[4].load(), 11) << "LOCAL OUT 5 <- LAN 12";

    auto* boxes = velktest::pageRow<nativeUI::AssignmentBoxes> (page->right);
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels()[0], "LAN IN 1");
    bridge.lanInput[6] = 1;

    console.showLanBridge();
    // The second opening replaced the page under the same title, so the old pointer must not be
    // used any more.
    page = &shown();
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 0)->getText(), "0.0.0.0");
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 1)->getText(), "");
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 2)->getText(), "40449");
    // The item id is the sample rate itself, not a position in the list.
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->left, 0)->getSelectedId(), 48000);
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 4)->getText(), "LOCAL OUT 5 <- LAN 12");
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 0)->getText(), "LOCAL OUT 1: LOCAL MIX (LAN OFF)");
    // One entry for the local mix and 48 for the LAN channels.
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 47)->getNumItems(), 49);

    velktest::pageRow<juce::ComboBox> (page->right, 4)->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (bridge.returnPatch[4].load(), -1);
}

// Each refused start must put the bridge's own message in the status label and leave both
// directions off.
TEST_F (LanPages, startErrorsOfTheBridgeShowInTheStatus)
{
    struct Case
    {
        const char* peer;
        const char* port;
        const char* button;
        const char* expected;
    };

    // The port "40449abc" begins with a number inside the range, so a parser that stops at the
    // first letter would accept it. The last case has the same bad port on the TX button, which
    // words the error without "Peer".
    const Case cases[] = {
        {"", "40449", "START RX / CONNECT TO SENDER", "Invalid IPv4 peer, session or sample rate"},
        {"127.0.0.9", "40449abc", "START RX / CONNECT TO SENDER", "Peer control port must be 1024-65535"},
        {"127.0.0.9", "", "START RX / CONNECT TO SENDER", "Peer control port must be 1024-65535"},
        {"127.0.0.9", "40449abc", "START TX / WAIT FOR PC 2", "Control port must be 1024-65535"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + " " + c.port);
        // A new page for each case, so neither the fields nor the status text of the case before
        // can make this one pass.
        console.showLanBridge();
        auto& page = shown();
        // Among the text fields of this page, row 1 is the peer address and row 2 the control
        // port.
        velktest::pageRow<juce::TextEditor> (page.left, 1)->setText (c.peer, false);
        velktest::pageRow<juce::TextEditor> (page.left, 2)->setText (c.port, false);
        velktest::clickAndPump (button (page, c.button));
        EXPECT_EQ (status (page)->getText(), c.expected);
        EXPECT_TRUE (bridge.statusText().startsWith ("TX OFF / RX OFF")) << bridge.statusText();
    }
}

// One page is used throughout: RX connects to the peer, the stop clears the routes, then TX starts
// from the same fields.
TEST_F (LanPages, txAndRxStartAgainstAPeerOnLoopbackAndStopClearsRoutes)
{
    RawUdpPeer peer ("127.0.0.1");
    ASSERT_TRUE (peer.isBound());

    console.showLanBridge();
    auto& page = shown();
    velktest::pageRow<juce::TextEditor> (page.left, 0)->setText ("127.0.0.1", false);
    velktest::pageRow<juce::TextEditor> (page.left, 1)->setText ("127.0.0.1", false);
    // The receiver is pointed at the port the peer's socket really has, so the hello can be caught
    // below.
    velktest::pageRow<juce::TextEditor> (page.left, 2)->setText (juce::String (peer.port()), false);
    velktest::clickAndPump (button (page, "START RX / CONNECT TO SENDER"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX OFF / RX WAITING OFFER")) << status (page)->getText();
    EXPECT_TRUE (peer.receive (2000).has_value()) << "the receiver says hello to the sender's control port";

    // Written straight into the bridge, so the stop has something to clear: without these two
    // lines the -1 and 0 expected below could be mere defaults.
    bridge.returnPatch[3] = 7;
    bridge.lanInput[2] = 1;
    velktest::clickAndPump (button (page, "STOP LAN + CLEAR LAN ROUTES"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX OFF / RX OFF")) << status (page)->getText();
    EXPECT_EQ (bridge.returnPatch[3].load(), -1);
    EXPECT_EQ (bridge.lanInput[2].load(), 0);

    RawUdpPeer occupied ("127.0.0.1");
    // The port typed before belongs to the peer's own socket, so the sender is given another one.
    // The addresses stay as typed.
    velktest::pageRow<juce::TextEditor> (page.left, 2)->setText ("40461", false);
    velktest::clickAndPump (button (page, "START TX / WAIT FOR PC 2"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX WAITING ACK")) << status (page)->getText();
}

// A return route and a LAN input picked on the page, then STOP LAN + CLEAR
// LAN ROUTES clicked: the page shows the local mix and USB, as the engine
// then plays them (output 7 carries INPUT DIRECT 1 again).
TEST_F (LanPages, theStopShowsTheRoutesItClearedAsTheOutputsPlayThem)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    // Outputs count from 0 here, so 6 is output 7. This local patch is what must be heard again
    // once the LAN route is gone.
    console.patchOutput (6, 1); // INPUT DIRECT 1 on output 7
    console.showLanBridge();
    auto& page = shown();
    // Later steps click at screen positions and read screen pixels, so the window must have
    // settled on the display first.
    ASSERT_TRUE (velktest::placedOnDisplay (*console.getPageWindow()));

    // The receiver must be connected now: once audio runs, the page refuses it.
    RawUdpPeer peer ("127.0.0.1");
    velktest::pageRow<juce::TextEditor> (page.left, 1)->setText ("127.0.0.1", false);
    velktest::pageRow<juce::TextEditor> (page.left, 2)->setText (juce::String (peer.port()), false);
    ASSERT_EQ (clickShown (page, "START RX / CONNECT TO SENDER"), "");
    ASSERT_TRUE (status (page)->getText().startsWith ("TX OFF / RX WAITING OFFER")) << status (page)->getText();

    // Audio on, the tone into USB 1 and output 7 to the meter.
    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    // Used for both starts, so the tone's connections are made again after audio was stopped. A
    // failed ASSERT in here leaves only the lambda, not the test.
    auto startAudio = [&]
    {
        console.pressStartAudio();
        ASSERT_TRUE (m.audioRunning);
        console.applyStrip (0);
        ASSERT_TRUE (tone.connect (tone.consolePort ("in_1", true), tone.consolePort ("out_7", false)))
            << "the console's ports are not on the server";
    };
    // Waits until output 7 plays the tone (or silence).
    auto outputSevenPlays = [&tone] (bool theTone)
    {
        // One matching measurement is enough, so a change of route gets up to 40 tries to reach
        // the output.
        for (int tries = 0; tries < 40; ++tries)
        {
            velktest::pump (100);
            // Drops the peak gathered so far, which may still hold sound from before the change;
            // only the second reading is judged.
            tone.takePeak();
            velktest::pump (200);

            // The tone is expected at a peak of 0.5, give or take 0.02, and silence below 0.0001.
            // A signal between the two satisfies neither question.
            if (const auto peak = tone.takePeak(); theTone ? std::abs (peak - 0.5f) < 0.02f : peak < 1.0e-4f)
                return true;
        }

        return false;
    };

    startAudio();
    ASSERT_TRUE (outputSevenPlays (true)) << "INPUT DIRECT 1 on output 7";

    auto* out7 = velktest::pageRow<juce::ComboBox> (page.right, 6);
    out7->setSelectedId (13, juce::sendNotificationSync); // the user's pick from its list
    ASSERT_EQ (bridge.returnPatch[6].load(), 11) << "LOCAL OUT 7 <- LAN 12";
    // Silence shows that the route takes the place of the local mix and is not added to it: INPUT
    // DIRECT 1 is still patched and the tone still plays.
    EXPECT_TRUE (outputSevenPlays (false)) << "the route replaces output 7 with a return that has no data";

    auto* inputs = velktest::pageRow<nativeUI::AssignmentBoxes> (page.right);
    // Five eighths of the width is the middle of the third of four columns, and 17 pixels down is
    // in the first row, so this hits box 2. In a grid 400 wide that is x = 250, between 200 and
    // 300.
    ASSERT_TRUE (velktest::clickAt (inputs->localPointToGlobal (juce::Point<int> (inputs->getWidth() * 5 / 8, 17))));
    ASSERT_EQ (bridge.lanInput[2].load(), 1) << "LAN IN 3 clicked";
    // The box must first be seen checked, or finding it unchecked after the stop would prove
    // nothing.
    ASSERT_TRUE (showsFlag (*inputs, 2, true));

    // The same button stops running audio. Without this press the page would answer the stop with
    // a refusal and keep the routes.
    console.pressStartAudio();
    ASSERT_EQ (clickShown (page, "STOP LAN + CLEAR LAN ROUTES"), "");
    EXPECT_TRUE (status (page)->getText().startsWith ("TX OFF / RX OFF")) << status (page)->getText();

    // Compares every output's list with the bridge by the same offset of 2, so a cleared route of
    // -1 must show as id 1.
    for (int o = 0; o < LanBridge::numChannels; ++o)
        EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page.right, o)->getSelectedId(), bridge.returnPatch[o].load() + 2)
            << "LOCAL OUT " << o + 1;

    // This is the combo box fetched before the stop, so the open page itself has to be brought up
    // to date, not just a newly opened one.
    EXPECT_EQ (out7->getText(), "LOCAL OUT 7: LOCAL MIX (LAN OFF)");
    EXPECT_TRUE (showsFlag (*inputs, 2, false)) << "LAN IN 3 still shown checked after the stop";

    startAudio();
    EXPECT_TRUE (outputSevenPlays (true)) << "output 7 plays its local mix, as the page shows";
    console.pressStartAudio();
}

// Covers the return page from its prefilled address to the stop, which must clear both route
// tables although its message speaks only of the input bank.
TEST_F (LanPages, dawReturnPageConnectsAndStopRestoresUsbInputs)
{
    // Set before the page opens, because the page takes its address field from here.
    m.lanRecordAddress = "127.0.0.1";
    console.showDawReturn();
    ASSERT_EQ (shownTitle(), "DAW AUDIO RETURN");
    auto& page = shown();
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page.left, 0)->getText(), "127.0.0.1");
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page.left, 1)->getText(), "40450");
    auto* boxes = velktest::pageRow<nativeUI::AssignmentBoxes> (page.right);
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels()[46], "RETURN 47");

    RawUdpPeer daw ("127.0.0.1");
    // This page has the address in row 0 and the port in row 1, one row earlier than the two-PC
    // page.
    velktest::pageRow<juce::TextEditor> (page.left, 1)->setText (juce::String (daw.port()), false);
    velktest::clickAndPump (button (page, "CONNECT RETURN FROM DAW"));
    EXPECT_TRUE (status (page)->getText().contains ("RX WAITING OFFER")) << status (page)->getText();
    EXPECT_TRUE (daw.receive (2000).has_value());

    // Fills both tables completely, so a stop that misses a single channel fails the loop at the
    // end.
    for (int i = 0; i < LanBridge::numChannels; ++i)
    {
        bridge.lanInput[i] = 1;
        bridge.returnPatch[i] = i;
    }

    ASSERT_TRUE (velktest::placedOnDisplay (*console.getPageWindow()));
    // The flags were written behind the page's back, so the grid is asked to draw itself again
    // before its pixels are read.
    boxes->repaint();
    ASSERT_TRUE (showsFlag (*boxes, 46, true)) << "RETURN 47 checked";

    ASSERT_EQ (clickShown (page, "STOP RETURN / RESTORE USB INPUTS"), "");
    EXPECT_EQ (status (page)->getText(), "Return OFF; input bank kembali USB");
    EXPECT_TRUE (showsFlag (*boxes, 46, false)) << "RETURN 47 still shown checked after the stop";

    for (int i = 0; i < LanBridge::numChannels; ++i)
    {
        EXPECT_EQ (bridge.lanInput[i].load(), 0);
        EXPECT_EQ (bridge.returnPatch[i].load(), -1);
    }
}

// Every connect and stop button on both pages must refuse while the callback is registered, and
// each has its own wording.
TEST_F (LanPages, connectionsAreRefusedWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    console.pressStartAudio();
    ASSERT_TRUE (e.isCallbackRegistered());

    struct Case
    {
        bool lanPage;
        const char* button;
        const char* expected;
    };

    const Case cases[] = {
        {true, "START TX / WAIT FOR PC 2", "STOP AUDIO first; routing/config changes are explicit."},
        {true, "START RX / CONNECT TO SENDER", "STOP AUDIO first; routing/config changes are explicit."},
        {true, "STOP LAN + CLEAR LAN ROUTES", "STOP AUDIO first"},
        {false, "CONNECT RETURN FROM DAW", "STOP AUDIO dahulu, connect return, lalu START AUDIO kembali."},
        {false, "STOP RETURN / RESTORE USB INPUTS", "STOP AUDIO dahulu."},
    };

    // A marker: a stop that went through would turn this 3 into -1.
    bridge.returnPatch[0] = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);

        if (c.lanPage)
            console.showLanBridge();
        else
            console.showDawReturn();

        auto& page = shown();
        // A valid peer address, so an empty address cannot be the reason for the refusal. Its row
        // differs between the two pages.
        velktest::pageRow<juce::TextEditor> (page.left, c.lanPage ? 1 : 0)->setText ("127.0.0.1", false);
        velktest::clickAndPump (button (page, c.button));
        EXPECT_EQ (status (page)->getText(), c.expected);
    }

    EXPECT_EQ (bridge.returnPatch[0].load(), 3) << "nothing stopped";
    EXPECT_TRUE (bridge.statusText().startsWith ("TX OFF / RX OFF"));
    console.pressStartAudio();
}

// The complete view is a second console with its own page window. Its LAN buttons must open the
// pages in the host's window and leave its own page as it was.
TEST_F (LanPages, aCompleteViewOpensBothLanPagesOnItsHost)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console.showCompleteView (display->userArea.getCentre(), false);
    auto* second = console.getSecondConsole();
    ASSERT_NE (second, nullptr);

    // The complete view's own AUDIO CONNECTIONS page and its two LAN buttons.
    second->showAudioTools();
    auto* tools = dynamic_cast<ConsolePage*> (second->getPageWindow()->getContentComponent());
    ASSERT_NE (tools, nullptr);

    // Button text on the tools page, then the title the host's window must show.
    const std::pair<const char*, const char*> opens[] = {
        {"TWO-PC LAN / INDEPENDENT MIX (EXPERIMENTAL)", "TWO-PC LAN / explicit runtime routing"},
        {"DAW AUDIO RETURN / LAN INPUT PATCH", "DAW AUDIO RETURN"},
    };

    for (const auto& [text, title] : opens)
    {
        // Reset for each button, so a text that is not found fails the check below and cannot
        // reuse the button found before.
        juce::TextButton* open = nullptr;

        for (auto& r : tools->right.getRows())
            if (auto* b = dynamic_cast<juce::TextButton*> (r.get()); b != nullptr && b->getButtonText() == text)
                open = b;

        ASSERT_NE (open, nullptr) << text;
        velktest::clickAndPump (open);
        EXPECT_TRUE (velktest::pumpUntil ([&] { return shownTitle() == title; }, 2000)) << text << " showed \"" << shownTitle() << "\"";
        EXPECT_TRUE (console.getPageWindow()->isVisible());
        // The next turn searches the same tools page again, so it has to survive the first click.
        EXPECT_EQ (second->getPageWindow()->getName(), "AUDIO CONNECTIONS") << "the page opened on the complete view";
    }
}
