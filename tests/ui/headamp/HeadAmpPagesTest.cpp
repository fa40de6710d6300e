// The four head-amp pages in the console's page window on the test display:
// their rows and texts through the component tree, what their actions send to
// a WING stand-in (UDP on 127.0.43.x) or to virtual MIDI devices, and a
// screenshot of each among the test artefacts.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "HeadAmpTestSupport.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using velktest::findIn;
using velktest::HeadAmpConsoleTest;
using velktest::WingStandIn;

// Fixture for the four pages. Its helpers find components by type plus text or name, so a renamed
// row breaks the lookup, while a row that only moved is still found.
class HeadAmpPages : public HeadAmpConsoleTest
{
protected:
    void SetUp() override
    {
        HeadAmpConsoleTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no page is opened when
        // DISPLAY is empty.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    }

    // Looked up afresh on each call, because opening another page or refreshing can replace the
    // content component. A reference taken before such a step must not be used after it.
    juce::Component& page() { return *console.getPageWindow()->getContentComponent(); }
    juce::String title() { return console.getPageWindow()->getName(); }

    // The button must exist, since the result is dereferenced. Use hasButton to ask whether one is
    // there.
    juce::TextButton& button (const juce::String& text)
    {
        auto* b = findIn<juce::TextButton> (page(), [&] (juce::TextButton& c) { return c.getButtonText() == text; });
        jassert (b != nullptr);
        return *b;
    }

    bool hasButton (const juce::String& text)
    {
        return findIn<juce::TextButton> (page(), [&] (juce::TextButton& c) { return c.getButtonText() == text; }) != nullptr;
    }

    // Matches both the component type and its name, so the caller names the type, as in
    // named<juce::Slider> ("TRIM"). The component must exist, as for button().
    template <typename Type> Type& named (const juce::String& name)
    {
        auto* c = findIn<Type> (page(), [&] (Type& t) { return t.getName() == name; });
        jassert (c != nullptr);
        return *c;
    }

    juce::String info() { return named<juce::Label> ("info").getText(); }

    void click (const juce::String& text)
    {
        // triggerClick only posts the click to the message queue. Without the pump after it, the
        // handler would not have run when the caller checks its effect.
        button (text).triggerClick();
        velktest::pump (60);
    }

    // Selects by visible text and runs the box's handler before returning. A text that is not in
    // the list leaves the box as it was and reports nothing, so a later expectation has to notice.
    void choose (juce::ComboBox& box, const juce::String& text)
    {
        // Choosing the item shown again runs the handler too, as a touch does.
        for (int k = 0; k < box.getNumItems(); ++k)
        {
            if (box.getItemText (k) != text)
                continue;

            // JUCE sends no change when the selected item and its text stay the same, so the
            // handler is called directly. The second "m32" case below needs this: the type is
            // already m32 and only the bank was altered.
            if (box.getSelectedItemIndex() == k && box.getText() == text && box.onChange)
                box.onChange();
            else
                box.setSelectedItemIndex (k, juce::sendNotificationSync);
        }
    }

    // Finds the window by its current title, so it must be called while that page is showing. A
    // failed ASSERT here leaves this helper only; the calling test goes on.
    void shoot (const juce::String& fileName)
    {
        ASSERT_TRUE (velktest::waitForWindow (title(), 10000)) << title();
        const auto id = velktest::findWindow (title());

        // A loaded display may show the window before it is drawn.
        EXPECT_GT (velktest::paintedScreenshot (id, fileName).getSize(), 1000) << fileName;
    }
};
} // namespace

TEST_F (HeadAmpPages, HeadampPageRowsAndTheTypeAndBankHandler)
{
    // Strips count from 0 and sources from 1, so strip 19 appears as "HA source 20". It is set
    // before the page opens, which is when the source box gets its first value.
    m.selectedStrip = 19;
    console.showHeadAmp();
    EXPECT_EQ (title(), "HEADAMP / M32 - WING - MR18 - XR18 / GAIN +48V");

    // The size is asserted before the rows are indexed. A row of another class makes the reference
    // cast throw, which gtest reports as a failure of this test.
    auto& rows = dynamic_cast<nativeUI::RoutePanel&> (page()).getRows();
    ASSERT_EQ (rows.size(), 11u);
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[0]).getButtonText(), "HA / +48V OWNER: PC 1 / PC 2");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[1]).getButtonText(), "USB MIDI / S16 + DL32 / TX + OPTIONAL RX");
    EXPECT_EQ (rows[2]->getName(), "type");
    EXPECT_EQ (rows[3]->getName(), "host");
    EXPECT_EQ (rows[4]->getName(), "bank");
    EXPECT_EQ (rows[5]->getName(), "source");
    EXPECT_EQ (rows[6]->getName(), "info");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[7]).getButtonText(), "TEST WING LOCAL / AES - READ GAIN +48V");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[8]).getButtonText(), "CONFIGURE TX");
    EXPECT_EQ (rows[9]->getName(), "TRIM");
    EXPECT_TRUE (hasButton ("+48V ON (confirm)"));
    EXPECT_TRUE (hasButton ("+48V OFF (confirm)"));

    auto& type = named<juce::ComboBox> ("type");
    auto& bank = named<juce::ComboBox> ("bank");
    auto& source = named<juce::ComboBox> ("source");
    auto& trim = named<juce::Slider> ("TRIM");
    EXPECT_EQ (type.getText(), "m32");
    EXPECT_EQ (bank.getText(), "A");
    EXPECT_EQ (source.getText(), "HA source 20");
    EXPECT_EQ (named<juce::TextEditor> ("host").getTextToShowWhenEmpty(), "Console IP address");
    EXPECT_EQ (info(), "HA follows physical USB source number, not WING channel number. Connect changes NO gain / phantom.");
    shoot ("headamp-page.png");

    // The cases share one page and run in order, so the source carries over. It starts at 20, xr18
    // offers just 16 and pulls it down to 16, and it stays there when m32 offers 32 or 48 again.
    const struct
    {
        const char* type;
        const char* bankBefore;
        // Position k holds the state of item id k + 1. A bank the new type does not allow falls
        // back to LCL: m32 with C gives LCL and 32 sources, while m32 with B keeps B and 48.
        std::vector<bool> enabled; // LCL, A, B, C, USB
        const char* bankAfter;
        int sources;
        const char* sourceAfter;
        double trimMin, trimMax;
        bool testWing;
    } cases[] = {
        {"xr18", "A", {true, false, false, false, false}, "LCL", 16, "HA source 16", -12.0, 60.0, false},
        {"mr18", "USB", {true, false, false, false, false}, "LCL", 16, "HA source 16", -12.0, 60.0, false},
        {"m32", "C", {true, true, true, false, false}, "LCL", 32, "HA source 16", -12.0, 60.0, false},
        {"m32", "B", {true, true, true, false, false}, "B", 48, "HA source 16", -12.0, 60.0, false},
        {"wing", "USB", {true, true, true, true, true}, "USB", 48, "HA source 16", -3.0, 45.5, true},
        {"wing", "LCL", {true, true, true, true, true}, "LCL", 24, "HA source 16", -3.0, 45.5, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + c.bankBefore);
        // Undoes what the previous case disabled, so the states checked below come from this
        // case's handler run.
        for (int id = 1; id <= 5; ++id)
            bank.setItemEnabled (id, true);

        // Set without notification, so the type handler is the one that reacts to the pairing of
        // old bank and new type.
        bank.setText (c.bankBefore, juce::dontSendNotification);
        choose (type, c.type);

        for (int id = 1; id <= 5; ++id)
            EXPECT_EQ (bank.isItemEnabled (id), c.enabled[(size_t)id - 1]) << id;

        EXPECT_EQ (bank.getText(), c.bankAfter);
        EXPECT_EQ (source.getNumItems(), c.sources);
        EXPECT_EQ (source.getText(), c.sourceAfter);
        EXPECT_EQ (trim.getMinimum(), c.trimMin);
        EXPECT_EQ (trim.getMaximum(), c.trimMax);
        EXPECT_EQ (button ("TEST WING LOCAL / AES - READ GAIN +48V").isEnabled(), c.testWing);
    }

    choose (type, "m32");
    // The page opened on m32 with the general hint. The text for the type appears once a type has
    // been chosen.
    EXPECT_TRUE (info().startsWith ("M32 / LAN OSC UDP 10023. LOCAL 1-32, AES50 A/B 1-48."));
}

TEST_F (HeadAmpPages, ConfigureTestAndTrimOnAWingWithABlankPaddedHost)
{
    WingStandIn wing ("127.0.43.31");
    ASSERT_TRUE (wing.isBound());
    wing.setValue ("A/5", 24.5f, 1);
    // Channel index 4 is fed from input index 4, which is source 5 on the page. With bank A, the
    // head amp is A/5 and the per-input state is at index 4.
    m.selectedStrip = 4;
    feed (4, 4);
    console.showHeadAmp();

    choose (named<juce::ComboBox> ("type"), "wing");
    named<juce::TextEditor> ("host").setText ("  127.0.43.31  ", false);
    choose (named<juce::ComboBox> ("bank"), "A");

    // Before configuring, nothing is accepted.
    click ("TEST WING LOCAL / AES - READ GAIN +48V");
    EXPECT_EQ (info(), "CONFIGURE TX first with the selected IP / bank");

    click ("CONFIGURE TX");
    EXPECT_EQ (info(), "UDP TX ready / HA follows USB / no hardware acknowledgement");
    EXPECT_TRUE (amp().isConnected());

    click ("TEST WING LOCAL / AES - READ GAIN +48V");
    EXPECT_EQ (info(), "Waiting for WING reply (read only)...");
    velktest::pump (1000);
    EXPECT_EQ (info(), "Waiting for WING reply (read only)...");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return info() != "Waiting for WING reply (read only)..."; }, 2000));
    EXPECT_TRUE (info().contains ("Gain: 24.5 dB")) << info();

    // TRIM writes that head amp directly and leaves the per-input state alone.
    named<juce::Slider> ("TRIM").setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (info(), "Gain TX sent (readback unavailable)");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !wing.writes().empty(); }, 2000));
    EXPECT_EQ (wing.writes()[0].address, "/io/in/A/5/g");
    EXPECT_EQ (wing.writes()[0].value, 20.0f);
    EXPECT_FALSE (m.headAmpGainKnown[4]);

    // Nothing but the trim was ever written: configuring sends no gain or phantom.
    EXPECT_EQ (wing.writes().size(), 1u);

    // A changed bank is not the configured one.
    choose (named<juce::ComboBox> ("bank"), "B");
    click ("TEST WING LOCAL / AES - READ GAIN +48V");
    EXPECT_EQ (info(), "CONFIGURE TX first with the selected IP / bank");
    named<juce::Slider> ("TRIM").setValue (22.0, juce::sendNotificationSync);
    // The trim is refused here. The write count of exactly 2 after the phantom step below confirms
    // that 22.0 never went out.
    EXPECT_EQ (info(), "CONFIGURE TX with the current settings first");

    // Phantom from the page asks about the hardware input.
    choose (named<juce::ComboBox> ("bank"), "A");
    // Bank A matches the configuration again, so no new CONFIGURE TX is needed before the phantom
    // request.
    click ("+48V ON (confirm)");
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Phantom power");
    EXPECT_EQ (dialogs.requests[0].message, "Enable +48V on hardware input 5? Verify connected equipment.");
    // The recorded question stays open until it is answered; 1 is the confirming answer that lets
    // the write go out.
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return wing.writes().size() == 2; }, 2000));
    EXPECT_EQ (wing.writes()[1].address, "/io/in/A/5/vph");
    // Unlike TRIM, a phantom write from the page does update the per-input state.
    EXPECT_EQ (m.headAmpPhantom[4], 1);

    // A failed configure.
    named<juce::TextEditor> ("host").setText ("", false);
    click ("CONFIGURE TX");
    EXPECT_EQ (info(), "Invalid configuration");
}

TEST_F (HeadAmpPages, TestWingAgainstASilentConsoleExplainsAfterItsWait)
{
    WingStandIn wing ("127.0.43.32");
    wing.silent = true;
    // Configuring succeeds although the console will not answer, because UDP setup waits for no
    // reply. It is done before the page opens, and the page accepts the test click without its own
    // CONFIGURE TX.
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.32", "A"));
    console.showHeadAmp();

    click ("TEST WING LOCAL / AES - READ GAIN +48V");
    EXPECT_EQ (info(), "Waiting for WING reply (read only)...");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return info() != "Waiting for WING reply (read only)..."; }, 3000));
    EXPECT_EQ (info(), "No WING reply: check console IP, LAN, firewall and physical LOCAL/AES source.");
}

TEST_F (HeadAmpPages, MidiPageOnVirtualDevices)
{
    // The boxes list the first argument, the name; sentTo and the unplug calls use the second, the
    // identifier. "Other OUT" is there as a port that must not be picked as a substitute.
    midi.plugOutput ("Stagebox OUT", "sb-out");
    midi.plugOutput ("Other OUT", "other-out");
    midi.plugInput ("Stagebox IN", "sb-in");
    WingStandIn wing ("127.0.43.33");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.33", "A"));

    console.showHeadAmp();
    click ("USB MIDI / S16 + DL32 / TX + OPTIONAL RX");
    // The button replaces the page, so the new title is awaited before anything on the new page is
    // looked up.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return title() == "HEADAMP MIDI / TX + OPTIONAL RX"; }, 2000));

    // Kept as a pointer so that the rebuilt box can be told from this one after the refresh.
    auto* output = &named<juce::ComboBox> ("output");
    EXPECT_EQ (named<juce::ComboBox> ("stagebox").getText(), "S16 / DL16 / 16 HA / MIDI CH 1");
    EXPECT_EQ (output->getText(), "");
    EXPECT_EQ (output->getTextWhenNothingSelected(), "SELECT MIDI OUTPUT");
    EXPECT_EQ (info(), "Selection only: press CONNECT MIDI. USB 1-16: TXO / DL16. TX only; no hardware readback.");
    shoot ("headamp-midi-page.png");

    click ("CONNECT MIDI / NO AUTOMATIC HA WRITE");
    // The Indonesian text says that no MIDI device is selected or available and that no other port
    // is used instead.
    EXPECT_EQ (info(), "Perangkat MIDI belum dipilih / tidak tersedia. Tidak beralih ke port lain.");

    choose (*output, "Stagebox OUT");
    click ("CONNECT MIDI / NO AUTOMATIC HA WRITE");
    // The Indonesian part says to use the channel's HA and +48V knobs, and that values shown are
    // targets, not readback.
    EXPECT_EQ (info(), "MIDI TX ready. Gunakan knob HA / +48V channel. Nilai target, bukan readback.");
    EXPECT_EQ (amp().getMidiProtocol(), "dl16-midi");
    EXPECT_TRUE (midi.sentTo ("sb-out").empty()) << "connecting writes no head amp";

    // Choosing another stagebox connects nothing and only changes the hint. Going back to the S16
    // gives "MIDI TX configured." because that is the stagebox already connected.
    choose (named<juce::ComboBox> ("stagebox"), "DL32 DIRECT DIN / USB 17-48 / S16 HA disabled");
    EXPECT_EQ (info(), "Selection only: press CONNECT MIDI. DIRECT DIN -> DL32 IN. USB 17-32: MIDI CH1; USB 33-48: MIDI CH2. USB 1-16 HA "
                       "disabled. TX only; no hardware readback.");
    choose (named<juce::ComboBox> ("stagebox"), "S16 / DL16 / 16 HA / MIDI CH 1");
    EXPECT_TRUE (info().startsWith ("MIDI TX configured. "));

    // RX on the configured output only opens the input.
    choose (named<juce::ComboBox> ("input"), "Stagebox IN");
    click ("CONNECT MIDI INPUT / stagebox OUT -> interface IN");
    EXPECT_EQ (info(), "TX ready / RX listening. Turn S16 gain to test incoming CC; no initial query.");
    EXPECT_TRUE (amp().hasReplyInput());

    choose (named<juce::ComboBox> ("input"), "MIDI INPUT OFF / TX only");
    click ("CONNECT MIDI INPUT / stagebox OUT -> interface IN");
    EXPECT_EQ (info(), "RX OFF");
    EXPECT_FALSE (amp().hasReplyInput());

    // A remembered output that vanished is named so, not replaced.
    midi.unplugOutput ("sb-out");
    click ("REFRESH MIDI PORTS");
    // The refresh rebuilds the boxes, so the old pointer is only compared here and is fetched
    // again before its next use.
    ASSERT_TRUE (velktest::pumpUntil (
        [&] { return findIn<juce::ComboBox> (page(), [] (juce::ComboBox& b) { return b.getName() == "output"; }) != output; }, 2000));
    output = &named<juce::ComboBox> ("output");
    // Id 0 means nothing is selected in a JUCE combo box, even though "Other OUT" is still plugged
    // in.
    EXPECT_EQ (output->getSelectedId(), 0);
    EXPECT_EQ (output->getTextWhenNothingSelected(), "SAVED MIDI DEVICE NOT AVAILABLE");
    EXPECT_TRUE (midi.sentTo ("sb-out").empty());
}

TEST_F (HeadAmpPages, CascadePageRefusesSharedPortsAndReportsEachPath)
{
    midi.plugOutput ("S16 OUT", "s16-out");
    midi.plugOutput ("DL32 OUT", "dl32-out");
    midi.plugInput ("S16 IN", "s16-in");
    midi.plugInput ("DL32 IN", "dl32-in");
    console.showCascadeHeadAmp();
    EXPECT_EQ (title(), "HEADAMP / S16 + DL32 / 48 HA / TWO MIDI PORTS");
    EXPECT_EQ (page().getWidth(), 850);
    EXPECT_EQ (page().getHeight(), 620);

    // The predicate collects each box and returns false, which keeps the search going through the
    // whole tree. The order is S16 output, S16 input, DL32 output, DL32 input.
    auto boxes = [this]
    {
        std::vector<juce::ComboBox*> list;
        findIn<juce::ComboBox> (page(),
                                [&] (juce::ComboBox& b)
                                {
                                    list.push_back (&b);
                                    return false;
                                });
        return list;
    };

    // These pointers are used again after the CONNECT clicks, so connecting must not rebuild the
    // boxes.
    auto list = boxes();
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[0]->getText(), "SELECT OUTPUT");
    EXPECT_EQ (list[1]->getText(), "RX OFF");
    shoot ("headamp-cascade-page.png");

    choose (*list[0], "S16 OUT");
    choose (*list[2], "S16 OUT");
    // Both outputs name the same port here, so the page must refuse instead of driving two
    // stageboxes through one.
    click ("CONNECT S16 + DL32 / NO GAIN OR PHANTOM WRITE");
    EXPECT_EQ (info(), "Select DIFFERENT TX ports and different RX ports for the two stageboxes.");

    choose (*list[2], "DL32 OUT");
    choose (*list[1], "S16 IN");
    choose (*list[3], "DL32 IN");
    click ("CONNECT S16 + DL32 / NO GAIN OR PHANTOM WRITE");
    EXPECT_EQ (info(), "CONNECTED | S16 TX ON RX ON | DL32 TX ON RX ON");

    // The DL32's input vanished: the S16 path stands, the rest is reported.
    midi.unplugInput ("dl32-in");
    click ("CONNECT S16 + DL32 / NO GAIN OR PHANTOM WRITE");
    // The prefix stops before the DL32 input's state, so that word is left open; the full text is
    // printed on failure.
    EXPECT_TRUE (info().startsWith ("PARTIAL / CHECK PORTS | S16 TX ON RX ON | DL32 TX ON RX ")) << info();
    // Covers all three CONNECT clicks, the refused and the partial one included: none of them may
    // write to a stagebox.
    EXPECT_TRUE (midi.sentTo ("s16-out").empty());
    EXPECT_TRUE (midi.sentTo ("dl32-out").empty());
}

TEST_F (HeadAmpPages, OwnershipPageGrantsOnlyWhileTheRemoteServerRuns)
{
    console.showHaOwnership();
    EXPECT_EQ (title(), "HA +48V CONTROL OWNER / gateway PC 1");
    auto& field = named<juce::TextEditor> ("owner");
    EXPECT_EQ (field.getText(), "PC 1 controls HA");
    EXPECT_TRUE (field.isReadOnly());
    shoot ("headamp-owner-page.png");

    // The remote server is not running yet, so the click must raise the dialog and leave both the
    // lease and the field untouched.
    click ("PC 2 / GRANT REMOTE CONTROL");
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Native session");
    EXPECT_EQ (dialogs.requests[0].message, "Start REMOTE first, then pair PC 2.");
    EXPECT_FALSE (amp().getLease().isActive());
    EXPECT_EQ (field.getText(), "PC 1 controls HA");

    auto& server = console.getRemoteServer();
    ASSERT_TRUE (server.start (47931, "127.0.43.34"));
    click ("PC 2 / GRANT REMOTE CONTROL");
    EXPECT_TRUE (amp().getLease().isActive());
    // The field now shows the grant code itself, 32 lower-case hex digits, in place of the owner
    // text.
    EXPECT_EQ (field.getText().length(), 32);
    EXPECT_TRUE (field.getText().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (field.getText(), amp().getLease().getGrantCode());

    click ("PC 1 / TAKE CONTROL");
    EXPECT_FALSE (amp().getLease().isActive());
    EXPECT_EQ (field.getText(), "PC 1 controls HA");
    server.stop();
}

TEST_F (HeadAmpPages, OwnershipFieldFollowsTheLeaseWhileThePageStaysOpen)
{
    auto& server = console.getRemoteServer();
    ASSERT_TRUE (server.start (47932, "127.0.43.35"));
    console.showHaOwnership();
    auto& field = named<juce::TextEditor> ("owner");
    click ("PC 2 / GRANT REMOTE CONTROL");
    ASSERT_EQ (field.getText(), amp().getLease().getGrantCode());

    // The grant runs out on the console's tick, not on the page.
    now += HeadAmpLease::grantMs + 1.0;
    // The clock now stands 1 ms past the grant's length, and this tick is what lets the lease
    // notice it.
    console.tick();
    // Checked before the field, so a failure tells whether the lease did not expire or the page
    // did not follow it. The page gets up to 3 s to catch up.
    ASSERT_TRUE (amp().getLease().isExpired());
    EXPECT_TRUE (velktest::pumpUntil ([&] { return field.getText() == "PC 2 DISCONNECTED / HA LOCKED"; }, 3000)) << field.getText();

    // A fresh grant, then the server stops: expired at the next tick.
    click ("PC 2 / GRANT REMOTE CONTROL");
    // An expired lease can be granted again directly, without PC 1 taking control first.
    EXPECT_EQ (field.getText(), amp().getLease().getGrantCode());
    // The clock is not moved this time, so the expiry at the next tick comes from the stopped
    // server and not from the grant's length.
    server.stop();
    console.tick();
    EXPECT_TRUE (velktest::pumpUntil ([&] { return field.getText() == "PC 2 DISCONNECTED / HA LOCKED"; }, 3000)) << field.getText();
}
