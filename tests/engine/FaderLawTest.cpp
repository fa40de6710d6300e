/*
 * Pins down the conversions between fader position, decibels and gain. The table is checked at its
 * points, between them and outside its ends, then the inverse is checked by a round trip, and
 * finally the gains that must be exact.
 */
#include "FaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (FaderLaw, positionToDbFollowsTheNinePointTable)
{
    const std::pair<float, float> cases[]{
        {0.0f, -90.0f}, {3.0f, -75.0f}, {6.0f, -60.0f}, {12.0f, -50.0f}, {28.0f, -30.0f}, {49.0f, -10.0f}, {62.0f, -5.0f},
        {75.0f, 0.0f},  {81.25f, 2.5f}, {87.5f, 5.0f},  {100.0f, 10.0f}, {-5.0f, -90.0f}, {120.0f, 10.0f},
    };

    for (auto [position, db] : cases)
        EXPECT_NEAR (faderPositionToDb (position), db, 1.0e-5f) << position;
}

TEST (FaderLaw, dbToPositionIsTheInverse)
{
    const std::pair<float, float> cases[]{
        {-90.0f, 0.0f}, {-200.0f, 0.0f}, {-40.0f, 20.0f}, {0.0f, 75.0f}, {10.0f, 100.0f}, {30.0f, 100.0f},
    };

    for (auto [db, position] : cases)
        EXPECT_NEAR (dbToFaderPosition (db), position, 1.0e-5f) << db;

    // Steps of 0.25 are exact in float, so the loop reaches 100 itself without drift.
    for (float p = 0.0f; p <= 100.0f; p += 0.25f)
        EXPECT_NEAR (dbToFaderPosition (faderPositionToDb (p)), p, 1.0e-3f) << p;
}

TEST (FaderLaw, gainIsSilentAtTheFloorAndUnityAtZero)
{
    EXPECT_EQ (faderDbToGain (-90.0f), 0.0f);
    EXPECT_EQ (faderDbToGain (-120.0f), 0.0f);
    // Just above the floor the gain is still 10^(-89.9 / 20), about 3.2e-5; at -90 it drops
    // straight to zero.
    EXPECT_NEAR (faderDbToGain (-89.9f), 3.2e-5f, 0.01e-5f);
    EXPECT_EQ (faderDbToGain (0.0f), 1.0f);
    EXPECT_EQ (faderPositionToGain (0.0f), 0.0f);
    EXPECT_EQ (faderPositionToGain (75.0f), 1.0f);
}

TEST (LevelRule, isSilentAtMinus90AndLimitedToPlus10)
{
    EXPECT_EQ (levelRuleGain (-90.0f), 0.0f);
    EXPECT_EQ (levelRuleGain (-100.0f), 0.0f);
    // Not-a-number must come out as silence, not spread into the mix.
    EXPECT_EQ (levelRuleGain (std::nanf ("")), 0.0f);
    EXPECT_FLOAT_EQ (levelRuleGain (12.0f), std::pow (10.0f, 0.5f));
    EXPECT_FLOAT_EQ (levelRuleGain (-6.0f), std::pow (10.0f, -0.3f));
    EXPECT_EQ (levelRuleGain (0.0f), 1.0f);
}
