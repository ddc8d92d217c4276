// One frame of the running game at a fixed step on one processor, in the order the game's worker runs it: the
// tick (update, late update, the step, the physics), the persons' visibility and animation, the Nak models, the
// entities' post update and the frame timing. No test framework in here: the benchmarks use it too.
#pragma once

#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "Entity/entity_updates.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "persons/person_updates.h"
#include "world/nak_models.h"

namespace testing_support {

// The game's clock one fixed step of `step` seconds on.
inline void AdvanceSimClock(float step)
{
    SimClock& clock = GetSimClock();
    clock.prevTime = clock.time;
    clock.frameStep = step;
    clock.time += step;
    clock.fixedStep = step;
}

// The tick's entity updates (update and late update).
inline void UpdateGame(float step)
{
    game.update(step);
    game.lateUpdate(step);
}

// The rest of the tick (the step and the physics) and the persons' and Nak models' frame work.
inline void StepGameAndPersons(float step)
{
    game.step(step);
    if (game.m_pPhysics)
        game.m_pPhysics->update(step);
    ClearPersonMotionsVisibility();
    UpdatePersonsVisibility();
    UpdatePersonsAnimation();
    UpdateNakModels();
}

// One whole frame.
inline void RunFixedStepFrame(float step)
{
    AdvanceSimClock(step);
    UpdateGame(step);
    StepGameAndPersons(step);
    PostUpdateActiveEntities(*game.m_pEM);
    UpdateFrameTiming();
}

} // namespace testing_support
