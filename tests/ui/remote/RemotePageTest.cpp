// The remote page on the test display: what it shows, the server run it
// starts and STOP REMOTE ends, a taken port, the phones shortcut, and the
// page opened from the complete view. The server listens on port 47820 of
// every interface: these tests hold the port's CTest lock.

#include "DesktopTools.h"
#include "HttpTestClient.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "remote/TcpSocket.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/remote/RemotePageText.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;

// Serves both as the component name expected of the page window and as the title by which the
// window is looked up on the display.
const juce::String title ("iPhone / Android remote");
constexpr int port = RemoteControlServer::defaultPort;

// Drives the page through its rows as a user sees them, and checks the server behind it with real
// requests over loopback. The helpers look the page up afresh at each call, so they follow a page
// that is reopened.
class RemotePage : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so without a display the
        // tests stop here with the reason.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }

    // Null when there is no page window, when it is hidden, or when it holds some other content.
    // The tests use that null as their sign that no page was opened.
    nativeUI::RoutePanel* panel()
    {
        auto* window = console.getPageWindow();
        return window != nullptr && window->isVisible() ? dynamic_cast<nativeUI::RoutePanel*> (window->getContentComponent()) : nullptr;
    }

    // Lists the rows in page order, with button texts in brackets so that a label and a button of
    // the same wording differ. Rows of other kinds are left out, and without a page the list is
    // empty.
    juce::StringArray rowTexts()
    {
        juce::StringArray texts;

        if (auto* p = panel())
            for (auto& row : p->getRows())
            {
                if (auto* label = dynamic_cast<juce::Label*> (row.get()))
                    texts.add (label->getText());
                else if (auto* button = dynamic_cast<juce::Button*> (row.get()))
                    texts.add ("[" + button->getButtonText() + "]");
            }

        return texts;
    }

    // Finds the first button with exactly this text, or null if there is no page or no such row.
    // Callers assert on the result before clicking.
    juce::Button* button (const juce::String& text)
    {
        if (auto* p = panel())
            for (auto& row : p->getRows())
                if (auto* b = dynamic_cast<juce::Button*> (row.get()); b != nullptr && b->getButtonText() == text)
                    return b;

        return nullptr;
    }

    // The private LAN URLs of this machine, found apart from the server.
    static juce::String expectedAddresses()
    {
        juce::String text;

        // The false leaves out IPv6 addresses. Each address that passes is followed by two blanks,
        // the last one too, so the text can be compared with the page's row as it is.
        for (auto& address : juce::IPAddress::getAllAddresses (false))
            if (RemoteControlServer::isPrivateLanAddress (address.toString()))
                text << "http://" << address.toString() << ":" << port << "  ";

        return text.isEmpty() ? juce::String ("No private LAN address: check Wi-Fi/Ethernet") : text;
    }

    // Pairs as a phone does and returns the token. An answer without one gives an empty string, so
    // callers check for that.
    juce::String pair (const juce::String& pin)
    {
        const auto r = remotetest::request ("127.0.0.1", port, "POST", "/api/pair", {}, "{\"pin\":\"" + pin.toStdString() + "\"}");
        return juce::JSON::parse (juce::String (r.body))["token"].toString();
    }

    // The status alone tells whether a token still counts: 200 while its run lasts, 401 once a new
    // run has begun.
    int stateStatus (const juce::String& token)
    {
        return remotetest::request ("127.0.0.1", port, "GET", "/api/state", remotetest::bearer (token)).status;
    }
};
} // namespace

// Needs neither console nor display, so the wording for no address, one and several is checked
// whatever network the machine has.
TEST (RemotePageText, addressesAreListedWithTwoBlanksEachOrTheHintWhenNone)
{
    struct Case
    {
        const char* urls;
        const char* text;
    };

    // An empty list and a JSON null both lead to the hint. The filled cases keep the order given
    // and end in two blanks.
    const Case cases[] = {
        {"[]", "No private LAN address: check Wi-Fi/Ethernet"},
        {"null", "No private LAN address: check Wi-Fi/Ethernet"},
        {R"(["http://192.168.1.20:47820"])", "http://192.168.1.20:47820  "},
        {R"(["http://192.168.1.20:47820","http://10.0.0.5:47820"])", "http://192.168.1.20:47820  http://10.0.0.5:47820  "},
    };

    for (const auto& c : cases)
        EXPECT_EQ (nativeUI::remoteAddressText (juce::JSON::parse (c.urls)), c.text) << c.urls;
}

TEST_F (RemotePage, opensWithItsExactTextsAllowsRemoteAudioAndKeepsThePin)
{
    EXPECT_FALSE (m.remoteAudioAllowed.load());
    console.showRemote();
    auto& server = console.getRemoteServer();
    ASSERT_TRUE (server.isRunning());
    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (console.getPageWindow()->getName(), title);
    EXPECT_TRUE (m.remoteAudioAllowed.load());

    const auto pin = server.status()["pin"].toString();
    EXPECT_EQ (pin.length(), 6);
    const juce::StringArray expected{"PIN " + pin + "   " + expectedAddresses(),
                                     "Audio stream enabled. START AUDIO on phone; raise PHONES fader. Trusted LAN / HTTP.",
                                     "[PHONES LEVEL / MONITOR SOURCE]", "[STOP REMOTE]"};
    // Comparing whole lists also catches a row too many, a missing one or a changed order.
    EXPECT_EQ (rowTexts(), expected);

    // The rows above come from the component; this waits until the window system itself has a
    // window of that title, which the screenshot needs.
    ASSERT_TRUE (velktest::waitForWindow (title, 5000));
    EXPECT_TRUE (velktest::screenshot (velktest::findWindow (title), "remote-page.png").existsAsFile());

    // A second opening neither restarts the server nor changes the PIN, and
    // allows the monitor stream again.
    m.remoteAudioAllowed = false;
    // The flag was cleared by hand just before, so finding it true below shows that this opening
    // set it. The same PIN shows that the running server was kept.
    console.showRemote();
    EXPECT_EQ (server.status()["pin"].toString(), pin);
    EXPECT_EQ (rowTexts(), expected);
    EXPECT_TRUE (m.remoteAudioAllowed.load());
}

TEST_F (RemotePage, stopRemoteEndsTheRunAndANewOpeningPairsAfresh)
{
    console.showRemote();
    auto& server = console.getRemoteServer();
    const auto pin = server.status()["pin"].toString();
    // The token is obtained and proved good before the stop, so the 401 later on can only come
    // from the new run.
    const auto token = pair (pin);
    ASSERT_TRUE (token.isNotEmpty());
    EXPECT_EQ (stateStatus (token), 200);
    // Kept from before the click, to show that stopping changes the status label and not the
    // page's rows.
    const auto shown = rowTexts();

    auto* stop = button ("STOP REMOTE");
    ASSERT_NE (stop, nullptr);
    stop->triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the server can
    // stop.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !server.isRunning(); }, 3000));
    EXPECT_EQ (console.getStatusLabel().getText(), "Remote OFF");
    EXPECT_EQ (rowTexts(), shown) << "the page stays as it was";

    // A new run: a new PIN (a repeat is a one-in-a-million draw), and the old token is refused.
    console.showRemote();
    ASSERT_TRUE (server.isRunning());
    const auto newPin = server.status()["pin"].toString();
    EXPECT_NE (newPin, pin);
    EXPECT_EQ (stateStatus (token), 401);
    // The row must show the new run's PIN, although the page still held the old one after the
    // stop.
    EXPECT_TRUE (rowTexts()[0].startsWith ("PIN " + newPin + "   "));
}

TEST_F (RemotePage, aTakenPortGivesOnlyTheAlert)
{
    // Holding the port on loopback alone is enough: the server wants it on every interface, and
    // that includes this one. The listener stays open until the test ends.
    TcpListener other;
    ASSERT_TRUE (other.open (port, "127.0.0.1")) << "the port is in use by something else";

    console.showRemote();
    EXPECT_FALSE (console.getRemoteServer().isRunning());
    // Exactly one dialog: the failed start is reported once, and the checks below show that
    // neither the page nor the audio permission followed.
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests.back().message, "Port remote tidak tersedia. Coba port lain atau periksa firewall.");
    EXPECT_EQ (panel(), nullptr) << "no page";
    EXPECT_FALSE (m.remoteAudioAllowed.load());
}

TEST_F (RemotePage, phonesLevelSelectsThePhonesStripInTheChannelView)
{
    console.showRemote();
    // Checked first, so that the channel view found at the end is known to come from the click.
    ASSERT_FALSE (console.isChannelView());
    auto* phones = button ("PHONES LEVEL / MONITOR SOURCE");
    ASSERT_NE (phones, nullptr);
    phones->triggerClick();
    // The click is delivered by the message loop, so the selection is waited for and the view is
    // checked only afterwards.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return m.selectedStrip == nativeUI::StripIds::phones; }, 3000));
    EXPECT_TRUE (console.isChannelView());
}

TEST_F (RemotePage, theCompleteViewShowsThePrimarysPageCentredOnItsScreen)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console.showCompleteView (display->userArea.getCentre(), false);
    auto* view = console.getCompleteViewWindow();
    auto* second = console.getSecondConsole();
    ASSERT_NE (second, nullptr);
    // The limits are set wide before the resize, so that they do not hold the window to a size
    // larger than half the display.
    view->setResizeLimits (400, 400, 4000, 4000);
    // Puts the view in the right half, away from the display's centre. On an area 1920 wide
    // starting at 0 it spans 980 to 1900 with its centre at 1440, while the display's centre is
    // 960, so a page centred on the display would fail the distance check below.
    view->setBounds (display->userArea.withTrimmedLeft (display->userArea.getWidth() / 2).reduced (20));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return second->isShowing(); }, 5000));

    // Asked of the second console but carried out by the primary: the server and the page window
    // must both turn up there, and the second must have neither.
    second->showRemote();
    EXPECT_TRUE (console.getRemoteServer().isRunning()) << "the primary's server";
    EXPECT_FALSE (second->getRemoteServer().isRunning());
    EXPECT_EQ (second->getPageWindow(), nullptr);
    ASSERT_NE (panel(), nullptr);
    const auto centre = console.getPageWindow()->getScreenBounds().getCentre();
    // Centres are whole pixels, so halving odd sizes can put them slightly apart; two pixels allow
    // for that.
    EXPECT_LE (centre.getDistanceFrom (second->getScreenBounds().getCentre()), 2) << centre.toString();
}
