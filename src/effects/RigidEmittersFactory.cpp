// Rigid debris emitters: definition files, throttled creation of the debris bodies, their forces, drawing and trails.
#include "effects/RigidEmittersFactory.h"

#include "PhysX/MeshBodyInfo.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "effects/smoke_emitters.h"
#include "persons/direction_tilt.h"
#include "persons/mesh_table.h"
#include "platform/physics/physics.h"
#include "render/mesh.h"

#include <algorithm>
#include <functional>

namespace {

// Definitions read from config files describe debris: meshes, trail emitters, forces and
// lifetimes. A creation request only queues entries; update turns them into physics bodies, a
// limited number per call, and deletes particles whose age has reached their lifetime. The step
// advances the ages and applies the throw and gravity forces, while drawing places the shared mesh
// at the body's pose and feeds the trail slots. A queued entry carries its own copy of the
// definition, so clearing the definitions does not disturb it. A particle owns its physics actor
// and releases it when deleted.
constexpr const char* kLogSource = "Boxes/PhysicParticles";
constexpr int kSpawnsPerEmitter = 5;
// Tested before an emitter's turn, not within it, so one update can exceed it: three full emitters
// bring the count to 5, 10 and 15, and the fourth has to wait. With 5 per emitter, 15 is the most
// one update makes.
constexpr int kSpawnsBeforeStop = 10;
constexpr float kDebrisDensity = 0.0001f;
constexpr uint16_t kSolidDebrisGroup = 2, kDebrisGroup = 18;
// Doubles as the fallback for text that is not a number, so 255 cannot be used as an id in a
// definition file.
constexpr uint8_t kNoMeshId = 255;

// A fresh random value in -0.5..0.5.
float RandomHalf()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

phys::Vec3 ToPhys(const gfx::Vector3& v)
{
    return phys::Vec3(v.x, v.y, v.z);
}

// The mesh id of a "mesh" or "emitter" value; kNoMeshId when it names none.
uint8_t MeshId(const std::string& text)
{
    return uint8_t(StringToInt(text, kNoMeshId)); // taken modulo 256
}

// Applies one key of a definition file; unknown keys are ignored.
void ApplyKey(RigidEmitterDef& d, const std::string& key, const std::string& value, std::vector<int32_t>& loadedSlots)
{
    std::vector<std::string> items;
    SplitList(key, value, items);
    if (items.empty() || items[0].empty())
        return; // keeps the default
    const std::string& first = items[0];
    if (key == "mesh" || key == "emitter") {
        const uint8_t id = MeshId(first);
        // Both keys need an id and a file name; the id is what ties a mesh to its trail emitters.
        if (id == kNoMeshId || items.size() < 2)
            return;
        if (key == "mesh") {
            const int32_t mesh = LoadMesh(items[1].c_str(), 0);
            // A second mesh under the same id replaces the first, whereas emitters under one id
            // add up below.
            if (mesh != -1)
                d.meshes[id] = mesh;
        } else {
            const int32_t slot = LoadEmitter(items[1].c_str(), 0, 0);
            if (slot != -1) {
                d.emitters[id].push_back(slot);
                // Remembered apart from the definition so that the loader can give the slots back
                // if it drops the definition.
                loadedSlots.push_back(slot);
            }
        }
        return;
    }
    // The tables map key text to a member of the definition, so a new time or vector key needs
    // just one more row. They are built once, on first use.
    static const std::map<std::string, float RigidEmitterDef::*> times = {
        { "life_time", &RigidEmitterDef::life_time },
        { "emitter_life_time", &RigidEmitterDef::emitter_life_time },
        { "velocity_life_time", &RigidEmitterDef::velocity_life_time },
        { "throw_life_time", &RigidEmitterDef::throw_life_time },
        { "gravity_life_time", &RigidEmitterDef::gravity_life_time },
    };
    static const std::map<std::string, gfx::Vector3 RigidEmitterDef::*> vectors = {
        { "position", &RigidEmitterDef::position },
        { "velocity", &RigidEmitterDef::velocity },
        { "rnd_velocity", &RigidEmitterDef::rnd_velocity },
        { "rnd_avelocity", &RigidEmitterDef::rnd_avelocity },
        { "gravity", &RigidEmitterDef::gravity },
        { "throw", &RigidEmitterDef::throwForce },
        { "min_scale", &RigidEmitterDef::min_scale },
        { "max_scale", &RigidEmitterDef::max_scale },
    };
    if (auto t = times.find(key); t != times.end()) {
        d.*(t->second) = StringToFloat(first, 0.0f);
    } else if (auto v = vectors.find(key); v != vectors.end()) {
        d.*(v->second) = StringToVec3(first);
    } else if (key == "total_num") {
        d.total_num = StringToInt(first, 0);
    } else if (key == "velocity_len") {
        d.velocity_len = StringToFloat(first, 1.0f);
    } else if (key == "rnd_type") {
        const int type = StringToInt(first, 0);
        // A value other than 1 falls back to 0, the per-axis spread in MakeParticle.
        d.rnd_type = type == 1 ? 1 : 0;
    } else if (key == "collision_type") {
        // One digit, "0" included, is a nonzero character code.
        d.collision_type = first.size() == 1 && first[0] >= '0' && first[0] <= '9' ? uint8_t(first[0]) : 0;
    }
}

// Takes the pointer by reference and clears it, so a second call does nothing.
void ReleaseActor(phys::Actor*& actor)
{
    if (!actor)
        return;
    actor->getScene().releaseActor(*actor);
    actor = nullptr;
}

} // namespace

// The actor is released through its own scene, so particles must be deleted while that scene still
// exists.
RigidParticle::~RigidParticle()
{
    ReleaseActor(actor);
}

RigidEmittersFactory::RigidEmittersFactory()
{
    LogWrite(kLogWarning, "Creating RigidEmittersFactory", kLogSource, 0, true);
    LogWrite(kLogWarning, "loadRigidEmittersInfo end", kLogSource, 0, true);
}

RigidEmittersFactory::~RigidEmittersFactory()
{
    LogWrite(kLogWarning, "Destroying RigidEmittersFactory", kLogSource, 0, true);
    m_emitters.clear();
    ClearParticles();
    m_definitions.clear();
}

void RigidEmittersFactory::clearRigidEmittersInfo()
{
    m_definitions.clear();
}

// Adds to the definitions already present; the first one under a name wins. A repeated name is
// skipped before its keys are applied, so it loads no meshes or trail slots.
bool RigidEmittersFactory::loadRigidEmittersInfo(const char* path)
{
    if (!path)
        return false;
    ConfigMultiSections sections;
    if (!ParseConfigFileAll(sections, path, "\t:=", true))
        return false;
    for (auto& [name, keys] : sections) {
        if (name.empty() || m_definitions.count(name))
            continue;
        RigidEmitterDef d;
        std::vector<int32_t> loadedSlots;
        for (const auto& [key, value] : keys)
            ApplyKey(d, key, value, loadedSlots);
        // A total_num that is not a number reads as 0 and ends here too.
        if (d.total_num == 0) {
            // A dropped definition gives back the trail slots it loaded.
            for (int32_t slot : loadedSlots)
                if (SmokeEmitter* e = GetSmokeEmitter(slot))
                    e->freeSlot = 1;
            continue;
        }
        d.name = name;
        m_definitions.emplace(name, std::move(d));
    }
    return true;
}

// The pointer stays valid while other definitions are added, since map entries do not move, but
// not beyond clearRigidEmittersInfo.
const RigidEmitterDef* RigidEmittersFactory::FindDefinition(const std::string& name) const
{
    auto it = m_definitions.find(name);
    return it == m_definitions.end() ? nullptr : &it->second;
}

void RigidEmittersFactory::CreateEmitter(
    const std::string& definition, const gfx::Vector3& position, const gfx::Vector3& direction)
{
    const RigidEmitterDef* d = definition.empty() ? nullptr : FindDefinition(definition);
    if (!d)
        return;
    RigidEmitter emitter;
    emitter.budget = kSpawnsPerEmitter;
    // Queues total_num entries for each mesh: a count of 3 with two meshes gives 6. No body is
    // made here; update does that over one or more calls.
    for (int32_t n = 0; n < d->total_num; ++n) {
        for (const auto& [id, mesh] : d->meshes) {
            PendingRigidParticle p;
            p.def = *d;
            // A mesh without emitters under its id simply gets no trail.
            if (auto e = d->emitters.find(id); e != d->emitters.end())
                p.trailSlots = e->second;
            p.mesh = mesh;
            p.position = position;
            p.direction = direction;
            emitter.pending.push_back(std::move(p));
        }
    }
    if (!emitter.pending.empty())
        m_emitters.push_back(std::move(emitter));
}

// Returns a particle in each case, even when no body could be made. Such a particle keeps the age
// set below, equal to its lifetime, and the same update deletes it, so callers need no null check.
// The age is set to 0 only at the very end, once the body is complete.
RigidParticle* RigidEmittersFactory::MakeParticle(const PendingRigidParticle& p)
{
    const RigidEmitterDef& d = p.def;
    auto* r = new RigidParticle;
    r->trailSlots = p.trailSlots;
    r->mesh = p.mesh;
    r->gravity = d.gravity;
    r->throwForce = d.throwForce;
    r->lifeTime = d.life_time;
    r->emitterLifeTime = d.emitter_life_time;
    r->velocityLifeTime = d.velocity_life_time;
    r->throwLifeTime = d.throw_life_time;
    r->gravityLifeTime = d.gravity_life_time;
    r->age = r->lifeTime; // a particle without a body goes in the update that made it
    Physics* physics = Physics::current();
    if (p.mesh == -1 || p.mesh >= MeshCount || !physics || !physics->m_scene)
        return r;
    // A zero request direction throws along no direction (its unit vector would be undefined).
    gfx::Vector3 u;
    gfx::Vec3Normalize(&u, &p.direction);
    for (int i = 0; i < 3; ++i) {
        // Each axis draws its own random value, so the proportions vary as well as the size. With
        // limits of 1 and 3 a random value of 0 gives 1 and 32767 gives 3.
        const float lo = (&d.min_scale.x)[i], hi = (&d.max_scale.x)[i];
        (&r->scale.x)[i] = lo + float(GameRand()) / 32767.0f * (hi - lo);
    }
    phys::ActorDesc desc;
    if (!MakeActorDescFromMesh(p.mesh, ToPhys(r->scale), desc) || !desc.isValid())
        return r;
    phys::BodyDesc body;
    desc.body = &body;
    desc.density = kDebrisDensity;
    // Positions are in centimetres here and in metres in the physics scene: 250 becomes 2.5. The
    // definition's position is an offset added to the requested one.
    desc.globalPose = phys::Mat34(phys::Mat33(), ToPhys((d.position + p.position) * 0.01f));
    r->actor = physics->m_scene->createActor(desc);
    desc.body = nullptr;
    if (!r->actor)
        return r;
    r->actor->setName("particle");
    r->actor->userData = nullptr;
    const MeshBodyInfo* info = GetMeshBodyInfo(p.mesh);
    // A mesh without body info, or with a mass that is not positive, weighs 1.
    r->actor->updateMassFromShapes(0.0f, info && info->mass > 0.0f ? info->mass : 1.0f);
    // A one-digit collision_type is stored as its character code, so "0" is held as 48 and selects
    // the solid group as well.
    SetActorCollisionGroup(r->actor, d.collision_type ? kSolidDebrisGroup : kDebrisGroup);
    gfx::Vector3 v;
    // Type 1 tilts the direction by two random amounts, taken from x and z of rnd_velocity, before
    // scaling it by velocity_len; y is not read.
    if (d.rnd_type == 1) {
        const float a = RandomHalf() * d.rnd_velocity.x;
        const float b = RandomHalf() * d.rnd_velocity.z;
        v = d.velocity + TiltDirection(u, a, b) * d.velocity_len;
    } else {
        // The spread is added per axis: a velocity of 0, a velocity_len of 300, a direction of 1
        // and a rnd_velocity of 100 give 250 to 350 on that axis.
        for (int i = 0; i < 3; ++i)
            (&v.x)[i] = (&d.velocity.x)[i] + d.velocity_len * (&u.x)[i] + RandomHalf() * (&d.rnd_velocity.x)[i];
    }
    gfx::Vector3 w;
    for (int i = 0; i < 3; ++i)
        (&w.x)[i] = RandomHalf() * (&d.rnd_avelocity.x)[i];
    // A velocity change ignores the mass, so light and heavy debris start at the same speed.
    r->actor->addForce(ToPhys(v * 0.01f), phys::ForceMode::VelocityChange, true);
    r->actor->addTorque(ToPhys(w * 0.01f), phys::ForceMode::VelocityChange, true);
    // The scene's gravity is switched off because step applies the definition's own, and only
    // until its gravity time has run out.
    r->actor->raiseBodyFlag(phys::kBodyDisableGravity);
    r->age = 0.0f;
    return r;
}

void RigidEmittersFactory::update(float)
{
    int spawned = 0;
    for (RigidEmitter& e : m_emitters) {
        if (e.pending.empty())
            continue;
        if (spawned > kSpawnsBeforeStop)
            break;
        int made = 0;
        while (made < e.budget && !e.pending.empty()) {
            // Entries are taken from the back, which is cheap for a vector; the last one queued is
            // made first.
            m_particles.push_back(MakeParticle(e.pending.back()));
            e.pending.pop_back();
            ++made;
        }
        spawned += made;
    }
    // Emptied emitters are removed after the loop, as erasing inside it would invalidate the
    // iteration.
    std::erase_if(m_emitters, [](const RigidEmitter& e) { return e.pending.empty(); });
    std::erase_if(m_particles, [](RigidParticle* p) {
        // Ages grow in step, not here, so without steps a particle that has a body does not
        // expire.
        if (p->age < p->lifeTime)
            return false;
        delete p;
        return true;
    });
}

void RigidEmittersFactory::step(float dt)
{
    for (RigidParticle* p : m_particles) {
        // The age grows before the tests: with steps of 0.25 and a throw time of 0.5 the force
        // acts in the first step and no longer in the second.
        p->age += dt;
        if (!p->actor)
            continue;
        if (p->age < p->throwLifeTime)
            p->actor->addForce(ToPhys(p->throwForce * 0.01f), phys::ForceMode::Force, true);
        // Applied as an acceleration, so the fall does not depend on the mass, while the throw
        // above is a force and moves heavier debris less.
        if (p->age < p->gravityLifeTime)
            p->actor->addForce(ToPhys(p->gravity), phys::ForceMode::Acceleration, true);
    }
}

void RigidEmittersFactory::draw(float)
{
    for (RigidParticle* p : m_particles) {
        Mesh* mesh = p->mesh == -1 ? nullptr : GetMesh(p->mesh);
        if (!mesh || !p->actor)
            continue;
        const phys::Mat34 pose = p->actor->getGlobalPose();
        gfx::Matrix scale, centre;
        gfx::MatrixScaling(&scale, p->scale.x, p->scale.y, p->scale.z);
        gfx::MatrixTranslation(&centre, -mesh->boundCentre.x, -mesh->boundCentre.y, -mesh->boundCentre.z);
        const gfx::Matrix placed = PoseToEngineMatrix(pose); // R with the position in centimetres
        // The mesh draw places a mesh by its world rotation and position; the mesh is shared, so both are given
        // back after the draw.
        const gfx::Vector3 ownPosition = mesh->worldPosition;
        const gfx::Matrix ownRotation = mesh->worldRotation;
        mesh->worldPosition = gfx::Vector3();
        // The factors apply from left to right: the mesh is scaled, shifted by its bound centre
        // and then placed at the body's pose. The position is part of this matrix, which is why
        // worldPosition is zeroed first.
        mesh->worldRotation = scale * centre * placed;
        mesh->ResetToRestPose();
        DrawMesh(mesh, false, false, false);
        mesh->worldPosition = ownPosition;
        mesh->worldRotation = ownRotation;
        if (p->trailSlots.empty() || p->age > p->emitterLifeTime)
            continue;
        // Up is the direction used once the velocity time is over; until then the trail follows
        // the body's motion.
        gfx::Vector3 t(0.0f, 1.0f, 0.0f);
        if (p->age <= p->velocityLifeTime) {
            const phys::Vec3 v = p->actor->getLinearVelocity();
            const gfx::Vector3 motion(v.x, v.y, v.z);
            gfx::Vec3Normalize(&t, &motion);
        }
        const gfx::Vector3 at(placed._41, placed._42, placed._43);
        // The slots are shared by all particles of a definition: each particle moves them to itself, makes them
        // emit once and stops them again.
        for (int32_t slot : p->trailSlots) {
            SmokeEmitter* e = GetSmokeEmitter(slot);
            if (!e)
                continue;
            e->tint = 0;
            e->finished = 0;
            e->position = at;
            // The minus sign sends the trail backwards: motion along (1, 0, 0) with an initial
            // speed of 2 gives (-2, 0, 0).
            e->velocity = t * -e->initialSpeed;
            e->active = 1;
            e->alwaysOn = 1;
            e->alwaysVisible = 1;
            // The timer belongs to the shared slot, so it is reset to keep the previous particle's
            // turn from affecting this one.
            e->spawnTimer = 0.0f;
            UpdateEmitter(slot);
            e->finished = 1;
        }
    }
}

void RigidEmittersFactory::ClearParticles()
{
    for (RigidParticle* p : m_particles)
        delete p;
    m_particles.clear();
}
