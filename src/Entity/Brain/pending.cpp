// AI parts the damage and die code call that are not built yet: no animation chooser, no challenges, no
// speech, no battle or knock-down behaviour, no hero damage values.
#include "Entity/Brain/ai_services.h"

bool HasSufferAnimation(CEntity*, const char*, bool)
{
    return false;
}
bool PlayDieAnimation(CEntity*, const std::string&)
{
    return false;
}
bool HasDieAnimation(CEntity*, const std::string&)
{
    return false;
}
void FailUndamagedKillBet() { }
void CountNpcKillBets() { }
void CountHeadKillBet(bool) { }
void StopEntitySpeech(CEntity*) { }
CBehavior* CreateCriticalDamageBehavior(const TDamageDesc&)
{
    return nullptr;
}
void SetBattleState(CEntity*, bool) { }
float HeroMinimumDamage()
{
    return 0.0f;
}
bool HeroGodMode()
{
    return false;
}
void DecreaseDynamicDamage() { }

// The attached brain is not built yet: none is made.
#include "Entity/Brain/attached_brain.h"

CBrain* CreateAttachedBrain(uint32_t, const std::string&, const vector3&, const vector3&)
{
    return nullptr;
}

// The bet brains are not built yet: no bet can start.
#include "Entity/Brain/bet_brains.h"

CBrain* CreateBetBrain(int, int32_t, int32_t, int32_t)
{
    return nullptr;
}
