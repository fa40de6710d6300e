// The two-PC LAN page and the DAW return page on the engine's LAN bridge,
// with a UDP peer on loopback playing the other PC.

#include "../../lan/RawUdpPeer.h"
#include "PageRowsTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/pages/ConsolePage.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::ConsolePage;

class LanPages : public velktest::ClockedConsoleTest
{
protected:
    ConsoleAudioEngine& e = console.getEngine();
    LanBridge& bridge = e.lanBridge;

    void TearDown() override
    {
        bridge.stopSending();
        bridge.stopReceiving();
    }

    juce::String shownTitle() { return console.getPageWindow() != nullptr ? console.getPageWindow()->getName() : juce::String(); }
    ConsolePage& shown() { return *dynamic_cast<ConsolePage*> (console.getPageWindow()->getContentComponent()); }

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
        for (auto& r : page.left.getRows())
            if (auto* l = dynamic_cast<juce::Label*> (r.get()); l != nullptr && (int)l->getProperties()["rowHeight"] == 120)
                return l;

        return nullptr;
    }
};
} // namespace

TEST_F (LanPages, lanPageShowsFreshFieldsAndTheBridgesRoutes)
{
    console.showLanBridge();
    ASSERT_EQ (shownTitle(), "TWO-PC LAN / explicit runtime routing");
    auto* page = &shown();
    velktest::pageRow<juce::TextEditor> (page->left, 1)->setText ("127.0.0.9", false);
    velktest::pageRow<juce::ComboBox> (page->right, 4)->setSelectedId (13, juce::sendNotificationSync);
    EXPECT_EQ (bridge.returnPatch[4].load(), 11) << "LOCAL OUT 5 <- LAN 12";

    auto* boxes = velktest::pageRow<nativeUI::AssignmentBoxes> (page->right);
    ASSERT_NE (boxes, nullptr);
    EXPECT_EQ (boxes->getLabels()[0], "LAN IN 1");
    bridge.lanInput[6] = 1;

    console.showLanBridge();
    page = &shown();
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 0)->getText(), "0.0.0.0");
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 1)->getText(), "");
    EXPECT_EQ (velktest::pageRow<juce::TextEditor> (page->left, 2)->getText(), "40449");
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->left, 0)->getSelectedId(), 48000);
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 4)->getText(), "LOCAL OUT 5 <- LAN 12");
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 0)->getText(), "LOCAL OUT 1: LOCAL MIX (LAN OFF)");
    EXPECT_EQ (velktest::pageRow<juce::ComboBox> (page->right, 47)->getNumItems(), 49);

    velktest::pageRow<juce::ComboBox> (page->right, 4)->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (bridge.returnPatch[4].load(), -1);
}

TEST_F (LanPages, startErrorsOfTheBridgeShowInTheStatus)
{
    struct Case
    {
        const char* peer;
        const char* port;
        const char* button;
        const char* expected;
    };

    const Case cases[] = {
        {"", "40449", "START RX / CONNECT TO SENDER", "Invalid IPv4 peer, session or sample rate"},
        {"127.0.0.9", "40449abc", "START RX / CONNECT TO SENDER", "Peer control port must be 1024-65535"},
        {"127.0.0.9", "", "START RX / CONNECT TO SENDER", "Peer control port must be 1024-65535"},
        {"127.0.0.9", "40449abc", "START TX / WAIT FOR PC 2", "Control port must be 1024-65535"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + " " + c.port);
        console.showLanBridge();
        auto& page = shown();
        velktest::pageRow<juce::TextEditor> (page.left, 1)->setText (c.peer, false);
        velktest::pageRow<juce::TextEditor> (page.left, 2)->setText (c.port, false);
        velktest::clickAndPump (button (page, c.button));
        EXPECT_EQ (status (page)->getText(), c.expected);
        EXPECT_TRUE (bridge.statusText().startsWith ("TX OFF / RX OFF")) << bridge.statusText();
    }
}

TEST_F (LanPages, txAndRxStartAgainstAPeerOnLoopbackAndStopClearsRoutes)
{
    RawUdpPeer peer ("127.0.0.1");
    ASSERT_TRUE (peer.isBound());

    console.showLanBridge();
    auto& page = shown();
    velktest::pageRow<juce::TextEditor> (page.left, 0)->setText ("127.0.0.1", false);
    velktest::pageRow<juce::TextEditor> (page.left, 1)->setText ("127.0.0.1", false);
    velktest::pageRow<juce::TextEditor> (page.left, 2)->setText (juce::String (peer.port()), false);
    velktest::clickAndPump (button (page, "START RX / CONNECT TO SENDER"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX OFF / RX WAITING OFFER")) << status (page)->getText();
    EXPECT_TRUE (peer.receive (2000).has_value()) << "the receiver says hello to the sender's control port";

    bridge.returnPatch[3] = 7;
    bridge.lanInput[2] = 1;
    velktest::clickAndPump (button (page, "STOP LAN + CLEAR LAN ROUTES"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX OFF / RX OFF")) << status (page)->getText();
    EXPECT_EQ (bridge.returnPatch[3].load(), -1);
    EXPECT_EQ (bridge.lanInput[2].load(), 0);

    RawUdpPeer occupied ("127.0.0.1");
    velktest::pageRow<juce::TextEditor> (page.left, 2)->setText ("40461", false);
    velktest::clickAndPump (button (page, "START TX / WAIT FOR PC 2"));
    EXPECT_TRUE (status (page)->getText().startsWith ("TX WAITING ACK")) << status (page)->getText();
}

TEST_F (LanPages, dawReturnPageConnectsAndStopRestoresUsbInputs)
{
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
    velktest::pageRow<juce::TextEditor> (page.left, 1)->setText (juce::String (daw.port()), false);
    velktest::clickAndPump (button (page, "CONNECT RETURN FROM DAW"));
    EXPECT_TRUE (status (page)->getText().contains ("RX WAITING OFFER")) << status (page)->getText();
    EXPECT_TRUE (daw.receive (2000).has_value());

    for (int i = 0; i < LanBridge::numChannels; ++i)
    {
        bridge.lanInput[i] = 1;
        bridge.returnPatch[i] = i;
    }

    velktest::clickAndPump (button (page, "STOP RETURN / RESTORE USB INPUTS"));
    EXPECT_EQ (status (page)->getText(), "Return OFF; input bank kembali USB");

    for (int i = 0; i < LanBridge::numChannels; ++i)
    {
        EXPECT_EQ (bridge.lanInput[i].load(), 0);
        EXPECT_EQ (bridge.returnPatch[i].load(), -1);
    }
}

TEST_F (LanPages, connectionsAreRefusedWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        GTEST_SKIP() << "needs the JACK server of scripts/test.sh";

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

    bridge.returnPatch[0] = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);

        if (c.lanPage)
            console.showLanBridge();
        else
            console.showDawReturn();

        auto& page = shown();
        velktest::pageRow<juce::TextEditor> (page.left, c.lanPage ? 1 : 0)->setText ("127.0.0.1", false);
        velktest::clickAndPump (button (page, c.button));
        EXPECT_EQ (status (page)->getText(), c.expected);
    }

    EXPECT_EQ (bridge.returnPatch[0].load(), 3) << "nothing stopped";
    EXPECT_TRUE (bridge.statusText().startsWith ("TX OFF / RX OFF"));
    console.pressStartAudio();
}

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

    const std::pair<const char*, const char*> opens[] = {
        {"TWO-PC LAN / INDEPENDENT MIX (EXPERIMENTAL)", "TWO-PC LAN / explicit runtime routing"},
        {"DAW AUDIO RETURN / LAN INPUT PATCH", "DAW AUDIO RETURN"},
    };

    for (const auto& [text, title] : opens)
    {
        juce::TextButton* open = nullptr;

        for (auto& r : tools->right.getRows())
            if (auto* b = dynamic_cast<juce::TextButton*> (r.get()); b != nullptr && b->getButtonText() == text)
                open = b;

        ASSERT_NE (open, nullptr) << text;
        velktest::clickAndPump (open);
        EXPECT_TRUE (velktest::pumpUntil ([&] { return shownTitle() == title; }, 2000)) << text << " showed \"" << shownTitle() << "\"";
        EXPECT_TRUE (console.getPageWindow()->isVisible());
        EXPECT_EQ (second->getPageWindow()->getName(), "AUDIO CONNECTIONS") << "the page opened on the complete view";
    }
}
