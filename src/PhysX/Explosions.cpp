// Explosions: the type file, the manager and the spherical shell that damages and pushes bodies.
#include "PhysX/Explosions.h"

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/emitter_slots.h"
#include "effects/light_queries.h"
#include "effects/smoke_emitters.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "sound/sound.h"
#include "weapons/tool_tables.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Read once per manager, when get() creates it.
const char kSettingsFile[] = "scripts/Explosions/settings.xml";
// Upper limit on the shapes taken from one sphere query; both buffers in update() are allocated at
// this size.
constexpr uint32_t kMaxCandidates = 5000;
// Bit n admits collision group n. These groups can be found by the blast spheres.
constexpr uint32_t kCandidateGroups = (1u << 1) | (1u << 2) | (1u << 13) | (1u << 15) | (1u << 18) | (1u << 26);
// Groups that can stop a line-of-sight ray. Groups 18 and 26 are among the candidates but not
// here, so their shapes never block a ray.
constexpr uint32_t kReachGroups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9) | (1u << 13)
    | (1u << 15) | (1u << 16) | (1u << 23);
// These are actor groups, compared with getGroup() when update() sorts the actors it found; they
// are not bits of the masks above.
constexpr uint16_t kNakBodyActorGroup = 2;
constexpr uint16_t kRagdollActorGroup = 3;
constexpr int32_t kRagdollObjectKind = 9;
constexpr int32_t kSplitRagdollObjectKind = 11; // a part split off a partial ragdoll
constexpr int kExplosionDamageKind = 2;

// Created by get() on first use and destroyed by release().
CExplosionManager* s_manager = nullptr;

float Length(const gfx::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

gfx::Vector3 Sub(const gfx::Vector3& a, const gfx::Vector3& b)
{
    return gfx::Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// A zero vector stays zero, so a target exactly at the centre gets no push instead of a division
// by zero.
gfx::Vector3 Normalised(const gfx::Vector3& v)
{
    const float l = Length(v);
    return l > 0.0f ? gfx::Vector3(v.x / l, v.y / l, v.z / l) : gfx::Vector3(0, 0, 0);
}

// Random value from -1 up to, but not including, 1. A remainder of 0 gives -1, 16384 gives 0 and
// 32767 gives about 0.99994.
float RandomUnit()
{
    return float(GameRand() % 32768) / 32768.0f * 2.0f - 1.0f;
}

// Shifts the centre by up to 10 cm on each axis, so repeated rays do not all start from the same
// point.
gfx::Vector3 JitteredCentre(const gfx::Vector3& centre)
{
    // Separate locals fix the order of the random draws. C++ leaves the order of evaluating
    // function arguments open, so drawing inside the constructor call could swap the axes between
    // builds.
    const float x = RandomUnit() * 10.0f;
    const float y = RandomUnit() * 10.0f;
    const float z = RandomUnit() * 10.0f;
    return gfx::Vector3(centre.x + x, centre.y + y, centre.z + z);
}

// Applies an impulse at a random point within one unit of the actor's origin on each axis, so
// bodies tumble as well as fly off. The direction is expected to be of unit length or zero.
void PushAtRandomPoint(phys::Actor& actor, const gfx::Vector3& direction, float amount)
{
    const float x = RandomUnit();
    const float y = RandomUnit();
    const float z = RandomUnit();
    actor.addForceAtLocalPos(phys::Vec3(direction.x * amount, direction.y * amount, direction.z * amount),
        phys::Vec3(x, y, z), phys::ForceMode::Impulse, true);
}

// Whether a ray from (near) the centre reaches one of the eight corners of a shape of `actor` before anything
// else; the point reached in centimetres.
bool ReachActor(const gfx::Vector3& centre, phys::Actor* actor, gfx::Vector3& reached, uint32_t maxShapes = 0xFFFFFFFFu)
{
    if (!actor || actor->getNbShapes() == 0)
        return false;
    phys::Shape* const* shapes = actor->getShapes();
    // The caller can limit how many shapes are tried; hitHero() looks at the first one only.
    for (uint32_t s = 0; s < actor->getNbShapes() && s < maxShapes; ++s) {
        phys::Bounds3 b;
        shapes[s]->getWorldBounds(b);
        // Bounds are in metres, and the factor 50 joins the halving with the change to
        // centimetres. An axis from 1 to 3 gives a centre of 200 and a half extent of 100.
        const gfx::Vector3 c((b.min.x + b.max.x) * 50.0f, (b.min.y + b.max.y) * 50.0f, (b.min.z + b.max.z) * 50.0f);
        const gfx::Vector3 e((b.max.x - b.min.x) * 50.0f, (b.max.y - b.min.y) * 50.0f, (b.max.z - b.min.z) * 50.0f);
        for (int k = 0; k < 8; ++k) {
            // The three low bits of k choose the side on each axis, which yields all eight
            // corners.
            const gfx::Vector3 corner(
                c.x + ((k & 2) ? e.x : -e.x), c.y + ((k & 4) ? e.y : -e.y), c.z + ((k & 1) ? e.z : -e.z));
            const gfx::Vector3 from = JitteredCentre(centre);
            // Direction and length are taken from the exact centre while the ray starts at the
            // shifted one. The ray therefore runs parallel to the true line and ends beside the
            // corner by the same shift.
            const gfx::Vector3 toCorner = Sub(corner, centre);
            phys::RaycastHit hit;
            phys::Shape* shape
                = RayCastClosest(from, Normalised(toCorner), Length(toCorner), hit, kReachGroups, phys::kAllShapes);
            // Nothing in the way counts as reached, even if the ray missed the actor itself, and
            // the corner serves as the point.
            if (!shape) {
                reached = corner;
                return true;
            }
            // The actor's own surface came first, so the impact point is used in place of the
            // corner. Any other actor blocks this corner and the next one is tried.
            if (&shape->getActor() == actor) {
                reached
                    = gfx::Vector3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
                return true;
            }
        }
    }
    return false;
}

// Whether a ray from (near) the centre to the part's actor reaches it before anything else.
bool ReachPart(const gfx::Vector3& centre, phys::Actor& actor)
{
    const phys::Vec3 t = actor.getGlobalPosition();
    const gfx::Vector3 target(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
    const gfx::Vector3 from = JitteredCentre(centre);
    const gfx::Vector3 toPart = Sub(target, centre);
    phys::RaycastHit hit;
    phys::Shape* shape = RayCastClosest(from, Normalised(toPart), Length(toPart), hit, kReachGroups, phys::kAllShapes);
    return !shape || &shape->getActor() == &actor;
}

} // namespace

// Linear falloff scaled by the time step. A value of 100 at distance 250 of 1000 with a step of
// 0.5 gives (100 - 25) * 0.5 = 37.5. Since the step is a factor, the total a body receives depends
// on how long the shell passes over it, not on the number of frames. A radius that is zero,
// negative, NaN or infinite gives 0.
float ExplosionFalloff(float value, float distance, float maxRadius, float frameStep)
{
    if (!(maxRadius > 0.0f) || !std::isfinite(maxRadius))
        return 0.0f;
    return std::fabs(value - value * (distance / maxRadius)) * frameStep;
}

// ---- Explosions ----

CExplosion::CExplosion(const gfx::Vector3& position_, const std::string& typeName)
    : position(position_)
{
    // The values are copied, so the explosion does not depend on the settings afterwards. An
    // unknown type name leaves the members at their defaults.
    if (const ExplosionSettings* s = CExplosionManager::get()->findSettings(typeName)) {
        maxHpDamage = s->maxHpDamage;
        maxImpulse = s->maxImpulse;
        scaleSpeed = s->scaleSpeed;
        lifeLeft = s->lifeTime;
        lifeTime = s->lifeTime;
        frontSize = s->frontSize;
        sounds = s->sounds;
        physXParticles = s->physXParticles;
        emitters = s->emitters;
    }
    // Announces the danger zone at once, before the first update. It comes after the settings
    // because maxRadius() is read here.
    if (game.m_pEM) {
        auto* event = new CDangerousEvent;
        event->data.position = vector3(position);
        event->data.radius = maxRadius();
        GetEventQueue()->Push(event);
    }
}

// The type's debris thrown upwards and its emitters burst at the centre, once.
void CExplosion::startEffects()
{
    // Debris needs the rigid emitter factory; the smoke emitters below are started without it.
    if (game.m_pRigidEmitters)
        for (const std::string& name : physXParticles)
            game.m_pRigidEmitters->CreateEmitter(name, position, gfx::Vector3(0.0f, 300.0f, 0.0f));
    for (const std::string& name : emitters) {
        const int slot = LoadEmitter(name.c_str(), 0, 0);
        SmokeEmitter* e = GetSmokeEmitter(slot);
        if (!e)
            continue;
        // An emitter lit by the scene takes its second tint from the light at the centre, with the
        // top byte forced to full. Others have tinting switched off, so nothing remains from an
        // earlier use of the slot.
        if (e->sceneLit) {
            e->tint = 1;
            e->tintColor1 = 0xFFFFFFFFu;
            e->tintColor2 = GetLightColorAt(position, 25.0f, 0, 1, 0) | 0xFF000000u;
        } else {
            e->tint = 0;
        }
        e->position = position;
        e->active = 1;
        // Called last, so that it works on the position and tint just set.
        UpdateEmitter(slot);
    }
}

CSphericalExplosion::CSphericalExplosion(const gfx::Vector3& position_, const std::string& typeName)
    : CExplosion(position_, typeName)
{ }

// Advances the shell by one step and applies its effects to what the shell touches. Shapes from
// two sphere queries become a list of distinct actors, which is sorted into Naks, persons,
// vehicles and debris. Each kind then has its own hit rules and its own switch.
void CSphericalExplosion::update(float frameStep)
{
    // The flag is set once a non-empty name is met, even if no source can be created for it. While
    // sound is disabled it stays clear, so the sounds can still start on a later update.
    if (SoundEnabled && !soundsPlayed) {
        for (const std::string& name : sounds) {
            if (name.empty())
                continue;
            soundsPlayed = 1;
            if (SoundSource* source = CreateSoundSource(name, 1, 1, 0)) {
                const float at[3] = { position.x, position.y, position.z };
                source->SetPositionAndRange(at, 0.0f, 5000.0f, 1.0f);
                source->Play(0, 1, 0, 1);
            }
        }
    }
    if (!effectsStarted) {
        effectsStarted = 1;
        startEffects();
    }
    // Time and radius advance before the physics check, so an explosion keeps ageing without a
    // scene.
    lifeLeft -= frameStep;
    radius += scaleSpeed * frameStep;

    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene)
        return;
    phys::Scene& scene = *physics->m_scene;
    const phys::Vec3 centre(position.x * 0.01f, position.y * 0.01f, position.z * 0.01f);
    std::vector<phys::Shape*> outer(kMaxCandidates);
    uint32_t found = scene.overlapSphereShapes(
        phys::Sphere { centre, radius * 0.01f }, phys::kAllShapes, kMaxCandidates, outer.data(), kCandidateGroups);
    // Clamped because a count above the buffer size would make resize() append null shapes, which
    // are dereferenced below.
    outer.resize(std::min(found, kMaxCandidates));
    // Shapes touching the inner sphere are taken out, leaving those the front has only just
    // arrived at. With radius 300 and frontSize 100 the inner sphere has radius 200. While the
    // radius is below frontSize there is no inner sphere and the whole ball counts.
    if (radius - frontSize >= 0.0f) {
        std::vector<phys::Shape*> inner(kMaxCandidates);
        found = scene.overlapSphereShapes(phys::Sphere { centre, (radius - frontSize) * 0.01f }, phys::kAllShapes,
            kMaxCandidates, inner.data(), kCandidateGroups);
        inner.resize(std::min(found, kMaxCandidates));
        // Sorted for the binary search below, which runs once for each outer shape.
        std::sort(inner.begin(), inner.end());
        outer.erase(std::remove_if(outer.begin(), outer.end(),
                        [&](phys::Shape* s) { return std::binary_search(inner.begin(), inner.end(), s); }),
            outer.end());
    }
    // A separate list is handed over, so changes made to it do not affect the sorting that
    // follows.
    std::vector<void*> candidates(outer.begin(), outer.end());
    processCandidates(candidates);

    // An actor with several shapes in the shell must be listed once, or it would be damaged and
    // pushed once per shape.
    std::vector<phys::Actor*> actors;
    for (phys::Shape* s : outer) {
        phys::Actor* a = &s->getActor();
        if (std::find(actors.begin(), actors.end(), a) == actors.end())
            actors.push_back(a);
    }
    std::vector<int> persons;
    std::vector<int> naks;
    std::vector<phys::Actor*> debris;
    std::vector<const Vehicle*> vehicles;
    for (phys::Actor* a : actors) {
        // The actor group decides what userData points to: a Vehicle here, a GameObject in the
        // branches below. This test has to come before any of those casts.
        if (a->getGroup() == kActorGroupVehicle && a->userData) {
            vehicles.push_back(static_cast<const Vehicle*>(a->userData));
            continue;
        }
        // A ragdoll consists of many actors that share one person index. Listing the person once
        // lets hitPerson() go through all the parts a single time.
        if (a->getGroup() == kRagdollActorGroup && a->userData) {
            const auto* owner = static_cast<const GameObject*>(a->userData);
            if ((owner->objType == kRagdollObjectKind || owner->objType == kSplitRagdollObjectKind)
                && std::find(persons.begin(), persons.end(), owner->objIndex) == persons.end())
                persons.push_back(owner->objIndex);
            continue;
        }
        if (a->getGroup() != kNakBodyActorGroup || !a->userData)
            continue;
        const auto* object = static_cast<const GameObject*>(a->userData);
        // Kind 1 is handled by its index and kind 7 by its actor, matching the kinds used for game
        // bodies.
        if (object->objType == 1)
            naks.push_back(object->objIndex);
        else if (object->objType == 7)
            debris.push_back(a);
    }

    const float R = maxRadius();
    if (hitNakBodies) {
        for (int nak : naks) {
            // The index comes from the object record, so it is checked against the physics rows
            // and the model table, which have separate sizes.
            if (nak < 0 || size_t(nak) >= physics->NakBodyRows.size() || !NakModels || nak >= NakModelCount)
                continue;
            phys::Actor* actor = physics->NakBodyRows[size_t(nak)].actor;
            gfx::Vector3 q;
            // A row without an actor fails here too, so the actor can be used freely below.
            if (!ReachActor(position, actor, q))
                continue;
            NakModel& model = NakModels[nak];
            if (!model.active() || !model.drawFlag())
                continue;
            const float distance = Length(Sub(q, position));
            const gfx::Vector3 u = Normalised(Sub(q, position));
            DamageNakModel(nak, ExplosionFalloff(maxHpDamage, distance, R, frameStep), 0, 0);
            // Damage applies to static and kinematic bodies as well; only bodies that can move
            // freely receive the impulse.
            if (actor->isDynamic() && !actor->readBodyFlag(phys::kBodyKinematic))
                PushAtRandomPoint(*actor, u, ExplosionFalloff(maxImpulse, distance, R, frameStep));
        }
    }
    if (hitPersons)
        for (int person : persons)
            hitPerson(person, R, frameStep);
    if (hitVehicles) {
        for (const Vehicle* v : vehicles) {
            const int nak = VehicleNakIndex(*v);
            phys::Actor* actor = VehicleBodyActor(*v);
            gfx::Vector3 q;
            // The reach test stands last, so no rays are cast for a vehicle without a valid Nak
            // index.
            if (!NakModels || nak < 0 || nak >= NakModelCount || !ReachActor(position, actor, q))
                continue;
            NakModel& model = NakModels[nak];
            if (!model.active() && !model.drawFlag())
                continue;
            const float distance = Length(Sub(q, position));
            DamageNakModel(nak, ExplosionFalloff(maxHpDamage, distance, R, frameStep), 0, 0);
            PushAtRandomPoint(
                *actor, Normalised(Sub(q, position)), ExplosionFalloff(maxImpulse, distance, R, frameStep));
        }
    }
    // Debris is pushed but not damaged, and no line-of-sight ray is cast for it. The distance is
    // measured to its first shape.
    if (hitDebris) {
        for (phys::Actor* actor : debris) {
            if (!actor->isDynamic() || actor->readBodyFlag(phys::kBodyKinematic) || actor->getNbShapes() == 0)
                continue;
            const phys::Vec3 t = actor->getShapes()[0]->getGlobalPosition();
            const gfx::Vector3 p(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
            PushAtRandomPoint(*actor, Normalised(Sub(p, position)),
                ExplosionFalloff(maxImpulse, Length(Sub(p, position)), R, frameStep));
        }
    }
    // The hero is not picked from the shapes found above; hitHero() makes its own test against the
    // shell.
    if (hitMainHero)
        hitHero(R, frameStep);
}

// Pushes the ragdoll parts that the blast can see and queues one damage event for each of them. A
// person with no visible part is left untouched.
void CSphericalExplosion::hitPerson(int person, float R, float frameStep)
{
    if (person < 0 || person >= PersonCount || person >= kRagdollSlots)
        return;
    const Ragdoll& ragdoll = Ragdolls[person];
    std::vector<const RagdollPart*> reached;
    float totalWeight = 0.0f;
    for (const RagdollPart& part : ragdoll.parts) {
        // Hidden parts and parts without an actor count towards the total too, so cover lowers the
        // damage taken.
        totalWeight += part.partValue;
        if (part.actor && ReachPart(position, *part.actor))
            reached.push_back(&part);
    }
    if (reached.empty())
        return;
    // Keeps the division below valid when the weights add up to zero or NaN.
    if (!(totalWeight > 0.0f))
        totalWeight = 1.0f;
    const Person* record = GetPerson(person);
    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(person) : nullptr;
    if (!entity || !record || !record->enabled)
        return;
    // The impulses come before the death check, so the bodies of dead persons are still thrown
    // about.
    for (const RagdollPart* part : reached) {
        phys::Actor& actor = *part->actor;
        if (!actor.isDynamic() || actor.readBodyFlag(phys::kBodyKinematic))
            continue;
        const phys::Vec3 t = actor.getGlobalPosition();
        const gfx::Vector3 p(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
        const gfx::Vector3 u = Normalised(Sub(p, position));
        const float amount = ExplosionFalloff(maxImpulse, Length(Sub(p, position)), R, frameStep);
        actor.addForce(phys::Vec3(u.x * amount, u.y * amount, u.z * amount), phys::ForceMode::Impulse, true);
    }
    const CRpgAb* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    if ((rpg && rpg->IsDead()) || !GetEventQueue())
        return;
    for (const RagdollPart* part : reached) {
        const phys::Vec3 t = part->actor->getGlobalPosition();
        const gfx::Vector3 p(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
        const float distance = Length(Sub(p, position));
        const gfx::Vector3 u = Normalised(Sub(p, position));
        auto* event = new CDamageEvent;
        event->target = entity;
        // Each part gets its share by weight. With a falloff of 50, a part value of 2 and a total
        // of 10, the event carries 10.
        event->data.amount = ExplosionFalloff(maxHpDamage, distance, R, frameStep) * part->partValue / totalWeight;
        event->data.amount2 = 0.0f;
        event->data.damageKind = kExplosionDamageKind;
        event->data.hitPart = uint32_t(part->bone);
        event->data.hitPoint = vector3(p.x, p.y, p.z);
        event->data.direction = vector3(u.x, u.y, u.z);
        // The force is split evenly over the visible parts, whatever their weights.
        event->data.force = ExplosionFalloff(maxImpulse, distance, R, frameStep) / float(reached.size());
        // the trailing three floats carry the source position
        event->data.extra[0] = position.x;
        event->data.extra[1] = position.y;
        event->data.extra[2] = position.z;
        GetEventQueue()->Push(event);
    }
}

// Damages the player through the actor of the movement controller. Nothing happens without a
// player, a mover ability or a controller.
void CSphericalExplosion::hitHero(float R, float frameStep)
{
    CEntity* hero = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    auto* mover = hero ? hero->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    phys::Actor* actor = mover && mover->HasController() ? mover->GetControllerActor() : nullptr;
    if (!actor || actor->getNbShapes() == 0)
        return;
    phys::Bounds3 b;
    actor->getShapes()[0]->getWorldBounds(b);
    const gfx::Vector3 c((b.min.x + b.max.x) * 50.0f, (b.min.y + b.max.y) * 50.0f, (b.min.z + b.max.z) * 50.0f);
    const float d = Length(Sub(c, position));
    // The centre of the bounds must lie inside the shell. With radius 300 and frontSize 100,
    // distances from 200 to 300 are hit.
    if (d < radius - frontSize || d > radius)
        return;
    gfx::Vector3 q;
    // Only the yes or no matters here; the damage uses the distance to the centre of the bounds,
    // not to the point reached.
    if (!ReachActor(position, actor, q, 1))
        return;
    if (GetEventQueue()) {
        auto* event = new CDamageEvent;
        event->target = hero;
        event->data.amount = ExplosionFalloff(maxHpDamage, d, R, frameStep);
        event->data.amount2 = 0.0f;
        event->data.damageKind = kExplosionDamageKind;
        GetEventQueue()->Push(event);
    }
}

// ---- The manager ----

CExplosionManager* CExplosionManager::get()
{
    if (!s_manager) {
        s_manager = new CExplosionManager;
        s_manager->loadSettings();
    }
    return s_manager;
}

// Destroys the manager with the explosions and settings it owns. A later get() builds a new one
// and reads the file again.
void CExplosionManager::release()
{
    delete s_manager;
    s_manager = nullptr;
}

// Moves waiting explosions into the list that update() steps. The lock covers only this transfer,
// not the stepping.
void CExplosionManager::takeAdded()
{
    const std::lock_guard<std::mutex> guard(m_addedLock);
    for (std::unique_ptr<CExplosion>& e : m_added)
        m_explosions.push_back(std::move(e));
    m_added.clear();
}

size_t CExplosionManager::explosionCount()
{
    const std::lock_guard<std::mutex> guard(m_addedLock);
    // Includes explosions that were added but have not been stepped yet.
    return m_explosions.size() + m_added.size();
}

// The argument is ignored and the step comes from the simulation clock.
void CExplosionManager::update(float)
{
    const float step = GetSimClock().frameStep;
    // An explosion's update may add explosions, stepped in this same update: index, not iterators.
    takeAdded();
    for (size_t i = 0; i < m_explosions.size(); ++i) {
        // Runs without the lock held, so an explosion may call add() from its own update. What it
        // adds waits in m_added until the call returns, so m_explosions cannot reallocate in the
        // middle of an update.
        m_explosions[i]->update(step);
        takeAdded();
    }
    // Finished explosions are removed after the loop, which keeps the indices valid and gives each
    // explosion at least one update.
    m_explosions.erase(std::remove_if(m_explosions.begin(), m_explosions.end(),
                           [](const std::unique_ptr<CExplosion>& e) { return e->isFinished(); }),
        m_explosions.end());
}

// Takes ownership of the pointer, so the caller must not delete it. A null pointer is ignored. The
// explosion is first stepped after the next takeAdded().
void CExplosionManager::add(CExplosion* explosion)
{
    if (!explosion)
        return;
    const std::lock_guard<std::mutex> guard(m_addedLock);
    m_added.emplace_back(explosion);
}

// Returns null for an unknown name. The manager keeps ownership, so the pointer must not be used
// after release().
const ExplosionSettings* CExplosionManager::findSettings(const std::string& name) const
{
    auto it = m_settings.find(name);
    return it == m_settings.end() ? nullptr : it->second.get();
}

// Each child element of the root is one explosion type, named by its tag. If the file cannot be
// loaded the table stays empty, and explosions run with their default values.
void CExplosionManager::loadSettings()
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(kSettingsFile);
    if (!root) {
        LOG_ERROR("file %s not found ", kSettingsFile);
        return;
    }
    for (const auto& child : root->children) {
        auto settings = std::make_unique<ExplosionSettings>();
        for (const auto& attribute : child->attributes) {
            const std::string& n = attribute->name;
            const char* v = attribute->value.c_str();
            // Numbers need the exact attribute name, and atof() turns text that is not a number
            // into 0. The list entries match on part of the name, so sound1 and sound2 both add to
            // sounds.
            if (n == "maxHpDamage")
                settings->maxHpDamage = float(std::atof(v));
            else if (n == "frontSize")
                settings->frontSize = float(std::atof(v));
            else if (n == "maxImpulse")
                settings->maxImpulse = float(std::atof(v));
            else if (n == "scaleSpeed")
                settings->scaleSpeed = float(std::atof(v));
            else if (n == "lifeTime")
                settings->lifeTime = float(std::atof(v));
            else if (n.find("sound") != std::string::npos)
                settings->sounds.push_back(attribute->value);
            else if (n.find("physXParticles") != std::string::npos)
                settings->physXParticles.push_back(attribute->value);
            else if (n.find("emitter") != std::string::npos)
                settings->emitters.push_back(attribute->value);
        }
        // A repeated tag replaces the earlier entry as a whole; the two are not merged.
        m_settings[child->name] = std::move(settings);
    }
}

// The type name is resolved while the explosion is constructed, and the manager owns the result.
void addSphericalExplosion(const gfx::Vector3& position, const std::string& typeName)
{
    CExplosionManager::get()->add(new CSphericalExplosion(position, typeName));
}
