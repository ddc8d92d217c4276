// The main hero's instant hit: one segment along the view, the first of level, Nak model and person it meets,
// the damage and the reactions of what was hit, its bursts, impact sound and a floor decal.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/scene_effects.h"
#include "persons/anim_channels.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_movement.h"
#include "persons/person_ragdoll.h"
#include "persons/person_random.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/shot_effects.h"
#include "weapons/tool_tables.h"
#include "world/game_flags.h"
#include "world/ground_queries.h"
#include "world/map_visibility.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>

namespace {

constexpr int kNoHit = 0, kSurfaceHit = 1, kNakHit = 2, kPersonHit = 3;
constexpr int kRobotMaterial = 14, kRobotBrain = 13;
constexpr int kClipFlinch = 61; // the first of three flinch clips of a bank
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Damage of a blow on a person by the part kind of the bone box hit; kinds 18 and above take 1.
float PartMultiplier(int kind)
{
    static constexpr float kMultipliers[18] = { 1, 3, 0.5f, 0.75f, 0.25f, 2, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20 };
    return kind >= 0 && kind < 18 ? kMultipliers[kind] : 1.0f;
}

// The impact sound kinds of a tool: on surfaces and on persons.
void ImpactKinds(int32_t tool, int& surface, int& person)
{
    switch (tool) {
    case 1:
        surface = person = 4;
        return;
    case 2:
        surface = 3;
        person = 1;
        return;
    case 3:
    case 8:
    case 9:
    case 10:
    case 18:
    case 9900:
    case 9901:
    case 9903:
    case 9910:
    case 9912:
    case 9918:
        surface = person = 1;
        return;
    default:
        surface = person = 2;
    }
}

float Random01()
{
    return float(GameRand()) / float(kGameRandMax);
}

vector3 Unit(const vector3& v)
{
    vector3 out = v;
    out.normalize();
    return out;
}

// The reactions of person p to the blow of `shooter`; the result for the effects (person or surface) and material.
// burst receives the direction the sparks of a surface-like hit fly in: back against the blow, a little lifted.
int HitPerson(int p, int shooter, const ToolShotView& tool, bool secondary, float damage, const vector3& dir,
    const vector3& point, int& material, vector3& burst)
{
    Person& person = *GetPerson(p);
    person.attitudeToHero = std::max(person.attitudeToHero - 1, -3);
    SharePersonGroupValue(p);
    person.lastHitDirection = dir;
    person.lastHitPoint = point;
    if (person.personMotion)
        person.personMotion->m_hitReactionActive = 0;
    if (person.deathCounter >= 1 && person.deathCounter < kGameFlagCount)
        LevelCounters[person.deathCounter] = 1;
    person.pushVelocity = person.pushVelocity + dir * Random01();

    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(p) : nullptr;
    const Person* hero = GetPerson(shooter);
    const Mesh* mesh = GetMesh(person.meshIndex);
    const int box = person.lastHitBox;
    const int kind
        = mesh && mesh->hitBoxes && box >= 0 && uint32_t(box) < mesh->boneCount ? mesh->hitBoxes[box].partKind : 0;
    if (entity) {
        auto* event = new CDamageEvent;
        event->target = entity;
        event->data.amount = damage * PartMultiplier(kind);
        event->data.amount2 = 0.0f;
        event->data.damageKind = secondary ? 4 : 3;
        event->data.hitPart = uint32_t(box);
        event->data.hitPoint = point;
        event->data.direction = hero ? Unit(person.position - hero->position) : dir;
        event->data.force = float(tool.pushForce);
        GetEventQueue()->Push(event);
    }
    PlayPersonSound(&person.voiceSets[person.health <= 0.0f ? kVoiceDeath : kVoicePain], p, false, false);

    // The hero becomes the attacker of one who fights nobody (or has no weapon bank), who turns to him; a dead
    // body or a gunner at his mount stays as he is.
    if (hero && (person.animBank == 0 || person.targetPerson == -1)) {
        person.targetPerson = shooter;
        TurnPersonTo(person.position, hero->position, &person.facingDirection, p);
    }
    if (person.isDead)
        AddRagdollForce(p, box, point, dir, float(tool.pushForce));
    if (Random01() < 0.1f)
        SetPersonAnim(p, int(person.animBank) + kClipFlinch + PersonRandomInt(3.0f), 1, 0.5f, 0, 0, 0);

    burst = Unit(vector3(-dir.x, -dir.y + 0.5f * Random01(), -dir.z));
    // A gunner at his mount is hit behind its shield: the blow sounds and sparks on his own material.
    if (person.relationClass == 43 || person.relationClass == 44)
        return kSurfaceHit;
    int surfaceKind = 0, personKind = 0;
    ImpactKinds(tool.id, surfaceKind, personKind);
    PlayMaterialHitSound(personKind, kFleshMaterial, point);
    CBrainAb* brains = entity ? entity->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    if (brains && brains->FindBrain(kRobotBrain)) {
        material = kRobotMaterial;
        return kSurfaceHit;
    }
    if (material != 0 && material != kFleshMaterial)
        return kSurfaceHit;
    if (Random01() < 0.5f) {
        gfx::Vector3 at = point;
        const gfx::Vector3 down(0.0f, -1.0f, 0.0f);
        CreateDecal(&at, &down, 20.0f + 10.0f * (Random01() - 0.5f), 1, 0, 0, 0);
    }
    return kPersonHit;
}

} // namespace

int FireHitScanShot(int shooter, int32_t toolId, bool secondary)
{
    // Only the main view's pass hits: the other views (mirrors, shadows) draw the same frame again.
    if (ClipVolumeFirstPlane == 0)
        return kNoHit;
    const ToolShotView* tool = FindToolDesc(toolId);
    if (!tool)
        return kNoHit;
    const ToolFireMode& mode = tool->modes[secondary ? 1 : 0];
    const vector3 start(ViewPosition[0], ViewPosition[1], ViewPosition[2]);
    const vector3 dir = Unit(vector3(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]));
    vector3 end = start + dir * float(mode.range);
    const float damage = float(mode.damageBase) + (Random01() - 0.5f) * 2.0f * float(mode.damageRange);

    // Each test that hits shortens the segment for the next; the last hit's outputs stand.
    int result = kNoHit, material = 127;
    vector3 point, normal;
    const auto take = [&](int kind, const vector3& at, const vector3& facing, int hitMaterial) {
        end = at;
        point = at;
        normal = facing;
        material = hitMaterial;
        result = kind;
    };
    gfx::Vector3 levelPoint, levelNormal;
    int32_t levelMaterial = -1;
    if (RaycastBetween(start, end, &levelPoint, 3u, &levelNormal, nullptr, &levelMaterial))
        take(kSurfaceHit, levelPoint, levelNormal, levelMaterial);
    int hitMaterial = -1;
    vector3 hitPoint, hitNormal;
    const int nak = TraceBulletRay(start, dir, end, &hitPoint, &hitMaterial, &hitNormal, nullptr, -1);
    if (nak >= 0)
        take(kNakHit, hitPoint, hitNormal, hitMaterial);
    const int person = RayTestPersons(start, dir, end, &hitPoint, &hitMaterial, shooter, &hitNormal, 0);
    if (person >= 0 && person != MainHeroIndex) {
        take(kPersonHit, hitPoint, hitNormal, hitMaterial);
        result = HitPerson(person, shooter, *tool, secondary, damage, dir, point, material, normal);
    } else if (result == kNakHit) {
        DamageNakModel(nak, damage, 0, mode.secondaryDamage);
        // The blow knocks the model; a knock still pending takes this one in.
        if (NakModel* model = GetNakModel(nak)) {
            if (model->bytes[nakoff::kKnocked]) {
                model->setKnockDirection(model->knockDirection() + dir);
                model->set<float>(nakoff::kKnockPower, model->get<float>(nakoff::kKnockPower) + 5000.0f);
                model->setVec3(nakoff::kKnockOrigin, (model->vec3(nakoff::kKnockOrigin) + point) * 0.5f);
            } else {
                model->bytes[nakoff::kKnocked] = 1;
                model->setKnockDirection(dir);
                model->set<float>(nakoff::kKnockPower, 5000.0f);
                model->setVec3(nakoff::kKnockOrigin, point);
            }
        }
        FireNakHitTrigger(nak);
        if (NakModel* model = GetNakModel(nak))
            model->set<float>(nakoff::kKnockTime, GameTime);
    }
    if (result == kNoHit)
        return result;
    // The bursts at the point, a little before the surface: blood for a person or flesh, else the material's.
    const vector3 at = point - dir;
    const bool bleeds = result == kPersonHit || material == kFleshMaterial;
    const GameMaterialRecord* effects = FindGameMaterial(material);
    const int first = bleeds ? BloodEmitters[0] : effects ? effects->shotEmitterSlot1 : -1;
    const int second = bleeds ? BloodEmitters[1] : effects ? effects->shotEmitterSlot2 : -1;
    const vector3 along = result == kPersonHit ? -dir : normal;
    const float a[3] = { at.x, at.y, at.z }, n[3] = { along.x, along.y, along.z };
    StartHitEmitter(first, kWhite, a, n, false, nullptr);
    if (result == kPersonHit)
        StartHitEmitter(BloodEmitters[2], kWhite, a, n, false, nullptr);
    StartHitEmitter(second, kWhite, a, n, false, nullptr);
    if (result != kPersonHit) {
        int surfaceKind = 0, personKind = 0;
        ImpactKinds(tool->id, surfaceKind, personKind);
        PlayMaterialHitSound(surfaceKind, material, at);
    }
    return result;
}
