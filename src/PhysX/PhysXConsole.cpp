// The physics console commands, the per-frame counters and the statistics written to the log.
#include "Entity/console_vars.h"
#include "LUA/lua_runtime.h"
#include "PhysX/Physics.h"
#include "PhysX/console_vars.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/math_helpers.h"
#include "render/debug_draw.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Text that does not start with a number reads as 0, so "on" switches a command off, while "12abc"
// gives 12.
int ReadInt(const std::string& text)
{
    return int(std::strtol(text.c_str(), nullptr, 10));
}

// The live manager when the command may act: physics on (unless `always`) and an argument given.
Physics* Target(const std::string& args, bool always = false)
{
    // always lifts only the PhysXOption test; an empty argument and a missing scene are still
    // refused.
    if (args.empty() || (!always && !PhysXOption))
        return nullptr;
    Physics* physics = Physics::current();
    return physics && physics->m_scene ? physics : nullptr;
}

} // namespace

// One number drives the whole debug view: 0 turns it off, and another value is given to each
// listed parameter as it is. Returns 1 when applied and 0 when Target refused, as do most commands
// here.
float nx_vis(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    const float v = float(std::strtod(args.c_str(), nullptr));
    phys::PhysicsSdk& sdk = *physics->m_physSDK;
    // The overall scale is damped by 0.3, so "2" sets it to 0.6 while the single parameters below
    // get 2.
    sdk.setParameter(phys::Parameter::VisualizationScale, 0.3f * v);
    const phys::Parameter shown[] = { phys::Parameter::VisualizeCollisionShapes, phys::Parameter::VisualizeActorAxes,
        phys::Parameter::VisualizeContactPoint, phys::Parameter::VisualizeContactNormal,
        phys::Parameter::VisualizeContactForce, phys::Parameter::VisualizeJointLocalAxes,
        phys::Parameter::VisualizeJointWorldAxes, phys::Parameter::VisualizeJointLimits,
        phys::Parameter::VisualizeCollisionFNormals, phys::Parameter::VisualizeCollisionEdges,
        phys::Parameter::VisualizeCollisionCcd, phys::Parameter::VisualizeCollisionSkeletons };
    for (phys::Parameter p : shown)
        sdk.setParameter(p, v);
    physics->m_debugDraw = v != 0.0f;
    return 1.0f;
}

// Nonzero selects fixed steps, 0 variable ones. With fixed steps one simulation call covers at
// most 8 steps of 1/60 s, about 0.133 s.
float nx_tm(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    physics->m_scene->setTiming(
        1.0f / 60.0f, 8, ReadInt(args) != 0 ? phys::TimeStepMethod::Fixed : phys::TimeStepMethod::Variable);
    return 1.0f;
}

// Changes only the manager's flag; the scene itself is not touched.
float nx_act(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    physics->m_simulate = ReadInt(args) != 0;
    return 1.0f;
}

float nx_actHW(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    physics->m_simulateHW = ReadInt(args) != 0;
    return 1.0f;
}

// Sets the contact handling for actor group pairs 1-2, 2-2 and 2-3.
float nx_cr(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    // 0 does more than silence the reports: PhysX generates no contacts for an ignored pair, so
    // those actors pass through each other.
    const uint32_t flags = ReadInt(args) != 0 ? (phys::kNotifyOnStartTouch | phys::kNotifyOnTouch) : phys::kIgnorePair;
    physics->m_scene->setActorGroupPairFlags(1, 2, flags);
    physics->m_scene->setActorGroupPairFlags(2, 2, flags);
    physics->m_scene->setActorGroupPairFlags(2, 3, flags);
    return 1.0f;
}

// Goes past Target because printStats can write the script statistics even while physics is off.
float nx_stats(const char*, const std::string& args)
{
    Physics* physics = Physics::current();
    return physics ? float(physics->printStats(args)) : 0.0f;
}

float nx_trace_contacts(const char*, const std::string& args)
{
    Physics* physics = Target(args);
    if (!physics)
        return 0.0f;
    physics->m_traceContacts = ReadInt(args) != 0;
    return 1.0f;
}

// Works with physics switched off as well. The result is the new state, so 0 means either that
// raycasts are enabled or that the command was refused.
float nx_disable_raycast(const char*, const std::string& args)
{
    Physics* physics = Target(args, true);
    if (!physics)
        return 0.0f;
    physics->m_raycastDisabled = ReadInt(args) != 0;
    return float(physics->m_raycastDisabled);
}

// Closes the counting period: the running counts move to the Last fields and start again from
// zero. With 12 closest raycasts since the previous call, Last becomes 12 and the count 0.
void Physics::drawCounters(float)
{
    m_charMovesLast = m_charMovesCount;
    m_raycastClosestLast = m_raycastClosestCount;
    m_raycastAnyLast = m_raycastAnyCount;
    m_charMovesCount = m_raycastClosestCount = m_raycastAnyCount = 0;
    // Tested after the counts have moved, because printStats reads the Last fields even when
    // nothing is drawn.
    if (!AiDebug)
        return;
    const uint32_t colour = vector3(0.5f, 0.5f, 0.0f).toColor();
    char text[64];
    std::snprintf(text, sizeof text, "charmoves [%d]", m_charMovesLast);
    drawScriptText2(text, vector3(10, 100, 0), colour, 0);
    std::snprintf(text, sizeof text, "RayCastClosest [%d]", m_raycastClosestLast);
    drawScriptText2(text, vector3(10, 120, 0), colour, 0);
    std::snprintf(text, sizeof text, "RayCastAny [%d]", m_raycastAnyLast);
    drawScriptText2(text, vector3(10, 140, 0), colour, 0);
}

// Returns 1 when the command was accepted and 0 for an empty argument or without active physics.
int Physics::printStats(const std::string& args)
{
    if (args.empty())
        return 0;
    const int n = ReadInt(args);
    // Comes before the physics test, so script statistics are written even when the function then
    // returns 0.
    if (n != 0)
        PrintScriptStats();
    if (!PhysXOption || !m_scene)
        return 0;
    // 0 is a valid argument that writes nothing.
    if (n == 0)
        return 1;
    phys::SceneStats s;
    m_scene->getStats(s);
    LOG_INFO("SCENE STATISTICS");
    LOG_INFO("collisions:");
    LOG_INFO("numContacts [%d] maxContacts [%d]", s.numContacts, s.maxContacts);
    LOG_INFO("numPairs [%d] maxPairs [%d]", s.numPairs, s.maxPairs);
    LOG_INFO("sleep:");
    LOG_INFO("numDynamicActorsInAwakeGroups [%d] maxDynamicActorsInAwakeGroups [%d]", s.numDynamicActorsInAwakeGroups,
        s.maxDynamicActorsInAwakeGroups);
    LOG_INFO("solver:");
    LOG_INFO("numAxisConstraints [%d] maxAxisConstraints [%d]", s.numAxisConstraints, s.maxAxisConstraints);
    LOG_INFO("numSolverBodies [%d] maxSolverBodies [%d]", s.numSolverBodies, s.maxSolverBodies);
    LOG_INFO("scene:");
    LOG_INFO("numActors [%d] maxActors [%d]", s.numActors, s.maxActors);
    LOG_INFO("numDynamicActors [%d] maxDynamicActors [%d]", s.numDynamicActors, s.maxDynamicActors);
    LOG_INFO("numStaticShapes [%d] maxStaticShapes [%d]", s.numStaticShapes, s.maxStaticShapes);
    LOG_INFO("numDynamicShapes [%d] maxDynamicShapes [%d]", s.numDynamicShapes, s.maxDynamicShapes);
    LOG_INFO("numJoints [%d] maxJoints [%d]", s.numJoints, s.maxJoints);
    // Uses the counts of the last closed period, since the running ones may be only partly filled
    // at this moment.
    LOG_INFO("raycastClosest [%d] raycastAny [%d]", m_raycastClosestLast, m_raycastAnyLast);
    return 1;
}
