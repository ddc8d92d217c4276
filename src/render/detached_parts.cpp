/*
 * Gives each severed body part its own copy of a mesh's bone matrices and lets physics actors
 * drive that copy, while drawing borrows the shared mesh. Parts enter DetachedParts through
 * CreateDetachedPart and are freed by ReleaseDetachedParts. On each update the actor poses are
 * pulled into the matrices, a bounding box is built from the actors' shapes and tested against the
 * view, and the parts that pass are drawn. Physics positions are in metres and the matrices in
 * centimetres, hence the factors of 100 and 0.01.
 */
#include "render/detached_parts.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/render_passes.h"
#include "platform/gfx/device.h"
#include "platform/physics/physics.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_private.h"
#include "render/mesh_stream.h"
#include "world/culling.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace gfx;

std::vector<DetachedPart*> DetachedParts;

namespace {

Matrix* AlignedMatrices(uint32_t count)
{
    // The 16-byte alignment has to be matched on release, so these arrays must go back through
    // FreeMatrices and not a plain delete[].
    return new (std::align_val_t(16)) Matrix[std::max<uint32_t>(count, 1)];
}

void FreeMatrices(Matrix*& p)
{
    if (p)
        ::operator delete[](p, std::align_val_t(16));
    p = nullptr;
}

// Turns a rigid physics pose into a row-vector matrix in centimetres: an actor at x = 1.5 gives
// _41 = 150.
Matrix FromPose(const phys::Mat34& pose)
{
    Matrix m = Matrix::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = pose.M.m[c][r]; // column order back into rows
    m._41 = pose.t.x * 100.0f;
    m._42 = pose.t.y * 100.0f;
    m._43 = pose.t.z * 100.0f;
    return m;
}

} // namespace

bool DetachedPart::Init(int32_t personIndex, int32_t index)
{
    // Drops the arrays of an earlier Init, so that a part can be set up again without leaking
    // them.
    Free();
    (void)personIndex;
    Mesh* m = GetMesh(index);
    if (!m || !m->model || !m->skinning || m->boneCount == 0)
        return false;
    active = 1;
    meshIndex = meshIndexCopy = index;
    mesh = m;
    burning = 0;
    lightMatrix = nullptr;
    model = AlignedMatrices(m->boneCount);
    skinning = AlignedMatrices(m->boneCount);
    // The person's last pose: the shared mesh holds the matrices its animation controller wrote.
    std::copy(m->model, m->model + m->boneCount, model);
    std::copy(m->skinning, m->skinning + m->boneCount, skinning);
    physicsParts.clear();
    return true;
}

void DetachedPart::PlaceActors(const Vector3& position)
{
    if (!mesh)
        return;
    for (const DetachedPhysicsPart& p : physicsParts) {
        // model holds exactly boneCount matrices, so an entry with a bone outside that range is
        // passed over, as is one without an actor.
        if (!p.actor || p.bone < 0 || uint32_t(p.bone) >= mesh->boneCount)
            continue;
        const Matrix& m = model[p.bone];
        phys::Mat34 pose;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                pose.M.m[c][r] = m.m[r][c];
        // The reverse of FromPose: a bone at x = 50 in a part placed at x = 100 puts its actor at
        // 1.5.
        pose.t = { (m._41 + position.x) * 0.01f, (m._42 + position.y) * 0.01f, (m._43 + position.z) * 0.01f };
        p.actor->setGlobalPose(pose);
    }
}

// Works in two passes: bones with an actor take its global pose, then the remaining bones are hung
// on their parents.
void DetachedPart::UpdateFromPhysics()
{
    if (physicsParts.empty() || !mesh)
        return;
    Mesh& m = *mesh;
    Vector3 lo { 3.4028235e38f, 3.4028235e38f, 3.4028235e38f }, hi { -3.4028235e38f, -3.4028235e38f, -3.4028235e38f };
    std::vector<bool> done(m.boneCount, false);
    for (const DetachedPhysicsPart& p : physicsParts) {
        if (!p.actor || p.bone < 0 || uint32_t(p.bone) >= m.boneCount)
            continue;
        done[size_t(p.bone)] = true;
        model[p.bone] = FromPose(p.actor->getGlobalPose());
        // With row vectors the left factor acts first: a vertex goes from the bind pose into bone
        // space, then to where the actor is.
        skinning[p.bone] = m.bones[p.bone].inverseBind * model[p.bone];
        if (p.actor->getNbShapes() > 0 && p.actor->getShapes()[0]) {
            phys::Bounds3 b;
            p.actor->getShapes()[0]->getWorldBounds(b);
            const Vector3 bmin { b.min.x, b.min.y, b.min.z }, bmax { b.max.x, b.max.y, b.max.z };
            Vec3Minimize(&lo, &lo, &bmin);
            Vec3Maximize(&hi, &hi, &bmax);
        }
    }
    for (uint32_t i = 0; i < m.boneCount; ++i) {
        // boneOrder has to list a parent before its children, because model[parent] must already
        // hold this update's pose. The first entry keeps its old matrices when no actor carries
        // it.
        const uint32_t b = m.boneOrder[i];
        if (done[b] || i == 0)
            continue;
        const int32_t parent = m.bones[b].parentIndex;
        if (parent >= 0)
            model[b] = m.bones[b].bindPose * model[parent];
        skinning[b] = m.bones[b].inverseBind * model[b];
    }
    boundsMin = lo * 100.0f;
    boundsMax = hi * 100.0f;
}

void DetachedPart::Draw()
{
    if (!mesh || !D3DDevice)
        return;
    Mesh& m = *mesh;
    // The mesh is shared with the living person: its matrices are lent for this draw only.
    Matrix* const ownSkinning = m.skinning;
    // Each way out below must put ownSkinning back; otherwise the living person would be drawn
    // with the part's bones, and through a dangling pointer once the part is freed.
    m.skinning = skinning;
    const bool bumped = m.bump && BumpEnabled && ShadowPassKind == 0;
    const bool palette = m.boneCount >= 2 && m.usePalette && HwSkinning;
    if ((bumped || (m.boneCount >= 2 && !palette)) && MeshStreamBuffer && m.normals) {
        const uint32_t stride = bumped ? 64 : 32;
        void* data = nullptr;
        // Skinning on the CPU goes through the shared stream buffer: 1000 bumped vertices need
        // 64000 bytes, plain ones 32000.
        if (m.vertexCount * stride <= MeshStreamBufferBytes
            && MeshStreamBuffer->Lock(0, m.vertexCount * stride, &data, VertexBufferLockFlags) == GFX_OK && data) {
            if (bumped)
                SkinMeshBumped(&m, data, skinning);
            else
                SkinMesh(&m, data, skinning);
            MeshStreamBuffer->Unlock();
            m.stride = stride;
        }
    }
    if (ShadowPassKind != 0) {
        const int slot = burning ? 50 : 0;
        Effect* fx = DeferredEffectSet.Slot(slot);
        if (fx) {
            if (burning)
                fx->SetVector(DeferredEffectSet.Cell(slot, kCellGlowParamTwoSided), { 0.0f, 0.0f, 0.0f, m.glowBase });
            Matrix w = m.worldRotation * BaseWorldMatrix;
            if (m.boneCount == 1)
                w = skinning[0] * w;
            // A change of slot ends the begun technique of the other slot.
            if (CurrentEffectSlot != -1 && CurrentEffectSlot != slot) {
                const int other = CurrentEffectSlot;
                EndEffectPass(other);
                if (Effect* old = DeferredEffectSet.Slot(other); old && CurrentEffectSlot == other) {
                    old->EndPass();
                    old->End();
                    CurrentEffectSlot = CurrentTechniqueCell = -1;
                }
            }
            const Matrix* savedLight = m.lightMatrix;
            // Lent for this draw like the skinning matrices, and put back straight after it.
            m.lightMatrix = lightMatrix;
            DrawMeshShadowSubsets(m, slot, w);
            m.lightMatrix = savedLight;
        }
        m.skinning = ownSkinning;
        return;
    }
    Matrix w;
    MatrixTranslation(&w, m.worldPosition.x, m.worldPosition.y, m.worldPosition.z);
    w = w * m.worldRotation * BaseWorldMatrix;
    // A single-bone mesh takes its bone matrix through the world matrix, since the palette path
    // needs at least two bones.
    if (m.boneCount == 1)
        w = skinning[0] * w;
    m.world = w;
    m.lastWorld = w;
    world = w;
    if (m.boneCount >= 2)
        D3DDevice->SetStreamSource(1, m.texCoordBuffer, 0, 8);
    MeshVerticesDrawn += m.vertexCount;
    MeshTrianglesDrawn += m.triangleCount;
    if (m.bump && BumpEnabled)
        DrawMeshSubsetsBumped(&m);
    else
        DrawMeshSubsets(&m);
    m.skinning = ownSkinning;
}

void DetachedPart::Free()
{
    FreeMatrices(model);
    FreeMatrices(skinning);
}

DetachedPart* CreateDetachedPart(int32_t personIndex, int32_t meshIndex)
{
    auto part = std::make_unique<DetachedPart>();
    if (!part->Init(personIndex, meshIndex)) {
        LOG_ERROR("CreateDetachedPart: mesh %d has no pose to copy", meshIndex);
        return nullptr;
    }
    // The list owns the part through a raw pointer. The unique_ptr lets go only after push_back
    // has succeeded, so a failed allocation there does not leak it.
    DetachedParts.push_back(part.get());
    return part.release();
}

void UpdateDetachedParts(bool skip)
{
    if (skip)
        return;
    for (DetachedPart* part : DetachedParts) {
        if (!part || !part->active)
            continue;
        part->UpdateFromPhysics();
        const float maximum[3] = { part->boundsMax.x, part->boundsMax.y, part->boundsMax.z };
        const float minimum[3] = { part->boundsMin.x, part->boundsMin.y, part->boundsMin.z };
        part->visible = ViewCullFrustum.TestBox(maximum, minimum) != 0 ? 1 : 0;
        if (part->visible && part->mesh) {
            // The actor poses already contain the world position, so an offset left by the living
            // person would shift the part a second time.
            part->mesh->worldPosition = {};
            part->mesh->usePalette = 1;
            part->Draw();
        }
    }
}

void ReleaseDetachedParts()
{
    // Pointers handed out by CreateDetachedPart are dangling after this.
    for (DetachedPart* part : DetachedParts)
        delete part;
    DetachedParts.clear();
}
