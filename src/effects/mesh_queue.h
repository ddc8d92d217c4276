// Mesh draws that the scene passes take over: the translucent queue and the instancing batches.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "render/mesh.h"

#include <cstddef>
#include <cstdint>

// The draw state of one queued mesh: the per-draw fields that callers set on a Mesh before DrawMesh and DrawMesh
// reads, its animation channel as it was, and the projection current when the draw was queued.
struct MeshDrawRecord {
    explicit MeshDrawRecord(Mesh* mesh);
    // Writes the fields back into the mesh.
    void Restore() const;

    Mesh* mesh = nullptr;
    gfx::Matrix projection;
    float headPitch = 0.0f;
    float overrides[3] = {};
    float tag21Angles[3] = {};
    float tag22Angles[3] = {};
    float holdOffsets[9] = {};
    uint8_t useAnimationFile = 0;
    int32_t animationFileIndex = -1;
    const int32_t* boneRemap = nullptr;
    int32_t remapTable = 0;
    float yaw = 0.0f;
    float extraYaw = 0.0f;
    int32_t attachMesh[kMeshBoneTableSize] = {};
    float attachFrame[kMeshBoneTableSize] = {};
    float attachClip[kMeshBoneTableSize] = {};
    gfx::Matrix attachMatrix[kMeshBoneTableSize];
    uint8_t hasBoneAttachments = 0;
    uint8_t personDriven = 0;
    float fadeTime = 0.0f;
    uint8_t poseCopy = 0;
    uint8_t poseSource = 0;
    int32_t personIndex = -1;
    uint8_t positionFromCamera = 0;
    uint8_t ragdollDriven = 0;
    uint8_t useExtraTransform = 0;
    gfx::Matrix extraTransform;
    gfx::Matrix rootRotation;
    gfx::Matrix worldRotation;
    gfx::Vector3 worldPosition;
    uint32_t colorOverride = 0;
    uint8_t lightScaleMode = 0;
    uint8_t burning = 0;
    uint8_t glowOverride = 0;
    uint8_t glowLevel = 0;
    float glowBase = 0.0f;
    float glowFourth = 0.0f;
    uint8_t suppressSelfIllum = 0;
    uint8_t suppressTangentSpace = 0;
    uint8_t drawEnabled = 1;
    uint8_t overlayOn = 0;
    uint32_t overlayColor = 0;
    float overlaySize = 0.0f;
    AnimationSet* currentSet = nullptr;
    uint8_t drawMode = 0;
    uint8_t usePalette = 0;
    AnimChannel channel;
    bool hasChannel = false;
};

// Queues a mesh whose subsets are all translucent for the translucent stage of the scene pass. Main thread.
void QueueMeshDraw(Mesh* mesh);
// Draws of this frame waiting in the queue.
[[nodiscard]] size_t QueuedMeshDrawCount();
// Replays every queued draw in queueing order through DrawMesh's fixed-function path, each with its own
// projection and draw state, and empties the queue. Main thread, once a frame from the scene pass.
void DrawQueuedMeshes();
// Colour writes on for red, green, blue and alpha.
void EnableAllColorWrites();
// Adds a single-bone mesh to this frame's instancing batch: the first call of the frame puts the mesh in the
// batch; each call poses its bone at channel A's frame and writes the draw's world matrix as one more instance
// (at most 256 a frame; DrawMesh draws the mesh by itself beyond that). Main thread.
void BatchInstancedMesh(Mesh* mesh);
// Meshes in this frame's instancing batch.
[[nodiscard]] size_t InstancedMeshCount();
// The instanced-mesh pass of the G-buffer: each batched mesh's opaque and alpha-tested subsets are drawn once with
// all its instances (the instanced subset effects), then the batch is emptied for the next frame.
void DrawInstancedMeshes();
// Takes a mesh that is being released out of the batch.
void ForgetInstancedMesh(Mesh* mesh);
// Legacy renderer: sets up the tween of the mesh towards its tween mesh (vertex input and constants);
// false when the device can do neither form of tweening. The mesh drawing passes mode 0, the only one:
// SetupMeshTween (effects/mesh_tween.h) does the work.
bool SetMeshTweenConstants(Mesh* mesh, int mode);
