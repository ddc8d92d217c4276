/*
 * Runs the player's kill bets as brains on the player's entity, from creation to payout. Reports
 * of kills and failures look up the running bet of their type and pass the news to it, doing
 * nothing when the player has no such bet. The outcome is settled later, in the bet's own update,
 * which pays a win, announces the result and marks the brain for removal.
 */
#include "Entity/Brain/BetBrains.h"

#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "menu/HelpString.h"
#include "weapons/ItemBelt.h"

namespace {

// The player's running bet of that type; null when there is none.
CBetBrain* PlayerBet(int type)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const auto* brains = player ? player->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    // The cast is unchecked, so type must be one of the bet brain types.
    return brains ? static_cast<CBetBrain*>(brains->FindBrain(type)) : nullptr;
}

void CountBet(int type)
{
    if (CBetBrain* bet = PlayerBet(type))
        bet->Count();
}

void FailBet(int type)
{
    if (CBetBrain* bet = PlayerBet(type))
        bet->Fail();
}

} // namespace

void CBetBrain::Update()
{
    int helpLine = 0;
    const char* speech = nullptr;
    // A loss outranks a win: a bet that is both lost and at its target pays nothing.
    if (m_lost) {
        helpLine = m_lostLine;
        speech = "BetLose";
    } else if (m_count >= m_target) {
        helpLine = m_wonLine;
        GetItemBelt()->changeCash(m_reward);
        speech = "BetWin";
    } else {
        return;
    }
    if (HelpString* help = HelpString::Get())
        help->SetLine(helpLine);
    PostSpeakerLine(m_owner, speech);
    m_remove = true;
}

Bet_TimeKiller_Brain::Bet_TimeKiller_Brain()
    : CBetBrain(kBetTimeKillerBrainType, "Bet_TimeKiller_Brain", 0, 0, 2525, 2526)
{ }

Bet_TimeKiller_Brain::Bet_TimeKiller_Brain(int32_t reward, int32_t target, int32_t timeLimit)
    : CBetBrain(kBetTimeKillerBrainType, "Bet_TimeKiller_Brain", reward, target, 2525, 2526)
    , m_timer(float(timeLimit))
    // The whole limit is left until the first update measures it, so that a relink before then keeps it.
    , m_remaining(float(timeLimit))
{ }

void Bet_TimeKiller_Brain::Update()
{
    // Expiry is tested before the base class settles the bet, so a target reached in the same
    // update as the limit runs out still loses.
    if (m_timer.IsExpired())
        m_lost = true;
    m_remaining = m_timer.duration - m_timer.elapsed;
    CBetBrain::Update();
}

// Continues with the time left at the last update: of a limit of 60 with 20 elapsed, 40 becomes
// the new duration. Elapsed must return to zero, or those 20 would be subtracted twice.
void Bet_TimeKiller_Brain::Relink(CEntity* owner)
{
    m_owner = owner;
    m_timer.autoUpdate = true;
    m_timer.SetTime(m_remaining);
    m_timer.elapsed = 0.0f;
}

// ---- What the game tells the bets ----

void CountUndamagedKillBet()
{
    CountBet(kBetUndamagedKillBrainType);
}
void FailUndamagedKillBet()
{
    FailBet(kBetUndamagedKillBrainType);
}
void CountFatalityKillerBet()
{
    CountBet(kBetFatalityKillerBrainType);
}
void FailFatalityKillerBet()
{
    FailBet(kBetFatalityKillerBrainType);
}
void CountTimeKillerBet()
{
    CountBet(kBetTimeKillerBrainType);
}
void CountHeadKillerBet()
{
    CountBet(kBetHeadKillerBrainType);
}
void FailHeadKillerBet()
{
    FailBet(kBetHeadKillerBrainType);
}

// An enemy the player killed by an ordinary death.
void CountNpcKillBets()
{
    CountUndamagedKillBet();
    // An ordinary kill ends the fatality bet, while it advances the other two.
    FailFatalityKillerBet();
    CountTimeKillerBet();
}

void CountHeadKillBet(bool headKill)
{
    if (headKill)
        CountHeadKillerBet();
    else
        FailHeadKillerBet();
}

// ---- Makers ----

CBrain* CreateBetBrain(int type, int32_t reward, int32_t target, int32_t timeLimit)
{
    // Only the time bet uses timeLimit; a type outside these four gives null.
    switch (type) {
    case kBetUndamagedKillBrainType:
        return new Bet_UndamagedKill_Brain(reward, target);
    case kBetFatalityKillerBrainType:
        return new Bet_FatalityKiller_Brain(reward, target);
    case kBetTimeKillerBrainType:
        return new Bet_TimeKiller_Brain(reward, target, timeLimit);
    case kBetHeadKillerBrainType:
        return new Bet_HeadKiller_Brain(reward, target);
    default:
        return nullptr;
    }
}

CBrain* CreateUndamagedKillBrain(XmlNode*)
{
    return new Bet_UndamagedKill_Brain();
}
CBrain* CreateTimeKillerBrain(XmlNode*)
{
    return new Bet_TimeKiller_Brain();
}
CBrain* CreateHeadKillerBrain(XmlNode*)
{
    return new Bet_HeadKiller_Brain();
}
