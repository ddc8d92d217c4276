// Debris tracers, and the stop of the emitters that a held tool's fire modes run while it shoots.
#include "weapons/debris_tracers.h"

#include "core/app_window.h"
#include "core/frame_timing.h"
#include "effects/light_queries.h"
#include "effects/smoke_emitters.h"
#include "render/mesh.h"
#include "weapons/person_tools.h"
#include "weapons/scene_drawing.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"

DebrisTracer DebrisTracers[kDebrisTracerPoolSize];

int AddDebrisTracer(int mesh, const float position[3], const float rotation[3])
{
    for (DebrisTracer& t : DebrisTracers) {
        if (t.active)
            continue;
        t.lightColour = GetLightColorAt(gfx::Vector3(position[0], position[1], position[2]), 25.0f, 0, 1, 0);
        for (int k = 0; k < 3; ++k) {
            t.position[k] = position[k];
            t.rotation[k] = rotation[k];
        }
        t.startTime = GameTime;
        t.life = kDebrisTracerLife;
        t.active = 1;
        t.mesh = mesh;
        return mesh;
    }
    return -1;
}

void ClearDebrisTracers()
{
    for (DebrisTracer& t : DebrisTracers)
        t.active = 0;
}

void DrawTracers()
{
    for (DebrisTracer& t : DebrisTracers) {
        if (t.active != 1)
            continue;
        // An expired tracer is drawn this one last time.
        if (GameTime - t.startTime >= t.life)
            t.active = 0;
        Mesh* mesh = MeshOrNull(t.mesh);
        if (!mesh) {
            t.active = 0;
            continue;
        }
        // One mesh serves every tracer of a material: the instance state is set right before each draw.
        gfx::Matrix rx, ry, rz;
        gfx::MatrixRotationX(&rx, t.rotation[0]);
        gfx::MatrixRotationY(&ry, t.rotation[1]);
        gfx::MatrixRotationZ(&rz, t.rotation[2]);
        mesh->worldPosition = gfx::Vector3(t.position[0], t.position[1], t.position[2]);
        mesh->worldRotation = rx * ry * rz;
        mesh->colorOverride = 0xFF000000u | t.lightColour;
        mesh->ResetToRestPose();
        DrawMesh(mesh, false, false, true);
    }
    if (D3DDevice) {
        const gfx::Matrix identity = gfx::Matrix::Identity();
        D3DDevice->SetTransform(gfx::TS_WORLD, identity.data());
    }
}

void StopPersonToolEmitters(int person, int handSlot)
{
    int32_t tool = 0, count = 0;
    if (person == -1 || !GetPersonHandTool(person, handSlot, &tool, &count) || tool == 0 || count == 0)
        return;
    const ToolDesc* desc = GetToolDesc(tool);
    if (!desc)
        return;
    // The emitters stay where they are; their live particles play out.
    for (const FireModeDesc* mode : { &desc->modeA, &desc->modeB })
        for (int32_t slot : { mode->emitterSlot1, mode->emitterSlot2 })
            if (SmokeEmitter* e = slot != -1 ? GetSmokeEmitter(slot) : nullptr)
                e->finished = 1;
}
