// What brains ask of the battle and cover-attack behaviours they watch. Each answers the failure value for a
// null behaviour or one of another type.
#pragma once

#include "core/math_helpers.h"

class CBehavior;
class CEntity;

// The battle's state while it walks to an attack point.
constexpr int kBattleStateMove = 4;

// The state of a battle behaviour (type 6); -1 for any other.
[[nodiscard]] int BattleBehaviorState(const CBehavior* battle);
// A battle behaviour (type 6) fights the entity from now on; nothing for any other.
void SetBattleBehaviorEnemy(CBehavior* battle, CEntity* enemy);
// Whether the cover of a cover-attack behaviour (type 14) still shields its owner from the point.
[[nodiscard]] bool CoverAttackShieldsFrom(const CBehavior* coverAttack, const vector3& point);
// Whether the point lies in the attack sectors of a cover-attack behaviour's cover (type 14).
[[nodiscard]] bool CoverAttackInAttackSector(const CBehavior* coverAttack, const vector3& point);
