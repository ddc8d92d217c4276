// Script functions of the player's challenges (bets). Each running bet is a brain on the player's entity; one
// bet of each kind runs at a time.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/bet_brains.h"
#include "LUA/api_entity.h"
#include "core/LogMgr.h"

namespace entity_api {

namespace {

// 0 when the bet started, 1 when one of its kind already runs, -1 when it cannot start.
int32_t StartBet(const char* function, int type, int32_t reward, int32_t target, int32_t timeLimit)
{
    CBrainAb* brains = PlayerAbility<CBrainAb>(kBrainSlot, function);
    if (!brains)
        return -1;
    // The running bet is looked for before a new one is made, so a refused call has no brain to
    // free. The running bet keeps its reward and target.
    if (brains->FindBrain(type))
        return 1;
    CBrain* bet = CreateBetBrain(type, reward, target, timeLimit);
    if (!bet) {
        LOG_WARNING("%s: the bet brain ( %i ) could not be made", function, type);
        return -1;
    }
    brains->AddBrain(bet);
    return 0;
}

int32_t CheckBet(const char* function, int type)
{
    const CBrainAb* brains = PlayerAbility<CBrainAb>(kBrainSlot, function);
    // The answer is 0 both when no such bet runs and when the player's brain ability is not
    // available, so a script cannot tell the two apart.
    return brains && brains->FindBrain(type) ? 1 : 0;
}

int32_t Bet_UndamagedKill(int32_t reward, int32_t target)
{
    // The kind of bet is given by the brain type, and the same constant must be used in the
    // matching check function. This bet has no time limit argument for scripts and passes 0.
    return StartBet("Bet_UndamagedKill", kBetUndamagedKillBrainType, reward, target, 0);
}
int32_t Bet_FatalityKiller(int32_t reward, int32_t target)
{
    return StartBet("Bet_FatalityKiller", kBetFatalityKillerBrainType, reward, target, 0);
}
int32_t Bet_HeadKiller(int32_t reward, int32_t target)
{
    return StartBet("Bet_HeadKiller", kBetHeadKillerBrainType, reward, target, 0);
}
int32_t Bet_TimeKillerKiller(int32_t reward, int32_t target, int32_t timeLimit)
{
    // The only one of the four bets that hands a time limit from the script to its brain.
    return StartBet("Bet_TimeKillerKiller", kBetTimeKillerBrainType, reward, target, timeLimit);
}

int32_t Check_Bet_UndamagedKill()
{
    return CheckBet("Check_Bet_UndamagedKill", kBetUndamagedKillBrainType);
}
int32_t Check_Bet_FatalityKiller()
{
    return CheckBet("Check_Bet_FatalityKiller", kBetFatalityKillerBrainType);
}
int32_t Check_Bet_TimeKillerKiller()
{
    return CheckBet("Check_Bet_TimeKillerKiller", kBetTimeKillerBrainType);
}
int32_t Check_Bet_HeadKiller()
{
    return CheckBet("Check_Bet_HeadKiller", kBetHeadKillerBrainType);
}

} // namespace

void RegisterBetFunctions(luab::Module& m)
{
    // The start functions return 0 for success while the checks return 1 for a running bet, and in
    // Lua the number 0 counts as true, so scripts must compare the results with numbers.
    m.def("Bet_UndamagedKill", Bet_UndamagedKill)
        .def("Bet_FatalityKiller", Bet_FatalityKiller)
        .def("Bet_HeadKiller", Bet_HeadKiller)
        .def("Bet_TimeKillerKiller", Bet_TimeKillerKiller)
        .def("Check_Bet_UndamagedKill", Check_Bet_UndamagedKill)
        .def("Check_Bet_FatalityKiller", Check_Bet_FatalityKiller)
        .def("Check_Bet_TimeKillerKiller", Check_Bet_TimeKillerKiller)
        .def("Check_Bet_HeadKiller", Check_Bet_HeadKiller);
}

} // namespace entity_api
