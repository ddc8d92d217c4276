// Frame lights: two fixed lists, the lights being added and the committed set.
#include "effects/frame_lights.h"

#include "effects/emitter_slots.h"
#include "effects/frame_effects.h"
#include "effects/map_drawing.h"
#include "effects/scene_effects.h"
#include "persons/bone_attachments.h"
#include "persons/camera.h"
#include "persons/hero_controller.h"
#include "world/culling.h"

#include <algorithm>

// Lights added during a frame collect in NewDynamicLights; CommitDynamicLights copies them over
// DynamicLights and starts the collecting list afresh, and the projection set-up works on the
// committed set alone. AddDynamicLightNow skips the collecting and appends to the committed set,
// so its light lasts until the next commit. Direct additions belong after the commit and before
// SetupDynamicLightProjections, which gives each committed slot its visibility and matrices.
DynamicLight DynamicLights[kMaxDynamicLights];
DynamicLight NewDynamicLights[kMaxDynamicLights];
int32_t DynamicLightCount = 0;
uint32_t NewDynamicLightCount = 0;
int32_t& FlashlightLightIndex = MainHero_Controller.lanternLight;

namespace {

void StoreRadius(DynamicLight& light, float radius)
{
    // The derived values must change together with the radius: 50 gives 2500 and 0.01. Both
    // callers admit only radii above 1, so the division cannot meet zero.
    light.radius = radius;
    light.radiusSq = radius * radius;
    light.halfInvRadius = 1.0f / (radius * 2.0f);
}

} // namespace

int32_t AddDynamicLight(const gfx::Vector3& position, float radius, uint32_t colour, uint8_t type, float coneAngle,
    const gfx::Vector3* direction, int32_t ownerPerson, float attenuationStart)
{
    // Written as a negation so that a NaN radius is refused too.
    if (!(radius > 1.0f))
        return -1;
    // A full list refuses the light instead of writing past it.
    if (NewDynamicLightCount >= uint32_t(kMaxDynamicLights))
        return -1;
    // The commit keeps the order, so this index also finds the light in DynamicLights afterwards.
    const int32_t index = int32_t(NewDynamicLightCount++);
    DynamicLight& light = NewDynamicLights[index];
    light.type = type;
    light.coneAngle = coneAngle;
    light.position = position;
    if (direction)
        light.direction = *direction;
    StoreRadius(light, radius);
    light.colour = colour;
    light.ownerPerson = ownerPerson;
    light.attenuationStart = attenuationStart;
    return index;
}

// The form the persons, emitters and weapons call: a frame light keeps no light-flags byte and one cone angle.
int AddDynamicLight(const float* position, float radius, uint32_t colour, int /*flags*/, int lightType, float coneA,
    float /*coneB*/, const float* direction, int id, float value)
{
    if (!position)
        return -1;
    const gfx::Vector3 towards = direction ? gfx::Vector3(direction[0], direction[1], direction[2]) : gfx::Vector3();
    // The local vector outlives the call, and the callee copies it, so no pointer to it remains.
    return AddDynamicLight(gfx::Vector3(position[0], position[1], position[2]), radius, colour, uint8_t(lightType),
        coneA, direction ? &towards : nullptr, id, value);
}

void AddDynamicLightNow(const gfx::Vector3& position, float radius, uint32_t colour)
{
    if (!(radius > 1.0f) || DynamicLightCount < 0 || DynamicLightCount >= kMaxDynamicLights)
        return;
    DynamicLight& light = DynamicLights[DynamicLightCount++];
    light.type = 0;
    light.coneAngle = 0.0f;
    light.position = position;
    StoreRadius(light, radius);
    light.colour = colour;
    light.ownerPerson = -1;
    light.attenuationStart = 0.0f;
}

void CommitDynamicLights()
{
    DynamicLightCount = int32_t(NewDynamicLightCount);
    for (uint32_t i = 0; i < NewDynamicLightCount; ++i) {
        const DynamicLight& from = NewDynamicLights[i];
        DynamicLight& to = DynamicLights[i];
        // Copied field by field: visible, touchesObject, the projections and beam keep what the
        // committed slot held before.
        to.colour = from.colour;
        to.position = from.position;
        to.radius = from.radius;
        to.radiusSq = from.radiusSq;
        to.halfInvRadius = from.halfInvRadius;
        to.type = from.type;
        to.direction = from.direction;
        to.coneAngle = from.coneAngle;
        to.ownerPerson = from.ownerPerson;
        to.attenuationStart = from.attenuationStart;
    }
    // Has to precede the bone update, or the reset would drop the lights it adds.
    NewDynamicLightCount = 0;
    // The lights on persons' bones are added after the take-over: they are committed with the next frame's.
    UpdateBoneAttachments();
}

void ClearDynamicLights()
{
    for (int i = 0; i < kMaxDynamicLights; ++i) {
        DynamicLights[i] = DynamicLight();
        NewDynamicLights[i] = DynamicLight();
    }
    DynamicLightCount = 0;
    NewDynamicLightCount = 0;
}

void SetupDynamicLightProjections()
{
    using gfx::Matrix;
    // (x, y, z) to (x, z, z) and to (y, y, z), then into 0..1.
    const Matrix p0(1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1);
    const Matrix p1(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Matrix h;
    gfx::MatrixTranslation(&h, 0.5f, 0.5f, 0.5f);
    // The count is a global that other code can write, so it is held to the array's bounds here.
    const int32_t count = std::clamp<int32_t>(DynamicLightCount, 0, kMaxDynamicLights);
    for (int32_t i = 0; i < count; ++i) {
        DynamicLight& l = DynamicLights[i];
        const float centre[3] = { l.position.x, l.position.y, l.position.z };
        l.visible = IsSphereVisible(centre, l.radius);
        Matrix t, s;
        gfx::MatrixTranslation(&t, -l.position.x, -l.position.y, -l.position.z);
        // Scales by half the inverse radius, so the sphere spans -0.5..0.5 before h adds 0.5. With
        // radius 50, an offset of 50 becomes -0.5 and then 0, the centre 0.5, and an offset of -50
        // becomes 1.
        gfx::MatrixScaling(&s, -l.halfInvRadius, -l.halfInvRadius, -l.halfInvRadius);
        // Applied left to right: camera space to world, then relative to the light, then scaled.
        const Matrix base = InverseViewMatrix * t * s;
        l.projection0 = base * p0 * h;
        l.projection1 = base * p1 * h;
    }
}

void PrepareDynamicLights()
{
    SetupDynamicLightProjections();
}
