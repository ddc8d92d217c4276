// The bullet pool: spawning, the per-frame trace of every live bullet through the physics scene, the streaks
// and the level-box death.
#include "weapons/bullets.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/emitter_drawing.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/device_objects.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/shot_effects.h"
#include "weapons/shot_entities.h"
#include "weapons/shot_ray.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A bullet is known by its index here, which the sound functions and hit handlers take too.
// Records are reused in place and never moved, so a pointer into one stays valid but may later
// belong to another bullet.
Bullet Bullets[kBulletPoolSize];
int32_t BulletCount = 0;
float BulletTimeScale = 1.0f;
uint8_t HeroWorldToolFlag = 0;
BulletHitHandlers BulletHandlers;

namespace {

constexpr uint32_t kBulletGroups = 0x481a297u; // collision groups 0, 1, 2, 4, 7, 9, 13, 15, 16, 23, 26
// Speeds are centimetres per frame unit of 1/30 s, so the cap of 600 is 180 metres per second.
constexpr float kMaxBulletSpeed = 600.0f;
// Given to bullets spawned with a speed of 0 or less; it is not capped, and one frame unit covers
// a kilometre.
constexpr float kInstantBulletSpeed = 100000.0f;
constexpr float kAboveLevelTop = 10000.0f;
constexpr int kQuadDeclSlot = 14; // position and colour, the shared corner coordinates on stream 1
constexpr uint32_t kStreakFvf = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr uint32_t kStreakTextureFactor = 0xffc08080u;

// A bullet of the main hero flies silently; while there is no second hero person, so does one without shooter.
bool IsHeroShot(int shooter)
{
    return shooter == MainHeroIndex || shooter == HeroAuxIndex;
}

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// v turned by `angle` radians about the unit axis k.
void Rotate(const float v[3], const float k[3], float angle, float out[3])
{
    // Rodrigues' formula; k must have unit length, or the result is scaled as well as turned. Up
    // (0, 1, 0) turned by 45 degrees about (1, 0, 0) gives about (0, 0.71, 0.71).
    const float c = std::cos(angle), s = std::sin(angle);
    const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float cross[3] = { k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0] };
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * c + cross[i] * s + k[i] * dot * (1.0f - c);
}

bool OutsideLevelBox(const float p[3])
{
    const LevelMap* map = GetLevelMap(kMainMapSlot);
    if (!map || !map->loaded)
        return false; // no level, no box to leave
    // The sides and the floor are exact, but the top has 10000 cm of headroom, so a bullet shot
    // upwards lives on well above the level.
    return p[0] < map->boxMin[0] || p[0] > map->boxMax[0] || p[2] < map->boxMin[2] || p[2] > map->boxMax[2]
        || p[1] < map->boxMin[1] || p[1] > map->boxMax[1] + kAboveLevelTop;
}

// The streak buffer of the frame: locked once for every live bullet (at most the vertex cap), drawn once.
class StreakBatch {
public:
    explicit StreakBatch(int bullets)
    {
        // Without any one of these resources m_out stays null: Add then only counts, and Draw
        // returns at once.
        gfx::Device* d = D3DDevice;
        if (!d || !ScratchVertexBuffer || !QuadCornerStream || !QuadIndexBuffer || bullets <= 0)
            return;
        // BulletCount includes dead slots, so this is an upper bound: 100 slots lock 800 vertices,
        // and 1024 slots are cut from 8192 to 4080.
        const uint32_t vertices = uint32_t(std::min(bullets * 8, kMaxStreakVertices));
        void* data = nullptr;
        if (ScratchVertexBuffer->Lock(0, vertices * sizeof(EmitterQuadVertex), &data, gfx::LOCK_DISCARD) != gfx::GFX_OK
            || !data)
            return;
        m_out = static_cast<EmitterQuadVertex*>(data);
        m_capacity = int(vertices);
    }
    bool Full() const { return m_written >= kMaxStreakVertices; }
    void Add(const Bullet& b, float stepLength)
    {
        // The lock was sized before the bullets were traced. Should BulletCount grow during the
        // loop, the surplus streaks are counted but not written past the end.
        if (m_out && m_written + 8 <= m_capacity)
            m_written += WriteBulletStreak(b, stepLength, m_out + m_written);
        else
            m_written += 8; // counted as the cap counts, drawn nowhere without a buffer
    }
    void Draw();

private:
    EmitterQuadVertex* m_out = nullptr;
    int m_capacity = 0;
    int m_written = 0;
};

void StreakBatch::Draw()
{
    if (!m_out)
        return;
    // The lock taken in the constructor ends here, even when no streak was written; the buffer
    // must be unlocked before it is drawn from.
    ScratchVertexBuffer->Unlock();
    // m_written may exceed what was stored, since Add also counts streaks that found no room.
    const uint32_t vertices = uint32_t(std::min(m_written, m_capacity));
    if (vertices == 0)
        return;
    const uint32_t quads = vertices / 4;
    gfx::Device* d = D3DDevice;
    d->SetTexture(0, TracerTexture);
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    // The FVF is set first, so that it stands when the slot holds no declaration.
    d->SetFVF(kStreakFvf);
    if (gfx::VertexDeclaration* decl = VertexDecls[kQuadDeclSlot])
        d->SetVertexDeclaration(decl);
    // WriteBulletStreak already puts out world coordinates, so the world transform must be
    // identity.
    const gfx::Matrix identity = gfx::Matrix::Identity();
    d->SetTransform(gfx::TS_WORLD, identity.data());
    d->SetTransform(gfx::TS_VIEW, ViewMatrix.data());
    d->SetTransform(gfx::TS_PROJECTION, ProjectionMatrix.data());
    // Streaks write no depth, so crossed quads and overlapping streaks do not cut each other off;
    // without culling they show from both sides.
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    d->SetRenderState(gfx::RS_TEXTUREFACTOR, kStreakTextureFactor);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    // Source and destination are simply added: black texels leave the picture unchanged, and the
    // order of the streaks does not matter.
    d->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    d->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ONE);
    d->SetStreamSource(0, ScratchVertexBuffer, 0, sizeof(EmitterQuadVertex));
    d->SetStreamSource(1, QuadCornerStream, 0, 8);
    d->SetIndices(QuadIndexBuffer);
    d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, vertices, 0, 2 * quads);
    // Stream 1 is released and depth writing, culling and blending are put back for later draws;
    // the other states stay as set here.
    d->SetStreamSource(1, nullptr, 0, 0);
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    FrameStats.meshVertices += int32_t(vertices);
    FrameStats.meshPolygons += int32_t(2 * quads);
}

// Traces the bullet's frame: segment after segment while a handler lets it go on. Returns the displacement
// that ends the frame (from the bullet's final traced start).
void TraceFrame(int slot, Bullet& b, float scale, float displacement[3])
{
    for (int k = 0; k < 3; ++k)
        displacement[k] = b.velocity[k] * scale;
    // Kept as a fraction, not a distance, because a handler may change the velocity between two
    // segments.
    float left = 1.0f; // the part of the frame's flight still to trace
    for (int steps = 0;; ++steps) {
        if (steps == kMaxBulletStepsPerFrame) {
            // A handler that lets the bullet go on forever must not hold the frame: it waits where it is.
            std::memset(displacement, 0, 3 * sizeof(float));
            return;
        }
        // Copied, because the handler overwrites b.position and the distance flown is measured
        // from this point.
        const float from[3] = { b.position[0], b.position[1], b.position[2] };
        const float to[3] = { from[0] + displacement[0], from[1] + displacement[1], from[2] + displacement[2] };
        // A false ends the tracing but does not by itself kill the bullet: if it is still active,
        // UpdateBullets moves it by the displacement left here.
        if (!StepBullet(slot, from, to) || !b.active)
            return;
        // The handler moved the bullet (and a ricochet turned it): the rest of the frame follows the new
        // velocity from the new position, not the old path.
        const float length = Length(displacement);
        const float moved[3] = { b.position[0] - from[0], b.position[1] - from[1], b.position[2] - from[2] };
        // With a path of 100, a hit handled at 40 leaves 0.6. If 30 of the next 60 are then flown,
        // 0.3 remains. The clamp keeps a bullet placed beyond the segment's end from flying
        // backwards.
        if (length > 0.0f)
            left *= std::max(0.0f, 1.0f - Length(moved) / length);
        for (int k = 0; k < 3; ++k)
            displacement[k] = b.velocity[k] * scale * left;
    }
}

} // namespace

int WriteBulletStreak(const Bullet& b, float stepLength, EmitterQuadVertex* out)
{
    // Normalised again, since a ricochet may leave a direction that is not of unit length and
    // Rotate needs a unit axis.
    float axis[3] = { b.direction[0], b.direction[1], b.direction[2] };
    const float n = Length(axis);
    if (n > 0.0f)
        for (float& a : axis)
            a /= n;
    const float up[3] = { 0.0f, 1.0f, 0.0f };
    // The streak never outgrows the frame's step: a streakLength of 100 with a step of 40 gives
    // 40.
    const float tailLength = std::min(b.streakLength, stepLength);
    float tail[3];
    for (int k = 0; k < 3; ++k)
        tail[k] = b.direction[k] * tailLength;
    constexpr float kQuarterTurn = 0.78539816f; // 45 degrees
    for (int q = 0; q < 2; ++q) {
        float side[3];
        // Turning up by plus and minus 45 degrees about the flight axis makes the two quads of a
        // level bullet cross at right angles, so one of them shows from any side.
        Rotate(up, axis, q == 0 ? kQuarterTurn : -kQuarterTurn, side);
        // This is the offset to either side of the axis, so a quad is four times streakWidth
        // across: a width of 2 gives 8.
        for (float& s : side)
            s *= 2.0f * b.streakWidth;
        EmitterQuadVertex* v = out + 4 * q;
        for (int k = 0; k < 3; ++k) {
            // Vertices 0 and 1 lie at the bullet, 2 and 3 ahead of it along its direction. The
            // shared corner stream and index buffer rely on this order.
            v[0].position[k] = b.position[k] - side[k];
            v[1].position[k] = b.position[k] + side[k];
            v[2].position[k] = b.position[k] + tail[k] - side[k];
            v[3].position[k] = b.position[k] + tail[k] + side[k];
        }
        for (int c = 0; c < 4; ++c)
            v[c].color = b.streakColour;
    }
    return 8;
}

void KillBullet(int slot)
{
    if (slot < 0 || slot >= kBulletPoolSize)
        return;
    StopBulletSound(slot);
    Bullets[slot].active = 0;
    // Lowered by one at most, even if the slots below are free too. That is enough, because no
    // live bullet may lie at or above BulletCount, while free slots below it are merely skipped.
    if (slot == BulletCount - 1)
        --BulletCount;
}

int SpawnBullet(const vector3& start, const vector3& dir, float speed, float damage, int shooter, uint8_t kind,
    float** positionOut, int32_t tool, float secondDamage, float impulse, uint8_t drawStreak, float streakWidth,
    float streakLength, uint32_t streakColour, uint8_t decalKind)
{
    // Noise and ammunition come before the search for a slot, so a shot costs both even when the
    // pool is full.
    PostShotNoise(shooter, tool);
    if (CEntity* entity = ShotShooterEntity(shooter))
        if (auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot)) {
            // Looked up once, at the first shot of a shooter with this ability, and kept for all
            // later ones.
            static const int ammo = FindRpgParam("Ammo");
            rpg->SetParamFloat(ammo, rpg->GetParamFloat(ammo) - 1.0f);
        }
    int slot = 0;
    while (slot < kBulletPoolSize && Bullets[slot].active)
        ++slot;
    // With a full pool no record changes, positionOut stays unwritten and the result is 0.
    if (slot == kBulletPoolSize)
        return 0;
    Bullet& b = Bullets[slot];
    b.damage = damage;
    b.secondDamage = secondDamage;
    b.impulse = impulse;
    b.drawStreak = drawStreak;
    b.streakWidth = streakWidth;
    b.streakLength = streakLength;
    b.streakColour = streakColour;
    b.decalKind = decalKind;
    b.kind = kind;
    b.shooter = shooter;
    b.tool = tool;
    // Cleared, because a reused record still holds the voice of its former bullet.
    b.voice = -1;
    b.active = 1;
    b.position[0] = start.x;
    b.position[1] = start.y;
    b.position[2] = start.z;
    // Passing positionOut also asks for this shift. Only x and z are replaced; y stays that of
    // start.
    if (shooter != -1 && positionOut) {
        // From the body's axis at the muzzle's height: a muzzle poking through a wall does not shoot through it.
        if (shooter == MainHeroIndex) {
            if (!HeroWorldToolFlag) {
                b.position[0] = CameraPosition[0];
                b.position[2] = CameraPosition[2];
            }
        } else if (const Person* p = GetPerson(shooter)) {
            b.position[0] = p->position.x;
            b.position[2] = p->position.z;
        }
    }
    if (positionOut)
        *positionOut = b.position;
    float d[3] = { dir.x, dir.y, dir.z };
    const float n = Length(d);
    if (n > 0.0f) {
        for (float& a : d)
            a /= n;
    } else {
        // A zero direction has no unit vector; the bullet then flies along +x.
        d[0] = 1.0f;
        d[1] = d[2] = 0.0f;
    }
    if (speed <= 0.0f)
        speed = kInstantBulletSpeed;
    else if (speed > kMaxBulletSpeed)
        speed = kMaxBulletSpeed;
    for (int k = 0; k < 3; ++k) {
        b.direction[k] = d[k];
        b.velocity[k] = d[k] * speed;
    }
    b.speed = speed;
    // The cast cuts off the fraction: a random ratio of 0.5 gives 1 ricochet, and 3 comes only
    // from a ratio of exactly 1.
    b.ricochetsLeft = kind == 1 ? 0 : uint8_t(float(GameRand()) / float(kGameRandMax) * 3.0f);
    // StepBullet and the frame loop ignore slots at or above BulletCount, so it must cover the new
    // one.
    BulletCount = std::max(BulletCount, slot + 1);
    if (!IsHeroShot(shooter))
        StartBulletSound(slot);
    return slot;
}

bool StepBullet(int slot, const float from[3], const float to[3])
{
    if (slot < 0 || slot >= BulletCount || !Bullets[slot].active)
        return true;
    if (!Physics::current())
        return false; // without physics nothing is hit
    Bullet& b = Bullets[slot];
    const gfx::Vector3 a(from[0], from[1], from[2]);
    float d[3] = { to[0] - from[0], to[1] - from[1], to[2] - from[2] };
    const float length = Length(d);
    if (length > 0.0f)
        for (float& c : d)
            c /= length;
    float heroDistance = -1.0f; // centimetres along the segment
    // The main hero's own bullets skip his capsule, since they start at or near his body.
    if (b.shooter != MainHeroIndex) {
        const float t = SegmentHitsHeroCapsule(from, d, length);
        // The query gives a fraction of the segment: 0.25 of a 600 cm segment is 150 cm. Negative
        // means a miss.
        if (t >= 0.0f)
            heroDistance = length * t;
    }
    phys::RaycastHit hit;
    phys::Shape* shape
        = RayCastClosest(a, gfx::Vector3(d[0], d[1], d[2]), length, hit, kBulletGroups, phys::kAllShapes);
    // The physics hit is in metres, the hero's distance in centimetres. A wall at 2 m (200) lies
    // behind a hero at 150, so he is hit; at equal distance the shape wins.
    if (heroDistance >= 0.0f && (!shape || hit.distance * 100.0f > heroDistance)) {
        const float point[3] = { (from[0] + d[0] * heroDistance) * 0.01f, (from[1] + d[1] * heroDistance) * 0.01f,
            (from[2] + d[2] * heroDistance) * 0.01f };
        return BulletHandlers.hero(slot, point, b.impulse, GetHeroControllerActor());
    }
    if (!shape)
        return false;
    phys::Actor& actor = shape->getActor();
    const int group = actor.getGroup();
    // A person's own handler stops the flight sound when it decides; every other hit stops it first.
    if (group != kActorGroupRagdoll)
        StopBulletSound(slot);
    switch (group) {
    case kActorGroupStatic:
    case kActorGroupStaticMesh:
        return BulletHandlers.level(slot, d, b.impulse, hit);
    case kActorGroupDynamic:
        // For this group the actor's userData must be a GameObject; the cast does not check it.
        return BulletHandlers.body(slot, static_cast<GameObject*>(actor.userData), d, hit);
    case kActorGroupRagdoll:
        return BulletHandlers.person(slot, d, b.impulse, hit);
    case kActorGroupVehicle:
        return BulletHandlers.vehicle(slot, d, b.impulse, hit);
    case kActorGroupWater:
        return BulletHandlers.water(slot, d, hit);
    case kActorGroupRagdoll2:
        return BulletHandlers.bodyPart(slot, d, b.impulse, hit);
    default:
        return false; // nothing that stops a bullet: it flies on
    }
}

void UpdateBullets()
{
    const float scale = FrameTiming.speedFactor * BulletTimeScale;
    // Locks the scratch vertex buffer until streaks.Draw(), so nothing in the loop may use that
    // buffer, and the loop must not return early.
    StreakBatch streaks(BulletCount);
    // BulletCount is read anew on each pass: it may shrink when a bullet dies, and a bullet
    // spawned into a higher slot meanwhile is still stepped in this frame.
    for (int slot = 0; slot < BulletCount; ++slot) {
        Bullet& b = Bullets[slot];
        if (!b.active)
            continue;
        float displacement[3];
        TraceFrame(slot, b, scale, displacement);
        // Runs before the check below, so also for a bullet that died in this trace.
        UpdateBulletSound(slot);
        if (!b.active)
            continue;
        // The streak is written before the move, so it covers the last stretch of the frame's
        // path, starting at the final traced position.
        if (b.tool != -1 && b.drawStreak && !streaks.Full())
            streaks.Add(b, Length(displacement));
        for (int k = 0; k < 3; ++k)
            b.position[k] += displacement[k];
        // Tested after the move, so a bullet that leaves the box still had its last segment traced
        // and drawn.
        if (OutsideLevelBox(b.position))
            KillBullet(slot);
    }
    streaks.Draw();
}

void StopWeaponEffects()
{
    // Goes over the whole pool rather than up to BulletCount, and resets the count at the end:
    // KillBullet called from slot 0 upwards would lower it only once.
    for (int slot = 0; slot < kBulletPoolSize; ++slot) {
        if (Bullets[slot].active)
            StopBulletSound(slot);
        Bullets[slot].active = 0;
    }
    BulletCount = 0;
    StopProjectileEffects();
}
