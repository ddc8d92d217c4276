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

// The bet brains are not built yet: no bet can start.
#include "Entity/Brain/bet_brains.h"

CBrain* CreateBetBrain(int, int32_t, int32_t, int32_t)
{
    return nullptr;
}

// The brain kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Brain/brain_registry.h"

CBrain* CreateFireOnSeenBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSpeakerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateUnDangerousSoundBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateDangerousSoundBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateEnemySpottedBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateHelicopterDieBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateFearBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSimpleTurretBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateMissileLauncherBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateAsphyxiateBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateWanderBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateFoundCorpseBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateCoverAttackBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateUndamagedKillBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateTimeKillerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateHeadKillerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreatePlayerSoundBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateNpcFatalityBrain(XmlNode*)
{
    return nullptr;
}
