// Script functions on the physics actors of the level's Nak models (sleep, kinematic and frozen states,
// collision, gravity, damping, CCD skeletons, forces and torques) and on the physics scene (a material of a
// game material, the statistics, a test fluid). Vectors are in physics units (metres, kilograms, seconds),
// except the test fluid's position (centimetres). Thread of the game tick, inside a script run.
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "PhysX/Fluid.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kNoActor = -1;
constexpr float kWakeCounter = 0.4f;
constexpr uint32_t kGameMaterialCount = 64;

// The physics actor of Nak model `nak`; null, with a warning naming the calling function, for an index at or
// past the Nak model count or a model without actor.
phys::Actor* NakActor(uint32_t nak, const char* function)
{
    Physics* physics = Physics::current();
    phys::Actor* actor = nullptr;
    if (physics && nak < uint32_t(std::max(NakModelCount, 0)) && nak < physics->NakBodyRows.size())
        actor = physics->NakBodyRows[nak].actor;
    if (!actor)
        LOG_WARNING("%s: Nak model %u has no physics actor", function, nak);
    return actor;
}

phys::Vec3 ToVec3(const vector3& v)
{
    return phys::Vec3(v.x, v.y, v.z);
}

// kNoActor for a bad index, else 1 when the test holds for the actor, else 0.
template <class Test> int ActorTest(uint32_t nak, const char* function, Test test)
{
    const phys::Actor* a = NakActor(nak, function);
    return a ? int(test(*a)) : kNoActor;
}

int nxActorIsSleeping(uint32_t nak)
{
    return ActorTest(nak, "nxActorIsSleeping", [](const phys::Actor& a) { return a.isSleeping(); });
}
int nxActorIsDynamic(uint32_t nak)
{
    return ActorTest(nak, "nxActorIsDynamic", [](const phys::Actor& a) { return a.isDynamic(); });
}
int nxActorIsStatic(uint32_t nak)
{
    return ActorTest(nak, "nxActorIsStatic", [](const phys::Actor& a) { return !a.isDynamic(); });
}
// A static actor is never kinematic and always frozen.
int nxActorGetKinematic(uint32_t nak)
{
    return ActorTest(nak, "nxActorGetKinematic",
        [](const phys::Actor& a) { return a.isDynamic() && a.readBodyFlag(phys::kBodyKinematic); });
}
int nxActorGetFrozen(uint32_t nak)
{
    return ActorTest(nak, "nxActorGetFrozen",
        [](const phys::Actor& a) { return !a.isDynamic() || a.readBodyFlag(phys::kBodyFrozen); });
}
// 1 while the actor's collision is switched off.
int nxActorIsCollision(uint32_t nak)
{
    return ActorTest(
        nak, "nxActorIsCollision", [](const phys::Actor& a) { return a.readActorFlag(phys::kActorDisableCollision); });
}

// Raises or clears a body flag of Nak model `nak`'s actor: kNoActor for a bad index, else 1.
int SetBodyFlag(uint32_t nak, uint32_t flag, bool raise, const char* function)
{
    phys::Actor* a = NakActor(nak, function);
    if (!a)
        return kNoActor;
    if (raise)
        a->raiseBodyFlag(flag);
    else
        a->clearBodyFlag(flag);
    return 1;
}

int nxActorSetSleep(uint32_t nak, bool sleep)
{
    phys::Actor* a = NakActor(nak, "nxActorSetSleep");
    if (!a)
        return kNoActor;
    if (sleep)
        a->putToSleep();
    else
        a->wakeUp(kWakeCounter);
    return 1;
}

// A static actor cannot become kinematic.
int nxActorSetKinematic(uint32_t nak, bool on)
{
    const phys::Actor* a = NakActor(nak, "nxActorSetKinematic");
    if (!a || !a->isDynamic())
        return kNoActor;
    return SetBodyFlag(nak, phys::kBodyKinematic, on, "nxActorSetKinematic");
}
int nxActorSetFrozen(uint32_t nak, bool on)
{
    return SetBodyFlag(nak, phys::kBodyFrozen, on, "nxActorSetFrozen");
}
int nxActorEnableGravity(uint32_t nak, bool on)
{
    return SetBodyFlag(nak, phys::kBodyDisableGravity, !on, "nxActorEnableGravity");
}

// Collision on: the actor collides, responds and is hit by rays; off: none of these.
int SetCollision(uint32_t nak, bool on, const char* function)
{
    phys::Actor* a = NakActor(nak, function);
    if (!a)
        return kNoActor;
    for (uint32_t flag : { uint32_t(phys::kActorDisableCollision), uint32_t(phys::kActorDisableResponse) }) {
        if (on)
            a->clearActorFlag(flag);
        else
            a->raiseActorFlag(flag);
    }
    SetActorShapeFlag(a, phys::kShapeDisableRaycasting, !on, -1);
    return 1;
}
int nxActorSetCollision(uint32_t nak, bool on)
{
    return SetCollision(nak, on, "nxActorSetCollision");
}
int nxActorShow(uint32_t nak, bool show)
{
    return SetCollision(nak, show, "nxActorShow");
}

int nxActorSetGravity(uint32_t nak, const vector3& gravity)
{
    if (!NakActor(nak, "nxActorSetGravity"))
        return kNoActor;
    if (GameDynamicBody* body = Physics::current()->findNakDynamicBody(nak))
        body->m_gravity = ToVec3(gravity);
    return 1;
}

int nxActorSetDumpings(uint32_t nak, float linear, float angular)
{
    phys::Actor* a = NakActor(nak, "nxActorSetDumpings");
    if (!a)
        return kNoActor;
    a->setLinearDamping(linear);
    a->setAngularDamping(angular);
    return 1;
}

int nxActorCreateCCDSkeleton(uint32_t nak)
{
    phys::Actor* a = NakActor(nak, "nxActorCreateCCDSkeleton");
    if (!a)
        return kNoActor;
    phys::Shape* const* shapes = a->getShapes();
    for (uint32_t i = 0; i < a->getNbShapes(); ++i)
        if (shapes[i]->getCCDSkeleton())
            return 0;
    SetActorCCDSkeleton(a, CreateActorCCDSkeleton(a));
    return 1;
}

// The force functions: the mode is handed on as it is (a value outside the force modes does nothing).
template <void (phys::Actor::*Add)(const phys::Vec3&, phys::ForceMode, bool)>
int AddVector(uint32_t nak, const vector3& v, int32_t mode, const char* function)
{
    phys::Actor* a = NakActor(nak, function);
    if (!a)
        return kNoActor;
    (a->*Add)(ToVec3(v), phys::ForceMode(mode), true);
    return 1;
}
// The script passes the position first, the force second.
template <void (phys::Actor::*Add)(const phys::Vec3&, const phys::Vec3&, phys::ForceMode, bool)>
int AddVectorAt(uint32_t nak, const vector3& position, const vector3& force, int32_t mode, const char* function)
{
    phys::Actor* a = NakActor(nak, function);
    if (!a)
        return kNoActor;
    (a->*Add)(ToVec3(force), ToVec3(position), phys::ForceMode(mode), true);
    return 1;
}

int nxActorAddForce(uint32_t nak, const vector3& force, int32_t mode)
{
    return AddVector<&phys::Actor::addForce>(nak, force, mode, "nxActorAddForce");
}
int nxActorAddLocalForce(uint32_t nak, const vector3& force, int32_t mode)
{
    return AddVector<&phys::Actor::addLocalForce>(nak, force, mode, "nxActorAddLocalForce");
}
int nxActorAddTorque(uint32_t nak, const vector3& torque, int32_t mode)
{
    return AddVector<&phys::Actor::addTorque>(nak, torque, mode, "nxActorAddTorque");
}
int nxActorAddLocalTorque(uint32_t nak, const vector3& torque, int32_t mode)
{
    return AddVector<&phys::Actor::addLocalTorque>(nak, torque, mode, "nxActorAddLocalTorque");
}
int nxActorAddForceAtPos(uint32_t nak, const vector3& position, const vector3& force, int32_t mode)
{
    return AddVectorAt<&phys::Actor::addForceAtPos>(nak, position, force, mode, "nxActorAddForceAtPos");
}
int nxActorAddForceAtLocalPos(uint32_t nak, const vector3& position, const vector3& force, int32_t mode)
{
    return AddVectorAt<&phys::Actor::addForceAtLocalPos>(nak, position, force, mode, "nxActorAddForceAtLocalPos");
}
int nxActorAddLocalForceAtPos(uint32_t nak, const vector3& position, const vector3& force, int32_t mode)
{
    return AddVectorAt<&phys::Actor::addLocalForceAtPos>(nak, position, force, mode, "nxActorAddLocalForceAtPos");
}
int nxActorAddLocalForceAtLocalPos(uint32_t nak, const vector3& position, const vector3& force, int32_t mode)
{
    return AddVectorAt<&phys::Actor::addLocalForceAtLocalPos>(
        nak, position, force, mode, "nxActorAddLocalForceAtLocalPos");
}

// A new scene material (average combine modes, no anisotropy, no spring) stands for game material `material`
// from now on; the one it replaces stays in the scene.
void setMaterialToScene(int32_t material, float restitution, float staticFriction, float dynamicFriction)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene) {
        LogWrite(kLogError, "trying add material to not initialized scene", __FILE__, __LINE__);
        return;
    }
    if (uint32_t(material) >= kGameMaterialCount) {
        LogWrite(kLogError, "trying add material with number out of GAME_MATERIAL_NUM", __FILE__, __LINE__);
        return;
    }
    phys::MaterialDesc desc;
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    desc.restitution = restitution;
    desc.dirOfAnisotropy = phys::Vec3(1, 0, 0);
    desc.frictionCombineMode = phys::CombineMode::Average;
    desc.restitutionCombineMode = phys::CombineMode::Average;
    // A refused description (a friction or restitution the scene does not take) leaves the table as it is.
    if (phys::Material* created = physics->m_scene->createMaterial(desc))
        physics->m_materialIndex[material] = created->getMaterialIndex();
    else
        LOG_WARNING("setMaterialToScene: the scene refused the material of game material %d", material);
}

// The "nx_stats" handler acts only on a number: the empty argument asks for nothing.
void printNxStats()
{
    if (Physics* physics = Physics::current())
        physics->printStats("");
}

void createScriptTestFluid(const vector3& position)
{
    createTestFluid(position);
}

} // namespace

void RegisterPhysXScriptFunctions(lua_State* L)
{
    luab::Module m(L);
    m.def("nxActorIsSleeping", nxActorIsSleeping)
        .def("nxActorSetSleep", nxActorSetSleep)
        .def("nxActorIsDynamic", nxActorIsDynamic)
        .def("nxActorIsStatic", nxActorIsStatic)
        .def("nxActorGetKinematic", nxActorGetKinematic)
        .def("nxActorSetKinematic", nxActorSetKinematic)
        .def("nxActorGetFrozen", nxActorGetFrozen)
        .def("nxActorSetFrozen", nxActorSetFrozen)
        .def("nxActorIsCollision", nxActorIsCollision)
        .def("nxActorSetCollision", nxActorSetCollision)
        .def("nxActorShow", nxActorShow)
        .def("nxActorEnableGravity", nxActorEnableGravity)
        .def("nxActorSetGravity", nxActorSetGravity)
        .def("nxActorSetDumpings", nxActorSetDumpings)
        .def("nxActorCreateCCDSkeleton", nxActorCreateCCDSkeleton);
    m.def("nxActorAddForce", nxActorAddForce)
        .def("nxActorAddLocalForce", nxActorAddLocalForce)
        .def("nxActorAddTorque", nxActorAddTorque)
        .def("nxActorAddLocalTorque", nxActorAddLocalTorque)
        .def("nxActorAddForceAtPos", nxActorAddForceAtPos)
        .def("nxActorAddForceAtLocalPos", nxActorAddForceAtLocalPos)
        .def("nxActorAddLocalForceAtPos", nxActorAddLocalForceAtPos)
        .def("nxActorAddLocalForceAtLocalPos", nxActorAddLocalForceAtLocalPos);
    m.def("setMaterialToScene", setMaterialToScene)
        .def("printNxStats", printNxStats)
        .def("createTestFluid", createScriptTestFluid);
    m.enum_("NxFMode",
        { { "NX_FORCE", int(phys::ForceMode::Force) }, { "NX_IMPULSE", int(phys::ForceMode::Impulse) },
            { "NX_VELOCITY_CHANGE", int(phys::ForceMode::VelocityChange) },
            { "NX_SMOOTH_IMPULSE", int(phys::ForceMode::SmoothImpulse) },
            { "NX_SMOOTH_VELOCITY_CHANGE", int(phys::ForceMode::SmoothVelocityChange) },
            { "NX_ACCELERATION", int(phys::ForceMode::Acceleration) } });
}
