// What the brains that request behaviours share: the entity's behaviour, its team, its hearing and its voice.
#pragma once

#include "core/math_helpers.h"

#include <string>

class CBehavior;
class CEntity;

// The entity's current behaviour, or its default one when none is current; null without behaviour ability.
[[nodiscard]] CBehavior* BehaviorOf(const CEntity* entity);
// The type id of the current (not the default) behaviour; -1 when none.
[[nodiscard]] int CurrentBehaviorType(const CEntity* entity);
// The type id of BehaviorOf; -1 when none.
[[nodiscard]] int BehaviorTypeOf(const CEntity* entity);
// Requests the behaviour as the entity's next one (null and a missing behaviour ability are ignored; the
// behaviour is then deleted).
void RequestBehavior(CEntity* entity, CBehavior* behavior);
// The behaviour type ids that scripts name for robots (fighting and frozen); no behaviour class has them.
constexpr int kRobotBattleType = 26, kRobotFrozenType = 27;
// Alive: no parameter ability, or its health above 0.
[[nodiscard]] bool IsEntityAlive(const CEntity* entity);
// Both entities are of one hostility group.
[[nodiscard]] bool SameTeam(const CEntity* a, const CEntity* b);
// The entity hears an event at the point with the radius (engine units): its person is within its perception
// kind's "hear" distance (metres) plus the radius. False without a person or a perception ability.
[[nodiscard]] bool EntityHears(const CEntity* entity, const vector3& point, float radius);
// Posts a speaker line from the entity to itself (flag false) to the event queue.
void PostSpeakerLine(CEntity* entity, const std::string& line);
// The entity manager's player entity; null without a manager.
[[nodiscard]] CEntity* PlayerEntity();
