// The bet brains: each counts the player's kills of one kind until it reaches its target (the reward is
// paid) or is failed, then shows its help line, has the player say "BetWin" or "BetLose" and removes itself.
// Game-tick thread.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/Brain/bet_brains.h"
#include "Entity/SimClock.h"

#include <cstdint>

class CBetBrain : public CBrain {
public:
    // Decides the bet once it is lost or its count reached the target; a loss wins over a reached target.
    void Update() override;

    void Count() { ++m_count; }
    void Fail() { m_lost = true; }
    int32_t GetReward() const { return m_reward; }
    int32_t GetTarget() const { return m_target; }
    int32_t GetCount() const { return m_count; }
    bool IsLost() const { return m_lost; }

protected:
    // The bet's record in a saved game: base part, reward, target, counter, the float when given, flag.
    template <class Archive> void SaveBet(Archive& ar, float* remaining);
    CBetBrain(int type, const char* name, int32_t reward, int32_t target, int lostLine, int wonLine)
        : CBrain(type, name)
        , m_reward(reward)
        , m_target(target)
        , m_lostLine(lostLine)
        , m_wonLine(wonLine)
    { }

    int32_t m_reward;
    int32_t m_target;
    int32_t m_count = 0;
    bool m_lost = false;

private:
    int m_lostLine;
    int m_wonLine;
};

class Bet_UndamagedKill_Brain : public CBetBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    Bet_UndamagedKill_Brain(int32_t reward = 0, int32_t target = 0)
        : CBetBrain(kBetUndamagedKillBrainType, "Bet_UndamagedKill_Brain", reward, target, 2501, 2502)
    { }
};

class Bet_FatalityKiller_Brain : public CBetBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    Bet_FatalityKiller_Brain(int32_t reward = 0, int32_t target = 0)
        : CBetBrain(kBetFatalityKillerBrainType, "Bet_FatalityKiller_Brain", reward, target, 2503, 2504)
    { }
};

class Bet_HeadKiller_Brain : public CBetBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    Bet_HeadKiller_Brain(int32_t reward = 0, int32_t target = 0)
        : CBetBrain(kBetHeadKillerBrainType, "Bet_HeadKiller_Brain", reward, target, 2523, 2524)
    { }
};

class Bet_TimeKiller_Brain : public CBetBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    // Without a time limit the bet never runs out of time.
    Bet_TimeKiller_Brain();
    Bet_TimeKiller_Brain(int32_t reward, int32_t target, int32_t timeLimit);

    // Runs out of time first, then decides as the other bets.
    void Update() override;
    // Goes on with the time that was left.
    void Relink(CEntity* owner) override;

    float GetRemaining() const { return m_remaining; }
    const CAlarmTimer& GetTimer() const { return m_timer; }

private:
    CAlarmTimer m_timer;
    float m_remaining = 0.0f;
};
