// Light-volume meshes (meshes with an effect kind: the beam under a lamp, a glowing cone in front of a window),
// drawn additively once per frame after the opaque scene with the volumetric-light techniques of the scene
// effect. Three sources in order: the map's static model instances, the Nak models, the world lights that
// carry a light mesh. Main thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;
struct Mesh;

class VolumeLightPass {
public:
    uint8_t begun = 0;
    float noiseScroll[2] = {};
    static constexpr float kNoiseSpeed[2] = { 0.000523124298f, -0.000112212314f };
    gfx::Surface* savedTarget = nullptr;
    gfx::Surface* ownTarget = nullptr;
    gfx::Surface* savedDepth = nullptr;
    int effectSlot = 0;

    // Sets the pass states (lazily, before the first volume mesh of the frame).
    void Begin();
    void End();
};
extern VolumeLightPass VolumeLights;

void DrawStaticModelVolumeLights(LevelMap* map);
void DrawNakModelVolumeLights();
void DrawWorldLightVolumes();

// Poses the mesh's bones at animation frame t for a model placed by `world`: each bone's local matrix from its
// track's keys at floor(t) and ceil(t) (spherical and linear blend by the fraction), or its rest matrix when the
// bone is not animated or a key is missing; the first bone under `world`, the others under their parents. Fills
// the mesh's bone world matrices (model) and skinning matrices (offset x world). False without bones.
bool PoseVolumeLightMesh(Mesh& mesh, float frame, const gfx::Matrix& world);
// Draws a posed light-volume mesh with the draw transform W (after Begin).
void DrawVolumeLightMesh(Mesh& mesh, const gfx::Matrix& w);
