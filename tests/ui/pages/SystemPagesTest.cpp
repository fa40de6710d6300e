// The setup page and what it opens (audio device page, about page), the user
// keys, tap tempo and the stereo pair dialog, on a console with a test clock.

#include "ComponentSearch.h"
#include "PluginLoading.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/pages/AboutPage.h"
#include "ui/widgets/ConsoleBackdrop.h"
#include "ui/pages/ConsolePage.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/pages/RoutingDialog.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using nativeUI::Console;
using nativeUI::ConsolePage;

// Drives a console in-process through its own message loop and checks the setup page, the pages it
// leads to, the user keys, tap tempo and stereo linking. A test calls a console method or triggers
// a button, pumps messages until the page title or a model flag changes, then reads the page, the
// model or the engine. The model m, the clock value now and the recorded dialogs and menus are
// shared state from the base fixture: dialogs do not block, they are listed as requests and the
// test gives the answer. Button clicks arrive as messages, so an effect has to be waited for
// before it is checked. Pages are looked up afresh after each step, because the window's content
// changes under the test.
class SystemPages : public velktest::ClockedConsoleTest
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so without a display the reason
    // is reported once instead of as a row of failed page checks.
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }

    // Null until the console has a page window. Visibility is not looked at: a hidden window still
    // yields its content and its title, so a test that cares must ask isVisible() as well.
    juce::Component* shown() { return console.getPageWindow() != nullptr ? console.getPageWindow()->getContentComponent() : nullptr; }
    juce::String shownTitle() { return console.getPageWindow() != nullptr ? console.getPageWindow()->getName() : juce::String(); }
    // Recognises the page by its type, not its title. A null from shown() passes through
    // dynamic_cast as null, so callers have one null to check for both cases.
    ConsolePage* setupPage() { return dynamic_cast<ConsolePage*> (shown()); }

    // The device page: a 700 x 520 view onto the engine's device selector.
    juce::AudioDeviceSelectorComponent* deviceSelector()
    {
        auto* view = dynamic_cast<juce::Viewport*> (shown());
        return view != nullptr ? dynamic_cast<juce::AudioDeviceSelectorComponent*> (view->getViewedComponent()) : nullptr;
    }

    // Walks the tree depth first, each box before whatever lies inside it, siblings in child
    // order. The JACK test relies on this order when it takes the first box as the device type and
    // the second as the output device. Hidden boxes are included, so a caller that means what the
    // user sees must filter by isVisible().
    static std::vector<juce::ComboBox*> comboBoxesIn (juce::Component& root)
    {
        std::vector<juce::ComboBox*> boxes;

        for (auto* child : root.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                boxes.push_back (box);

            for (auto* inner : comboBoxesIn (*child))
                boxes.push_back (inner);
        }

        return boxes;
    }

    // The prefix keeps a label and a button with the same words apart, so a row that changes its
    // kind fails the comparison. Rows that are neither are left out of the list.
    static juce::StringArray rowTexts (nativeUI::RoutePanel& panel)
    {
        juce::StringArray texts;

        for (auto& row : panel.getRows())
        {
            if (auto* label = dynamic_cast<juce::Label*> (row.get()))
                texts.add ("label:" + label->getText());
            else if (auto* button = dynamic_cast<juce::Button*> (row.get()))
                texts.add ("button:" + button->getButtonText());
        }

        return texts;
    }

    // Looks through the page's own buttons first, then the rows of the left and right panels, and
    // returns the first exact match on the text, or null. The setup page must be the one shown, as
    // the page pointer is used without a check. The result belongs to that page, so look it up
    // again after each showSetup().
    juce::Button* pageButton (const juce::String& text)
    {
        auto* page = setupPage();

        for (auto* b : page->getButtons())
            if (b->getButtonText() == text)
                return b;

        for (auto* panel : {&page->left, &page->right})
            for (auto& row : panel->getRows())
                if (auto* b = dynamic_cast<juce::Button*> (row.get()); b != nullptr && b->getButtonText() == text)
                    return b;

        return nullptr;
    }

    // Reads the text on the button rather than m.tempo, so the tests also cover the refresh of the
    // display and its rounding to one decimal.
    juce::String tempoText() { return console.consoleButton (Console::tempoButton).getButtonText(); }
};
} // namespace

TEST_F (SystemPages, setupPageShowsItsSnapshotAndRowsAtFontSizeFourteen)
{
    console.consoleButton (0); // the console exists with its controls
    console.showSetup();
    auto* page = setupPage();
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (shownTitle(), "SETUP / AUDIO ENGINE");
    EXPECT_EQ (page->getTitle(), "AUDIO ENGINE");
    EXPECT_EQ (page->getSubtitle(), "SYSTEM SETUP / Native engine - independent from Web settings");

    juce::StringArray buttons;

    for (auto* b : page->getButtons())
        buttons.add (b->getButtonText());

    EXPECT_EQ (buttons, juce::StringArray ({"MIDI / MCU / LEARN", "USB AUDIO SETTINGS", "OUTPUT PATCH", "PC / LAN / TALK / MONITOR"}));
    // No device has been opened and no plug-in loaded in this test, hence "No audio device" and 0
    // of 8 inserts.
    EXPECT_EQ (page->tiles, juce::StringArray ({"ACTIVE DEVICE\nNo audio device", "CONSOLE FORMAT\n48 IN / 20 BUS / 12 MATRIX",
                                                "RACK ENGINE\n0 / 8 MASTER INSERTS", "OUTPUT MAP\n48 USB OUTPUTS / freely assigned"}));
    EXPECT_EQ (rowTexts (page->left), juce::StringArray ({"label:NETWORK HEAD AMP CONTROLLER / TX manual",
                                                          "button:CONFIGURE NETWORK HEADAMP", "button:ABOUT VELK KORVAN"}));
    EXPECT_EQ (rowTexts (page->right),
               juce::StringArray ({"label:IPHONE / ANDROID REMOTE", "label:Remote OFF", "button:REMOTE START / ADDRESS / PIN",
                                   "label:VST3 LIBRARY", "button:SCAN VST3 (audio OFF)",
                                   "label:PC playback / LAN / TALK / monitor: use top action"}));

    // The size is read from a property on each row. A row without the property would convert to 0
    // and fail here.
    for (auto* panel : {&page->left, &page->right})
        for (auto& row : panel->getRows())
            EXPECT_EQ ((int)row->getProperties()["fontSize"], 14);

    // The panels start under the tiles.
    EXPECT_EQ (page->left.getY(), 224);
}

TEST_F (SystemPages, setupPageCountsTheMasterInsertsHoldingAPlugin)
{
    // The slots are filled before showSetup(), because the tiles are a snapshot taken when the
    // page is built; a page already open would keep its old count.
    auto& engine = console.getEngine();

    for (int slot = 0; slot < 8; ++slot)
    {
        juce::String error;
        // Each slot needs an instance of its own, since ownership moves into the engine with the
        // install. The error text is carried into the assertion so that a failed load says why.
        auto instance = velktest::loadVst3 (juce::File (TORVIK_BUNDLE), 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        engine.installInSlot (engine.masterSlots[slot], std::move (instance));
    }

    console.showSetup();
    ASSERT_NE (setupPage(), nullptr);
    EXPECT_EQ (setupPage()->tiles[2], "RACK ENGINE\n8 / 8 MASTER INSERTS");
}

TEST_F (SystemPages, setupPageStartsAFreshHistoryAndDevicePageReturnsToTheSameInstance)
{
    // An unrelated page goes up first, so that there is something showSetup() could wrongly keep.
    // The empty history further down shows that it was dropped.
    auto* other = new juce::Component();
    other->setSize (300, 200);
    console.presentRouting (other, "OUTPUT PATCH");
    console.showSetup();
    // Kept for the pointer comparison after BACK: the device page has to leave this instance alive
    // in the history rather than build an equal one later.
    auto* setup = setupPage();
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty()) << "nothing older than the setup page is kept";

    pageButton ("USB AUDIO SETTINGS")->triggerClick();
    velktest::pumpUntil ([this] { return shownTitle() == "SETUP / AUDIO DEVICE"; }, 3000);
    ASSERT_EQ (shownTitle(), "SETUP / AUDIO DEVICE");
    EXPECT_EQ (console.getPageHistoryTitles(), juce::StringArray ({"SETUP / AUDIO ENGINE"}));
    auto* selector = deviceSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (shown()->getWidth(), 700);
    EXPECT_EQ (shown()->getHeight(), 520);
    // Compares addresses: a selector working on another manager would look the same but would
    // change nothing in the engine.
    EXPECT_EQ (&selector->deviceManager, &console.getEngine().getDeviceManager()) << "the engine's own device manager";

    console.getPageWindow()->getBackButton().triggerClick();
    velktest::pumpUntil ([this] { return shownTitle() == "SETUP / AUDIO ENGINE"; }, 3000);
    EXPECT_EQ (shown(), setup) << "BACK shows the same setup page";

    // BACK from the setup page hides the page window: nothing older is kept.
    console.getPageWindow()->getBackButton().triggerClick();
    // The result of the wait is not used; the expectation after it decides. On a timeout the test
    // therefore still fails with a plain message.
    velktest::pumpUntil ([this] { return !console.getPageWindow()->isVisible(); }, 3000);
    EXPECT_FALSE (console.getPageWindow()->isVisible());
}

TEST_F (SystemPages, eachSetupButtonReachesItsOperationAfterTheClick)
{
    // One of title and status is set per row, the other is null; title is looked at first and
    // decides which wait is used.
    struct Case
    {
        const char* button;
        const char* title;  // the page it opens, when built
        const char* status; // else what the console says
    };

    const Case cases[] = {
        {"MIDI / MCU / LEARN", "MIDI CONTROLLER / MCU + MIDI LEARN", nullptr},
        {"USB AUDIO SETTINGS", "SETUP / AUDIO DEVICE", nullptr},
        {"OUTPUT PATCH", "PATCH / USB I/O", nullptr},
        {"PC / LAN / TALK / MONITOR", "AUDIO CONNECTIONS", nullptr},
        {"CONFIGURE NETWORK HEADAMP", "HEADAMP / M32 - WING - MR18 - XR18 / GAIN +48V", nullptr},
        {"REMOTE START / ADDRESS / PIN", "iPhone / Android remote", nullptr},
        {"ABOUT VELK KORVAN", "ABOUT / VELK KORVAN", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        console.showSetup();
        // A known text in the status line, so that a message left by the previous round cannot be
        // taken for the result of this one.
        console.setStatus ("-");
        auto* button = pageButton (c.button);
        ASSERT_NE (button, nullptr);
        // triggerClick() only posts the click, so nothing may have changed on the next lines. The
        // operation runs once pumpUntil() turns the message loop.
        button->triggerClick();
        EXPECT_EQ (shownTitle(), "SETUP / AUDIO ENGINE") << "posted, not run inside the click";
        EXPECT_EQ (console.getStatusLabel().getText(), "-");

        if (c.title != nullptr)
        {
            EXPECT_TRUE (velktest::pumpUntil ([&] { return shownTitle() == c.title; }, 3000)) << shownTitle();
        }
        else
        {
            EXPECT_TRUE (velktest::pumpUntil ([&] { return console.getStatusLabel().getText() == c.status; }, 3000))
                << console.getStatusLabel().getText();
        }
    }

    // SCAN VST3 starts the scan once the click is delivered: it is seen running,
    // or, with no module in the search path, its summary has come already (the
    // click and the scan's end can fall into one turn of the message loop).
    // A second press while it runs cancels it.
    console.showSetup();
    // Only dialogs added after this point count, so a box from an earlier round of the loop cannot
    // pass as the scan's summary.
    const auto boxesBefore = dialogs.requests.size();
    const auto summaryShown = [&]
    {
        for (auto i = boxesBefore; i < dialogs.requests.size(); ++i)
            if (dialogs.requests[i].title == "Native scan")
                return true;

        return false;
    };
    pageButton ("SCAN VST3 (audio OFF)")->triggerClick();
    EXPECT_TRUE (velktest::pumpUntil ([&] { return console.model().scanBusy || summaryShown(); }, 3000)) << "no scan started";

    if (console.model().scanBusy)
        console.scanPlugins();

    // Waits for the end in both cases, cancelled or already finished, so that no scan is still
    // running when the fixture is taken down.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return !console.model().scanBusy; }, 30000)) << "the scan never ended";
}

TEST_F (SystemPages, aPostedSetupActionOfAGoneConsoleDoesNothing)
{
    // A console of its own, because the test destroys it while the fixture's console has to live
    // on to the end.
    auto second = std::make_unique<Console> (false, nullptr);
    second->showSetup();
    auto* page = dynamic_cast<ConsolePage*> (second->getPageWindow()->getContentComponent());
    ASSERT_NE (page, nullptr);
    // Index 1 is USB AUDIO SETTINGS. No messages are pumped between this click and reset(), so the
    // click is still queued when the console goes. The page pointer must not be used after that.
    page->getButtons()[1]->triggerClick();
    second.reset();
    velktest::pump (200); // the posted call finds no console and must not touch it
    // Passing means that pumping the queue did not crash; there is no state left to compare.
    SUCCEED();
}

TEST_F (SystemPages, audioSetupButtonAndUserKeySetupOpenTheSetupPage)
{
    // The button is found by its component name among the console's direct children. If none
    // matches, no click is sent and the title check below fails after the wait.
    for (auto* child : console.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getName() == "AUDIO SETUP")
            b->triggerClick();

    velktest::pumpUntil ([this] { return shownTitle() == "SETUP / AUDIO ENGINE"; }, 3000);
    EXPECT_EQ (shownTitle(), "SETUP / AUDIO ENGINE") << "AUDIO SETUP";

    // Hiding the window leaves its title as it was, so the title alone would already satisfy the
    // next wait. That is why the wait asks for visibility too.
    console.getPageWindow()->setVisible (false);
    // Action code 7 opens the setup page. Entry 5 of userKeys belongs to the button at
    // firstUserKeyButton + 5.
    m.userKeys[5] = 7;
    console.consoleButton (Console::firstUserKeyButton + 5).triggerClick();
    velktest::pumpUntil ([this] { return shownTitle() == "SETUP / AUDIO ENGINE" && console.getPageWindow()->isVisible(); }, 3000);
    EXPECT_TRUE (console.getPageWindow()->isVisible()) << "user key SETUP";
}

TEST_F (SystemPages, aboutPageDrawsItsCardAccentAndLogo)
{
    EXPECT_EQ (nativeUI::AboutPage::versionLine(), "Native Orvalis  /  Version Unavailable") << "no application object in tests";

    console.showAbout();
    EXPECT_EQ (shownTitle(), "ABOUT / VELK KORVAN");
    auto* about = dynamic_cast<nativeUI::AboutPage*> (shown());
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getWidth(), 760);
    EXPECT_EQ (about->getHeight(), 460);

    // A separate page on the stack, drawn without a window. The snapshot is taken at scale 1, so
    // image pixels and component coordinates are the same numbers.
    nativeUI::AboutPage page;
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    // Sums the differences of red, green and blue and leaves alpha out. Under 12 allows for small
    // drawing differences while keeping the tested colours apart: card 081419 against gradient
    // 14343c gives 12 + 32 + 35 = 79.
    auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 12; };

    // The card covers x 24 to 736 and y 24 to 436, so these two points lie just inside its lower
    // left and lower right corners.
    EXPECT_TRUE (near (image.getPixelAt (30, 420), juce::Colour (0xff081419))) << "card fill inside (24, 24, 712, 412)";
    EXPECT_TRUE (near (image.getPixelAt (730, 420), juce::Colour (0xff081419)));
    EXPECT_FALSE (near (image.getPixelAt (10, 10), juce::Colour (0xff081419))) << "outside the card: the gradient";
    EXPECT_TRUE (near (image.getPixelAt (10, 10), juce::Colour (0xff14343c)));
    EXPECT_TRUE (near (image.getPixelAt (50, 59), juce::Colour (0xff3fdce3))) << "accent mark (48, 46, 4, 26)";
    // The accent mark ends at y 72, so y 80 is below it and shows the card again.
    EXPECT_FALSE (near (image.getPixelAt (50, 80), juce::Colour (0xff3fdce3)));

    // The 2048 x 600 logo fits as 512 x 150 centred in (64, 94, 632, 150):
    // x 124 to 636. Outside that band the card shows through.
    ASSERT_EQ (nativeUI::ConsoleBackdrop::logo().getWidth(), 2048);
    // Both points are inside the 632 wide logo box but beside the fitted image, so a logo
    // stretched to fill the box would fail here.
    EXPECT_TRUE (near (image.getPixelAt (100, 170), juce::Colour (0xff081419)));
    EXPECT_TRUE (near (image.getPixelAt (660, 170), juce::Colour (0xff081419)));
    int drawn = 0;

    // Samples every fourth pixel, 128 columns by 38 rows, 4864 points in all, and counts those
    // that differ from the card. The threshold of 100 asks for visible drawing, not for a
    // particular picture.
    for (int x = 124; x < 636; x += 4)
        for (int y = 94; y < 244; y += 4)
            drawn += near (image.getPixelAt (x, y), juce::Colour (0xff081419)) ? 0 : 1;

    EXPECT_GT (drawn, 100) << "the logo is drawn in its box";
}

TEST_F (SystemPages, tapTempoFollowsTheIntervalsOnTheClock)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        const char* text;
        size_t intervals;
    };

    // An interval gives 60000 / ms: 200 ms is 300 BPM and 2000 ms is 30 BPM, and both limits are
    // still accepted. Anything outside them empties the list and leaves the tempo as it was: in
    // the 2500 ms case the 400 ms interval has set 150 BPM, which stays. In the last case 60000 /
    // 525 is 114.29, shown as 114.3.
    const Case cases[] = {
        {"first tap sets the reference only", {1000}, "120.0 BPM", 0},
        {"500 ms", {1000, 1500}, "120.0 BPM", 1},
        {"exactly 200 ms", {1000, 1200}, "300.0 BPM", 1},
        {"exactly 2000 ms", {1000, 3000}, "30.0 BPM", 1},
        {"150 ms empties, keeps tempo", {1000, 1500, 1650}, "120.0 BPM", 0},
        {"2500 ms empties, keeps tempo", {1000, 1400, 3900}, "150.0 BPM", 0},
        // Intervals 400, 500, 500, 500, 600: the last four average 525.
        {"mean of the last four", {1000, 1400, 1900, 2400, 2900, 3500}, "114.3 BPM", 4},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m.tempo = 120.0;
        // Zero stands for no earlier tap. Taken as a time, it would make the first tap at 1000 an
        // interval of 1000 ms, whereas the first case expects no interval and an unchanged tempo.
        m.lastTapMs = 0.0;
        m.tapIntervals.clear();

        for (double t : c.taps)
        {
            // The console reads the time inside tap(), so the clock has to be moved first.
            now = t;
            console.tap();
        }

        EXPECT_EQ (tempoText(), c.text);
        EXPECT_EQ (m.tapIntervals.size(), c.intervals);
        // A tap that is rejected still becomes the reference for the next one.
        EXPECT_EQ (m.lastTapMs, c.taps.back());
    }
}

TEST_F (SystemPages, setTempoClampsIgnoresNonFiniteAndRestartsTheMeasurement)
{
    // Values outside 30 to 300 are clamped to the nearer limit. The order matters: the last entry
    // leaves 97.26 in the model, which the non-finite cases below expect to find untouched, even
    // though the display shows 97.3.
    const std::pair<double, const char*> cases[] = {{29.0, "30.0 BPM"}, {301.0, "300.0 BPM"}, {97.26, "97.3 BPM"}};

    for (auto [bpm, text] : cases)
    {
        console.setTempo (bpm);
        EXPECT_EQ (tempoText(), text) << bpm;
    }

    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    {
        console.setTempo (bad);
        EXPECT_DOUBLE_EQ (m.tempo, 97.26);
    }

    now = 1000;
    console.tap();
    now = 1500;
    // Setting the tempo clears the intervals and moves the reference from 1000 to 1500. The tap at
    // 2000 thus measures 500 ms, 120 BPM; measured from the first tap it would be 1000 ms and 60
    // BPM.
    console.setTempo (140.0);
    EXPECT_TRUE (m.tapIntervals.empty());
    EXPECT_EQ (m.lastTapMs, 1500.0);

    now = 2000; // a tap after setTempo measures from it
    console.tap();
    EXPECT_EQ (tempoText(), "120.0 BPM");
}

TEST_F (SystemPages, bothTapButtonsTap)
{
    for (int button : {Console::tapButton, Console::secondTapButton})
    {
        // Makes the click at 1000 a first tap again for each button. The click at 1250 then gives
        // 250 ms, and 60000 / 250 is 240 BPM. Intervals are not cleared here, but each one
        // measured is 250 ms, so their mean is the same.
        m.lastTapMs = 0.0;
        // A click is delivered as a message: each one is let through at its time.
        now = 1000;
        console.consoleButton (button).triggerClick();
        velktest::pump (50);
        now = 1250;
        console.consoleButton (button).triggerClick();
        velktest::pump (50);
        EXPECT_EQ (tempoText(), "240.0 BPM") << button;
    }
}

TEST_F (SystemPages, userKeysRunTheirActionCodes)
{
    auto& engine = console.getEngine();
    m.selectedStrip = 3;

    struct Case
    {
        int code;
        int strip; // its mute toggles, or -1
        int dca;   // its mute toggles, or -1
    };

    // Codes 8 and 9 mute strips 49 and 50, and 10 mutes the selected strip, 3 here. From 100 the
    // strip is the code less 100, so 149 reaches strip 49 again and 198 strip 98. DCAs are the
    // code less 200: 203 is DCA 3 and 207 is DCA 7. The codes 199, 11 and 208 must change no mute.
    const Case cases[] = {{8, 49, -1},   {149, 49, -1}, {9, 50, -1},  {150, 50, -1}, {10, 3, -1},  {100, 0, -1},
                          {198, 98, -1}, {203, -1, 3},  {207, -1, 7}, {199, -1, -1}, {11, -1, -1}, {208, -1, -1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        // Copies of the state before the key runs. Each mute is then expected to differ from its
        // copy exactly where the index equals the case's own; -1 equals no index, so those cases
        // demand that nothing changes.
        const auto strips = m.strips;
        const auto dcas = m.dcas;
        m.userKeys[2] = c.code;
        // A false label put on by hand, so the later check proves that running a key rewrites the
        // text.
        console.consoleButton (Console::firstUserKeyButton + 2).setButtonText ("stale");
        console.runUserKey (2);

        for (int s = 0; s < nativeUI::StripIds::numStrips; ++s)
            EXPECT_EQ (m.strips[(size_t)s].mute, strips[(size_t)s].mute != (s == c.strip)) << s;

        for (int d = 0; d < nativeUI::StripIds::numDcas; ++d)
            EXPECT_EQ (m.dcas[(size_t)d].mute, dcas[(size_t)d].mute != (d == c.dca)) << d;

        EXPECT_NE (console.consoleButton (Console::firstUserKeyButton + 2).getButtonText(), "stale") << "labels refreshed";
    }

    // The mono and phones mutes reach the engine.
    EXPECT_FALSE (m.strips[49].mute);
    // Codes 8 and 149 have each toggled strip 49 once in the loop, which leaves it unmuted. One
    // more press therefore has to mute it, in the model and in the engine's state alike.
    m.userKeys[0] = 8;
    console.runUserKey (0);
    EXPECT_TRUE (m.strips[49].mute);
    EXPECT_TRUE (engine.mixState.monoMute.load());

    // Tap and unassigned.
    m.userKeys[1] = 1;
    now = 5000;
    console.runUserKey (1);
    EXPECT_EQ (m.lastTapMs, 5000.0);
    // Code 0 means unassigned. The menu count of exactly 1 also shows that no key run earlier in
    // this test opened a menu.
    m.userKeys[1] = 0;
    console.runUserKey (1);
    ASSERT_EQ (menus.menus.size(), 1u) << "an unassigned key opens its assignment menu";
    EXPECT_EQ (menus.menus[0].front().text, "UNASSIGNED");
}

TEST_F (SystemPages, stereoPairAsksWithTheAudioStateAndLinksOnlyOnYes)
{
    m.strips[46].name = "KEYS L";
    m.strips[47].name = "KEYS R";

    // Asked from the right channel of the pair: 46 and 47 form pair 47 / 2 = 23. The question
    // names the left channel first in any case and gives the asking channel as the source of the
    // copy.
    console.requestStereoPair (47, true);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Stereo pair");
    EXPECT_EQ (dialogs.requests[0].buttons, juce::StringArray ({"YES", "NO"}));
    EXPECT_EQ (dialogs.requests[0].icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (dialogs.requests[0].message,
               "Link KEYS L + KEYS R from KEYS R? PAN becomes L/R; patch/name stay independent. All 8 rack slots will also be copied.");
    EXPECT_FALSE (m.stereoLinks[23]) << "nothing before the answer";

    // The answer is the dialog's result and not a position in the button list: 1 is YES although
    // YES stands first, and 0 is NO.
    dialogs.answer (1);
    EXPECT_TRUE (m.stereoLinks[23]);
    EXPECT_FLOAT_EQ (console.getEngine().mixState.pan[46].load(), -1.0f);
    EXPECT_FLOAT_EQ (console.getEngine().mixState.pan[47].load(), 1.0f);

    // Unlinking is at once.
    console.requestStereoPair (46, false);
    // Either channel of the pair can unlink it. The unchanged request count on the next line shows
    // that no question was asked.
    EXPECT_FALSE (m.stereoLinks[23]);
    EXPECT_EQ (dialogs.requests.size(), 1u);

    // While audio runs: the other ending.
    m.audioRunning = true;
    // Setting the model's flag is enough to get the other wording; no audio device runs in this
    // test.
    console.requestStereoPair (0, true);
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_TRUE (dialogs.requests[1].message.endsWith (
        "? PAN becomes L/R; patch/name stay independent. AUDIO TETAP ON. Controls and all 8 rack slots "
        "copied from source. Destination rack changes after preparation. Level/routing changes may be "
        "audible."));
    m.audioRunning = false;

    // NO, and YES after a job started, leave the pair unlinked.
    dialogs.answer (0);
    EXPECT_FALSE (m.stereoLinks[0]);
    console.requestStereoPair (0, true);
    // The job starts between the question and the answer, so the busy state has to be checked
    // again when the answer arrives. A check made only on asking would link the pair here.
    m.rackBusy = true;
    dialogs.answer (1);
    EXPECT_FALSE (m.stereoLinks[0]);
    m.rackBusy = false;
}

TEST_F (SystemPages, stereoPairRefusesOutOfRangeBusyAndScan)
{
    // Inputs run from 0 to 47, so 48 is the first index past the end. Both requests are dropped
    // without a dialog.
    console.requestStereoPair (48, true);
    console.requestStereoPair (-1, true);
    EXPECT_TRUE (dialogs.requests.empty());

    m.rackBusy = true;
    console.requestStereoPair (2, true);
    EXPECT_TRUE (dialogs.requests.empty()) << "ignored without a message while a plug-in job runs";
    m.rackBusy = false;

    // Unlike a plug-in job, a scan is answered with a message. That one request is the refusal
    // itself, not the link question, and pair 1, channels 2 and 3, stays unlinked.
    m.scanBusy = true;
    console.requestStereoPair (2, true);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].message, "Tunggu scan selesai untuk link stereo.");
    EXPECT_FALSE (m.stereoLinks[1]);
}

TEST_F (SystemPages, noOnTheStereoBoxRestoresTheInputPanel)
{
    console.selectChannel (4);
    auto& panel = console.getSurface().getInputPanel();
    // Set without a notification, so that the toggle itself sends no request; it leaves the panel
    // as it looks while the question is open. On NO the panel has to go back to the model's state,
    // which is unlinked.
    panel.mono.setToggleState (true, juce::dontSendNotification); // the pending toggle
    console.requestStereoPair (4, true);
    dialogs.answer (0);
    EXPECT_FALSE (panel.mono.getToggleState());
    EXPECT_EQ (panel.mono.getButtonText(), "MONO");
}

TEST_F (SystemPages, theJackDeviceChosenOnTheDevicePageOpensOnTheEngineAndShowsItsRateAndBuffer)
{
    auto& manager = console.getEngine().getDeviceManager();
    console.showSetup();
    EXPECT_EQ (setupPage()->tiles[0], "ACTIVE DEVICE\nNo audio device");

    console.showAudioDevicePage();
    auto* selector = deviceSelector();
    ASSERT_NE (selector, nullptr);

    // As a user picks them: the device type box (JACK), then the output device box.
    auto boxes = comboBoxesIn (*selector);
    ASSERT_FALSE (boxes.empty());
    auto* typeBox = boxes.front();
    // Zero works as "not found" because a combo box keeps id 0 for no selection and gives it to no
    // item.
    int jackId = 0;

    for (int i = 0; i < typeBox->getNumItems(); ++i)
        if (typeBox->getItemText (i) == "JACK")
            jackId = typeBox->getItemId (i);

    ASSERT_NE (jackId, 0) << "no JACK device type";
    // Notifies synchronously, so the selector has switched type before the next line runs. It
    // rebuilds its device controls on such a change, which is why the boxes are collected anew
    // below; pointers from the first list must not be used again.
    typeBox->setSelectedId (jackId, juce::sendNotificationSync);
    velktest::pump (200);

    boxes = comboBoxesIn (*selector);
    ASSERT_GE (boxes.size(), 2u) << "no output device box";
    auto* outputBox = boxes[1];
    ASSERT_GT (outputBox->getNumItems(), 0) << "the JACK type lists no device";
    outputBox->setSelectedItemIndex (0, juce::sendNotificationSync);
    velktest::pumpUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; }, 5000);

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the engine's device manager opened nothing";
    EXPECT_EQ (device->getTypeName(), "JACK");

    // Sample rate and buffer size show on the page itself, not behind a button.
    const auto showsBox = [&] (const juce::String& text)
    {
        // Compares the start of the text only, as the entry may go on after the number, for
        // instance with the buffer's length in milliseconds. Hidden boxes do not count, since the
        // values have to be visible on the page.
        for (auto* box : comboBoxesIn (*selector))
            if (box->isVisible() && box->getText().startsWith (text))
                return true;

        return false;
    };
    const auto rate = juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz";
    const auto buffer = juce::String (device->getCurrentBufferSizeSamples()) + " samples";
    // Rate and buffer are taken from the opened device, so the test depends on no fixed JACK
    // settings.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return showsBox (rate) && showsBox (buffer); }, 3000)) << rate << ", " << buffer;
    EXPECT_EQ (velktest::findIn<juce::Button> (*selector, [] (juce::Button& b) { return b.getButtonText().contains ("advanced"); }),
               nullptr);

    // BACK returns to the same setup page, whose snapshot is unchanged; a
    // fresh one shows the device.
    console.previousPage();
    velktest::pumpUntil ([this] { return shownTitle() == "SETUP / AUDIO ENGINE"; }, 3000);
    EXPECT_EQ (setupPage()->tiles[0], "ACTIVE DEVICE\nNo audio device");
    console.showSetup();
    EXPECT_EQ (setupPage()->tiles[0], "ACTIVE DEVICE\n" + console.getEngine().deviceStatusText());
    EXPECT_TRUE (setupPage()->tiles[0].contains ("JACK")) << setupPage()->tiles[0];
    // Closes the device while the console and its engine still exist, so no audio callback runs
    // into the teardown. The device pointer above is dead from here on.
    manager.closeAudioDevice();
}
