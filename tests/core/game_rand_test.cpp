/*
 * Pins the random generator: a seed fixes the sequence, and values stay between 0 and
 * kGameRandMax.
 */
#include "core/game_rand.h"

#include <gtest/gtest.h>

TEST(GameRand, FollowsTheOriginalSequence)
{
    GameSrand(1);
    const int expected[] = { 41, 18467, 6334, 26500, 19169 };
    for (int want : expected)
        EXPECT_EQ(GameRand(), want);

    GameSrand(1);
    EXPECT_EQ(GameRand(), 41); // reseeding restarts the sequence
}

TEST(GameRand, StaysInFifteenBits)
{
    // A fixed seed makes every run check the same draws.
    GameSrand(12345);
    for (int i = 0; i < 10000; ++i) {
        int v = GameRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kGameRandMax);
    }
}
