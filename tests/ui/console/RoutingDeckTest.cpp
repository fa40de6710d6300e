// The ROUTING deck: layout, input selector, send flips on the engine's
// atomics, direct out, SEND LEVELS, and the decks the console builds.

#include "ui/console/RoutingDeck.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/ConsoleSurface.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;
namespace Ids = nativeUI::StripIds;

class RoutingDeckTest : public velktest::ClockedConsoleTest
{
protected:
    // Bound to the console of the base class, which is built before this member, so the tests read
    // the same engine that the decks change.
    ConsoleAudioEngine& engine = console.getEngine();

    // Gives the position of a send in the strip's target list, which is also its index in m.sends
    // and the number setSend takes, or -1 when the strip has no such send.
    int targetIndex (int stripId, const char* key, int number)
    {
        const auto targets = console.sendTargets (stripId);

        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].key == key && targets[i].number == number)
                return (int)i;

        return -1;
    }
};
} // namespace

TEST_F (RoutingDeckTest, laysOutItsControlsAsTheDeckTable)
{
    Console::RoutingDeck deck (console, 0);
    deck.setSize (103, 238);
    // The usable width, 103 less 2 pixels on each side. The integer divisions below must cut as
    // the deck's own do.
    const int a = 99;

    EXPECT_EQ (deck.getInputSelector().getBounds(), juce::Rectangle<int> (2, 0, 99, 22));
    EXPECT_EQ (deck.getGroupButton (0).getBounds(), juce::Rectangle<int> (2, 25, a / 4 - 1, 20));
    // Eighth button: fourth column of the second row, at x 2 + 297 / 4 = 76, and one row of 21
    // pixels below the first.
    EXPECT_EQ (deck.getGroupButton (7).getBounds(), juce::Rectangle<int> (2 + a * 3 / 4, 46, a / 4 - 1, 20));
    EXPECT_EQ (deck.getMatrixButton (0).getBounds(), juce::Rectangle<int> (2, 69, 32, 22));
    EXPECT_EQ (deck.getMatrixButton (5).getBounds(), juce::Rectangle<int> (2 + a * 2 / 3, 92, 32, 22));
    // Matrix buttons stand three to a row, so index 11 is the third column of the fourth row, at y
    // 69 + 3 * 23 = 138.
    EXPECT_EQ (deck.getMatrixButton (11).getBounds(), juce::Rectangle<int> (2 + a * 2 / 3, 138, 32, 22));
    EXPECT_EQ (deck.getLrButton().getBounds(), juce::Rectangle<int> (2, 163, 49, 22));
    EXPECT_EQ (deck.getMonoButton().getBounds(), juce::Rectangle<int> (51, 163, 49, 22));
    EXPECT_EQ (deck.getSendLevelsButton().getBounds(), juce::Rectangle<int> (2, 187, 99, 22));
    EXPECT_EQ (deck.getDirectOut().getBounds(), juce::Rectangle<int> (2, 212, 99, 22));

    EXPECT_EQ (deck.getGroupButton (2).getButtonText(), "G3");
    EXPECT_EQ (deck.getMatrixButton (11).getButtonText(), "12");
}

TEST_F (RoutingDeckTest, inputSelectorSetsTheSourceAndClearsStereoWhereNoRightNeighbourExists)
{
    {
        Console::RoutingDeck deck (console, 4);
        auto& box = deck.getInputSelector();
        // One entry for no input, 48 for USB and two for the PC.
        ASSERT_EQ (box.getNumItems(), 51);
        EXPECT_EQ (box.getItemText (0), "NO INPUT");
        EXPECT_EQ (box.getItemText (1), "USB 1");
        EXPECT_EQ (box.getItemText (48), "USB 48");
        EXPECT_EQ (box.getItemText (49), "PC L");
        EXPECT_EQ (box.getItemText (50), "PC R");
        // The item ID is the input plus 2: a JUCE combo box keeps ID 0 for no selection, and no
        // input is stored as -1, so it gets ID 1.
        EXPECT_EQ (box.getSelectedId(), m.strips[4].input + 2);
        EXPECT_TRUE (box.isEnabled());
    }

    struct Case
    {
        const char* item;
        int id, input;
        bool stereoAfter;
    };

    // Stereo needs the next input as its right side. USB 5 has USB 6 and PC L has PC R, but USB 48
    // does not pair with PC L, although that is the next index, and PC R and no input have nothing
    // to the right.
    const Case cases[] = {
        {"USB 5", 6, 4, true}, {"USB 48", 49, 47, false}, {"PC L", 50, 48, true}, {"PC R", 51, 49, false}, {"NO INPUT", 1, -1, false},
    };

    for (auto c : cases)
    {
        // Set again for each case, or a flag cleared by an earlier one would hide whether this
        // choice clears it.
        m.strips[4].stereo = true;
        Console::RoutingDeck deck (console, 4);
        // Synchronous notification, so the change has run by the time the checks read the model.
        deck.getInputSelector().setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (m.strips[4].input, c.input) << c.item;
        EXPECT_EQ (m.strips[4].stereo, c.stereoAfter) << c.item;
        EXPECT_EQ (engine.inputSource[4].load(), c.input) << c.item << ": reaches the engine";
    }

    for (int id : {Ids::master, Ids::firstGroup, Ids::firstBus, Ids::firstMatrix})
        EXPECT_FALSE (Console::RoutingDeck (console, id).getInputSelector().isEnabled()) << id;
}

TEST_F (RoutingDeckTest, routeButtonsFlipTheSendsOnFlagOnTheEngine)
{
    struct Case
    {
        const char* name;
        int stripId;
        const char* key;
        int number;
        std::function<juce::TextButton&(Console::RoutingDeck&)> button;
        // Reads the engine's own value, to show that the flip gets past the model.
        std::function<float (ConsoleAudioEngine&)> gain;
    };

    // Strip IDs run through all the families while the engine arrays start at zero in each: strip
    // 53 is read as group 2 and strip 62 as bus 3.
    const Case cases[] = {{"input G3", 5, "group", 2, [](auto& d) -> auto& {return d.getGroupButton (2);
}
, [] (auto& e) { return e.groupAssignGain[5][2].load(); }
}
, {"input matrix 5", 5, "matrix", 4, [](auto& d) -> auto& {return d.getMatrixButton (4);
}
, [] (auto& e) { return e.matrixSendDirect[5][4].load(); }
}
, {"input LR", 5, "lr", 0, [](auto& d) -> auto& {return d.getLrButton();
}
, [] (auto& e) { return e.mixState.inputToMaster[5].load(); }
}
, {"input MONO", 5, "mono", 0, [](auto& d) -> auto& {return d.getMonoButton();
}
, [] (auto& e) { return e.mixState.inputToMono[5].load(); }
}
, {"group LR", 53, "lr", 0, [](auto& d) -> auto& {return d.getLrButton();
}
, [] (auto& e) { return e.mixState.groupToMaster[2].load(); }
}
, {"bus matrix 12", 62, "matrix", 11, [](auto& d) -> auto& {return d.getMatrixButton (11);
}
, [] (auto& e) { return e.matrixSendBus[3][11].load(); }
}
,
}
;

for (auto& c : cases)
{
    const int t = targetIndex (c.stripId, c.key, c.number);
    ASSERT_GE (t, 0) << c.name;
    // Each send starts off at -6 dB, so the checks can tell a flip that keeps the level from one
    // that resets it. The deck is built afterwards and must show the send as off from the start.
    console.setSend (c.stripId, t, {-6.0f, false, false});

    Console::RoutingDeck deck (console, c.stripId);
    auto& button = c.button (deck);
    EXPECT_TRUE (button.isEnabled()) << c.name;
    EXPECT_FALSE (button.getToggleState()) << c.name;

    button.onClick();
    EXPECT_TRUE (m.sends[(size_t)c.stripId][(size_t)t].on) << c.name;
    // An assignment to a group has no level of its own and reads 0 dB once on; the other sends
    // keep their -6.
    EXPECT_EQ (m.sends[(size_t)c.stripId][(size_t)t].db, c.key == juce::String ("group") ? 0.0f : -6.0f) << c.name;
    EXPECT_GT (c.gain (engine), 0.0f) << c.name;
    EXPECT_TRUE (button.getToggleState()) << c.name << ": lit after the flip";

    button.onClick();
    EXPECT_FALSE (m.sends[(size_t)c.stripId][(size_t)t].on) << c.name;
    // Off means exactly zero gain, not merely a low one, while the level stays in the model.
    EXPECT_EQ (c.gain (engine), 0.0f) << c.name;
    EXPECT_FALSE (button.getToggleState()) << c.name;
}
}

TEST_F (RoutingDeckTest, onlyTheSendsAStripHasAreEnabledAndAMissingRouteChangesNothing)
{
    struct Case
    {
        int stripId;
        bool groups, matrices, lr, mono;
    };

    // Only the input strip reaches groups and MONO. Groups and effects still feed LR and the
    // matrices, buses and the master only the matrices, and a matrix or the phones nothing.
    const Case cases[] = {
        {0, true, true, true, true},
        {Ids::firstGroup, false, true, true, false},
        {Ids::firstFx, false, true, true, false},
        {Ids::firstBus, false, true, false, false},
        {Ids::master, false, true, false, false},
        {Ids::firstMatrix, false, false, false, false},
        {Ids::phones, false, false, false, false},
    };

    for (auto c : cases)
    {
        Console::RoutingDeck deck (console, c.stripId);
        EXPECT_EQ (deck.getGroupButton (0).isEnabled(), c.groups) << c.stripId;
        EXPECT_EQ (deck.getGroupButton (7).isEnabled(), c.groups) << c.stripId;
        EXPECT_EQ (deck.getMatrixButton (11).isEnabled(), c.matrices) << c.stripId;
        EXPECT_EQ (deck.getLrButton().isEnabled(), c.lr) << c.stripId;
        EXPECT_EQ (deck.getMonoButton().isEnabled(), c.mono) << c.stripId;

        // A route the strip does not have, or a number no family holds.
        const auto before = m.sends[(size_t)c.stripId];
        deck.toggleRoute ("lr", 3);
        // Matrix numbers run from 0 to 11, so 12 is one past the last and must be ignored even on
        // strips that have matrix sends.
        deck.toggleRoute ("matrix", 12);

        if (!c.groups)
            deck.toggleRoute ("group", 0);

        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (before[i].on, m.sends[(size_t)c.stripId][i].on) << c.stripId << " send " << i;
    }
}

TEST_F (RoutingDeckTest, directOutPatchesTheStripsOwnSourceToTheChosenOutput)
{
    const auto sources = console.outputSources();
    const int direct3 = nativeUI::findSource (sources, "direct", 2);
    // Rows of outputPatch are the source index less 1, so a source at index 0 would have no row.
    ASSERT_GT (direct3, 0);

    Console::RoutingDeck deck (console, 2);
    // ID 1 stands for no output. OUT 5 is item 5 with ID 6, and lands in outputAssignment[4].
    EXPECT_EQ (deck.getDirectOut().getSelectedId(), 1);
    EXPECT_EQ (deck.getDirectOut().getItemText (5), "OUT 5");
    deck.getDirectOut().setSelectedId (6, juce::sendNotificationSync);

    EXPECT_EQ (m.outputAssignment[4], direct3);
    EXPECT_TRUE (engine.outputPatch[direct3 - 1][4].load());

    // A bus patches its own source; master LR and phones have none and change nothing.
    const int bus2 = nativeUI::findSource (sources, "bus", 1);
    Console::RoutingDeck busDeck (console, Ids::firstBus + 1);
    busDeck.getDirectOut().setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (m.outputAssignment[4], bus2);
    EXPECT_FALSE (engine.outputPatch[direct3 - 1][4].load()) << "one source per output";

    const auto before = m.outputAssignment;

    // OUT 5 still belongs to the bus here. Choosing it and then going back to no output must
    // neither take it over nor clear it.
    for (int id : {Ids::master, Ids::phones})
    {
        Console::RoutingDeck other (console, id);
        other.getDirectOut().setSelectedId (6, juce::sendNotificationSync);
        other.getDirectOut().setSelectedId (1, juce::sendNotificationSync);
    }

    EXPECT_EQ (m.outputAssignment, before);
}

TEST_F (RoutingDeckTest, sendLevelsOpensTheSendWindowOfItsStrip)
{
    Console::RoutingDeck deck (console, 7);
    // No strip has the ID -1, so a callback that was not called would fail the check.
    int shown = -1;
    deck.onShowSends = [&shown] (int id) { shown = id; };
    deck.getSendLevelsButton().onClick();
    EXPECT_EQ (shown, 7);
}

TEST_F (RoutingDeckTest, theConsoleBuildsOneDeckPerDeckStripAndTheTickFollowsOutsideChanges)
{
    console.setSize (1440, 850);
    console.setDeckView (Console::routingDeck);
    auto& surface = console.getSurface();
    const auto& decks = surface.getRoutingDecks();
    const auto& strips = surface.getStrips();
    ASSERT_EQ ((size_t)decks.size(), strips.size() - 1) << "every strip before the master";

    // Decks and strips share one order, which is why decks[3] can stand for strip 3 further down.
    // The height of 238 is the fixed one of a routing deck.
    for (int i = 0; i < decks.size(); ++i)
    {
        EXPECT_EQ (decks[i]->getStripId(), strips[(size_t)i]->getStripId());
        EXPECT_TRUE (decks[i]->isVisible());
        EXPECT_EQ (decks[i]->getBounds(), juce::Rectangle<int> (strips[(size_t)i]->getX(), 94, strips[(size_t)i]->getWidth(), 238));
    }

    // The send changed elsewhere (a remote, a scene) shows on the next tick.
    const int t = targetIndex (3, "mono", 0);
    console.setSend (3, t, {0.0f, true, false});
    // setSend changes the model but does not repaint the deck, so the button stays dark until the
    // clock ticks.
    EXPECT_FALSE (decks[3]->getMonoButton().getToggleState());
    tickAt (1000.0);
    EXPECT_TRUE (decks[3]->getMonoButton().getToggleState());

    // decks is a reference to the surface's own list, so the loop sees its present state; an
    // emptied list would pass as well.
    console.setDeckView (Console::inputDeck);

    for (auto* deck : decks)
        EXPECT_FALSE (deck->isVisible());
}
