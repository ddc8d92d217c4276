// The player's challenges (bets): each running bet is a brain on the player's entity that counts the player's
// kills and pays or refuses its reward once decided.
#pragma once

#include <cstdint>

class CBrain;

constexpr int kBetUndamagedKillBrainType = 24;
constexpr int kBetFatalityKillerBrainType = 25;
constexpr int kBetTimeKillerBrainType = 26;
constexpr int kBetHeadKillerBrainType = 27;

// A new bet brain of one of the four types with its reward, the count that wins it and (time killer only) its
// time limit in seconds; null for another type, or while the bet brains do not exist.
CBrain* CreateBetBrain(int type, int32_t reward, int32_t target, int32_t timeLimit);

// What the game code that sees kills and hits tells the player's running bets; each does nothing when the
// player has no bet of its type.
void CountUndamagedKillBet();
void FailUndamagedKillBet();
void CountFatalityKillerBet();
void FailFatalityKillerBet();
void CountTimeKillerBet();
void CountHeadKillerBet();
void FailHeadKillerBet();
