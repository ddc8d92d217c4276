#include "Entity/Misc/TurretObject.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CVar.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/desc_attributes.h"
#include "Entity/Misc/script_ai_objects.h"
#include "Entity/Misc/turret_aim.h"
#include "PhysX/RayCast.h"
#include "core/LogMgr.h"
#include "core/draw_queues.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kTurretDegrees = 57.295776f; // per radian
constexpr float kTurretRadians = 0.017453292f; // per degree
constexpr float kTurretQuarterTurn = 1.5707964f;
constexpr float kTurretAimHeight = 80.0f; // above the player's feet
constexpr float kTurretBulletSpeed = 300.0f;
constexpr int32_t kTurretObjectTool = 41;
constexpr uint32_t kTurretObjectStreak = 0xFFC08000u;
constexpr uint32_t kTurretRayGroups = 3, kTurretRayShapes = 3;

float TurretPeriod(float rof)
{
    // No shots per second: a period that never ends, so the turret aims but never fires.
    return rof > 0.0f ? 1.0f / rof : std::numeric_limits<float>::infinity();
}

} // namespace

CTurretOBehavior::CTurretOBehavior(int nak, std::string bone)
    : CTurretOBehavior()
{
    nakIndex = nak;
    boneName = std::move(bone);
}

CTurretOBehavior::CTurretOBehavior()
    : fireTimer(TurretPeriod(1.0f))
{
    fireTimer.repeat = true;
}

bool CTurretOBehavior::LoadDesc(const std::string& fileName)
{
    std::unique_ptr<XmlNode> tree = LoadXmlFile(fileName);
    if (!tree) {
        LOG_WARNING("turret: description \"%s\" does not load; the defaults stay", fileName.c_str());
        return false;
    }
    ParseDesc(tree.get());
    return true;
}

void CTurretOBehavior::ParseDesc(const XmlNode* e)
{
    if (!e)
        return;
    ReadTurretGun(e, desc);
    if (const XmlAttribute* a = e->FindAttribute("notrace"))
        desc.notrace = a->value == "1";
    LoadTurretGunMeshes(desc);
    fireTimer.SetTime(TurretPeriod(desc.rof));
}

void CTurretOBehavior::Attach(CObjectBehaviorList* list)
{
    owner = list;
    LoadTurretGunMeshes(desc);
    fireTimer.expired = false;
    fireTimer.duration = TurretPeriod(desc.rof);
    fireTimer.start = GetSimClock().time;
}

void CTurretOBehavior::OnNakMoved(int nak)
{
    if (nak != nakIndex)
        return;
    const NakModel* r = GetNakModel(nak);
    const Mesh* mesh = r ? GetMesh(r->meshIndex()) : nullptr;
    if (!mesh)
        return;
    const int32_t bone = FindMeshBone(boneName.c_str(), mesh);
    if (bone == -1 || !mesh->model || uint32_t(bone) >= mesh->boneCount)
        return; // a missing bone keeps the last mount
    // The model as the draw pass placed it: its turn, its scale, then its pose (which already carries the
    // record's yaw-pitch-roll placement, so the angles are not applied a second time).
    gfx::Matrix scale, spun, world;
    const gfx::Vector3 s = r->scale();
    gfx::MatrixScaling(&scale, s.x, s.y, s.z);
    const gfx::Matrix spin = NakRotation(r->vec3(nakoff::kSpin));
    const gfx::Matrix pose = r->worldMatrix();
    gfx::MatrixMultiply(&spun, &spin, &scale);
    gfx::MatrixMultiply(&world, &spun, &pose);
    mount = mesh->model[bone] * world;
    mounted = true;
}

bool CTurretOBehavior::Update()
{
    if (nakIndex >= 0 && nakIndex < NakModelCount) {
        const NakModel* r = GetNakModel(nakIndex);
        if (r && r->bytes[nakoff::kDestroyed] != 0)
            return true;
    }
    CEntityManager* manager = owner ? owner->GetManager() : nullptr;
    if (!manager)
        return true;
    // Until the model was first drawn the mount is not known: aiming from the world's origin would shoot from
    // wherever that lies.
    if (!mounted)
        return false;
    const gfx::Matrix W = desc.local * mount;
    const CEntity* player = manager->GetPlayer();
    const Person* hero = player ? player->GetPerson() : nullptr;
    if (!hero)
        return false;
    const vector3 T = hero->position + vector3(0.0f, kTurretAimHeight, 0.0f);
    const gfx::Matrix rotation = TurretRotationOnly(W);
    const vector3 base = TurretTranslation(W);

    // Rest direction and target direction in the turret's own frame (the rest direction is its x axis).
    gfx::Matrix rest;
    gfx::MatrixRotationY(&rest, kTurretQuarterTurn);
    gfx::Matrix toLocal;
    if (!gfx::MatrixInverse(&toLocal, nullptr, &rotation))
        toLocal = gfx::Matrix::Identity();
    const vector3 F = TurretDirection(TurretDirection(vector3(0.0f, 0.0f, 1.0f), rest * rotation), toLocal);
    vector3 D = TurretDirection(TurretUnit(T - base), toLocal);
    float hT = 0.0f, vT = 0.0f;
    TurretRelativeAngles(F, D, hT, vT);
    hT *= kTurretDegrees;
    vT *= kTurretDegrees;
    if (hT < desc.min_hor || hT > desc.max_hor || vT < desc.min_vert || vT > desc.max_vert)
        D = F; // out of reach: back to rest

    float hAim = 0.0f, vAim = 0.0f, hGoal = 0.0f, vGoal = 0.0f;
    TurretRelativeAngles(F, aim, hAim, vAim);
    TurretRelativeAngles(F, D, hGoal, vGoal);
    const float step = desc.dps * GetSimClock().frameStep * kTurretRadians;
    const float h = TurretTurnTowards(hAim, hGoal, step);
    const float v = TurretTurnTowards(vAim, vGoal, step);
    gfx::Matrix pitch, yaw;
    gfx::MatrixRotationZ(&pitch, v);
    gfx::MatrixRotationY(&yaw, h);
    const gfx::Matrix P = pitch * yaw;
    aim = TurretDirection(vector3(1.0f, 0.0f, 0.0f), P);
    gun = P * W;
    const vector3 muzzle = TurretTranslation(gun);
    if (desc.mesh_index != -1) {
        DrawableObject record;
        record.set(desc.mesh_index, gun);
        drawableObjects.push_back(record);
    }

    // The shot scatters by up to a degree about the world's y and x axes.
    const int j1 = int(GameRand() % 2) - 1;
    const int j2 = int(GameRand() % 2) - 1;
    gfx::Matrix jitterY, jitterX;
    gfx::MatrixRotationY(&jitterY, float(j1) * kTurretRadians);
    gfx::MatrixRotationX(&jitterX, float(j2) * kTurretRadians);
    // Normalised: a scaled model must not change the shot's speed.
    const vector3 U = TurretUnit(TurretDirection(TurretDirection(TurretDirection(aim, rotation), jitterY), jitterX));

    lineOfFireClear = desc.notrace || !RayCastAny(muzzle, U, T.distance(muzzle), kTurretRayGroups, kTurretRayShapes);

    vector3 barrelEnd;
    const vector3 unitX(1.0f, 0.0f, 0.0f);
    TransformPoint(&barrelEnd, &unitX, &gun);
    const vector3 X = TurretUnit(barrelEnd - muzzle);
    const vector3 A = TurretUnit(T - muzzle);
    const float angle = std::acos(std::clamp(A.dot(X), -1.0f, 1.0f)) * kTurretDegrees;

    gfx::Matrix flash;
    gfx::MatrixScaling(&flash, desc.fx_scale, desc.fx_scale, desc.fx_scale);
    flash._41 = desc.fx_shift;

    if (desc.deviation > angle && lineOfFireClear && fireTimer.IsExpired()) {
        GetAudioHelper().PlaySound(desc.sound.c_str(), muzzle, true);
        SpawnBullet(muzzle, U, kTurretBulletSpeed, desc.damage, -1, 0, nullptr, kTurretObjectTool, 0.0f, 1.0f, 1, 2.0f,
            150.0f, kTurretObjectStreak, 0);
        if (desc.fx_mesh_index != -1) {
            // A plain draw for this one frame, as the turret brains draw their flash: a record marked hidden
            // would never show it.
            DrawableObject record;
            record.set(desc.fx_mesh_index, flash * gun);
            drawableObjects.push_back(record);
        }
    }
    return false;
}

bool AddTurretObjectBehavior(
    CObjectBehaviorList* list, uint32_t nak, const std::string& description, const std::string& bone)
{
    if (!list)
        return false;
    auto* turret = new CTurretOBehavior(int(nak), bone);
    turret->LoadDesc(description);
    return AddObjectBehavior(list, turret);
}
