// Layers: the strips each shows, where they sit, and the bank offered to the
// MIDI surface.

#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace nativeUI;

namespace
{
// Checks how a layer number becomes a list of strip ids, which place a strip takes, and which bank
// is offered to the MIDI surface. Expected lists are built from runs of consecutive ids, with the
// master, id 48, appended where a layer shows it. The last test feeds bank lists to a single
// LayerBankOffer, whose memory of the previous offer makes the order of its calls matter.
std::vector<int> range (int first, int count)
{
    std::vector<int> ids ((size_t)count);
    std::iota (ids.begin(), ids.end(), first);
    return ids;
}

std::vector<int> withMaster (std::vector<int> ids)
{
    ids.push_back (48);
    return ids;
}
} // namespace

TEST (Layers, eachLayerHoldsItsStripsInPlaceOrder)
{
    struct Case
    {
        int layer;
        std::vector<int> ids;
        const char* button;
    };

    // Strip ids run on without gaps: inputs 0 to 47, masters 48 to 50, groups from 51, buses from
    // 59, effects from 79 and matrices 87 to 98. Layers 3 and 10 have no fixed strips.
    const Case cases[] = {
        {0, withMaster (range (0, 16)), "CH 1 - 16"},
        {1, withMaster (range (16, 16)), "CH 17 - 32"},
        {2, withMaster (range (32, 16)), "CH 33 - 48"},
        {3, {}, "CUSTOM"},
        {4, withMaster (range (51, 8)), "GRP"},
        {5, withMaster (range (59, 10)), "BUS 1-10"},
        {6, withMaster (range (69, 10)), "BUS 11-20"},
        {7, withMaster (range (79, 8)), "FX SEND 1-8"},
        {8, withMaster (range (87, 12)), "MATRIX"},
        {9, {48, 49, 50}, "MASTER"},
        {10, {}, "LINK / DCA"},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Layers::stripIdsForLayer (c.layer), c.ids) << c.layer;
        EXPECT_EQ (Layers::buttonText (c.layer), c.button);
    }

    EXPECT_TRUE (Layers::stripIdsForLayer (11).empty());
    EXPECT_TRUE (Layers::stripIdsForLayer (-1).empty());
}

TEST (Layers, masterLrTakesTheLastPlaceExceptOnTheMasterLayer)
{
    // The master is ninth in the group layer's list, at index 8, yet goes to place 16 and leaves a
    // gap after the eight groups.
    EXPECT_EQ (Layers::stripPlace (4, 8, 48, -1), 16);
    EXPECT_EQ (Layers::stripPlace (0, 16, 48, -1), 16);
    EXPECT_EQ (Layers::stripPlace (9, 0, 48, -1), 0);
    EXPECT_EQ (Layers::stripPlace (9, 2, 50, -1), 2);
    // On the custom layer the last argument decides: slot 9 wins over list index 0.
    EXPECT_EQ (Layers::stripPlace (3, 0, 17, 9), 9);
    EXPECT_EQ (Layers::stripPlace (5, 3, 62, -1), 3);
}

TEST (Layers, bankListLeavesMasterOutAndKeepsCustomPagesAsTheyStand)
{
    std::array<int, 16> page;
    page.fill (-1);
    page[2] = 103;
    page[5] = 7;

    EXPECT_EQ (Layers::bankList (1, page), range (16, 16));
    EXPECT_EQ (Layers::bankList (9, page), (std::vector<int>{48, 49, 50}));
    // Layer 10 shows no strips of its own but still offers ids 99 to 106.
    EXPECT_EQ (Layers::bankList (10, page), range (99, 8));
    // Empty slots stay in the list as -1, so strip 7 keeps position 5.
    EXPECT_EQ (Layers::bankList (3, page), std::vector<int> (page.begin(), page.end()));
}

TEST (LayerBankOffer, offersOnlyWhatChanged)
{
    std::array<int, 16> page;
    page.fill (-1);
    LayerBankOffer offer;
    PendingSurfaceBank bank;

    offer.queue (0, 0, Layers::bankList (0, page), 3, bank);
    EXPECT_TRUE (bank.pending) << "the first rebuild always offers";
    // Cleared by hand so that the next call alone decides the flag.
    bank.pending = false;

    offer.queue (1, 0, Layers::bankList (1, page), 20, bank);
    ASSERT_TRUE (bank.pending);
    EXPECT_EQ (bank.strips, range (16, 16));
    EXPECT_EQ (bank.offset, 0);
    EXPECT_EQ (bank.selectedStrip, 20);

    bank = {};
    offer.queue (1, 0, Layers::bankList (1, page), 20, bank);
    EXPECT_FALSE (bank.pending) << "the same layer again offers nothing";

    offer.queue (3, 0, Layers::bankList (3, page), 20, bank);
    EXPECT_TRUE (bank.pending);
    bank = {};
    offer.queue (3, 1, Layers::bankList (3, page), 20, bank);
    EXPECT_TRUE (bank.pending) << "another custom page is a new bank";

    bank = {};
    page[0] = 12;
    // Layer and page match the previous call; 12 in place of -1 is the one difference, so the
    // list's contents are compared too.
    offer.queue (3, 1, Layers::bankList (3, page), 20, bank);
    EXPECT_TRUE (bank.pending) << "an edited page is a new bank";
    EXPECT_EQ (bank.strips[0], 12);
}
