// The vehicles' fixed-step control: the driver's keys, the engine sounds, what the car runs over, and the
// wreck a vehicle becomes when its model's health is gone.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/ai_services.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicle_private.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/game_variant.h"
#include "effects/RigidEmittersFactory.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/audio/audio.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

// Runs the level's vehicles step by step and takes them apart when wrecked. ControlLevelVehicles
// picks the vehicles, and ControlVehicle works on one in a fixed order: wreck test, wait after
// getting in, keys, controls to the simulation, sweep for what lies ahead, engine sound.
// PlayerVehicleNak links these parts: it holds the Nak index of the driven vehicle, -1 for none,
// and decides which one gets the keys. DestroyVehicle turns wheels and hull into free bodies and
// blanks the record, while ReleaseVehicleParts drops the simulation without leaving a wreck.
int PlayerVehicleNak = -1;
uint32_t VehicleHornCounter = 0;

namespace vehicle_detail {

// The index is 64 bits wide and checked before use, so a negative or oversized one gives null. The
// pointer leads into Physics::Vehicles and holds only while that vector is not resized.
Vehicle* DrivableVehicle(int64_t n)
{
    Physics* physics = Physics::current();
    if (!physics || !NakModels || n < 0 || n >= NakModelCount || size_t(n) >= physics->Vehicles.size())
        return nullptr;
    Vehicle& v = physics->Vehicles[size_t(n)];
    return v.created && v.nxVehicle ? &v : nullptr;
}

CEntity* PlayerEntity()
{
    return game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
}

CMoverAb* PlayerMoverAbility()
{
    CEntity* player = PlayerEntity();
    return player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
}

} // namespace vehicle_detail

using namespace vehicle_detail;

// ---- Sounds ----

namespace {

enum ActionCode { kForward = 0, kBackward = 1, kLeft = 2, kRight = 3, kLoaderDown = 82, kLoaderUp = 83 };

// The sound system takes game units, hence the factor 100. ControlVehicle asks for idle and cruise
// in every step their speed range lasts, so these two do not ask for a restart; start and stop do.
void Play(const VehicleSounds& s, int voice, int loop, bool restart)
{
    const int v = GetVoiceIfSoundOn(voice);
    if (v == -1)
        return;
    phys::Vec3 at;
    if (s.vehicle && s.vehicle->nxVehicle && s.vehicle->nxVehicle->actor)
        at = s.vehicle->nxVehicle->actor->getGlobalPosition() * 100.0f;
    const float position[3] = { at.x, at.y, at.z };
    PlayVoice3D(v, loop, restart ? 1 : 0, position);
}

void Stop(int voice)
{
    if (GetVoiceIfSoundOn(voice) != -1)
        StopSample(voice);
}

} // namespace

void VehicleSounds::playStart() const
{
    Play(*this, start, 0, true);
}
void VehicleSounds::playStop() const
{
    Play(*this, stop, 0, true);
}
void VehicleSounds::playIdle() const
{
    Play(*this, idle, 1, false);
}
void VehicleSounds::playCruise() const
{
    Play(*this, g1cruise, 1, false);
}

// Only 1 and 5 have a voice; with another k, such as 3, voice is -1 and stopAllExcept spares
// nothing. The gear's own voice is spared, so calling this every step does not cut it off.
void VehicleSounds::playGear(int k) const
{
    const int voice = k == 1 || k == 5 ? g1 : -1;
    stopAllExcept(voice);
    if (voice != -1)
        Play(*this, voice, 0, false);
}

void VehicleSounds::stopIdle() const
{
    Stop(idle);
}

void VehicleSounds::stopAllExcept(int voice) const
{
    for (int v : { start, stop, idle, g1, g1cruise })
        if (v != voice)
            Stop(v);
}

void ReleaseVoiceBuffer(int voice)
{
    if (GetVoiceIfSoundOn(voice) == -1)
        return;
    if (SoundSample* sample = GetSoundSample(voice))
        sample->buffer.reset();
}

// ---- Loader ----

bool LoaderPart::raise()
{
    // At a frame time of 0.02 s the lift gains 0.004, so a liftHeight of 1.5 takes 7.5 s. The step
    // that reaches the top already returns false.
    lift = std::min(lift + GetScaledFrameTime() * 0.2f, liftHeight);
    return lift < liftHeight;
}

bool LoaderPart::lower()
{
    lift = std::max(lift - GetScaledFrameTime() * 0.2f, 0.0f);
    return lift > 0.0f;
}

// ---- Control ----

void ControlLevelVehicles()
{
    Physics* physics = Physics::current();
    if (!physics)
        return;
    // The position in Vehicles is the Nak index. ControlVehicle may destroy the vehicle, but its
    // record is blanked in place, so the vector keeps its size and the loop can go on.
    for (size_t i = 0; i < physics->Vehicles.size(); ++i) {
        Vehicle& v = physics->Vehicles[i];
        if (!v.created)
            continue;
        if (int(i) == PlayerVehicleNak)
            ControlVehicle(&v, true);
        else if (NakModels && int(i) < NakModelCount && NakModels[i].active() && NakModels[i].drawFlag())
            ControlVehicle(&v, false);
    }
}

void ControlVehicle(Vehicle* v, bool isPlayer)
{
    if (!v || !v->created || !v->nxVehicle || !NakModels || v->nakIndex < 0 || v->nakIndex >= NakModelCount)
        return;
    NxVehicle& nx = *v->nxVehicle;

    // 1. A wreck: the vehicle falls apart and takes its driver with it.
    if (NakModels[v->nakIndex].get<float>(nakoff::kHealth) <= 0.0f) {
        // Read first, because DestroyVehicle resets PlayerVehicleNak and blanks the record. The
        // damage follows once the driver is out, and the return is needed because nx now refers to
        // a deleted vehicle.
        const bool driven = v->nakIndex == PlayerVehicleNak;
        DestroyVehicle(v->nakIndex);
        if (driven)
            DamageMainHero(1000000.0f, 0);
        return;
    }

    // 2. Getting in takes 1.5 s, during which the car takes no input.
    if (v->enterBusy) {
        // With an enterTime of 10.0 nothing below runs until GameTime reaches 11.5. The wreck test
        // stands above this, so the vehicle can still be destroyed meanwhile.
        if (GameTime - v->enterTime < 1.5f)
            return;
        v->enterBusy = false;
        v->enterTime = 0.0f;
    } else if (PlayerVehicleNak == -1) {
        v->enterTime += getFrameTime();
    }

    // 3, 4.
    v->steering = 0.0f;
    v->acceleration = 0.0f;
    v->analogAcceleration = false;
    v->handBrake = false;
    if (isPlayer) {
        // Where getting in took the hero's control away (game variant 4), the driving keys still reach the vehicle.
        bool (*const held)(int) = GameVariant == 4 ? IsActionHeld : IsActionDown;
        if (held(kLeft))
            v->steering = 1.0f;
        // Right is read last, so both keys held steer right (-1), while forward and backward held
        // together cancel to 0.
        if (held(kRight))
            v->steering = -1.0f;
        const bool forward = held(kForward), backward = held(kBackward);
        if (forward && !backward)
            v->acceleration = 1.0f;
        else if (backward && !forward)
            v->acceleration = -1.0f;
        if (LoaderPart::isPresent(v->loader)) {
            const bool up = held(kLoaderUp), down = held(kLoaderDown);
            if (up && !down)
                v->loader.raise();
            else if (down && !up)
                v->loader.lower();
        }
    } else {
        v->handBrake = true;
    }

    // 5, 6.
    nx.setControls(v->steering, v->analogSteering, v->acceleration, v->analogAcceleration, v->handBrake);
    CheckVehicleImpacts(*v);

    // 7. The engine by the forward speed.
    if (isPlayer) {
        // The sign is dropped, so reversing sounds the same. Up to 0.5 the idle loops, above that
        // and up to 2.5 the gear sound plays, and beyond it the cruise loop: 1.8 gives gear, 3
        // gives cruise.
        const float s = std::fabs(nx.localVelocity.x);
        if (s > 0.5f)
            v->sounds.stopIdle();
        else
            v->sounds.playIdle();
        if (s > 0.5f && s <= 2.5f)
            v->sounds.playGear(1);
        if (s > 2.5f) {
            v->sounds.stopAllExcept(v->sounds.g1cruise);
            v->sounds.playCruise();
        }
    }
}

void CheckVehicleImpacts(Vehicle& v)
{
    phys::Actor* body = v.nxVehicle ? v.nxVehicle->actor : nullptr;
    if (!body)
        return;
    const phys::Vec3 vel = body->getLinearVelocity();
    // Below 1 m/s nothing is broken or hurt. The limit also keeps the speed, and with it the force
    // divided by below, away from zero.
    if (vel.magnitude() < 1.0f)
        return;
    constexpr uint32_t kMaxHits = 128;
    phys::SweepQueryHit hits[kMaxHits];
    // The sweep covers the way of the next 0.3 s, 3 m at 10 m/s, so objects and people ahead are
    // dealt with before the body reaches them.
    const uint32_t count
        = body->linearSweep(vel * 0.3f, phys::kSweepDynamics | phys::kSweepAllHits, nullptr, kMaxHits, hits);
    const float mass = body->getMass();
    for (uint32_t i = 0; i < std::min(count, kMaxHits); ++i) {
        if (!hits[i].hitShape)
            continue;
        phys::Actor& other = hits[i].hitShape->getActor();
        if (&other == body || !other.userData)
            continue;
        // The group says what userData points to, so it is tested before the cast. A body of mass
        // 1000 at 10 m/s asks for a break with 3000.
        if (other.getGroup() == kActorGroupDynamic) {
            auto* object = static_cast<GameObject*>(other.userData);
            if (object->body)
                object->body->requestBreak(vel * (mass * 0.3f));
        } else if (other.getGroup() == kActorGroupController) {
            auto* entity = static_cast<CEntity*>(other.userData);
            const Person* person = entity->IsPlayer() ? nullptr : entity->GetPerson();
            const Mesh* mesh = person ? GetMesh(person->meshIndex) : nullptr;
            if (!mesh || mesh->named.rightHand == -1)
                continue;
            const phys::Vec3 momentum = vel * mass;
            const float force = momentum.magnitude();
            TDamageDesc damage;
            damage.hitPart = uint32_t(mesh->named.rightHand);
            const phys::Vec3 at = hits[i].point * 100.0f;
            damage.hitPoint = vector3(at.x, at.y, at.z);
            damage.direction = vector3(momentum.x / force, momentum.y / force, momentum.z / force);
            damage.force = force;
            PostDeathRequest(entity, nullptr, damage);
        }
    }
}

// ---- Destruction ----

namespace {

// A free body of Nak model n; null when it cannot be made.
GameDynamicBody* FreeBody(int n)
{
    auto* body = new GameDynamicBody();
    phys::ActorDesc desc;
    if (!body->createFromNak(n, 0, false, desc, false, true)) {
        delete body;
        return nullptr;
    }
    return body;
}

} // namespace

void DestroyVehicle(int n)
{
    Vehicle* v = DrivableVehicle(n);
    Physics* physics = Physics::current();
    if (!v)
        return;
    NxVehicle* nx = v->nxVehicle;
    phys::Scene* scene = physics->m_scene;

    // 1. The wheels roll off on their own. Each wheel body is built from its own model, so that wheels of
    // different models keep their own shapes.
    for (const auto& w : nx->wheels) {
        if (w->nakIndex < 0 || w->nakIndex >= NakModelCount)
            continue;
        if (GameDynamicBody* body = FreeBody(w->nakIndex)) {
            phys::Mat34 pose;
            w->getWheelPose(pose);
            body->getActor()->setGlobalPose(pose);
        }
    }

    // 2. The hull keeps the vehicle's body actor, now bound to its game object, so that contacts, explosions
    // and saves read it as the dynamic body it has become.
    phys::Actor* hull = nx->actor;
    if (GameDynamicBody* body = FreeBody(n)) {
        phys::Actor* made = body->getActor();
        if (hull) {
            // FreeBody made an actor for the hull as well. Its group is read before it is
            // released, then the game object takes over the vehicle's own actor, so one hull
            // remains.
            hull->setGroup(made->getGroup());
            if (scene)
                scene->releaseActor(*made);
            body->setActor(hull);
            nx->actorGivenAway = true;
        }
    }

    // 3. The wreck's debris.
    if (hull && game.m_pRigidEmitters) {
        const phys::Vec3 at = hull->getGlobalPosition() * 100.0f;
        for (const std::string& emitter : v->boomRigidEmitters)
            game.m_pRigidEmitters->CreateEmitter(emitter, gfx::Vector3(at.x, at.y, at.z), gfx::Vector3(0, 0, 0));
    }

    // The driver is out: nothing else would ever take him out of a vehicle that no longer exists.
    if (n == PlayerVehicleNak) {
        PlayerVehicleNak = -1;
        if (CMoverAb* mover = PlayerMoverAbility(); mover && hull) {
            // The exit point is given in the hull's frame in metres, so it turns with the hull;
            // the world point is then scaled to game units.
            const phys::Vec3 exit = hull->getGlobalPose().transform({ kExitX, kExitY, kExitZ }) * 100.0f;
            mover->SetPosition(vector3(exit.x, exit.y, exit.z));
        }
    }

    // 4. The loader stays where it is, but no longer answers for the cleared record.
    if (v->loaderActor)
        v->loaderActor->userData = nullptr;
    // Taken off the list first, so that no deleted vehicle stays listed. The wheel capsules are
    // released next, because the hull lives on and would keep them.
    if (NxAllVehicles::contains(nx))
        NxAllVehicles::remove(nx);
    ReleaseVehicleWheelShapes(nx);
    delete nx;
    *v = Vehicle();
}

void ReleaseVehicleWheelShapes(NxVehicle* nx)
{
    if (!nx || nx->wheels.empty() || !nx->actor)
        return;
    // Three passes: gather the capsules, clear the wheels' pointers to them, then release them
    // from the actor, so no wheel is left pointing to a released shape. Wheels of a type other
    // than NxWheel1 add nothing to the list.
    std::vector<phys::Shape*> wheelShapes;
    for (const auto& w : nx->wheels)
        if (auto* w1 = dynamic_cast<NxWheel1*>(w.get()); w1 && w1->wheelCapsule)
            wheelShapes.push_back(w1->wheelCapsule);
    for (const auto& w : nx->wheels)
        if (auto* w1 = dynamic_cast<NxWheel1*>(w.get()))
            w1->wheelCapsule = nullptr;
    for (phys::Shape* s : wheelShapes)
        nx->actor->releaseShape(*s);
    nx->wheels.clear();
}

// Deletes the simulation only while NxAllVehicles still lists it; a pointer no longer listed is
// just dropped, as its vehicle may already be gone. The voice buffers are handled in either case.
void ReleaseVehicleParts(Vehicle& v)
{
    if (v.nxVehicle && NxAllVehicles::contains(v.nxVehicle)) {
        NxAllVehicles::remove(v.nxVehicle);
        delete v.nxVehicle;
    }
    v.nxVehicle = nullptr;
    for (int voice : { v.sounds.start, v.sounds.stop, v.sounds.idle, v.sounds.g1, v.sounds.g1cruise })
        ReleaseVoiceBuffer(voice);
}
