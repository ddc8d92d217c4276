// AI parts the damage and die code call that are not built yet: no animation chooser, no challenges, no
// battle or knock-down behaviour.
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
CBehavior* CreateCriticalDamageBehavior(const TDamageDesc&)
{
    return nullptr;
}
void SetBattleState(CEntity*, bool) { }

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

// The brain kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Brain/brain_registry.h"

CBrain* CreateSpeakerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateUnDangerousSoundBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSufferBrain(XmlNode*)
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
CBrain* CreateRobotBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateWanderBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateAttachedBrainFromDescription(XmlNode*)
{
    return nullptr;
}
CBrain* CreateMarkerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSpineBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateLightBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateHeadBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateTeethBrain(XmlNode*)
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
CBrain* CreateSlotBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreatePlayerSoundBrain(XmlNode*)
{
    return nullptr;
}

// The body-part slots are not built yet: a hit changes no part.
#include "Entity/Brain/slot_damage.h"

void SlotBrainOnDamage(CBrain*, CDamageEvent*, TSufferDesc*) { }

// The speaker brain is not built yet: there is no speech to stop.
#include "Entity/Brain/speaker_speech.h"

void StopSpeakerSpeech(CBrain*) { }
