// The shell-casing pool: spawning from the weapon models, the flight with its bounces and clinks, and the draw.
#include "weapons/shell_casings.h"

#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/render_passes.h"
#include "persons/hero_view.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/audio/audio.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/person_weapon_events.h"
#include "weapons/projectiles.h"
#include "weapons/weapon_pools.h"
#include "world/ground_queries.h"

#include <cmath>
#include <string>

ShellCasing ShellCasings[kShellCasingPoolSize];
int32_t ShellCasingCount = 0;
int32_t CasingMeshes[kShellCasingTypes] = { -1, -1, -1 };
int32_t CasingVoices9mm[kCasingClinkVoices] = { -1, -1, -1, -1 };
int32_t CasingVoices195[kCasingClinkVoices] = { -1, -1, -1, -1 };

namespace {

constexpr const char* kCasingModels[kShellCasingTypes] = { "models/predmet/0100_clip/0133_gilza_762.msh",
    "models/predmet/0100_clip/0102_gilza_9mm.msh", "models/predmet/0100_clip/0122_gilza_195x76.msh" };
constexpr uint32_t kCasingGroups = 0x87;
constexpr float kCasingGravity = 1.5f; // per frame unit, times the case's gravity factor
constexpr float kCasingLife = 5.0f;
constexpr uint8_t kHeroBounces = 4, kOtherBounces = 2;
constexpr float kCasingDegrees = 0.017453292f;
constexpr float kBounceLift = 0.1f; // centimetres

// Scales v to unit length in place; a zero vector stays zero instead of being divided by 0.
void Normalize(float v[3])
{
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= n;
}

void LoadClinks(int32_t (&voices)[kCasingClinkVoices], const char* folder)
{
    static const float origin[3] = {};
    for (int i = 0; i < kCasingClinkVoices; ++i) {
        // The digit is built from the index, so the four names run from sound_00.wav to
        // sound_03.wav.
        const std::string name = std::string(folder) + "sound_0" + char('0' + i) + ".wav";
        voices[i] = LoadSample(name.c_str(), 0.0f, 1000.0f, 0, 1, origin, 0, 1, 1, 0, 0);
    }
}

// The main hero's cases are drawn with the first-person weapon projection while the hero is seen from its own
// eye and not zoomed, so they leave the drawn weapon, not the scene's.
bool DrawnInWeaponView(int person)
{
    // The -1 test comes first so that a case without a person cannot match a MainHeroIndex that is
    // itself -1.
    if (person == -1 || person != MainHeroIndex || ZoomAmount != 0.0f)
        return false;
    const Person* p = GetPerson(person);
    return p && p->headCamera == 0;
}

void DrawCasing(const ShellCasing& c)
{
    // A type outside the three models gives no mesh, so such a case still flies and clinks but is
    // not drawn.
    Mesh* mesh = c.type < kShellCasingTypes ? MeshOrNull(CasingMeshes[c.type]) : nullptr;
    if (!mesh)
        return;
    gfx::Matrix rotation;
    // The call takes yaw, pitch, roll while angles holds pitch, yaw, roll, hence the order 1, 0,
    // 2.
    gfx::MatrixRotationYawPitchRoll(&rotation, c.angles[1], c.angles[0], c.angles[2]);
    mesh->worldPosition = gfx::Vector3(c.position[0], c.position[1], c.position[2]);
    mesh->worldRotation = rotation;
    // All cases of a type share one mesh, so position, rotation, colour and pose are set anew
    // before each draw.
    mesh->colorOverride = 0;
    mesh->ResetToRestPose();
    gfx::Device* d = D3DDevice;
    const bool weaponView = d && DrawnInWeaponView(c.person);
    gfx::Matrix sceneProjection;
    if (weaponView) {
        // The scene's projection is put back as it was, whichever field of view made it.
        d->GetTransform(gfx::TS_PROJECTION, sceneProjection.data());
        gfx::Matrix weapon;
        gfx::MatrixPerspectiveFovLH(&weapon, ModelFieldOfView * kCasingDegrees, Aspect, ZNear, ZFar);
        d->SetTransform(gfx::TS_PROJECTION, weapon.data());
    }
    DrawMesh(mesh, false, false, true);
    if (weaponView)
        d->SetTransform(gfx::TS_PROJECTION, sceneProjection.data());
}

} // namespace

void InitShellCasings()
{
    ShellCasingCount = 0;
    // The flags must be cleared along with the count: a spawn skips active records and could raise
    // the count over stale ones, which would then fly again.
    for (ShellCasing& c : ShellCasings)
        c.active = 0;
    for (int t = 0; t < kShellCasingTypes; ++t)
        CasingMeshes[t] = LoadMesh(kCasingModels[t], 0);
    LoadClinks(CasingVoices9mm, "sounds/predmet/gilza_hit/9mm/");
    LoadClinks(CasingVoices195, "sounds/predmet/gilza_hit/195x76/");
}

void SpawnShellCasing(const vector3& from, const vector3& aim, float speed, int kind, int person)
{
    int slot = 0;
    // Takes the lowest free record, which keeps the range that the update walks short; with all
    // 512 in use the new case is dropped.
    while (slot < kShellCasingPoolSize && ShellCasings[slot].active)
        ++slot;
    if (slot == kShellCasingPoolSize)
        return;
    ShellCasing& c = ShellCasings[slot];
    c.direction[0] = aim.x - from.x;
    c.direction[1] = aim.y - from.y;
    c.direction[2] = aim.z - from.z;
    // When from and aim coincide the direction stays zero, so the case starts at rest and simply
    // falls.
    Normalize(c.direction);
    c.bouncesLeft = person == MainHeroIndex ? kHeroBounces : kOtherBounces;
    // Halves the gravity: 1.5 x 0.5 takes 0.75 off the vertical velocity per frame unit.
    c.gravityFactor = 0.5f;
    c.person = person;
    c.type = uint8_t(kind);
    c.speed = speed;
    c.lifeTime = kCasingLife;
    c.startTime = GameTime;
    c.active = 1;
    c.position[0] = from.x;
    c.position[1] = from.y;
    c.position[2] = from.z;
    for (int k = 0; k < 3; ++k)
        c.velocity[k] = c.direction[k] * speed;
    for (float& a : c.angles)
        a = ShotSymmetricRandom() * 6.28f;
    for (float& s : c.spin)
        s = ShotSymmetricRandom();
    // Reusing a gap leaves the count alone: with a count of 6, slot 2 keeps it at 6, while slot 6
    // raises it to 7.
    if (slot >= ShellCasingCount)
        ShellCasingCount = slot + 1;
}

void UpdateShellCasings()
{
    const float f = FrameUnits;
    for (int slot = 0; slot < ShellCasingCount; ++slot) {
        ShellCasing& c = ShellCasings[slot];
        if (!c.active)
            continue;
        // An expired case still makes this frame's move, clink and draw.
        if (GameTime - c.startTime > c.lifeTime)
            c.active = 0;
        // Gravity goes in before the step is computed, so this frame's move already uses the new
        // velocity.
        c.velocity[1] -= kCasingGravity * f * c.gravityFactor;
        for (int k = 0; k < 3; ++k)
            c.direction[k] = c.velocity[k];
        Normalize(c.direction);
        gfx::Vector3 end(
            c.position[0] + c.velocity[0] * f, c.position[1] + c.velocity[1] * f, c.position[2] + c.velocity[2] * f);
        // Once the bounces are used up no ray is cast, and the case drops through the level until
        // its life ends.
        if (c.bouncesLeft > 0) {
            gfx::Vector3 hit, normal;
            const gfx::Vector3 start(c.position[0], c.position[1], c.position[2]);
            // The ray covers the whole step of the frame, so a fast case cannot jump over a thin
            // surface. The position is written only after it, as the ray starts from the old one.
            if (RaycastBetween(start, end, &hit, kCasingGroups, &normal, nullptr, nullptr)) {
                // Each axis of the normal is shifted by up to 0.5 and the result is not made unit
                // again, so both the heading and the speed of the rebound vary.
                const float n[3] = { normal.x + ShotSymmetricRandom(), normal.y + ShotSymmetricRandom(),
                    normal.z + ShotSymmetricRandom() };
                const float speed = std::sqrt(
                    c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
                for (int k = 0; k < 3; ++k) {
                    c.direction[k] = n[k];
                    // The rebound follows the jittered normal, not a mirrored flight path; the
                    // incoming velocity gives only its speed. At speed 10 and n = (0.2, 1.1, -0.3)
                    // the new velocity is (1, 5.5, -1.5).
                    c.velocity[k] = n[k] * (speed * 0.5f);
                }
                --c.bouncesLeft;
                // Left a hair above the surface: a ray starting on the surface itself can slip through it, and
                // a case with bounces left would fall out of the level.
                end = hit + normal * kBounceLift;
                const float at[3] = { hit.x, hit.y, hit.z };
                PlayCasingSound(c.type == 2 ? CasingVoices195 : CasingVoices9mm, at);
            }
        }
        c.position[0] = end.x;
        c.position[1] = end.y;
        c.position[2] = end.z;
        for (int k = 0; k < 3; ++k)
            c.angles[k] += c.spin[k] * f;
        DrawCasing(c);
        // Only the top record lowers the count, and by one: with a count of 6, slot 5 dying gives
        // 5. Slots freed lower down stay under the count and are skipped by the active test.
        if (!c.active && slot == ShellCasingCount - 1)
            --ShellCasingCount;
    }
    // Done once after the loop, so an effect pass still current after the draws is ended for all
    // cases together.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
}

void PlayCasingSound(const int32_t voices[kCasingClinkVoices], const float position[3])
{
    for (int i = 0; i < kCasingClinkVoices; ++i) {
        const int index = GetVoiceIfSoundOn(voices[i]);
        SoundSample* s = index >= 0 ? GetSoundSample(index) : nullptr;
        // A missing voice and one still playing are both passed over, so a clink never cuts off an
        // earlier one.
        if (!s || (GetSampleStatus(index) & audio::kStatusPlaying))
            continue;
        s->released = 1;
        s->held = 0;
        s->is3D = 1;
        PlayVoice3D(index, 0, 1, position);
        // Stops at the first idle voice, so one bounce makes at most one clink.
        return;
    }
}
