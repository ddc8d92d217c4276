// The translucent mesh queue of the shader renderer: meshes whose subsets are all translucent cannot be lit in
// the G-buffer, so DrawMesh hands them here and the scene pass replays them late, forward-shaded.
#include "effects/mesh_queue.h"

#include "core/app_window.h"
#include "core/config.h"
#include "persons/camera.h"
#include "render/map_scene.h"
#include "render/mesh.h"

#include <memory>
#include <vector>

using namespace gfx;

namespace {
// Filled by QueueMeshDraw and emptied by DrawQueuedMeshes. Each record holds a plain pointer to
// its mesh, so a mesh must stay alive until the queue has been replayed or cleared. Records are
// large because of their bone tables; held through unique_ptr, they stay where they are when the
// vector grows.
std::vector<std::unique_ptr<MeshDrawRecord>> MeshDrawQueue;
}

// Takes the mesh's draw fields by value, because the caller may set the same Mesh up differently
// for its next draw before the queue is replayed. The pointer is read without a check;
// QueueMeshDraw has already turned null away. A field added here needs its counterpart in Restore,
// or the replay draws with whatever the mesh holds by then.
MeshDrawRecord::MeshDrawRecord(Mesh* m)
    : mesh(m)
    , projection(ProjectionMatrix)
{
    const Mesh& s = *m;
    headPitch = s.headPitch;
    overrides[0] = s.overrideA, overrides[1] = s.overrideB, overrides[2] = s.overrideC;
    for (int i = 0; i < 3; ++i)
        tag21Angles[i] = s.tag21Angles[i], tag22Angles[i] = s.tag22Angles[i];
    for (int i = 0; i < 9; ++i)
        holdOffsets[i] = s.holdOffsets[i];
    useAnimationFile = s.useAnimationFile;
    animationFileIndex = s.animationFileIndex;
    // Just the pointer is copied, so the table it points to must still exist, unchanged, at
    // replay.
    boneRemap = s.boneRemap;
    remapTable = s.remapTable;
    yaw = s.yaw;
    extraYaw = s.extraYaw;
    for (int i = 0; i < kMeshBoneTableSize; ++i) {
        attachMesh[i] = s.attachMesh[i];
        attachFrame[i] = s.attachFrame[i];
        attachClip[i] = s.attachClip[i];
        attachMatrix[i] = s.attachMatrix[i];
    }
    hasBoneAttachments = s.hasBoneAttachments;
    personDriven = s.personDriven;
    fadeTime = s.fadeTime;
    poseCopy = s.poseCopy;
    poseSource = s.poseSource;
    personIndex = s.personIndex;
    positionFromCamera = s.positionFromCamera;
    ragdollDriven = s.ragdollDriven;
    useExtraTransform = s.useExtraTransform;
    extraTransform = s.extraTransform;
    rootRotation = s.rootRotation;
    worldRotation = s.worldRotation;
    worldPosition = s.worldPosition;
    colorOverride = s.colorOverride;
    lightScaleMode = s.lightScaleMode;
    burning = s.burning;
    glowOverride = s.glowOverride;
    glowLevel = s.glowLevel;
    glowBase = s.glowBase;
    glowFourth = s.glowFourth;
    suppressSelfIllum = s.suppressSelfIllum;
    suppressTangentSpace = s.suppressTangentSpace;
    drawEnabled = s.drawEnabled;
    overlayOn = s.overlayOn;
    overlayColor = s.overlayColor;
    overlaySize = s.overlaySize;
    currentSet = s.currentSet;
    drawMode = s.drawMode;
    usePalette = s.usePalette;
    // The channel is copied as a value, so changes made to it after queueing do not show in the
    // replay. Without a channel A the copy keeps its defaults and hasChannel stays false, which
    // makes the replay leave the mesh's own channel pointers in place.
    if (s.channelA)
        channel = *s.channelA;
    hasChannel = s.channelA != nullptr;
}

// Mirrors the constructor field by field, except for the projection and the channel, which
// DrawQueuedMeshes puts in place itself. The mesh's current fields are not saved first, so after
// the replay a mesh holds the state of its last queued draw.
void MeshDrawRecord::Restore() const
{
    Mesh& d = *mesh;
    d.headPitch = headPitch;
    d.overrideA = overrides[0], d.overrideB = overrides[1], d.overrideC = overrides[2];
    for (int i = 0; i < 3; ++i)
        d.tag21Angles[i] = tag21Angles[i], d.tag22Angles[i] = tag22Angles[i];
    for (int i = 0; i < 9; ++i)
        d.holdOffsets[i] = holdOffsets[i];
    d.useAnimationFile = useAnimationFile;
    d.animationFileIndex = animationFileIndex;
    d.boneRemap = boneRemap;
    d.remapTable = remapTable;
    d.yaw = yaw;
    d.extraYaw = extraYaw;
    for (int i = 0; i < kMeshBoneTableSize; ++i) {
        d.attachMesh[i] = attachMesh[i];
        d.attachFrame[i] = attachFrame[i];
        d.attachClip[i] = attachClip[i];
        d.attachMatrix[i] = attachMatrix[i];
    }
    d.hasBoneAttachments = hasBoneAttachments;
    d.personDriven = personDriven;
    d.fadeTime = fadeTime;
    d.poseCopy = poseCopy;
    d.poseSource = poseSource;
    d.personIndex = personIndex;
    d.positionFromCamera = positionFromCamera;
    d.ragdollDriven = ragdollDriven;
    d.useExtraTransform = useExtraTransform;
    d.extraTransform = extraTransform;
    d.rootRotation = rootRotation;
    d.worldRotation = worldRotation;
    d.worldPosition = worldPosition;
    d.colorOverride = colorOverride;
    d.lightScaleMode = lightScaleMode;
    d.burning = burning;
    d.glowOverride = glowOverride;
    d.glowLevel = glowLevel;
    d.glowBase = glowBase;
    d.glowFourth = glowFourth;
    d.suppressSelfIllum = suppressSelfIllum;
    d.suppressTangentSpace = suppressTangentSpace;
    d.drawEnabled = drawEnabled;
    d.overlayOn = overlayOn;
    d.overlayColor = overlayColor;
    d.overlaySize = overlaySize;
    d.currentSet = currentSet;
    d.drawMode = drawMode;
    d.usePalette = usePalette;
}

// A mesh queued twice gets two records and is drawn twice, each time with the state it had at that
// call.
void QueueMeshDraw(Mesh* mesh)
{
    if (!mesh)
        return;
    MeshDrawQueue.push_back(std::make_unique<MeshDrawRecord>(mesh));
}

size_t QueuedMeshDrawCount()
{
    return MeshDrawQueue.size();
}

void DrawQueuedMeshes()
{
    Device* d = D3DDevice;
    if (!d) {
        // With no device nothing can be drawn, but the records must still go, or they would pile
        // up and keep pointing at meshes.
        MeshDrawQueue.clear();
        return;
    }
    const uint8_t mode = RendererMode;
    d->SetTransform(TS_WORLD, &BaseWorldMatrix.m[0][0]);
    d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
    // Read from the device here, and at the end written back to both the device and
    // ProjectionMatrix, since the loop changes both for each record.
    Matrix savedProjection;
    d->GetTransform(TS_PROJECTION, &savedProjection.m[0][0]);
    // The last effect's program stays bound after its pass ends: the fixed-function path needs it gone too.
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    // Translucent meshes leave the depth buffer alone, so that one drawn early does not hide
    // another that lies behind it and comes later.
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    // The fixed-function path of DrawMesh, which queues nothing.
    RendererMode = 0;

    // The loop walks the vector itself, so nothing may be queued while it runs: a push_back could
    // move the storage under the iterator. Renderer mode 0 ensures that.
    for (const std::unique_ptr<MeshDrawRecord>& record : MeshDrawQueue) {
        ProjectionMatrix = record->projection;
        d->SetTransform(TS_PROJECTION, &ProjectionMatrix.m[0][0]);
        record->Restore();
        Mesh& m = *record->mesh;
        // Restore does not touch these four pointers, so they are still the mesh's own here.
        AnimChannel* const keptA = m.channelA;
        AnimChannel* const keptB = m.channelB;
        AnimChannel* const keptPreviousA = m.previousA;
        AnimChannel* const keptPreviousB = m.previousB;
        // The channel as it was when the draw was queued; the mesh gets its own pointers back afterwards,
        // so that no mesh refers to a record once the queue is emptied.
        AnimChannel channel = record->channel;
        // Channels A and B both point to the one copy, as the record keeps nothing of channel B.
        if (record->hasChannel) {
            m.channelA = &channel;
            m.channelB = &channel;
        }
        // The record has no copy of the previous channels; cleared, they cannot bring present
        // animation state into a draw that was queued earlier.
        m.previousA = nullptr;
        m.previousB = nullptr;
        DrawMesh(&m, false, false, false);
        m.channelA = keptA;
        m.channelB = keptB;
        m.previousA = keptPreviousA;
        m.previousB = keptPreviousB;
    }

    d->SetTransform(TS_PROJECTION, &savedProjection.m[0][0]);
    ProjectionMatrix = savedProjection;
    RendererMode = mode;
    MeshDrawQueue.clear();
    // Set to on outright, not to the value found on entry.
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

void EnableAllColorWrites()
{
    // 15 is 1 + 2 + 4 + 8, one bit for each of the four channels.
    if (D3DDevice)
        D3DDevice->SetRenderState(RS_COLORWRITEENABLE, 15);
}
