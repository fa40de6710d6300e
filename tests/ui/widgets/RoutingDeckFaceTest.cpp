// What routing decks and send rows show for a strip's sends.

#include "ui/widgets/RoutingDeckFace.h"

#include <gtest/gtest.h>

using namespace nativeUI;

// Checks that what a deck or send row shows is worked out from plain values, with no component
// involved. A strip kind gives a list of send targets, the sends lie at the same indexes, and make
// turns both into flags and texts. A send row needs just one send.
TEST (RoutingDeckFace, inputsReachEveryButtonLitByTheirSends)
{
    const auto targets = sendTargetsForKind ("channel");
    std::array<SendState, StripIds::numSendsPerStrip> sends{};

    for (size_t i = 0; i < targets.size(); ++i)
    {
        // The target is found by key and number, and its number is also the index of its button in
        // the face.
        if (targets[i].key == "group" && targets[i].number == 2)
            sends[i] = {0.0f, true, false};
        if (targets[i].key == "matrix" && targets[i].number == 11)
            sends[i] = {-12.26f, true, false};
        if (targets[i].key == "lr")
            sends[i] = {-3.0f, false, false};
    }

    const auto face = RoutingDeckFace::make (targets, sends);
    EXPECT_TRUE (face.lr.enabled);
    // A send that is off leaves the button enabled but unlit, and the tooltip still gives its
    // level.
    EXPECT_FALSE (face.lr.lit);
    EXPECT_EQ (face.lr.tooltip, "SEND level -3.0 dB / adjust via SEND LEVELS");
    EXPECT_TRUE (face.mono.enabled);
    EXPECT_TRUE (face.groups[2].lit);
    EXPECT_FALSE (face.groups[1].lit);
    EXPECT_EQ (face.groups[2].tooltip, "GROUP ASSIGN ON/OFF");
    EXPECT_TRUE (face.matrices[11].lit);
    // The level is rounded to one decimal, not cut: -12.26 becomes -12.3.
    EXPECT_EQ (face.matrices[11].tooltip, "SEND level -12.3 dB / adjust via SEND LEVELS");
}

TEST (RoutingDeckFace, aGroupStripKeepsEveryGroupButtonDisabled)
{
    // The sends are left at their defaults, so enabling depends on the kind's target list.
    const auto face = RoutingDeckFace::make (sendTargetsForKind ("group"), {});

    for (const auto& g : face.groups)
        EXPECT_FALSE (g.enabled);

    EXPECT_TRUE (face.lr.enabled);
    EXPECT_FALSE (face.mono.enabled);
    EXPECT_TRUE (face.matrices[0].enabled);

    const auto phones = RoutingDeckFace::make (sendTargetsForKind ("phones"), {});
    EXPECT_FALSE (phones.lr.enabled);
    EXPECT_FALSE (phones.matrices[0].enabled);
}

TEST (SendRowFace, showsOnPreAndLevel)
{
    struct Case
    {
        SendState send;
        const char *on, *pre, *level;
    };

    // Levels of -90 and below read as -inf. -89.96 is just above that, so it is printed as a
    // number and rounds to -90.0.
    const Case cases[] = {{{-90.0f, false, false}, "OFF", "POST", "-inf dB"},
                          {{-95.0f, true, true}, "ON", "PRE", "-inf dB"},
                          {{-89.96f, true, false}, "ON", "POST", "-90.0 dB"},
                          {{4.0f, true, false}, "ON", "POST", "4.0 dB"}};

    for (const auto& c : cases)
    {
        const auto face = SendRowFace::make (c.send);
        EXPECT_EQ (face.onText, c.on);
        EXPECT_EQ (face.onLit, c.send.on);
        EXPECT_EQ (face.preText, c.pre);
        EXPECT_EQ (face.levelText, c.level) << c.send.db;
    }
}
