// The projectile pool: spawning, the per-frame ballistic step with its hit tests against the level, water, Nak
// models and persons, the smoke trails and lights of the flight, the impact's blast, and the thrown grenades
// and fire bottles that fly as physics bodies until their fuse runs out.
#include "weapons/projectiles.h"

#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/boom_emitters.h"
#include "effects/light_queries.h"
#include "effects/scene_effects.h"
#include "effects/smoke_emitters.h"
#include "persons/anim_channels.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_movement.h"
#include "persons/person_ragdoll.h"
#include "persons/person_random.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/debris_tracers.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/level_reset.h"
#include "weapons/shot_effects.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "weapons/weapon_sounds.h"
#include "weapons/world_tools.h"
#include "world/game_flags.h"
#include "world/ground_queries.h"
#include "world/level_map.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cmath>

// Flies rockets, grenades and bolts by hand and thrown bodies by physics, all from one pool.
// SpawnProjectile fills a slot; UpdateProjectiles then sends kinds 0 to 3 to StepFlying, which
// ends in Fly or Impact, and kinds 4 and 5 to UpdateThrown, which waits for the fuse.
// InitProjectiles must run before any spawn, because it loads the models, tools, emitters and
// sounds. The random, drawing, map-box and hit-reaction helpers further down also serve the plasma
// balls, and StopProjectileEffects empties both pools.
Projectile Projectiles[kProjectilePoolSize];
// An upper bound for the update loop, one past the highest slot in use; slots below it may be
// inactive.
int32_t ProjectileCount = 0;
ProjectileResourceSlots ProjectileResources;

// A walk of the trail emitter along the frame's step: puffs every 5 cm from t while less than `length` was
// walked; t ends where the walk stopped, so the next walk of the frame goes on from there.
void WalkProjectileTrail(int emitter, gfx::Vector3& t, const gfx::Vector3& direction, float length)
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    // Without an emitter t does not move, so a following walk starts where this one would have.
    if (!e)
        return;
    e->finished = 0;
    e->active = e->alwaysVisible = e->alwaysOn = 1;
    e->spawnTimer = 0.0f;
    constexpr float kStep = 5.0f;
    // A length of 12 puffs at 0, 5 and 10 and leaves t at 15, so a second walk in the same frame
    // puffs at 15, 20 and 25.
    for (float d = 0.0f; d < length; d += kStep) {
        e->position = t;
        UpdateEmitter(emitter);
        t += direction * kStep;
    }
    e->finished = 1;
}

namespace {

using gfx::Vector3;

constexpr uint32_t kLevelGroups = 3;
constexpr int kWaterMaterial = 7, kWaterMaterial2 = 8, kNoMaterial = 127;
constexpr float kGravity = 1.5f; // cm per frame unit, per frame unit
constexpr uint32_t kRocketLight = 0xfff1aa39u;
constexpr int kGrenadeTool = 40, kBottleTool = 41;
constexpr float kFuseSeconds = 4.0f;
constexpr float kImpulseScale = 4.7f;
constexpr float kKnockStrength = 1000.0f;
constexpr float kModelDrawDistance = 2500.0f;

// The index is the bank number used when playing: Impact plays bank 3 on water and PlayPlasmaBoom
// plays bank 2, so a new order here changes those sounds.
const char* const kCopyBankFiles[4]
    = { "sounds/predmet/explosion/explosion_01.wav", "sounds/predmet/explosion/explosion_02.wav",
          "sounds/predmet/explosion/explosion_plazma.wav", "sounds/predmet/explosion/watersplash.wav" };
constexpr int kBankGroups = 8, kBankEntries = 8;

float Length(const Vector3& v)
{
    return gfx::Vec3Length(&v);
}

void KillProjectile(int slot)
{
    // The slot's other fields stay as they are; Impact and UpdateThrown still read them after this
    // call.
    Projectiles[slot].active = 0;
    if (slot == ProjectileCount - 1)
        --ProjectileCount;
}

// The first grenade-trail emitter that still has room for particles (the last one when all are full).
int FreeGrenadeTrail()
{
    const auto& trails = ProjectileResources.grenadeTrails;
    for (int i = 0; i < kGrenadeTrailCount; ++i) {
        const SmokeEmitter* e = GetSmokeEmitter(trails[i]);
        // An emitter one particle short of its limit already counts as full: of 100, 98 in use
        // passes and 99 does not. The signed 64-bit sum lets a limit of 0 become -1 instead of
        // wrapping round.
        if (e && int64_t(e->usedCount) < int64_t(e->maxParticles) - 1)
            return trails[i];
    }
    return trails[kGrenadeTrailCount - 1];
}

void AddFlightLight(const Vector3& at)
{
    const float p[3] = { at.x, at.y, at.z };
    AddDynamicLight(p, 300.0f, kRocketLight, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
}

// A burst at the point, lit by the scene where the emitter asks for it, with the velocity the emitter has.
void LitBurst(int emitter, const Vector3& at, uint32_t colour)
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    if (!e)
        return;
    if (e->sceneLit) {
        e->tint = 1;
        e->tintColor1 = colour;
        e->tintColor2 = GetLightColorAt(at, 25.0f, 0, 1, 0);
    } else {
        // The emitter is used again for later bursts, so a tint left from an earlier one has to be
        // cleared.
        e->tint = 0;
    }
    e->finished = 0;
    e->position = at;
    e->active = e->alwaysVisible = e->alwaysOn = 1;
    e->spawnTimer = 0.0f;
    UpdateEmitter(emitter);
    e->finished = 1;
}

// The rigid debris emitter named by the world tool's path.
void DebrisAt(int tool, const Vector3& at)
{
    if (!game.m_pRigidEmitters || tool < 0 || tool >= kMaxWorldTools)
        return;
    game.m_pRigidEmitters->CreateEmitter(Tools[tool].path, at, Vector3(0.0f, 300.0f, 0.0f));
}

void GrenadeBlast(const Vector3& at)
{
    // The new explosion is handed to the manager; nothing here keeps a pointer to it or deletes
    // it.
    CExplosionManager::get()->add(new CSphericalExplosion(at, "Grenade"));
}

void DrawProjectileModel(const Projectile& p, const float position[3])
{
    gfx::Matrix r;
    gfx::MatrixRotationYawPitchRoll(&r, p.yaw, 0.0f, p.pitch);
    // Thrown kinds have no entry in kindModels; UpdateThrown draws them from the pose of their
    // body.
    if (p.kind < 4)
        DrawShotModel(ProjectileResources.kindModels[p.kind], position, r, 0);
}

// Kinds 4 and 5: the body flies until the fuse has run.
void UpdateThrown(int slot, Projectile& p)
{
    const bool physicsOn = RagdollsEnabled != 0;
    // The fuse runs on GameTime, not on frame units, and nothing but its end sets off a thrown
    // body: touching a surface or a person does not.
    if (GameTime - p.fuseStart > p.fuseTime) {
        KillProjectile(slot);
        if (physicsOn && p.body) {
            // Physics positions are in metres and the game's in centimetres, so a body at height
            // 1.2 bursts at 120.
            const phys::Vec3 m = p.body->getGlobalPosition();
            Vector3 at(m.x * 100.0f, m.y * 100.0f, m.z * 100.0f);
            // A bottle leaves only fire, while a grenade makes the blast, the mark and the debris.
            if (p.kind == 5) {
                const float f[3] = { at.x, at.y, at.z };
                AddMolotovFire(f, 200.0f);
            } else {
                GrenadeBlast(at);
                CreateDecal(&at, nullptr, 100.0f, 2, 0, 0, 0);
                DebrisAt(p.debrisTool, at);
            }
            // The position was read above, since the actor is gone after this. The pointer is
            // cleared so that the freed slot does not keep a dead body.
            p.body->getScene().releaseActor(*p.body);
            p.body = nullptr;
        }
        return;
    }
    if (physicsOn && p.body) {
        const phys::Mat34 pose = p.body->getGlobalPose();
        const float scale[3] = { 1.0f, 1.0f, 1.0f };
        const float c[3] = { pose.t.x * 100.0f, pose.t.y * 100.0f, pose.t.z * 100.0f };
        // A fixed box of 25 units to each side of the body's centre, whatever the model's size.
        const float bounds[6] = { c[0] - 25, c[1] - 25, c[2] - 25, c[0] + 25, c[1] + 25, c[2] + 25 };
        DrawMeshAtPose(p.bodyModel, scale, pose, bounds);
    }
}

// The impact of a flying projectile at H.
void Impact(int slot, Projectile& p, int hitKind, Vector3 h, const Vector3& normal, int material, uint32_t colour)
{
    const Vector3 dir = ShotVec(p.direction);
    // The decal starts 5 units before the surface. It works on its own copy, which leaves h exact
    // for the blast below.
    Vector3 decalAt = h - dir * 5.0f;
    CreateDecal(&decalAt, nullptr, 100.0f, 2, 0, 0, 0);
    DebrisAt(p.debrisTool, h - dir);
    GrenadeBlast(h);
    // From here on h lies one unit in front of the surface, so the effects do not start inside it.
    // The blast above used the exact point.
    h -= dir;
    if (material >= 0 && material < kGameMaterialCount && GameMaterial[material].particleMeshSlot != -1) {
        const float at[3] = { h.x, h.y, h.z };
        const float rotation[3] = { 0.0f, ShotRandom01() * 6.28f, 0.0f };
        AddDebrisTracer(GameMaterial[material].particleMeshSlot, at, rotation);
    }
    // A person hit bleeds whatever the material says; otherwise the material chooses the emitter,
    // and -1 means no burst.
    const int burst = hitKind == 3                       ? BloodEmitters[1]
        : material >= 0 && material < kGameMaterialCount ? GameMaterial[material].grenadeEmitterSlot2
                                                         : -1;
    if (burst != -1) {
        const float at[3] = { h.x, h.y, h.z }, n[3] = { normal.x, normal.y, normal.z };
        StartHitEmitter(burst, colour, at, n, false, nullptr);
    }
    StopBankVoice(p.flightVoice);
    p.flightVoice = -1;
    // Copied before position moves to the hit point, so the sounds and booms start where this
    // frame began.
    const vector3 from(p.position[0], p.position[1], p.position[2]);
    // On water the splash replaces both the boom effect and the hit burst; the blast and the
    // debris above still happen.
    if (material == kWaterMaterial || material == kWaterMaterial2) {
        PlayBankSound(3, from);
    } else {
        if (p.kind == 0)
            LitBurst(ProjectileResources.grenadeHitEmitter, h, colour);
        if (p.kind == 3)
            PlayBowBoomEffect(from);
        else
            PlayBoomEffect(from);
    }
    KillProjectile(slot);
    // After a person hit the position stays where the frame began, and the last drawing is made
    // there.
    if (hitKind == 1 || hitKind == 2)
        PutShotVec(p.position, h);
    DrawProjectileModel(p, p.position);
}

void Fly(int slot, Projectile& p, const Vector3& e, float stepLength, const Vector3& step)
{
    UpdateFlightSound(p.flightVoice, p.position, p.velocity);
    Vector3 t = ShotVec(p.position); // the trail starts where the frame began
    PutShotVec(p.lastPoint, e);
    // The sway is taken off again, so position follows the plain path while lastPoint follows the
    // swaying one. With x 100, step 20 and offset 7, e and lastPoint are 127 and position is 120.
    // This must come before the new offset is computed, because e holds the old one.
    PutShotVec(p.position, e - ShotVec(p.curveOffset));
    if (p.kind == 2) {
        // Two sine waves on axes across the flight make the rocket weave. Both phases start at 0,
        // so the path leaves the start point without a jump; a rate of 0.3 gives a full wave in
        // about 21 frame units.
        const float s1 = std::sin(p.curvePhase1) * p.curveAmplitude1;
        Vector3 offset = ShotVec(p.curveAxis1) * s1;
        p.curvePhase1 += p.curveRate1 * AnimFrameUnits;
        const float s2 = std::sin(p.curvePhase2) * p.curveAmplitude2;
        offset += ShotVec(p.curveAxis2) * s2;
        p.curvePhase2 += p.curveRate2 * AnimFrameUnits;
        PutShotVec(p.curveOffset, offset);
    }
    const Vector3 dir = ShotVec(p.direction);
    // Kinds 0 to 2 leave grenade smoke. For 1 and 2 the rocket trail then goes on from the t that
    // this walk left, not from the start of the step.
    if (p.kind <= 2)
        WalkProjectileTrail(FreeGrenadeTrail(), t, dir, stepLength);
    if (p.kind == 1 || p.kind == 2) {
        AddFlightLight(e);
        WalkProjectileTrail(ProjectileResources.rocketTrail, t, dir, stepLength);
    } else if (p.kind == 3) {
        AddFlightLight(e);
        WalkProjectileTrail(ProjectileResources.boltTrail, t, dir, stepLength);
    }
    const Vector3 h = ShotUnit(Vector3(step.x, 0.0f, step.z)), d = ShotUnit(step);
    // The angle between the step and its level part: a step of (3, 4, 0) gives a dot of 0.6 and a
    // pitch of 0.93. Rounding can push the dot just above 1, where acos has no result, hence the
    // min. The angle has no sign, so a falling step is negated below.
    p.pitch = std::acos(std::min(gfx::Vec3Dot(&h, &d), 1.0f));
    if (step.y <= 0.0f)
        p.pitch = -p.pitch;
    // Leaving the map ends the flight without an impact. The tested position is the one without
    // sway.
    if (OutsideMainMapBox(p.position)) {
        StopBankVoice(p.flightVoice);
        p.flightVoice = -1;
        KillProjectile(slot);
    }
    const float drawn[3] = { e.x, e.y, e.z };
    DrawProjectileModel(p, drawn);
}

void StepFlying(int slot, Projectile& p)
{
    const float ff = AnimFrameUnits;
    // Gravity comes off before direction and step are taken, so both already follow the bent path.
    // For kind 0, 2 frame units take 3 from the upward speed; the factor 0.01 of rockets makes
    // that 0.03.
    p.velocity[1] -= kGravity * ff * p.gravityFactor;
    PutShotVec(p.direction, ShotUnit(ShotVec(p.velocity)));
    const Vector3 step = ShotVec(p.velocity) * ff;
    Vector3 e = ShotVec(p.position) + step + ShotVec(p.curveOffset);
    const float length = Length(ShotVec(p.position) - e);
    // The rays start where the last frame's path ended, sway included, so no gap is left between
    // two frames.
    const Vector3 from = ShotVec(p.lastPoint), dir = ShotVec(p.direction);
    int hitKind = 0, material = kNoMaterial;
    Vector3 h, normal;
    uint32_t colour = 0;

    uint8_t levelMaterial = kNoMaterial;
    if (RaycastBetween(from, e, &h, kLevelGroups, &normal, &levelMaterial, nullptr)) {
        e = h;
        hitKind = 1;
        material = levelMaterial;
    }
    // Water is searched only up to the level hit, if there was one, and then replaces it. On a
    // miss the outputs keep the level's values, because RayHitsWater writes them only on a hit.
    if (RayHitsWater(from, dir, e, &h, &material, &normal, &colour)) {
        e = h;
        hitKind = 1;
    }
    vector3 point;
    vector3 n;
    // Seeded with the values found so far and copied back only on a Nak hit.
    int m = material, surface = int(colour);
    const int nak = TraceBulletRay(vector3(from), vector3(dir), vector3(e), &point, &m, &n, &surface, -1);
    if (nak != -1) {
        // The hit kind is not set yet: a person standing before the model may still take the hit,
        // so the person test runs only up to this point.
        h = point;
        normal = n;
        material = m;
        colour = uint32_t(surface);
    }
    int pm = material;
    const int person
        = RayTestPersons(vector3(from), vector3(dir), vector3(nak != -1 ? point : e), &point, &pm, p.shooter, &n, 1);
    if (person != -1) {
        h = point;
        material = pm;
        // The direct hit deals half the damage, 40 of 80; the blast is made separately in Impact.
        // The main hero loses no health through this call.
        ReactToProjectileHit(person, dir, h, kKnockStrength, p.damage * 0.5f, p.shooter);
        // A person hit gets a made-up normal, facing back along the flight and tilted upward by a
        // random amount, instead of the one the test returned.
        normal = ShotUnit(-dir + Vector3(0.0f, ShotRandom01() * 0.5f, 0.0f));
        hitKind = 3;
    } else if (nak != -1) {
        e = h;
        if (NakModel* k = GetNakModel(nak)) {
            k->set<uint8_t>(nakoff::kKnocked, 2);
            k->setKnockDirection(ShotVec(p.velocity));
            k->setVec3(nakoff::kKnockOrigin, h);
            k->set<float>(nakoff::kKnockPower, kKnockStrength);
            k->set<float>(nakoff::kKnockTime, GameTime);
        }
        hitKind = 2;
        FireNakHitTrigger(nak);
    }
    if (hitKind == 0)
        Fly(slot, p, e, length, step);
    else
        Impact(slot, p, hitKind, h, normal, material, colour);
}

} // namespace

float ShotRandom01()
{
    return float(GameRand()) / float(kGameRandMax);
}

float ShotSymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    // Subtracting two draws makes plus and minus equally likely and small values more frequent
    // than large ones. Two equal draws give 0.
    return float(a - b) / 65534.0f;
}

bool OutsideMainMapBox(const float p[3])
{
    const LevelMap* map = GetLevelMap(kMainMapSlot);
    // With no loaded main map nothing counts as outside, so shots are not ended for lack of a box.
    // A point exactly on the border is inside.
    if (!map || !map->loaded)
        return false;
    for (int k = 0; k < 3; ++k)
        if (p[k] > map->boxMax[k] || p[k] < map->boxMin[k])
            return true;
    return false;
}

void DrawShotModel(int meshSlot, const float position[3], const gfx::Matrix& rotation, uint32_t tint)
{
    Mesh* mesh = meshSlot >= 0 ? GetMesh(meshSlot) : nullptr;
    if (!mesh)
        return;
    // Many shots share one mesh, so everything an earlier draw may have left on it is set again
    // before drawing.
    mesh->ResetToRestPose();
    mesh->worldPosition = Vector3(position[0], position[1], position[2]);
    mesh->worldRotation = rotation;
    gfx::Matrix move;
    gfx::MatrixTranslation(&move, position[0], position[1], position[2]);
    // The rotation comes first, about the model's own origin, and then the move; the other order
    // would swing the model round the world's origin. The matrix may carry scale too, as for the
    // plasma shells.
    mesh->world = rotation * move;
    mesh->useExtraTransform = 0;
    mesh->channelA = mesh->channelB = nullptr;
    mesh->previousA = mesh->previousB = nullptr;
    mesh->personDriven = 0;
    mesh->poseSource = 0;
    mesh->colorOverride = tint;
    mesh->cullDistance = kModelDrawDistance;
    DrawMesh(mesh, false, false, true);
}

void ReactToProjectileHit(
    int index, const Vector3& direction, const Vector3& point, float strength, float damage, int shooter)
{
    Person* p = GetPerson(index);
    if (!p)
        return;
    // Stored before the damage is dealt, so the push is in place if this hit kills.
    p->deathImpulse.on = 1;
    p->deathImpulse.direction = vector3(direction);
    p->deathImpulse.point = vector3(point);
    p->deathImpulse.strength = strength;
    // The main hero gets the impulse and perhaps the animation below, but no damage, voice or
    // attitude change; his health is up to the caller.
    if (index != MainHeroIndex) {
        DamagePerson(index, damage, -1, -1);
        if (p->personMotion)
            p->personMotion->m_hitReactionActive = 0;
        if (p->deathCounter >= 1 && p->deathCounter < 2048)
            LevelCounters[p->deathCounter] = 1;
        const bool dead = p->health <= 0.0f && !p->ragdollActive;
        PlayPersonSound(&p->voiceSets[dead ? kVoiceDeath : kVoicePain], index, true, false);
        // The test for -1 keeps a shot without a shooter from counting as the hero's if the hero
        // index is -1 as well.
        if (shooter != -1 && shooter == MainHeroIndex) {
            // Each hit by the hero lowers the attitude by 1 down to -3, and the result is then
            // shared with the person's group.
            p->attitudeToHero = std::max(p->attitudeToHero - 1, -3);
            SharePersonGroupValue(index);
        }
    }
    if (ShotRandom01() < 0.5f)
        SetPersonAnim(index, int(p->animBank) + 61 + PersonRandomInt(3.0f), 1, 0.5f, 0, 0, 0);
}

phys::Actor* CreateGrenadeBody(int meshSlot, const gfx::Matrix& pose, const Vector3& impulse)
{
    Physics* physics = Physics::current();
    if (!physics || !physics->m_scene)
        return nullptr;
    phys::ActorDesc desc;
    phys::BodyDesc body;
    if (!MakeActorDescFromMesh(meshSlot, phys::Vec3(1, 1, 1), desc))
        return nullptr;
    // The description points at a local body description, which has to live until createActor has
    // read it.
    desc.body = &body;
    desc.density = 0.001f;
    phys::Mat33 r;
    D3DMatrixToNxMat33(r, pose);
    // Centimetres become metres: a start height of 150 is 1.5 in the physics scene.
    desc.globalPose = phys::Mat34(r, phys::Vec3(pose._41 * 0.01f, pose._42 * 0.01f, pose._43 * 0.01f));
    desc.name = "grenade main hero";
    desc.userData = nullptr;
    if (!desc.isValid() || !body.isValid())
        return nullptr;
    phys::Actor* actor = physics->m_scene->createActor(desc);
    if (!actor)
        return nullptr;
    const MeshBodyInfo* info = GetMeshBodyInfo(meshSlot);
    // Density 0 with a total mass makes the shapes share that mass, replacing what the small
    // density above gave. Without a positive mass in the model's info the body weighs 1.
    actor->updateMassFromShapes(0.0f, info && info->mass > 0.0f ? info->mass : 1.0f);
    SetActorCollisionGroup(actor, 2);
    actor->addForce(phys::Vec3(impulse.x, impulse.y, impulse.z) * kImpulseScale, phys::ForceMode::Impulse, true);
    // Built from the first body thrown and then shared by all later ones, so it is made once per
    // Physics object.
    if (!physics->m_ccdSkeleton)
        physics->m_ccdSkeleton = CreateActorCCDSkeleton(actor);
    SetActorCCDSkeleton(actor, physics->m_ccdSkeleton);
    return actor;
}

void InitProjectiles()
{
    LoadBoomEmitters();
    ProjectileCount = 0;
    for (Projectile& p : Projectiles)
        p.active = 0;
    LoadBoomEffectEmitters();
    ProjectileResourceSlots& r = ProjectileResources;
    for (int32_t& model : r.kindModels)
        model = LoadMesh("models/predmet/0100_clip/rocket.msh", 0);
    // The grenade and bottle tools must be loaded before a throw, as SpawnProjectile takes the
    // body's model from their descriptions.
    for (int tool : { kGrenadeTool, kBottleTool, 200, 201 })
        LoadTool(tool, false);
    (void)LoadMesh("models/effect/shotfire/0072_nemezida.msh", 0);
    (void)LoadMesh("models/effect/shotfire/0070_soulmaster_eff.msh", 0);
    (void)LoadMesh("models/effect/shotfire/0070_soulmaster.msh", 0);
    r.needleModel = LoadMesh("models/predmet/0100_clip/igla.msh", 0);
    r.plasmaCore = LoadMesh("models/effect/shotfire/plasma_sp.msh", 0);
    r.plasmaShell = LoadMesh("models/effect/shotfire/plasma.msh", 0);
    r.grenadeHitEmitter = LoadEmitter("emitters/granata.emt", 0, 0);
    r.boltTrail = LoadEmitter("emitters/bow_smok.emt", 0, 0);
    r.rocketTrail = LoadEmitter("emitters/roket_smok.emt", 0, 0);
    (void)LoadEmitter("emitters/boom/boom_01.emt", 0, 0);
    (void)LoadEmitter("emitters/granata_smok.emt", 0, 0);
    // The same file is loaded once per entry, which gives FreeGrenadeTrail another emitter to turn
    // to when one is full.
    for (int32_t& trail : r.grenadeTrails)
        trail = LoadEmitter("emitters/granata_smok.emt", 0, 0);
    for (int group = 0; group < kBankGroups; ++group) {
        LoadVariantBank("sounds/predmet/zar_rocket/bfly/bfly_00.wav", group, 0, kBankEntries);
        for (int bank = 0; bank < 4; ++bank)
            LoadCopyBank(kCopyBankFiles[bank], group, bank, kBankEntries);
    }
}

int SpawnProjectile(const vector3& start, const vector3& direction, float speed, float damage, int shooter, int kind,
    void* positionOut, int, int extra)
{
    if (kind < 0 || kind > 5)
        return -1;
    int slot = 0;
    while (slot < kProjectilePoolSize && Projectiles[slot].active)
        ++slot;
    if (slot == kProjectilePoolSize)
        return -1;
    // The slot stays inactive until everything that can fail is done, so the early return below
    // leaves it free.
    Projectile& p = Projectiles[slot];
    for (float& c : p.curveOffset)
        c = 0.0f;
    p.flightVoice = -1;
    p.kind = uint8_t(kind);
    p.body = nullptr;
    const Vector3 d = ShotUnit(direction);
    switch (kind) {
    case 0:
        p.gravityFactor = 1.0f;
        break;
    case 1:
    case 2:
        PutShotVec(p.position, start); // the flight voice starts where the projectile does
        p.flightVoice = StartFlightSound(p.position);
        p.gravityFactor = 0.01f;
        if (kind == 2) {
            p.curveAmplitude1 = (ShotSymmetricRandom() + 1.0f) * 50.0f;
            // The sign is drawn separately for each wave while the rate stays near 0.3 in size, so
            // rockets weave in differing senses.
            p.curveRate1 = ShotSymmetricRandom() < 0.0f ? 0.3f + ShotSymmetricRandom() * 0.1f
                                                        : -0.3f + ShotSymmetricRandom() * 0.1f;
            p.curvePhase1 = 0.0f;
            p.curveAmplitude2 = ShotSymmetricRandom() * 30.0f + 50.0f;
            p.curveRate2 = ShotSymmetricRandom() < 0.0f ? -0.3f + ShotSymmetricRandom() * 0.1f
                                                        : 0.3f + ShotSymmetricRandom() * 0.1f;
            p.curvePhase2 = 0.0f;
            // Builds two axes across the flight from a point raised above the path and its foot on
            // the line. From the origin along x, m is (50, 100, 0) and q is (50, 0, 0), so axis1
            // is (0, 1, 0) and axis2 is (0, 0, -1).
            const Vector3 c = start + direction * 100.0f;
            Vector3 m = (start + c) * 0.5f;
            m.y = std::max(start.y, c.y) + 100.0f;
            Vector3 q;
            ClosestPointOnLine(&q, start, c, m);
            const Vector3 axis1 = ShotUnit(m - q);
            Vector3 axis2;
            gfx::Vec3Cross(&axis2, &axis1, &d);
            PutShotVec(p.curveAxis1, axis1);
            PutShotVec(p.curveAxis2, ShotUnit(axis2));
        }
        break;
    case 3:
        p.gravityFactor = 0.1f;
        break;
    default: {
        const int tool = kind == 4 ? kGrenadeTool : kBottleTool;
        const ToolDesc* desc = GetToolDesc(tool);
        const int model = desc ? desc->modelSlot : -1;
        // With ragdolls off there is no body: the slot just waits out its fuse and is freed
        // without fire or blast.
        if (RagdollsEnabled) {
            gfx::Matrix pose;
            gfx::MatrixTranslation(&pose, start.x, start.y, start.z);
            p.body = CreateGrenadeBody(model, pose, d * speed);
            if (!p.body) {
                p.flightVoice = -1;
                return -1;
            }
        }
        p.bodyModel = model;
        p.gravityFactor = 0.1f;
        p.fuseStart = GameTime;
        p.fuseTime = kFuseSeconds;
        break;
    }
    }
    p.shooter = shooter;
    p.active = 1;
    PutShotVec(p.position, start);
    PutShotVec(p.lastPoint, start);
    // This points into the pool, so it follows a flying projectile. For kinds 4 and 5 it stays at
    // the start, because only the body moves.
    if (positionOut)
        *static_cast<float**>(positionOut) = p.position;
    PutShotVec(p.velocity, d * speed);
    PutShotVec(p.direction, d);
    // Set once for the whole flight: gravity changes only the vertical speed, so the heading over
    // ground stays the same. Pitch is renewed in Fly.
    p.yaw = DirectionToYaw(d);
    p.pitch = 0.0f;
    p.damage = damage;
    p.extra = float(extra);
    if (slot >= ProjectileCount)
        ProjectileCount = slot + 1;
    return slot;
}

void UpdateProjectiles()
{
    if (ClipVolumeFirstPlane == 0 || ProjectileCount == 0)
        return;
    // KillProjectile may lower the count during the loop, but only by dropping the slot just
    // stepped when it is the last one.
    for (int slot = 0; slot < ProjectileCount; ++slot) {
        Projectile& p = Projectiles[slot];
        if (!p.active)
            continue;
        if (p.kind >= 4)
            UpdateThrown(slot, p);
        else
            StepFlying(slot, p);
    }
}

void StopProjectileEffects()
{
    // Goes through the whole pool rather than up to the count, so that every slot ends without a
    // voice number.
    for (Projectile& p : Projectiles) {
        if (p.active)
            StopBankVoice(p.flightVoice);
        p.flightVoice = -1;
        p.active = 0;
    }
    ProjectileCount = 0;
    for (PlasmaBall& b : PlasmaBalls) {
        if (b.active)
            StopBankVoice(b.flightVoice);
        b.flightVoice = -1;
        b.active = 0;
    }
    PlasmaBallCount = 0;
}

int RayHitsWater(std::span<const WaterHitQuad> quads, const Vector3& from, const Vector3& direction, const Vector3& end,
    Vector3* hitPoint, int* material, Vector3* normal, uint32_t* colour)
{
    const Vector3 centre = (from + end) * 0.5f;
    const Vector3 half(
        std::fabs(end.x - from.x) * 0.5f, std::fabs(end.y - from.y) * 0.5f, std::fabs(end.z - from.z) * 0.5f);
    // Distances along the ray compare with this length only if direction is a unit vector, which
    // callers must ensure.
    const float length = Length(from - end);
    float best = length;
    bool hit = false;
    Vector3 n;
    for (const WaterHitQuad& q : quads) {
        // A cheap rejection by boxes: on an axis with half sizes 10 and 5, centres 16 apart cannot
        // touch, so the triangles are not tested.
        if (std::fabs(q.boxCenter[0] - centre.x) > q.boxHalfSize[0] + half.x
            || std::fabs(q.boxCenter[2] - centre.z) > q.boxHalfSize[2] + half.z
            || std::fabs(q.boxCenter[1] - centre.y) > q.boxHalfSize[1] + half.y)
            continue;
        for (int t = 0; t < 2; ++t) {
            // Each quad is two triangles of three corner indices; the mask keeps an index within
            // the four corners.
            const Vector3 p0 = ShotVec(q.corners[q.cornerIndices[3 * t] & 3]);
            const Vector3 p1 = ShotVec(q.corners[q.cornerIndices[3 * t + 1] & 3]);
            const Vector3 p2 = ShotVec(q.corners[q.cornerIndices[3 * t + 2] & 3]);
            float u = 0, v = 0, dist = 0;
            // The ray itself has no end, so length cuts it to the segment and best keeps the
            // nearest hit over all quads.
            if (gfx::IntersectTri(&p0, &p1, &p2, &from, &direction, &u, &v, &dist) && dist <= length && dist <= best) {
                best = dist;
                const Vector3 a = p1 - p2, b = p0 - p2;
                // The normal's side follows from the corner order; it is not turned towards the
                // shot.
                gfx::Vec3Cross(&n, &a, &b);
                hit = true;
            }
        }
    }
    // Nothing is written on a miss. StepFlying relies on this, as it passes in the results of its
    // level test.
    if (!hit)
        return 0;
    *normal = ShotUnit(n);
    *hitPoint = from + direction * best;
    *material = kWaterMaterial;
    *colour = 0x80808080u;
    return 1;
}

int RayHitsWater(const Vector3& from, const Vector3& direction, const Vector3& end, Vector3* hitPoint, int* material,
    Vector3* normal, uint32_t* colour)
{
    return RayHitsWater(LevelWaterHitQuads(), from, direction, end, hitPoint, material, normal, colour);
}
