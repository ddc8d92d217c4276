// Instanced drawing of one-bone meshes on the shader renderer: DrawMesh hands such a mesh to this frame's batch
// instead of drawing it, each draw adding one world matrix to the mesh's instance buffer; the G-buffer pass then
// draws every batched mesh once per subset with all its instances.
#include "core/app_window.h"
#include "core/config.h"
#include "effects/mesh_queue.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_private.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/culling.h"

#include <cstring>
#include <vector>

using namespace gfx;

namespace {

// Capacity of one mesh's instance buffer: 256 matrices of kInstanceBytes each. BatchInstancedMesh
// leaves out a mesh's draws past the 256th until DrawInstancedMeshes resets its count.
constexpr uint32_t kMaxInstances = 256;
constexpr uint32_t kInstanceBytes = sizeof(Matrix);

// Borrowed pointers, each mesh at most once, with queuedForInstancing as the guard.
// DrawInstancedMeshes dereferences the entries, so a mesh destroyed while queued must first be
// taken out with ForgetInstancedMesh.
std::vector<Mesh*> InstanceBatch;

// The mesh's own vertex layout on stream 0 and the instance's world matrix, row by row, as texture coordinates 4
// to 7 on stream 1.
VertexDeclaration* CreateInstancedDeclaration(int meshLayout)
{
    std::vector<VertexElement> elements;
    // Copying stops before the 0xFF end marker, because the four instance rows still have to go in
    // ahead of it.
    for (const VertexElement* e = VertexDeclElements(VertexDeclTable::Main, meshLayout); e && e->stream != 0xFF; ++e)
        elements.push_back(*e);
    // Row 2, for example, lies at byte 32 of the instance and arrives as texture coordinate 6.
    for (uint8_t row = 0; row < 4; ++row)
        elements.push_back(
            { 1, uint16_t(16 * row), DECLTYPE_FLOAT4, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, uint8_t(4 + row) });
    elements.push_back(kDeclEnd);
    VertexDeclaration* decl = nullptr;
    if (D3DDevice->CreateVertexDeclaration(elements.data(), &decl) != GFX_OK)
        return nullptr;
    return decl;
}

// Modes 1 and 2 cull opposite windings, and both swap when MainViewFlag changes. A mode above 2
// leaves the device's current state in place.
void SetCullMode(uint8_t mode)
{
    if (mode == 0)
        D3DDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    else if (mode == 1)
        D3DDevice->SetRenderState(RS_CULLMODE, MainViewFlag ? CULL_CW : CULL_CCW);
    else if (mode == 2)
        D3DDevice->SetRenderState(RS_CULLMODE, MainViewFlag ? CULL_CCW : CULL_CW);
}

// Index -1 or a slot without a texture binds null, so the previous subset's texture does not stay
// on the stage.
void BindTexture(uint32_t stage, int32_t index)
{
    const MdlTexture* t = index == -1 ? nullptr : GetMdlTexture(index);
    D3DDevice->SetTexture(stage, t ? t->texture : nullptr);
}

void DrawInstances(Mesh& m, VertexDeclaration* const decls[3])
{
    // The same flag picks the vertex layout and the effect, which have to agree: per-pixel drawing
    // reads the tangent space that only decls[0] supplies.
    const bool perPixel = m.bump && BumpEnabled && !m.suppressTangentSpace;
    VertexDeclaration* decl = decls[perPixel ? 0 : (m.packedStatic ? 1 : 2)];
    if (!decl || !m.staticBuffer || !m.instanceBuffer)
        return;
    D3DDevice->SetVertexDeclaration(decl);
    D3DDevice->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    // Stream 0 is replayed once per instance while stream 1 steps one matrix per instance, so one
    // indexed draw call covers the whole batch.
    D3DDevice->SetStreamSourceFreq(0, kStreamSourceIndexedData | m.instanceCount);
    D3DDevice->SetStreamSource(1, m.instanceBuffer, 0, kInstanceBytes);
    D3DDevice->SetStreamSourceFreq(1, kStreamSourceInstanceData | 1u);
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        if (sub.blendMode > 1 || !m.subsetIndexBuffers[s])
            continue;
        D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
        SetCullMode(sub.cullMode);
        // A negative slot means there is no pass to draw in, so the draw and its matching
        // EndEffectPass are both skipped.
        const int32_t slot = perPixel ? ApplyInstancedSubsetEffectPerPixel(&m, int32_t(s))
                                      : ApplyInstancedSubsetEffect(&m, int32_t(s));
        if (slot < 0)
            continue;
        // Textures after the technique began: beginning rebinds the effect's samplers.
        BindTexture(0, sub.texture);
        if (perPixel && sub.normalMap != -1)
            BindTexture(1, sub.normalMap);
        D3DDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[s]);
        // The counters cover all instances: 100 vertices drawn with 5 instances add 500.
        MeshVerticesDrawn += m.vertexCount * m.instanceCount;
        MeshTrianglesDrawn += m.subsetTriangleCounts[s] * m.instanceCount;
        EndEffectPass(slot);
    }
    // Stream frequencies are device state and outlast this mesh; left as they are, later ordinary
    // draws would still be treated as instanced.
    D3DDevice->SetStreamSourceFreq(0, 1);
    D3DDevice->SetStreamSourceFreq(1, 1);
    D3DDevice->SetStreamSource(1, nullptr, 0, 0);
}

} // namespace

// Only reserves capacity; the batch can still grow past it. The test keeps a negative count from
// turning into a huge size_t.
void ReserveInstanceBatch(int count)
{
    if (count > 0)
        InstanceBatch.reserve(size_t(count));
}

// The first call after a flush queues the mesh and restarts its count; each call that gets through
// appends one matrix. Meshes that do not qualify are ignored without a report.
void BatchInstancedMesh(Mesh* mesh)
{
    if (!mesh || !D3DDevice || mesh->boneCount != 1 || !mesh->bones || !mesh->skinning || !mesh->model)
        return;
    Mesh& m = *mesh;
    if (!m.queuedForInstancing) {
        // The buffer stays with the mesh and is reused in later frames. If creation fails the mesh
        // remains unqueued, so the next call tries again.
        if (!m.instanceBuffer
            && D3DDevice->CreateVertexBuffer(
                   kMaxInstances * kInstanceBytes, USAGE_WRITEONLY, 0, POOL_MANAGED, &m.instanceBuffer, nullptr)
                != GFX_OK) {
            m.instanceBuffer = nullptr;
            return;
        }
        InstanceBatch.push_back(&m);
        m.queuedForInstancing = 1;
        m.instanceCount = 0;
    }
    if (m.instanceCount >= kMaxInstances)
        return;
    // The single bone at channel A's frame; frame 0 is posed once and kept in the mesh.
    const float frame = m.channelA ? m.channelA->frame : 0.0f;
    Matrix local;
    Quaternion r;
    Vector3 t;
    if (frame == 0.0f)
        local = mesh_detail::SingleBonePose(m);
    else
        local = mesh_detail::KeyPose(m.embeddedSet, 0, frame, r, t) ? mesh_detail::LocalFromPose(r, t)
                                                                    : m.bones[0].bindPose;
    Matrix yaw, at;
    MatrixRotationY(&yaw, m.yaw + m.extraYaw);
    MatrixTranslation(&at, m.worldPosition.x, m.worldPosition.y, m.worldPosition.z);
    // Products apply from left to right: bone pose, root rotation, then yaw. The translation comes
    // later, before worldRotation, so that rotation also turns the position.
    m.model[0] = local * (m.rootRotation * yaw);
    m.skinning[0] = m.bones[0].inverseBind * m.model[0];
    const Matrix world = m.skinning[0] * (at * m.worldRotation * BaseWorldMatrix);
    m.world = world;
    m.lastWorld = world;
    void* data = nullptr;
    // Locks only this instance's own slot; with 64-byte matrices, instance 3 covers bytes 192 to
    // 255. On failure the count stays, and the next draw reuses the slot.
    if (m.instanceBuffer->Lock(m.instanceCount * kInstanceBytes, kInstanceBytes, &data, 0) != GFX_OK || !data)
        return;
    std::memcpy(data, world.data(), kInstanceBytes);
    m.instanceBuffer->Unlock();
    ++m.instanceCount;
}

// Counts distinct queued meshes, not their instances.
size_t InstancedMeshCount()
{
    return InstanceBatch.size();
}

void DrawInstancedMeshes()
{
    if (InstanceBatch.empty())
        return;
    VertexDeclaration* decls[3] = {};
    // The order must match the index chosen in DrawInstances. A declaration that could not be
    // created stays null, and meshes needing it are not drawn.
    if (D3DDevice) {
        decls[0] = CreateInstancedDeclaration(18); // packed normal frame (tangent space)
        decls[1] = CreateInstancedDeclaration(19); // packed normal
        decls[2] = CreateInstancedDeclaration(15); // float normal
    }
    for (Mesh* m : InstanceBatch) {
        if (D3DDevice && m->instanceCount > 0)
            DrawInstances(*m, decls);
        // Reset even when nothing was drawn: a mesh still flagged as queued would not be pushed
        // into the next batch.
        m->queuedForInstancing = 0;
        m->instanceCount = 0;
    }
    InstanceBatch.clear();
    for (VertexDeclaration* decl : decls)
        if (decl)
            decl->Release();
}

// Compares pointers without touching the mesh, so a mesh that is not in the batch does no harm.
void ForgetInstancedMesh(Mesh* mesh)
{
    std::erase(InstanceBatch, mesh);
}
