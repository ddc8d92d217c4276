/*
 * Steps each missile once per Update, with its world matrix carrying position and heading from one
 * step to the next. LaunchMissile builds the missile, gives it that matrix and hands it to a
 * behaviour list. Update then refreshes the target point, moves the missile by WaitStep or
 * FlightStep, and casts a ray over the path just covered. Explode only marks the state and adds
 * the explosion, so Update reports the end on its next call. A global counter numbers the trail
 * emitters, which are addressed by name.
 */
#include "Entity/Misc/MissileObject.h"

#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/desc_attributes.h"
#include "Entity/Misc/missile_launch.h"
#include "PhysX/Explosions.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/draw_queues.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "effects/ParticleEmittersFactory.h"
#include "persons/mesh_table.h"
#include "persons/person.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int MissileRocketCounter = 0;

namespace {

constexpr float kMissileEpsilon = 1.1920929e-7f;
constexpr float kMissileMaxTurn = 0.5235988f; // 30 degrees per step
constexpr uint32_t kMissileRayGroups = 3, kMissileRayShapes = 3;
const char kTrailEmitterFile[] = "emitters/rocket_smok.emt";

vector3 MissilePosition(const gfx::Matrix& m)
{
    return vector3(m._41, m._42, m._43);
}

void SetMissilePosition(gfx::Matrix& m, const vector3& p)
{
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
}

float MissileLength(const vector3& v)
{
    return gfx::Vec3Length(&v);
}

// Restarted now with the duration, expired cleared, auto-updating.
void Relaunch(CAlarmTimer& timer, float duration)
{
    timer.SetTime(duration);
    timer.elapsed = 0.0f;
    timer.autoUpdate = true;
}

// An empty name is what remains when ParseDesc got no description; such a missile has no trail,
// and callers skip a null result.
ParticleEmittersFactory* TrailEmitters(const std::string& name)
{
    return name.empty() ? nullptr : game.m_pParticleEmitters;
}

} // namespace

gfx::Quaternion MissileRotationArc(const vector3& u0, const vector3& v0)
{
    vector3 u = u0, v = v0;
    u.normalize();
    v.normalize();
    const float d = u.dot(v);
    if (d >= 1.0f)
        return gfx::Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    // For opposite directions the general formula would divide by nearly zero. Any axis
    // perpendicular to u serves for the half turn: x cross u, or y cross u when u lies along x.
    if (d < -0.999999f) {
        vector3 axis;
        vector3(1.0f, 0.0f, 0.0f).cross(axis, u);
        if (std::sqrt(axis.dot(axis)) < kMissileEpsilon)
            vector3(0.0f, 1.0f, 0.0f).cross(axis, u);
        axis.normalize();
        const float half = 3.14159265f * 0.5f;
        return gfx::Quaternion(
            axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half));
    }
    // s is twice the cosine of half the angle, so c / s is the axis times the half angle's sine.
    // From z to x: d = 0, s = 1.414, c = (0, 1, 0), giving (0, 0.707, 0, 0.707), a quarter turn
    // about y.
    const float s = std::sqrt((1.0f + d) * 2.0f);
    vector3 c;
    u.cross(c, v);
    gfx::Quaternion q(c.x / s, c.y / s, c.z / s, s * 0.5f);
    gfx::QuaternionNormalize(&q, &q);
    return q;
}

CMissileOBehavior::CMissileOBehavior(CEntity* target_, const XmlNode* description)
    : target(target_)
{
    if (target) {
        // Slot and player flag let Attach look the target up again in the list's manager.
        targetSlot = target->GetPersonSlot();
        targetIsPlayer = target->GetManager() && target->GetManager()->GetPlayer() == target;
    }
    ParseDesc(description);
}

CMissileOBehavior::CMissileOBehavior(const vector3& point, const XmlNode* description)
    : targetPoint(point)
    , targetMode(1)
{
    ParseDesc(description);
}

CMissileOBehavior::CMissileOBehavior()
    : targetMode(2)
{ }

CMissileOBehavior::~CMissileOBehavior()
{
    if (ParticleEmittersFactory* f = TrailEmitters(emitterName))
        f->Unbind(emitterName);
}

void CMissileOBehavior::ParseDesc(const XmlNode* e)
{
    if (!e)
        return;
    ReadDescFloat(e, "wait", desc.wait, 0.0f);
    ReadDescFloat(e, "life_time", desc.life_time, 0.0f);
    ReadDescFloat(e, "max_speed", desc.max_speed, 0.0f);
    ReadDescFloat(e, "force", desc.force, 0.0f);
    ReadDescFloat(e, "explode_radius", desc.explode_radius, 0.0f);
    ReadDescFloat(e, "explode_force", desc.explode_force, 0.0f);
    ReadDescFloat(e, "explode_damage", desc.explode_damage, 0.0f);
    ReadDescFloat(e, "dps", desc.dps, desc.dps);
    if (const XmlAttribute* a = e->FindAttribute("mesh")) {
        desc.mesh = a->value;
        meshIndex = desc.mesh.empty() ? -1 : LoadMesh(desc.mesh.c_str(), 0);
    }
    lifeTimer.SetTime(desc.life_time);
    lifeTimer.autoUpdate = true;
    waitTimer.SetTime(desc.wait);
    waitTimer.autoUpdate = true;
    // The counter grows with each description read, giving rocket0, rocket1 and so on; an emitter
    // already present under the name is kept.
    speed = 0.0f;
    char text[32];
    std::snprintf(text, sizeof text, "rocket%d", MissileRocketCounter);
    emitterName = text;
    ++MissileRocketCounter;
    if (ParticleEmittersFactory* f = TrailEmitters(emitterName); f && !f->HasEmitter(emitterName))
        f->CreateEmitter(emitterName, kTrailEmitterFile);
}

// Reloads the mesh from its name and replaces the target pointer with the manager's current
// entity. A slot of -1 leaves the target as it was.
void CMissileOBehavior::Attach(CObjectBehaviorList* list)
{
    owner = list;
    meshIndex = desc.mesh.empty() ? -1 : LoadMesh(desc.mesh.c_str(), 0);
    CEntityManager* manager = list ? list->GetManager() : nullptr;
    if (targetSlot != -1 && manager)
        target = targetIsPlayer ? manager->GetPlayer() : manager->GetEntity(targetSlot);
}

bool CMissileOBehavior::WaitStep(float dt)
{
    // The force is added per update, not per second, and is also the lower bound. With force 20
    // the first step gives 6.67, raised to 20, and the next 26.67. A max_speed below force has no
    // effect.
    speed = std::max(std::min(speed + desc.force / 3.0f, desc.max_speed), desc.force);
    // The offset is in the missile's own axes: twice as far down as forward, with the heading
    // unchanged.
    const vector3 offset(0.0f, -2.0f * speed * dt, speed * dt);
    vector3 moved;
    TransformPoint(&moved, &offset, &world);
    SetMissilePosition(world, moved);
    return waitTimer.IsExpired();
}

// Turns towards the target, then moves along the new heading. Returns true when the position
// before this move was within explode_radius.
bool CMissileOBehavior::FlightStep(float dt)
{
    const vector3 P = MissilePosition(world);
    vector3 D = targetPoint - P;
    D.normalize();
    gfx::Matrix rotation = world;
    SetMissilePosition(rotation, vector3());
    const vector3 ahead(0.0f, 0.0f, 1.0f);
    vector3 F;
    TransformNormal(&F, &ahead, &rotation);
    F.normalize();

    const float cs = std::clamp(F.dot(D), -1.0f, 1.0f);
    const float a0 = std::acos(cs) - kMissileEpsilon;
    const float a = std::min(a0, kMissileMaxTurn);
    // Both rotations start from the z axis, so the rebuilt matrix keeps the heading but drops any
    // roll or scale.
    gfx::Quaternion q1 = MissileRotationArc(ahead, F), q2 = MissileRotationArc(ahead, D), q;
    gfx::QuaternionNormalize(&q1, &q1);
    gfx::QuaternionNormalize(&q2, &q2);
    // Pointing straight at the target leaves a0 at zero or just below: the full step then keeps the course.
    const float share = a0 != 0.0f ? a / a0 : 1.0f;
    // The share limits the turn when the target is far off course. At 90 degrees it is 1/3; with
    // dps 30 and dt 0.02 the fraction is 0.2, a turn of 18 degrees. At 20 degrees the share is 1
    // and the turn 12.
    gfx::QuaternionSlerp(&q, &q1, &q2, share * desc.dps * dt);
    // This overwrites the translation too, which is why P was saved and is put back below.
    gfx::MatrixRotationQuaternion(&world, &q);

    speed = std::max(std::min(speed + desc.force, desc.max_speed), desc.force);
    const vector3 step(0.0f, 0.0f, speed * dt);
    vector3 moved;
    TransformNormal(&moved, &step, &world);
    SetMissilePosition(world, P + moved);
    return MissileLength(targetPoint - P) < desc.explode_radius;
}

// Explodes at the matrix's current position, so a caller with an impact point must store it there
// first.
void CMissileOBehavior::Explode()
{
    state = kExploded;
    CExplosionManager::get()->add(new CSphericalExplosion(MissilePosition(world), "Grenade"));
}

bool CMissileOBehavior::Update()
{
    const float dt = GetSimClock().frameStep;
    if (lifeTimer.running && lifeTimer.autoUpdate)
        lifeTimer.Update();
    // When the person cannot be reached, the last known point stays the goal.
    if (targetMode == 0 && target && target->GetPerson())
        targetPoint = target->GetPerson()->position;
    const vector3 p0 = MissilePosition(world);

    if (state == kNotLaunched) {
        // Both timers restart at the first update, so time between creation and that update does
        // not count.
        Relaunch(lifeTimer, desc.life_time);
        Relaunch(waitTimer, desc.wait);
        launchValue = 10.0f;
        state = kWait;
    }
    switch (state) {
    case kWait:
        if (WaitStep(dt))
            state = kFlight;
        break;
    case kFlight:
        if (FlightStep(dt))
            Explode();
        break;
    case kExploded:
        return true;
    default:
        break;
    }

    if (state != kExploded) {
        const vector3 p1 = MissilePosition(world);
        vector3 direction = p1 - p0;
        const float length = MissileLength(direction);
        direction.normalize();
        RayHitInfo hit;
        // Tests the whole segment, as a fast step could jump over thin geometry: at speed 2000 and
        // dt 0.02 it covers 40 units. A zero length has no direction to cast along.
        if (length > 0.0f && RayCastHitInfo(p0, direction, length, hit, kMissileRayGroups, kMissileRayShapes)) {
            SetMissilePosition(world, hit.point);
            Explode();
        }
    }

    if (meshIndex != -1) {
        DrawableObject record;
        record.set(meshIndex, world);
        drawableObjects.push_back(record);
    }
    if (ParticleEmittersFactory* f = TrailEmitters(emitterName); f && f->HasEmitter(emitterName)) {
        f->Activate(emitterName, true);
        f->SetGlobalPos(emitterName, MissilePosition(world));
        f->SetDir(emitterName, gfx::Vector3(0.0f, 1.0f, 0.0f));
    }

    // The state test stops a missile that already exploded in this update from doing so twice.
    if (state != kExploded && lifeTimer.IsExpired())
        Explode();
    return false;
}

// A non-null target takes precedence and the point is then ignored. The matrix is set before the
// list receives the missile, because the first update moves it from there.
bool LaunchMissile(CObjectBehaviorList* list, CEntity* target, const vector3& point, const XmlNode* description,
    const gfx::Matrix& world)
{
    if (!list)
        return false;
    auto* missile = target ? new CMissileOBehavior(target, description) : new CMissileOBehavior(point, description);
    missile->world = world;
    return AddObjectBehavior(list, missile);
}
