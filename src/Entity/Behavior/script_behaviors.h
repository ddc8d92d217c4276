// The behaviours that scripts request by kind. Each maker answers null while its class does not exist; the
// behaviour holder ignores a null request.
#pragma once

#include "Entity/CEvent.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <string>

class CBehavior;
class CEntity;
class SpecAIObject;

CBehavior* CreateSearchBehavior(const vector3& point);
CBehavior* CreateCheckBehavior(const vector3& point);
CBehavior* CreateToStayBehavior(const std::string& setName);
// enemy / leader may be null.
CBehavior* CreateBattleBehavior(CEntity* enemy);
CBehavior* CreateTeamMateBehavior(CEntity* leader);
CBehavior* CreateCoverAttackBehavior(SpecAIObject* cover);
CBehavior* CreateAnimationGroupBehavior(const std::string& group);
// An animation by number; motion: the clip's root motion moves the person; instant: playing it also clears the
// hold flags of both animation channels.
CBehavior* CreateAnimationBehavior(uint32_t clip, bool motion, bool instant);
CBehavior* CreateHelicopterBehavior();

// Whether a battle behaviour is in its firing state; false for any other behaviour.
bool IsBattleBehaviorFiring(const CBehavior* behavior);
// Plans a flight of a helicopter behaviour to the point and starts flying.
void HelicopterBehaviorMoveTo(CBehavior* helicopter, const vector3& point);

// The behaviours that brains and other behaviours request; null while their class does not exist.
CBehavior* CreateFearBehavior(CEntity* feared);
CBehavior* CreateFoundCorpseBehavior(const vector3& corpse);
CBehavior* CreateWanderBehavior(const vector3& point);
CBehavior* CreateAsphyxiateBehavior();
CBehavior* CreateHelicopterDieBehavior();
// attacker and hit may be null.
CBehavior* CreateAnimationSufferBehavior(CEntity* attacker, const CSufferEvent* hit);
