// The hero's melee strike: the blade is a segment on the damage bone, posed at the frames the strike passed
// through in this step; each segment is a ray into the physics world, and each thing it meets is struck once
// per strike. The wall-mine placement test of the item belt shares the ray queries.
#include "weapons/melee_sweep.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "Vehicles/vehicles.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "effects/person_decals.h"
#include "effects/scene_effects.h"
#include "effects/weapon_trails.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/shot_effects.h"
#include "weapons/shot_entities.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_tables.h"
#include "world/culling.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <new>

using gfx::Matrix;
using gfx::Vector3;

namespace {

// Bit n of a mask admits collision group n: 0x97 is binary 10010111, so it admits 0, 1, 2, 4 and
// 7. The mine sweep's mask below equals the low 16 bits of this one.
constexpr uint32_t kSweepGroups = 0x481A297u; // collision groups 0, 1, 2, 4, 7, 9, 13, 15, 16, 23, 26
constexpr uint32_t kMineRayGroups = 3u; // collision groups 0 and 1
constexpr uint32_t kMineSweepGroups = 0xA297u; // collision groups 0, 1, 2, 4, 7, 9, 13, 15
constexpr int kReboundSlot = 23;
// Counted in animation frames, not seconds. A smaller step poses the blade more often, costs one
// more ray per pose and leaves narrower gaps between rays.
constexpr float kFrameStep = 0.2f;
constexpr float kDegrees = 0.017453292f;
// Both are distances along the damage bone's x axis, used when the hero holds no tool. The segment
// then runs from 30 behind the bone's origin to 130 in front of it, 160 long before scaling.
constexpr float kNoToolBladeStart = -30.0f, kNoToolRange = 130.0f;
// World units, of which 100 make one metre in the physics world. The probe depth is twice the
// probe radius, so a probe still finds a surface lying deeper than it should and can measure how
// far off it is.
constexpr float kMineReach = 200.0f, kMineProbeRadius = 15.0f, kMineProbeDepth = 30.0f, kMineFlatness = 2.0f;

Vector3 Unit(const Vector3& v)
{
    Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

float Length(const Vector3& v)
{
    return gfx::Vec3Length(&v);
}

// The physics world counts in metres, the game in hundredths of them: an impact at x = 1.5 becomes
// 150. Normals are directions and are taken over unscaled.
Vector3 HitPoint(const phys::RaycastHit& hit)
{
    return Vector3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f;
}

Vector3 HitNormal(const phys::RaycastHit& hit)
{
    return Vector3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
}

// The inverse of the scaling in HitPoint, for positions and motions handed to the physics scene.
phys::Vec3 Metres(const Vector3& v)
{
    return phys::Vec3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f);
}

vector3 V3(const Vector3& v)
{
    return vector3(v.x, v.y, v.z);
}

// Null when the hit carries no shape, so callers test the result before they use it.
phys::Actor* ActorOf(const phys::RaycastHit& hit)
{
    return hit.shape ? &hit.shape->getActor() : nullptr;
}

// The difference of two draws centres on zero and makes small values likelier than large ones.
// Each call uses up two numbers of GameRand, and the separate statements fix which draw is
// subtracted.
float SymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

const Mesh* HeroMesh()
{
    const Person* hero = MainHeroPerson();
    return hero ? GetMesh(hero->meshIndex) : nullptr;
}

// The hero's current tool; none for 0 or below.
int32_t HeroTool()
{
    const Person* hero = MainHeroPerson();
    return hero && hero->toolState.toolId > 0 ? hero->toolState.toolId : -1;
}

void Emit(int emitter, const Vector3& point, const Vector3& normal)
{
    const float at[3] = { point.x, point.y, point.z }, n[3] = { normal.x, normal.y, normal.z };
    StartEmitterAt(emitter, at, n);
}

// The first shot emitter of the material at the point along the normal.
void Sparks(int material, const Vector3& point, const Vector3& normal)
{
    // A material without a record gives no sparks.
    if (const GameMaterialRecord* m = FindGameMaterial(material))
        Emit(m->shotEmitterSlot1, point, normal);
}

// A Nak model (or vehicle) takes the blow: damage, the impact sound and the material's sparks.
void StrikeNak(int n, const phys::RaycastHit& hit, float damage)
{
    const Vector3 point = HitPoint(hit);
    DamageNakModel(n, damage, 0, 0);
    PlayMaterialHitSound(1, hit.materialIndex, V3(point));
    Sparks(hit.materialIndex, point, HitNormal(hit));
}

// The hero recoils from the blow: action 23 starts and locks the controller's actions.
void Rebound()
{
    // The busy flag is set only when the action was accepted; a refused rebound leaves the
    // controller as it was.
    if (MainHero_Controller.PlayActionPrimary(kReboundSlot, false))
        MainHero_Controller.primaryBusy = 1;
}

void ReboundWhenVisible(const Vector3& point)
{
    const float centre[3] = { point.x, point.y, point.z };
    // The test uses a sphere of radius 1 around the point, so a blow that lands outside the view
    // does not throw the hero back.
    if (ViewCullFrustum.TestSphere(centre, 1.0f))
        Rebound();
}

} // namespace

// The blade's local matrix of the damage bone: the track's static rotation, scale and translation (with the
// hold offsets on the hold bone), rotation x (scaling x translation).
Matrix BladeLocalMatrix(const Mesh& mesh, const AnimationSet* set, bool fromFile, int32_t bone)
{
    if (bone < 0 || uint32_t(bone) >= mesh.boneCount)
        return Matrix::Identity();
    // An animation file has its own track order, so the bone is looked up there by name. In the
    // mesh's own set the bone index serves as the track index.
    const int32_t track = fromFile ? FindAnimationBone(mesh.bones[bone].name, set) : bone;
    if (track < 0)
        return Matrix::Identity();
    Vector3 rot, move, scale;
    if (fromFile) {
        if (!set || uint32_t(track) >= set->trackCount || !set->tracks)
            return Matrix::Identity();
        const BoneTrack& t = set->tracks[track];
        rot = t.attachRotation;
        move = t.attachTranslation;
        scale = t.attachScale;
    } else {
        rot = mesh.bones[bone].attachRotation;
        move = mesh.bones[bone].attachTranslation;
        scale = mesh.bones[bone].attachScale;
    }
    // Scales are stored as percentages: 100 becomes 1.0. This has to come before the hold offsets,
    // whose scale part is added as a plain factor.
    scale = scale * 0.01f;
    // The nine hold offsets are three triples: rotation in degrees, scale, translation.
    if (track == GetHoldBoneIndex(&mesh)) {
        rot = rot + Vector3(mesh.holdOffsets[0], mesh.holdOffsets[1], mesh.holdOffsets[2]);
        scale = scale + Vector3(mesh.holdOffsets[3], mesh.holdOffsets[4], mesh.holdOffsets[5]);
        move = move + Vector3(mesh.holdOffsets[6], mesh.holdOffsets[7], mesh.holdOffsets[8]);
    }
    Matrix rx, ry, rz, s, t;
    gfx::MatrixRotationX(&rx, rot.x * kDegrees);
    gfx::MatrixRotationY(&ry, rot.y * kDegrees);
    gfx::MatrixRotationZ(&rz, rot.z * kDegrees);
    gfx::MatrixScaling(&s, scale.x, scale.y, scale.z);
    gfx::MatrixTranslation(&t, move.x, move.y, move.z);
    // Vectors are rows here, so the leftmost matrix acts first: the point is turned about x, y and
    // z, then scaled, then moved. Another order would put the blade elsewhere.
    return rx * ry * rz * (s * t);
}

// One sweep serves the whole game and is made on first use. When the allocation fails the result
// is null and the next call tries again, so callers have to check it.
MeleeHitSweep* GetMeleeHitSweep()
{
    static MeleeHitSweep* sweep = nullptr;
    if (!sweep)
        sweep = new (std::nothrow) MeleeHitSweep();
    return sweep;
}

// Belongs between two strikes, not between the steps of one: the struck list is what keeps a
// target from being hit again, and clearing it in mid-swing would let the same blow land twice.
// The segments and hits need no clearing here, as each step rebuilds them.
void MeleeHitSweep::reset()
{
    struck.clear();
    debugSegments.clear();
    noisePosted = 0;
}

// Handles one step of the strike: picks the bone that carries the blade, poses the blade over the
// frames just passed, casts the rays and deals out the hits. The noise goes out on the first step
// after a reset, whether or not anything is hit.
void MeleeHitSweep::begin(float damage, float push)
{
    // Draws what earlier steps recorded; this step's segments are added further down.
    drawDebug();
    const int32_t tool = HeroTool();
    if (!noisePosted) {
        PostShotNoise(MainHeroIndex, tool);
        noisePosted = 1;
    }
    const Person* hero = MainHeroPerson();
    const Mesh* mesh = HeroMesh();
    // The right hand is the fallback. A weapon helper matching the handedness replaces it, and
    // hlp_dmg, looked up last, wins over both: a mesh with hlp_wpn and hlp_dmg strikes with
    // hlp_dmg.
    damageBone = FindMeshBone("Bip01 R Hand", mesh);
    int32_t helper = -1;
    if (hero && hero->handedness == 0)
        helper = FindMeshBone("hlp_wpn", mesh);
    else if (hero && hero->handedness == 1)
        helper = FindMeshBone("hlp_wpnl", mesh);
    if (const int32_t dmg = FindMeshBone("hlp_dmg", mesh); dmg != -1)
        helper = dmg;
    if (helper != -1)
        damageBone = helper;
    // Half of the key in the struck list, so it must be set before the hits are applied.
    owner = MainHeroIndex;

    float bladeStart = kNoToolBladeStart, range = kNoToolRange;
    if (tool != -1) {
        const ToolDesc* desc = GetToolDesc(tool);
        // A tool without a description gets 0 for both values, which leaves a segment without
        // length.
        bladeStart = desc ? float(desc->shotA.bladeStart) : 0.0f;
        range = desc ? float(desc->shotA.range) : 0.0f;
    }
    buildSegments(damageBone, bladeStart, range);
    if (collectHits())
        applyHits(damage, push);
}

// Fills the list with blade poses in order of time and derives the swing direction from the first
// and last. On an early return the list stays empty, so collectHits finds nothing and the step
// ends without a blow.
void MeleeHitSweep::buildSegments(int32_t bone, float bladeStart, float range)
{
    segments.clear();
    Person* hero = MainHeroPerson();
    Mesh* mesh = hero ? GetMesh(hero->meshIndex) : nullptr;
    if (!hero || !mesh || !hero->personMotion || bone < 0 || uint32_t(bone) >= mesh->boneCount)
        return;
    const bool fromFile = hero->usesAnimFile != 0;
    const AnimationSet* set = fromFile ? GetAnimationFileSet(hero->animFileIndex) : &mesh->embeddedSet;
    const Matrix local = BladeLocalMatrix(*mesh, set, fromFile, bone);

    // The frames of this step: from where the first layer stood before its advance to where it stands now. A
    // clip that started in this step begins at its own start frame.
    const PersonAnimChannel& layer = MainHero_Controller.channelA;
    const float f1 = layer.frame;
    float f0 = layer.lastFrame;
    // Example: a clip starting at frame 40 that now stands at 41, with a last frame of 0, is
    // sampled from 40 and not from 0.
    if (const AnimClip* clip = PersonClip(*hero, layer.anim); clip && f0 < clip->startFrame)
        f0 = clip->startFrame;
    // If the layer now stands before its last frame, the range shrinks to the current frame and
    // the loop below does not run.
    f0 = std::min(f0, f1);

    const SweepSegment first = segmentAt(f0, bladeStart, range, bone, local);
    recordSegment(first);
    AddWeaponTrail(MainHeroIndex, &first.start, &first.end);
    // From 10 to 10.5 the poses are 10, 10.2 and 10.4; the exact end, 10.5, is added after the
    // loop. Without that the last part of the movement would go untested.
    for (float t = f0 + kFrameStep; f1 > t; t += kFrameStep) {
        const SweepSegment s = segmentAt(t, bladeStart, range, bone, local);
        recordSegment(s);
        AddWeaponTrail(MainHeroIndex, &s.start, &s.end);
    }
    // The end pose is cast as a ray but, unlike the earlier ones, not added to the weapon trail.
    const SweepSegment last = segmentAt(f1, bladeStart, range, bone, local);
    recordSegment(last);
    // The way the blade's tip moved over the step, as a unit vector: from (0, 100, 0) to (30, 60,
    // 0) gives (0.6, -0.8, 0). The hit methods multiply it by the push to get their force.
    swingDirection = Unit(last.end - first.end);
}

// Evaluates the whole skeleton at the given frame and carries the blade's two ends and the bone's
// origin into the world. Without a motion, or with a bone outside its buffer, the segment comes
// back as constructed.
SweepSegment MeleeHitSweep::segmentAt(float frame, float bladeStart, float range, int32_t bone, const Matrix& local)
{
    SweepSegment s;
    Person* hero = MainHeroPerson();
    PersonMotion* motion = hero ? hero->personMotion : nullptr;
    if (!motion || bone < 0 || bone >= motion->BufferBones())
        return s;
    // Kept between calls to spare an allocation per pose. Being shared, it ties this method to one
    // thread at a time.
    static std::vector<Matrix> pose;
    pose.assign(size_t(motion->BufferBones()), Matrix::Identity());
    motion->EvaluatePose(pose.data(), frame);
    Matrix m = local * pose[size_t(bone)];
    // The pose is relative to the hero, so the hero's position is added to the translation row
    // last.
    m._41 += hero->position.x;
    m._42 += hero->position.y;
    m._43 += hero->position.z;
    const Vector3 base(bladeStart, 0.0f, 0.0f), tip(range, 0.0f, 0.0f), origin(0.0f, 0.0f, 0.0f);
    gfx::Vec3TransformCoord(&s.start, &base, &m);
    gfx::Vec3TransformCoord(&s.end, &tip, &m);
    gfx::Vec3TransformCoord(&s.pivot, &origin, &m);
    const Vector3 along = s.end - s.start;
    // Direction and length are stored apart because the ray query takes them that way.
    s.direction = Unit(along);
    s.length = Length(along);
    return s;
}

// The segments last for one step, while the debug copies pile up over the strike until reset
// clears them.
void MeleeHitSweep::recordSegment(const SweepSegment& segment)
{
    segments.push_back(segment);
    if (TraceDebug)
        debugSegments.push_back(segment);
}

// Each segment yields at most its closest hit. An actor met by several segments is kept once, with
// the point of the earliest, since the segments are in order of time.
bool MeleeHitSweep::collectHits()
{
    hits.clear();
    for (const SweepSegment& s : segments) {
        phys::RaycastHit hit;
        if (!RayCastClosest(s.start, s.direction, s.length, hit, kSweepGroups, phys::kAllShapes))
            continue;
        if (!hasHitActor(ActorOf(hit)))
            hits.push_back(hit);
    }
    return !hits.empty();
}

void MeleeHitSweep::applyHits(float damage, float push)
{
    for (const phys::RaycastHit& hit : hits) {
        const phys::Actor* actor = ActorOf(hit);
        // The group decides how the hit is handled, and with it what the actor's userData is cast
        // to: a Vehicle for the vehicle group, a GameObject for dynamic and ragdoll actors. A new
        // case must match what its actors carry there.
        switch (actor ? actor->getGroup() : -1) {
        case kActorGroupStatic:
        case kActorGroupStaticMesh:
            hitSurface(hit);
            break;
        case kActorGroupDynamic:
            hitGameObject(hit, damage, push);
            break;
        case kActorGroupRagdoll:
            hitPerson(hit, damage, push);
            break;
        case kActorGroupVehicle:
            hitVehicle(hit, damage, push);
            break;
        default:
            break;
        }
        // The AI hears the blow where the player stands.
        CEntity* player = ShotPlayerEntity();
        const Person* body = player ? player->GetPerson() : nullptr;
        const auto* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
        // Looked up once, at the first hit, and kept; a negative index means no such parameter,
        // and then no sound event is sent.
        static const int radiusParam = FindRpgParam("PL_HitSoundRad");
        if (body && rpg && radiusParam >= 0) {
            auto* event = new CSoundEvent;
            event->sender = player;
            event->data.position = body->position;
            // The parameter is in metres: 5 gives a radius of 500. The event is sent for each hit,
            // so a step with three hits sends three.
            event->data.radius = rpg->GetParamFloat(radiusParam) * 100.0f;
            GetEventQueue()->Push(event);
        }
    }
}

// Surfaces are not entered in the struck list, so a blade that stays in contact with a wall sparks
// and sounds again on each step.
void MeleeHitSweep::hitSurface(const phys::RaycastHit& hit)
{
    const Vector3 point = HitPoint(hit);
    Sparks(hit.materialIndex, point, HitNormal(hit));
    ReboundWhenVisible(point);
    PlayMaterialHitSound(1, hit.materialIndex, V3(point));
}

void MeleeHitSweep::hitGameObject(const phys::RaycastHit& hit, float damage, float push)
{
    phys::Actor* actor = ActorOf(hit);
    auto* object = actor ? static_cast<GameObject*>(actor->userData) : nullptr;
    if (!object || object->objType != 1)
        return;
    const int n = object->objIndex;
    NakModel* nak = GetNakModel(n);
    // The key is the model, not the actor, so a model made of several actors is still damaged once
    // per strike.
    if (!nak || isStruck(owner, nak))
        return;
    const Vector3 point = HitPoint(hit);
    ReboundWhenVisible(point);
    const Vector3 force = swingDirection * push;
    if (IsMovableActor(actor) && object->body) {
        // The impact stays in metres here, as the physics call expects. Acceleration mode leaves
        // mass out: light and heavy objects gain the same speed from one push.
        actor->addForceAtPos(
            phys::Vec3(force.x, force.y, force.z), hit.worldImpact, phys::ForceMode::Acceleration, true);
        nak->setKnockDirection(force); // the force the pieces take when the model breaks
    }
    StrikeNak(n, hit, damage);
    addStruck(owner, nak);
}

void MeleeHitSweep::hitVehicle(const phys::RaycastHit& hit, float damage, float push)
{
    phys::Actor* actor = ActorOf(hit);
    const auto* vehicle = actor ? static_cast<const Vehicle*>(actor->userData) : nullptr;
    if (!vehicle)
        return;
    const int n = VehicleNakIndex(*vehicle);
    NakModel* nak = GetNakModel(n);
    if (!nak || isStruck(owner, nak))
        return;
    const Vector3 point = HitPoint(hit);
    const Vector3 force = swingDirection * push;
    // Kinematic bodies are moved by the program and get no force. Impulse mode divides by mass, so
    // the same push moves a heavy vehicle less than a light one.
    if (actor->isDynamic() && !actor->readBodyFlag(phys::kBodyKinematic))
        actor->addForceAtPos(phys::Vec3(force.x, force.y, force.z), hit.worldImpact, phys::ForceMode::Impulse, true);
    StrikeNak(n, hit, damage);
    ReboundWhenVisible(point);
    addStruck(owner, nak);
}

// Goes from the body part to its entity, then plays sound and blood or sparks, and last sends the
// damage. A blocked blow stops before the damage.
void MeleeHitSweep::hitPerson(const phys::RaycastHit& hit, float damage, float push)
{
    phys::Actor* actor = ActorOf(hit);
    const auto* part = actor ? static_cast<const GameObject*>(actor->userData) : nullptr;
    if (!part)
        return;
    const int person = part->objIndex, bodyPart = part->extra[0];
    CEntity* victim = ShotPersonEntity(person);
    if (!victim || isStruck(owner, victim))
        return;
    // Entered before the block is tested, so a blocked blow is spent: later steps of the same
    // strike cannot hit this person.
    addStruck(owner, victim);
    const Vector3 point = HitPoint(hit), normal = HitNormal(hit);
    int material = part->material;

    // A block throws the hero back whether or not the point is in view. The material of the hero's
    // tool model, if there is one, replaces the body part's and so decides the sound and the
    // choice between blood and sparks below.
    const bool blocking = IsEntityBlocking(person);
    if (blocking) {
        Rebound();
        if (const int32_t tool = HeroTool(); tool != -1)
            if (const ToolDesc* desc = GetToolDesc(tool))
                if (const Mesh* model = desc->modelSlot >= 0 ? GetMesh(desc->modelSlot) : nullptr)
                    material = model->gameMaterial;
    }
    PlayMaterialHitSound(1, material, V3(point));
    // The configuration byte is the blood-off switch (1: no blood), whatever its name says.
    const bool noBlood = BloodEnabled != 0;
    if (material == kFleshMaterial && !noBlood) {
        const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
        // The decal is projected along the line from the camera to the wound. The random shift is
        // added before the vector is normalised, so it bends the direction less the farther away
        // the wound is.
        Vector3 d = point - eye;
        d.x += SymmetricRandom();
        d.y += SymmetricRandom();
        d.z += SymmetricRandom();
        d = Unit(d);
        Vector3 at = point;
        CreateDecal(&at, &d, 40.0f + SymmetricRandom() * 30.0f, 1, 0, 0, 0);
        if (Person* p = GetPerson(person)) {
            if (PersonWoundDecal* wound = GetPersonWoundDecal(person)) {
                p->woundKind = uint8_t(PersonRandomInt(3.0f) + 1);
                wound->point = point;
                wound->direction = -normal;
                wound->radius = 50.0f;
                // Between 30 and 35.
                wound->size = 30.0f + 5.0f * float(GameRand()) / float(kGameRandMax);
                // Set last, once the wound's fields are filled in.
                p->woundPending = 1;
            }
        }
        for (int32_t emitter : BloodEmitters)
            Emit(emitter, point, normal);
    } else if (const GameMaterialRecord* m = FindGameMaterial(material)) {
        Emit(m->shotEmitterSlot1, point, normal);
        Emit(m->shotEmitterSlot2, point, normal);
    }
    // No damage event, no cry of pain and no push follow a blocked blow.
    if (blocking)
        return;

    float multiplier = 1.0f;
    // The ragdoll part owning the struck actor supplies the multiplier; without a match it stays
    // 1. The clamp keeps the index inside the table.
    for (const RagdollPart& rp : Ragdolls[std::clamp(person, 0, kRagdollSlots - 1)].parts)
        if (rp.actor == actor)
            multiplier = rp.partValue;
    const Person* p = GetPerson(person);
    const Mesh* mesh = p ? GetMesh(p->meshIndex) : nullptr;
    const int32_t head = FindMeshBone("Bip01 Head", mesh);
    // A mesh attached to the head bone cuts a head hit to a third. With damage 50 and a part value
    // of 3, a bare head takes 150 and a covered one 50.
    if (p && head != -1 && bodyPart == head && head < kPersonBoneTableSize && p->boneAttachedMesh[head] != -1)
        multiplier *= 0.33333334f;

    CEntity* player = ShotPlayerEntity();
    const Person* hero = MainHeroPerson();
    auto* event = new CDamageEvent;
    event->sender = player;
    event->target = victim;
    // The first amount is the finished product, the second the multiplier alone.
    event->data.amount = multiplier * damage;
    event->data.amount2 = multiplier;
    event->data.damageKind = 3;
    event->data.hitPart = uint32_t(bodyPart);
    event->data.hitPoint = V3(point);
    event->data.direction = V3(swingDirection);
    event->data.force = push;
    if (hero)
        for (int k = 0; k < 3; ++k)
            event->data.extra[k] = (&hero->position.x)[k];
    GetEventQueue()->Push(event);

    if (game.m_pEM && player != victim) {
        // This event lives on the stack and goes straight to the victim, whereas the damage event
        // is allocated and handed to the queue.
        CSpeakerEvent pain;
        TSpeakerDesc line;
        line.line = "Pain";
        pain.SetData(line);
        pain.sender = victim;
        pain.target = victim;
        victim->OnEvent(&pain);
    }
    const auto* rpg = victim->GetAbility<CRpgAb>(kRpgSlot);
    // A victim already dead is pushed through the struck part, and only while DeadBodies is on.
    if (rpg && rpg->IsDead() && DeadBodies != 0) {
        const Vector3 force = swingDirection * push;
        actor->addForce(phys::Vec3(force.x, force.y, force.z), phys::ForceMode::Force, true);
    }
}

// Compares the striker and the target's address; the address serves as a mere key and is not
// followed.
bool MeleeHitSweep::isStruck(int32_t who, const void* target) const
{
    return std::find(struck.begin(), struck.end(), std::make_pair(who, target)) != struck.end();
}

void MeleeHitSweep::addStruck(int32_t who, const void* target)
{
    struck.emplace_back(who, target);
}

// Looks only at the current step's hits; repeats across steps are caught by the struck list.
bool MeleeHitSweep::hasHitActor(const phys::Actor* actor) const
{
    return std::any_of(hits.begin(), hits.end(), [&](const phys::RaycastHit& h) { return ActorOf(h) == actor; });
}

void MeleeHitSweep::drawDebug() const
{
    if (!TraceDebug)
        return;
    for (const SweepSegment& s : debugSegments)
        drawVector2Point(V3(s.start), V3(s.end), 0xFFFFFFFFu);
}

// ---- wall mine placement ----

bool MineSurfaceTest(const Vector3& from, const Vector3& to, Vector3& point, phys::Actor*& actor, Vector3& normal,
    uint32_t& group, int32_t& index)
{
    // The second point gives the direction only: the ray is 200 long however near or far that
    // point lies.
    const Vector3 d = Unit(to - from);
    phys::RaycastHit hit;
    if (!RayCastClosest(from, d, kMineReach, hit, kMineRayGroups, phys::kAllShapes))
        return false;
    // Written before the remaining tests, as are the normal and the point. The caller may use the
    // outputs only when the result is true.
    actor = ActorOf(hit);
    const uint32_t g = actor ? uint32_t(actor->getGroup()) : 0u;
    if (g != kActorGroupStatic && g != kActorGroupStaticMesh && g != kActorGroupDynamic)
        return false;
    normal = HitNormal(hit);
    // Allows a lean of about 11.5 degrees from the vertical, whose sine is 0.2.
    if (std::fabs(normal.y) > 0.2f)
        return false; // only walls take the mine
    point = HitPoint(hit);

    // Eight probes on a circle of 15 around the point, 15 off the wall, must each find it 13 to 17 below.
    const Vector3 centre = point + normal * kMineProbeRadius;
    // Horizontal and at right angles to the normal. It cannot shrink to zero, because the test
    // above rules out normals that point mostly up or down.
    const Vector3 side = Unit(Vector3(normal.z, 0.0f, -normal.x));
    const Vector3 down = -normal;
    for (int i = 0; i < 8; ++i) {
        Matrix turn;
        // An eighth of a turn, 45 degrees, per probe.
        gfx::MatrixRotationAxis(&turn, &normal, float(i) * 0.7853982f);
        Vector3 v;
        gfx::Vec3TransformNormal(&v, &side, &turn);
        const Vector3 probe = centre + v * kMineProbeRadius;
        phys::RaycastHit below;
        if (!RayCastClosest(probe, down, kMineProbeDepth, below, kMineRayGroups, phys::kAllShapes))
            return false;
        // A probe that meets the surface after 16.5 is off by 1.5 and passes; one that meets it
        // after 18 is off by 3 and rejects the spot. This keeps the mine off edges, corners and
        // uneven ground.
        if (std::fabs(Length(HitPoint(below) - probe) - kMineProbeRadius) > kMineFlatness)
            return false;
    }
    group = g;
    // Fixed surfaces report no actor and index -1. A dynamic one keeps its actor and reports its
    // object's index; with no object behind the actor, the index keeps the caller's value.
    if (g != kActorGroupDynamic) {
        actor = nullptr;
        index = -1;
    } else if (const auto* object = static_cast<const GameObject*>(actor->userData)) {
        index = object->objIndex;
    }
    return true;
}

bool MineLineBlocked(const Vector3& from, const Vector3& to)
{
    Physics* physics = Physics::current();
    // Without a physics scene the line counts as free.
    if (!physics || !physics->m_scene)
        return false;
    const Vector3 u = Unit(to - from);
    const Vector3 a = from + u * kMineProbeRadius, b = to - u * kMineProbeRadius;
    phys::Capsule capsule;
    // Both ends of the capsule coincide, which makes it a ball of 15 units, swept from the eye.
    capsule.segment.p0 = capsule.segment.p1 = Metres(from);
    capsule.radius = 0.15f;
    // The motion is shortened so the ball does not touch the wall that is to take the mine. Over a
    // distance of 150 it travels (150 - 30) x 0.95 = 114, and its front stops at 129.
    const phys::Vec3 motion = Metres((b - a) * 0.95f);
    phys::SweepQueryHit found[10];
    const uint32_t n = physics->m_scene->linearCapsuleSweep(capsule, motion,
        phys::kSweepStatics | phys::kSweepDynamics | phys::kSweepAllHits, nullptr, 10, found, kMineSweepGroups);
    // Only whether something was met counts, so the room for ten hits sets no limit that matters.
    return n > 0;
}

bool TestMinePlacement(Vector3& point, Vector3& normal, phys::Actor*& actor, uint32_t& group, int32_t& index)
{
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const Vector3 target(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
    // The order matters: the surface test fills in the point to which the second test sweeps. When
    // the line is blocked the outputs are already changed although the result is false.
    return MineSurfaceTest(eye, target, point, actor, normal, group, index) && !MineLineBlocked(eye, point);
}
