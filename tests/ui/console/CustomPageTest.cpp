// The custom page editor: opened by EDIT CUSTOM PAGE and "+ ASSIGN" on the
// CUSTOM layer, storing into the page that was current when it opened.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/CustomLayerBlocks.h"
#include "ui/widgets/LayerBank.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;
using nativeUI::CustomLayerBlocks;
// editor() compares the window's name with this, so it must match the console's title to the
// letter.
const juce::String editorTitle ("CUSTOM PAGE / pilih kotak slot, lalu pilih channel");

// Starts each test on the CUSTOM layer, as EDIT CUSTOM PAGE is not shown on the first layer, for
// instance.
class CustomPage : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        console.setSize (1440, 850);
        // The layer buttons have consecutive ids, so the first one plus a layer's index addresses
        // that layer's button.
        click (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::custom));
        ASSERT_EQ (console.getCurrentLayer(), nativeUI::Layers::custom);
    }

    // Null covers every way of not being open: no window yet, a hidden one, another title or other
    // content. Closing only hides the window, hence the visibility check.
    CustomLayerBlocks* editor()
    {
        auto* window = console.getPageWindow();
        return window != nullptr && window->isVisible() && window->getName() == editorTitle
                   ? dynamic_cast<CustomLayerBlocks*> (window->getContentComponent())
                   : nullptr;
    }

    // A click of the console's own control: its action is posted.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        // triggerClick() only posts a message; without running the loop the caller would check the
        // state before the click.
        velktest::pump (80);
    }

    // Strip ids the CUSTOM layer shows, by place.
    std::map<int, int> shownStrips()
    {
        // Strips and places are parallel lists. Places without a strip are left out, and
        // operator[] on the result gives 0 for them, which is also a strip id.
        std::map<int, int> shown;
        auto& surface = console.getSurface();

        for (size_t i = 0; i < surface.getStrips().size() && i < surface.getStripPlaces().size(); ++i)
            shown[surface.getStripPlaces()[i]] = surface.getStrips()[i]->getStripId();

        return shown;
    }
};
} // namespace

TEST_F (CustomPage, editCustomPageOpensTheEditorWithEveryPlaceEmpty)
{
    auto& button = console.getEditCustomButton();
    EXPECT_EQ (button.getButtonText(), "EDIT CUSTOM PAGE");
    ASSERT_TRUE (button.isVisible());
    click (button);

    auto* e = editor();
    ASSERT_NE (e, nullptr) << "EDIT CUSTOM PAGE opened no editor";
    EXPECT_EQ (e->getWidth(), 900);
    EXPECT_EQ (e->getHeight(), 560);

    for (int i = 0; i < CustomLayerBlocks::numPlaces; ++i)
    {
        EXPECT_EQ (e->placeButton (i).getButtonText(), juce::String (i + 1) + " / EMPTY");
        EXPECT_EQ (e->placeButton (i).getToggleState(), i == 0) << i;
    }

    for (int j = 0; j < CustomLayerBlocks::numFamilies; ++j)
    {
        EXPECT_EQ (e->familyButton (j).getButtonText(), CustomLayerBlocks::families[(size_t)j].caption);
        EXPECT_EQ (e->familyButton (j).getToggleState(), j == 0);
    }

    // IN 1-16 offers inputs 1-16 by their names.
    for (int k = 0; k < CustomLayerBlocks::numStripButtons; ++k)
    {
        // The strip buttons are one pool shared by all families; those beyond the size of the
        // chosen family are hidden.
        EXPECT_EQ (e->stripButton (k).isVisible(), k < 16) << k;

        if (k < 16)
        {
            EXPECT_EQ (e->stripButton (k).getButtonText(), m.strips[(size_t)k].name);
        }
    }

    EXPECT_EQ (e->emptySlotButton().getButtonText(), "EMPTY SLOT");

    // Every empty place of the layer opens the editor too.
    console.getPageWindow()->setVisible (false);
    // The window was hidden directly, not through its close button: that would block reopening for
    // 750 ms of the test's clock, which stands still here.
    auto& assigns = console.getSurface().getAssignButtons();
    ASSERT_EQ (assigns.size(), 16);
    EXPECT_EQ (assigns[5]->getButtonText(), "+ ASSIGN");
    click (*assigns[5]);
    EXPECT_NE (editor(), nullptr) << "+ ASSIGN opened no editor";
}

TEST_F (CustomPage, placesTakeStripsDcasAndEmptySlotAndTheLayerShowsThemAtOnce)
{
    m.dcas[0].name = "DRUMS";
    console.editCustom();
    auto* e = editor();
    ASSERT_NE (e, nullptr);
    // A reference to the live page, so each check below sees the latest edit; -1 marks an empty
    // place.
    const auto& page = m.customPages[0];

    // Place 3, MASTER, its second strip: mono (49) at index 2.
    click (e->placeButton (2));
    // The order counts: a strip button writes into the place selected before it, and the family
    // decides which id it stands for. MASTER starts at 48, so button 1 stores 49.
    click (e->familyButton (8));
    EXPECT_EQ (e->getSelectedPlace(), 2);
    EXPECT_TRUE (e->placeButton (2).getToggleState());
    EXPECT_FALSE (e->placeButton (0).getToggleState());

    for (int k = 0; k < CustomLayerBlocks::numStripButtons; ++k)
        EXPECT_EQ (e->stripButton (k).isVisible(), k < 3) << k;

    click (e->stripButton (1));
    EXPECT_EQ (page[2], 49);
    EXPECT_EQ (e->placeButton (2).getButtonText(), "3 / " + m.strips[49].name);
    EXPECT_TRUE (e->stripButton (1).getToggleState());
    EXPECT_FALSE (e->stripButton (0).getToggleState());
    EXPECT_EQ (shownStrips()[2], 49) << "the visible CUSTOM layer did not show the mono strip at place 3";
    EXPECT_EQ (console.getSurface().getAssignButtons().size(), 15);

    // Place 1, DCA, its first: 99, named after the DCA and shown as a DCA strip.
    click (e->placeButton (0));
    click (e->familyButton (9));
    click (e->stripButton (0));
    // DCAs share the number range of the strips and start at 99, so 99 means m.dcas[0].
    EXPECT_EQ (page[0], 99);
    EXPECT_EQ (e->placeButton (0).getButtonText(), "1 / DRUMS");
    ASSERT_EQ (console.getSurface().getDcaPlaces().size(), 1u);
    EXPECT_EQ (console.getSurface().getDcaPlaces()[0], std::make_pair (0, 0));

    // EMPTY SLOT clears it again.
    click (e->emptySlotButton());
    // EMPTY SLOT acts on the selected place, which is still place 1; place 3 keeps its strip.
    EXPECT_EQ (page[0], -1);
    EXPECT_EQ (e->placeButton (0).getButtonText(), "1 / EMPTY");
    EXPECT_TRUE (console.getSurface().getDcaPlaces().empty());
}

TEST_F (CustomPage, theEditorKeepsItsPageWhenThePageBoxChanges)
{
    console.editCustom();
    auto* e = editor();
    ASSERT_NE (e, nullptr);

    // The box's item ids start at 1, as JUCE keeps 0 for no selection, so 3 is page index 2. The
    // synchronous notification makes the console switch before the next line.
    console.getCustomPageBox().setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (console.getCustomPage(), 2);
    click (e->placeButton (4));
    click (e->familyButton (3));
    click (e->stripButton (0));

    EXPECT_EQ (m.customPages[0][4], 51) << "the edit went elsewhere than the page it opened on";
    // Checking the page now shown as well rules out an edit written to both.
    EXPECT_EQ (m.customPages[2][4], -1);
    EXPECT_EQ (e->placeButton (4).getButtonText(), "5 / " + m.strips[51].name);
    // The layer shows page 3, still empty.
    EXPECT_EQ (console.getSurface().getAssignButtons().size(), 16);
}

TEST_F (CustomPage, stripRowsAreSpreadOverTheHeightDownToThirtySixApart)
{
    // Built on its own, without a console: the reader reports every place empty and the writer
    // drops edits, as only the layout matters here.
    CustomLayerBlocks e (
        juce::StringArray(), [] (int) { return -1; }, [] (int, int) {});

    struct Case
    {
        int w, h;
        juce::Rectangle<int> place9, family6, strip5, strip19, emptySlot;
    };

    // Strip buttons stand five to a row from y = 222, so 5 opens row 1 and 19 ends row 3. At
    // height 560 the rows are 72 apart: 222 + 72 = 294 and 222 + 3 * 72 = 438. At 414 they are 36
    // apart, giving 258 and 330, and at 300 they stay so. Buttons are 4 lower than their row, and
    // EMPTY SLOT starts 40 above the bottom edge.
    const Case cases[] = {
        {900, 560, {8, 66, 105, 54}, {184, 174, 172, 34}, {8, 294, 172, 68}, {712, 438, 172, 68}, {8, 520, 150, 32}},
        {900, 414, {8, 66, 105, 54}, {184, 174, 172, 34}, {8, 258, 172, 32}, {712, 330, 172, 32}, {8, 374, 150, 32}},
        {900, 300, {8, 66, 105, 54}, {184, 174, 172, 34}, {8, 258, 172, 32}, {712, 330, 172, 32}, {8, 260, 150, 32}},
    };

    for (const auto& c : cases)
    {
        e.setSize (c.w, c.h);
        EXPECT_EQ (e.placeButton (8).getBounds(), c.place9) << c.h;
        EXPECT_EQ (e.familyButton (6).getBounds(), c.family6) << c.h;
        EXPECT_EQ (e.stripButton (5).getBounds(), c.strip5) << c.h;
        EXPECT_EQ (e.stripButton (19).getBounds(), c.strip19) << c.h;
        EXPECT_EQ (e.emptySlotButton().getBounds(), c.emptySlot) << c.h;
    }
}

TEST_F (CustomPage, nothingOpensWithinThreeQuartersOfASecondOfClosingThePageWindow)
{
    now = 5000.0;
    console.editCustom();
    ASSERT_NE (editor(), nullptr);
    console.getPageWindow()->closeButtonPressed();
    ASSERT_FALSE (console.getPageWindow()->isVisible());

    // 749 ms after the close, just inside the limit of 750. The 80 ms that click() pumps do not
    // count, as the console reads the test's clock.
    now = 5749.0;
    click (console.getEditCustomButton());
    EXPECT_EQ (editor(), nullptr) << "the touch that closed the window reopened the editor";

    now = 5751.0;
    click (console.getEditCustomButton());
    EXPECT_NE (editor(), nullptr);
}

TEST_F (CustomPage, editCustomPageThePageBoxAndMetersEachTakeTheirOwnClicks)
{
    console.setVisible (true); // hit tests need a visible console; it stays off the desktop

    for (int width : {1440, 1280, 1024})
    {
        console.setSize (width, 850);
        juce::Component* controls[] = {&console.getEditCustomButton(), &console.getCustomPageBox(), console.getMetersButton()};

        for (auto* control : controls)
        {
            ASSERT_TRUE (control->isVisible()) << width;
            // getBounds() is relative to the parent, so it suits getComponentAt() only for direct
            // children of the console.
            const auto centre = control->getBounds().getCentre();
            auto* hit = console.getComponentAt (centre);
            // A child of the control counts as well: JUCE's combo box covers most of itself with a
            // label, which can take the hit.
            EXPECT_TRUE (hit == control || (hit != nullptr && control->isParentOf (hit)))
                << width << ": " << control->getName() << " is covered by " << (hit != nullptr ? hit->getName() : "nothing");
        }

        // Only on the CUSTOM layer of the mixer view.
        click (console.consoleButton (Console::firstLayerButton));
        EXPECT_FALSE (console.getEditCustomButton().isVisible());
        // Back to CUSTOM, because the next width needs the button visible again.
        click (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::custom));
    }
}
