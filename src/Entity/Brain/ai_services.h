// What the damage and die code asks of AI parts that are not built here: the animation choosers, the
// challenges (bets), speech, the battle and knock-down behaviours, and the hero's damage values.
#pragma once

#include "Entity/CEvent.h"

#include <string>

class CBehavior;
class CEntity;

// The suffer entry of a group ("suffer_anim", "suffer_fatality"); false when the mapping has none.
[[nodiscard]] bool HasSufferAnimation(CEntity* entity, const char* group, bool near);
// Plays the entity's die animation of that name without blending; false when it has none.
bool PlayDieAnimation(CEntity* entity, const std::string& name);
// False when the entity has no die animation of that name.
[[nodiscard]] bool HasDieAnimation(CEntity* entity, const std::string& name);
// The player's challenges.
void FailUndamagedKillBet();
void CountNpcKillBets(); // undamaged-kill and time-killer counted, fatality-killer failed
void CountHeadKillBet(bool headKill);
// Stops the entity's speech (its speaker brain).
void StopEntitySpeech(CEntity* entity);
// The knock-down and battle behaviours; null while they do not exist.
[[nodiscard]] CBehavior* CreateCriticalDamageBehavior(const TDamageDesc& damage);
void SetBattleState(CEntity* entity, bool battle);
// The hero's damage values: the least damage a hit does, god mode, and the reduction's fall.
[[nodiscard]] float HeroMinimumDamage();
[[nodiscard]] bool HeroGodMode();
void DecreaseDynamicDamage();
