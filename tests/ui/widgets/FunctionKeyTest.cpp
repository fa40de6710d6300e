// USER KEY labels and lamps, and which window a surface function finds open.

#include "ui/console/FunctionPages.h"
#include "ui/model/MixerModel.h"
#include "ui/widgets/UserKeyLabels.h"

#include <gtest/gtest.h>

using namespace nativeUI;

TEST (UserKeys, labelsFollowTheActionCode)
{
    MixerModel model;
    model.nameDefaultStrips();
    // The custom names are set after the defaults, so the labels expected below hold whatever the
    // defaults are.
    model.strips[5].name = "Kick";
    model.strips[50].name = "PHONES";
    model.dcas[3].name = "Drums";

    struct Case
    {
        int key, action;
        juce::String text;
    };

    // Codes from 100 address strips by index and codes from 200 address DCAs: 105 is strips[5],
    // 150 is strips[50], 203 is dcas[3]. 208 is past the last DCA. Codes with no function,
    // including -1, leave just the two-digit key number and a space.
    const Case cases[] = {
        {1, 1, "01 TAP"},          {2, 0, "02 "},
        {3, 2, "03 CLR SOLO"},     {4, 3, "04 MUTE ALL"},
        {5, 4, "05 CHANNEL"},      {6, 105, "06 M Kick"},
        {7, 150, "07 M PHONES"},   {8, 203, "08 M Drums"},
        {9, 199, "09 "},           {10, 11, "10 "},
        {11, 208, "11 "},          {12, 99, "12 "},
        {13, -1, "13 "},           {14, 10, "14 SELECT MUTE"},
        {15, 9, "15 PHONES MUTE"}, {16, 7, "16 SETUP"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (userKeyFace (c.key, c.action, model).text, c.text) << c.action;
}

TEST (UserKeys, lampsFollowTheMutesTheyControl)
{
    MixerModel model;
    model.nameDefaultStrips();

    EXPECT_FALSE (userKeyFace (6, 105, model).lit);
    model.strips[5].mute = true;
    EXPECT_TRUE (userKeyFace (6, 105, model).lit);

    EXPECT_FALSE (userKeyFace (1, 3, model).lit);
    model.muteAll = true;
    EXPECT_TRUE (userKeyFace (1, 3, model).lit);

    // Action 8 follows strips[49] and action 9 follows strips[50], so muting the first must leave
    // the second lamp dark.
    model.strips[49].mute = true;
    EXPECT_TRUE (userKeyFace (1, 8, model).lit);
    EXPECT_FALSE (userKeyFace (1, 9, model).lit);
    model.strips[50].mute = true;
    // Actions 150 and 9 both control strips[50], so one mute lights both lamps.
    EXPECT_TRUE (userKeyFace (1, 150, model).lit);
    EXPECT_TRUE (userKeyFace (1, 9, model).lit);

    // Action 10 follows whichever strip is selected: strip 5 was muted above, strip 6 was not.
    model.selectedStrip = 5;
    EXPECT_TRUE (userKeyFace (1, 10, model).lit);
    model.selectedStrip = 6;
    EXPECT_FALSE (userKeyFace (1, 10, model).lit);

    model.dcas[7].mute = true;
    EXPECT_TRUE (userKeyFace (1, 207, model).lit);

    // Runs last on purpose of coverage: mute all, three strips and a DCA are still muted, and none
    // of that may light these keys.
    for (int never : {0, 1, 2, 4, 5, 6, 7, 11, 199, 500})
        EXPECT_FALSE (userKeyFace (1, never, model).lit) << never;
}

TEST (FunctionPages, aFunctionFindsOnlyTheWindowItOpens)
{
    FunctionPageWindows setup;
    setup.pageWindowVisible = true;
    setup.pageWindowTitle = "SETUP / AUDIO";

    // A visible page window is not enough; its title has to belong to the function asked for.
    EXPECT_EQ (openFunctionWindow (14, setup), FunctionWindow::none) << "Patch does not close SETUP";
    EXPECT_EQ (openFunctionWindow (15, setup), FunctionWindow::page);

    struct Case
    {
        int action;
        const char* title;
        FunctionWindow expected;
    };

    // The part after the slash matters only for some functions: 14 accepts PATCH / OUTPUTS, but 68
    // and 69 share SEND LINKED and are told apart by BUSES or CHANNELS.
    const Case pages[] = {{14, "PATCH / OUTPUTS", FunctionWindow::page},
                          {60, "SHOW / SCENES", FunctionWindow::page},
                          {68, "SEND LINKED / SELECT BUSES", FunctionWindow::page},
                          {69, "SEND LINKED / SELECT BUSES", FunctionWindow::none},
                          {69, "SEND LINKED / SELECT CHANNELS", FunctionWindow::page},
                          {79, "CUSTOM PAGE 2", FunctionWindow::page},
                          {33, "PATCH", FunctionWindow::none}};

    for (const auto& c : pages)
    {
        FunctionPageWindows w;
        w.pageWindowVisible = true;
        w.pageWindowTitle = c.title;
        EXPECT_EQ (openFunctionWindow (c.action, w), c.expected) << c.action << " " << c.title;

        // The title is left in place, so this shows that a hidden window's old title does not
        // count as open.
        w.pageWindowVisible = false;
        EXPECT_EQ (openFunctionWindow (c.action, w), FunctionWindow::none) << "hidden page window, " << c.action;
    }

    FunctionPageWindows windows;
    // All three are visible together, so each function must pick its own window and not the first
    // one open.
    windows.metersVisible = windows.keyboardVisible = windows.sendsVisible = true;
    EXPECT_EQ (openFunctionWindow (32, windows), FunctionWindow::meters);
    EXPECT_EQ (openFunctionWindow (42, windows), FunctionWindow::keyboard);
    EXPECT_EQ (openFunctionWindow (50, windows), FunctionWindow::sends);
    windows.sendsVisible = false;
    // Meters and keyboard are still visible, but function 50 must not fall back to either.
    EXPECT_EQ (openFunctionWindow (50, windows), FunctionWindow::none);
}
