// The console's racks against the project's test bundles: a slot click opens
// the picker, a pick loads into channel, master and bus racks, slot moves,
// REMOVE, the bypass and the scan and import controls.

#include "ConsoleRackFixture.h"

#include "engine/DataFolder.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/plugins/NativePluginPicker.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/RackControls.h"

using nativeUI::RackControls;
namespace ids = nativeUI::StripIds;
using velktest::ConsoleRacks;

// Works the racks of a console as a user would, with clicks and picks, and compares the strip
// model with the engine's slots and bypass flags afterwards. Loads and moves run as jobs: the busy
// flag goes up at once, and the result arrives while messages are pumped, so a test waits for the
// flag before it reads a slot. Failures and reports are collected as dialog requests and checked
// by title and text. Several tests raise a busy flag by hand to see which operations it holds
// back, and lower it themselves.
TEST_F (ConsoleRacks, aClickOnARackSlotOpensThePickerAndAPickLoadsIntoThatSlot)
{
    // The known list holds this one plug-in, which is why the picker must show one company and one
    // row.
    racktest::addToKnownList (engine(), "VelkTestGain");
    m.selectedStrip = 4;
    // The strip was selected by writing the model, so the rack buttons are brought up to date by
    // hand before one is clicked.
    console.getSurface().refreshRack();

    // The console's own rack button, as the user clicks it.
    auto& button = console.getSurface().getRackButtons()[2];
    button.triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console.getOpenPicker() != nullptr; }, 3000));
    EXPECT_EQ (m.selectedSlot, 2);

    auto* picker = dynamic_cast<nativeUI::NativePluginPicker*> (console.getOpenPicker());
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getCompanies().joinIntoString ("|"), "VELK Test");
    ASSERT_EQ (picker->getVisible().size(), 1u);

    // The selection moves while the picker is open: the load still goes to 5/3.
    m.selectedStrip = 9;
    const auto now = juce::Time::getCurrentTime();
    auto& list = picker->getPluginList();
    // The row is clicked through the list's own callback, with a mouse event made up for it, so no
    // real pointer is needed.
    picker->listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &list,
                                                     &list, now, {}, now, 1, false));

    // Waits for the instance and the end of the job together, so that the checks below do not run
    // in the middle of it.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return slot (4, 2) != nullptr && !m.rackBusy; }, 10000));
    EXPECT_EQ (slot (4, 2)->getName(), "VELK Test Plugin");
    EXPECT_EQ (slot (9, 2), nullptr);
    EXPECT_EQ (console.getSurface().getRackButtons()[2].getButtonText().isEmpty(), false);
    // A call-out box lives on the desktop, not inside the console, so it is dismissed here.
    closePickers();
}

TEST_F (ConsoleRacks, loadsIntoChannelMasterAndBusRacksClearingTheBypass)
{
    struct Case
    {
        int stripId, slot;
    };

    // One case for each kind of rack: an input, the master, a bus and an FX strip. The offsets
    // count from zero, so firstBus + 4 is the fifth bus.
    const Case cases[] = {{3, 0}, {ids::master, 7}, {ids::firstBus + 4, 1}, {ids::firstFx + 2, 5}};

    for (const auto& c : cases)
    {
        // The bypass is set in the model and in the engine before the load, so that the load has
        // something to clear on both sides.
        m.strips[(size_t)c.stripId].bypass[(size_t)c.slot] = true;
        // A reference, not a copy: the check after the load reads the strip's present bypass
        // through it.
        const auto& r = m.strips[(size_t)c.stripId];
        engine().setRackSlotBypass (r.kind, r.index, c.slot, true);

        loadAndWait (c.stripId, c.slot, "VelkTestGain");

        ASSERT_NE (slot (c.stripId, c.slot), nullptr) << c.stripId;
        EXPECT_FALSE (r.bypass[(size_t)c.slot]) << c.stripId;
    }

    EXPECT_FALSE (engine().mixState.channelSlotBypass[3][0].load());
    EXPECT_FALSE (engine().mixState.masterSlotBypass[7].load());
    EXPECT_TRUE (dialogs.requests.empty());
}

TEST_F (ConsoleRacks, aFailedLoadShowsItsTextInTheVst3BoxAndClearsBusy)
{
    struct Case
    {
        const char* bundle;
        int stripId;
        const char* text;
    };

    // The same bundle is refused by both racks, but an input and a bus word the reason
    // differently.
    const Case cases[] = {
        {"VelkTestQuad", 6, "Plugin requires an unsupported audio bus layout (maximum stereo)."},
        {"VelkTestQuad", ids::firstBus, "Plugin requires an unsupported bus layout"},
    };

    for (const auto& c : cases)
    {
        // Requests add up over the cases; clearing them lets the count of one, and the index 0
        // below, speak for this load alone.
        dialogs.requests.clear();
        loadAndWait (c.stripId, 1, c.bundle);
        ASSERT_EQ (dialogs.requests.size(), 1u);
        EXPECT_EQ (dialogs.requests[0].title, "VST3");
        EXPECT_EQ (dialogs.requests[0].message, c.text);
        EXPECT_EQ (slot (c.stripId, 1), nullptr);
        EXPECT_FALSE (m.rackBusy);
    }
}

TEST_F (ConsoleRacks, aPickDuringAJobOrScanDoesNothingAndLeavesTheirBusyFlag)
{
    const auto id = racktest::addToKnownList (engine(), "VelkTestGain");
    const auto list = engine().scannedPluginList();

    // No job stands behind the flag, so it can only fall if the refused pick lowers it, which
    // would end another job's busy state early.
    for (bool* flag : {&m.rackBusy, &m.scanBusy})
    {
        *flag = true;
        console.pickPlugin (2, 0, list, 1);
        // Leaves time for a load that was started by mistake to reach the slot.
        velktest::pump (300);
        EXPECT_TRUE (*flag);
        EXPECT_EQ (slot (2, 0), nullptr);
        *flag = false;
    }

    // Indices outside the list: nothing either.
    for (int n : {0, 2})
    {
        console.pickPlugin (2, 0, list, n);
        EXPECT_FALSE (m.rackBusy);
    }
    juce::ignoreUnused (id);
}

TEST_F (ConsoleRacks, moveRackExchangesBypassAndSelectsTheTarget)
{
    loadAndWait (10, 0, "VelkTestGain");
    loadAndWait (10, 1, "VelkTestMono");
    // Holding both instances lets the checks compare pointers: the move must exchange the same
    // objects, not load them again.
    const auto first = slot (10, 0), second = slot (10, 1);
    // The bypass belongs to the plug-in and travels with it: after the move slot 1 is bypassed and
    // slot 0 is not.
    console.setSlotBypass (10, 0, true);

    console.moveRack (10, 0, 1);
    EXPECT_TRUE (m.rackBusy);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 5000));

    EXPECT_EQ (slot (10, 1), first);
    EXPECT_EQ (slot (10, 0), second);
    EXPECT_FALSE (m.strips[10].bypass[0]);
    EXPECT_TRUE (m.strips[10].bypass[1]);
    EXPECT_TRUE (engine().mixState.channelSlotBypass[10][1].load());
    EXPECT_EQ (m.selectedSlot, 1);

    // Refusals: an empty source, the same slot, a running job.
    m.selectedSlot = 5;
    console.moveRack (10, 4, 6);
    console.moveRack (10, 1, 1);
    m.rackBusy = true;
    console.moveRack (10, 0, 2);
    m.rackBusy = false;
    velktest::pump (200);
    EXPECT_EQ (m.selectedSlot, 5);
    EXPECT_EQ (slot (10, 2), nullptr);
}

TEST_F (ConsoleRacks, removeEmptiesBothSidesOfALinkedPairAndWorksDuringAScan)
{
    loadAndWait (20, 3, "VelkTestGain");
    loadAndWait (21, 3, "VelkTestGain");
    loadAndWait (21, 4, "VelkTestGain");
    // Links are stored per pair, under the left strip's id halved: 20 / 2 = 10 stands for strips
    // 20 and 21.
    m.stereoLinks[10] = true;
    m.strips[21].bypass[3] = true;
    m.selectedStrip = 20;
    m.selectedSlot = 3;

    auto& remove = console.getRackControls().rowButton (RackControls::remove);
    m.rackBusy = true;
    console.removeSelectedPlugin();
    EXPECT_NE (slot (20, 3), nullptr) << "nothing while a job runs";
    m.rackBusy = false;

    // Unlike a pick, removal is held back only by a plug-in job; a running scan does not stop it.
    m.scanBusy = true;
    remove.triggerClick();
    velktest::pump (50);
    m.scanBusy = false;

    EXPECT_EQ (slot (20, 3), nullptr);
    EXPECT_EQ (slot (21, 3), nullptr);
    EXPECT_FALSE (m.strips[21].bypass[3]);
    // Only the slot with the same number is emptied on the partner; its neighbour keeps its
    // plug-in.
    EXPECT_NE (slot (21, 4), nullptr);
}

TEST_F (ConsoleRacks, onReadsOffBypassAndTogglesTheSelectedSlot)
{
    loadAndWait (7, 2, "VelkTestGain");
    m.selectedStrip = 7;
    m.selectedSlot = 2;
    auto& on = console.getRackControls().rowButton (RackControls::onOff);

    on.triggerClick();
    velktest::pump (50);
    // The button's text is taken from the model on a refresh, so the test asks for one instead of
    // relying on a tick.
    console.getRackControls().refresh();
    EXPECT_TRUE (m.strips[7].bypass[2]);
    EXPECT_TRUE (engine().mixState.channelSlotBypass[7][2].load());
    EXPECT_EQ (on.getButtonText(), "OFF / BYPASS");

    on.triggerClick();
    velktest::pump (50);
    console.getRackControls().refresh();
    EXPECT_EQ (on.getButtonText(), "ON");

    m.rackBusy = true;
    console.getRackControls().refresh();
    EXPECT_FALSE (on.isEnabled());
    m.rackBusy = false;
}

TEST_F (ConsoleRacks, guiAsliOpensTheEditorWindowAndAnEmptySlotOpensNone)
{
    loadAndWait (5, 0, "VelkTestGain");
    m.selectedStrip = 5;
    // Only slot 0 is loaded. The empty slot goes first, while no window exists yet that could be
    // mistaken for a new one.
    m.selectedSlot = 1;
    console.openPluginWindow();
    EXPECT_EQ (console.getPluginWindow(), nullptr);
    EXPECT_EQ (m.editorSurfaceOwner, &console);

    m.selectedSlot = 0;
    console.getRackControls().rowButton (RackControls::guiAsli).triggerClick();
    velktest::pump (50);
    auto* window = console.getPluginWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "VELK Test Plugin / ORIGINAL GUI");
    EXPECT_TRUE (window->isVisible());

    // The view is the editor's size plus 16 each way, 500 x 300 giving 516 x 316, as long as it
    // fits. 900 x 700 does not fit an area of 800 x 600 and is held to 740 x 500, which is 60 and
    // 100 less than the area.
    EXPECT_EQ (nativeUI::NativePluginWindow::viewportSize ({0, 0, 1920, 1080}, 500, 300), juce::Point<int> (516, 316));
    EXPECT_EQ (nativeUI::NativePluginWindow::viewportSize ({0, 0, 800, 600}, 900, 700), juce::Point<int> (740, 500));

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (console.getPluginWindow(), window) << "the close button only hides it";
}

TEST_F (ConsoleRacks, importWebListReadsTheWebCacheWithoutChangingIt)
{
    const auto cache = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("VelkMoruConsole")
                           .getChildFile ("plugins.xml");
    // The first press must find no cache, whatever an earlier run left in that folder.
    cache.deleteFile();
    auto& button = console.getRackControls().rowButton (RackControls::importWebList);

    button.triggerClick();
    velktest::pump (50);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Plugin list");
    EXPECT_EQ (dialogs.requests[0].icon, juce::MessageBoxIconType::InfoIcon) << "a missing cache is information, not a warning";
    EXPECT_EQ (dialogs.requests[0].message, "Cache plugins.xml Web tidak ditemukan atau tidak valid.");

    juce::KnownPluginList list;
    list.addType (racktest::describeBundle ("VelkTestGain"));
    list.addType (racktest::describeBundle ("VelkTestMono"));
    // The folder may not exist yet, and writing the file needs it.
    cache.getParentDirectory().createDirectory();
    ASSERT_TRUE (list.createXml()->writeTo (cache));
    // The bytes are kept from before the import, so even a rewrite with the same plug-ins in
    // another form would show.
    juce::MemoryBlock before;
    cache.loadFileAsData (before);

    button.triggerClick();
    velktest::pump (50);
    // Requests add up in this test, so the second press answers at index 1.
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_EQ (dialogs.requests[1].title, "Plugin list");
    EXPECT_EQ (dialogs.requests[1].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (dialogs.requests[1].message, "Daftar plugin Web dibaca. Tidak ada sesi atau file Web yang diubah.");
    EXPECT_EQ (engine().scannedPluginList().size(), 2);

    juce::MemoryBlock after;
    cache.loadFileAsData (after);
    EXPECT_EQ (before, after);
}

TEST_F (ConsoleRacks, scanShowsCancelScanRefusesDuringAJobAndReportsNativeScan)
{
    auto& scan = console.getRackControls().scanButton();

    m.rackBusy = true;
    scan.triggerClick();
    velktest::pump (50);
    EXPECT_FALSE (m.scanBusy) << "no scan starts during a plug-in job";
    m.rackBusy = false;

    // The button's own callback, called directly: an empty search path ends
    // the scan at once, and its answer waits for the message loop.
    scan.onClick();
    EXPECT_TRUE (m.scanBusy);
    console.getRackControls().refresh();
    EXPECT_EQ (scan.getButtonText(), "CANCEL SCAN");

    // A second press cancels; the result still arrives as "Native scan".
    scan.onClick();
    // Cancelling only raises a flag. The scan stays busy until its result has come through the
    // message loop, so a new one cannot start in between.
    EXPECT_TRUE (m.scanCancel.load());
    EXPECT_TRUE (m.scanBusy);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.scanBusy; }, 20000));
    EXPECT_EQ (scan.getButtonText(), "SCAN VST3");
    ASSERT_FALSE (dialogs.requests.empty());
    // The last request is the one to read, since the report comes at the end of the scan.
    EXPECT_EQ (dialogs.requests.back().title, "Native scan");
    EXPECT_TRUE (dialogs.requests.back().message.contains (" plugin tersedia. "));
}
