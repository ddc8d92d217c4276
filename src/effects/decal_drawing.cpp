// The decal kinds (textures, atlas grid, batch buffer) and the per-frame batched drawing of the pool.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "effects/decals.h"
#include "effects/level_start.h"
#include "effects/map_drawing.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/mesh_effects.h"
#include "render/mesh_materials.h"
#include "render/texture_tables.h"
#include "world/culling.h"

#include <cstring>

using namespace gfx;

DecalKind DecalKinds[kDecalKindCount];

namespace {

// At 32 bytes a vertex (the last element of the declaration below starts at 28 and takes 4) this
// is room for 66,660 vertices.
constexpr uint32_t kDecalBatchBytes = kDecalBatchVertices * sizeof(DecalVertex); // 2,133,120

VertexDeclaration* DecalVertexDecl = nullptr;

void EnsureDecalVertexDecl(Device* d)
{
    if (DecalVertexDecl || !d)
        return;
    // The offsets must match DecalVertex, whose bytes are copied into the buffer unchanged. The
    // three D3DCOLOR elements reach the shader as four values from 0 to 1 each.
    static constexpr VertexElement kElements[] = {
        { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
        { 0, 12, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0 },
        { 0, 20, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0 },
        { 0, 24, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 1 },
        { 0, 28, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 2 },
        kDeclEnd,
    };
    if (d->CreateVertexDeclaration(kElements, &DecalVertexDecl) < 0)
        DecalVertexDecl = nullptr;
}

// Without a name the result is -1, the mark by which DrawBatch leaves a texture stage alone.
int32_t LoadDecalTexture(const char* name)
{
    return name ? CreateMdlTexture(name, 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, true) : -1;
}

void ReleaseKindBuffer(DecalKind& k)
{
    if (k.vertexBuffer) {
        k.vertexBuffer->Release();
        k.vertexBuffer = nullptr;
        --VertexBufferObjectCount;
    }
}

// Kinds 2 and 3 have no batch of their own: their decals join the buffer of kind 0 and are drawn
// with its textures.
DecalKind& BatchOf(int kind)
{
    return DecalKinds[(kind == 2 || kind == 3) ? 0 : kind];
}

// Relies on DrawDecals having set the stream, declaration, indices and render states. A negative
// slot means no pass was begun, so it returns without ending one.
void DrawBatch(Device* d, DecalKind& k, bool firstPass)
{
    const bool normal = k.normalTexture != -1, parallax = k.parallaxTexture != -1, cube = k.cubeTexture != -1;
    const int32_t slot = ApplyDecalEffect(normal, parallax ? 1.0f : 0.0f, cube, 200.0f, firstPass);
    if (slot < 0)
        return;
    if (Effect* fx = DeferredEffectSet.Slot(slot)) {
        // The vertices are copied from the pool untransformed and so are already in world space.
        // The pass is already open, so the new matrix needs CommitChanges to take effect.
        fx->SetMatrix(DeferredEffectSet.Cell(slot, kCellWorld), Matrix::Identity());
        fx->CommitChanges();
    }
    // After the begin, which rebinds the effect's own samplers.
    if (k.colourTexture != -1)
        SetMdlTexture(0, k.colourTexture);
    if (k.parallaxTexture != -1)
        SetMdlTexture(2, k.parallaxTexture);
    if (k.normalTexture != -1)
        SetMdlTexture(1, k.normalTexture);
    // The handle indexes the table directly, so both ends are checked; -1 for no cube map fails
    // the first test.
    if (k.cubeTexture >= 0 && k.cubeTexture < kEnvCubeTextureSlots)
        d->SetTexture(7, EnvCubeTextures[k.cubeTexture].texture);
    d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, k.frameVertices, 0, k.framePrimitives);
    EndEffectPass(slot);
}

} // namespace

int DecalKindColumns(int kind)
{
    return kind >= 0 && kind < kDecalKindCount ? DecalKinds[kind].columns : 0;
}

int DecalKindRows(int kind)
{
    return kind >= 0 && kind < kDecalKindCount ? DecalKinds[kind].rows : 0;
}

// Sets up a kind or replaces it, releasing its old buffer first. The result is -1 on success too,
// so it tells a caller nothing.
int SetDecalKind(int kind, const char* colourName, const char* normalName, const char* parallaxName,
    const char* cubeName, int columns, int rows, uint8_t twoPass)
{
    if (kind < 0 || kind >= kDecalKindCount)
        return -1;
    DecalKind& k = DecalKinds[kind];
    ReleaseKindBuffer(k);
    k.colourTexture = LoadDecalTexture(colourName);
    k.normalTexture = normalName ? CreateNormalMapTexture(normalName, true) : -1;
    k.parallaxTexture = LoadDecalTexture(parallaxName);
    k.cubeTexture = cubeName ? CreateEnvCubeTexture(cubeName, 0) : -1;
    k.stride = int32_t(sizeof(DecalVertex));
    if (Device* d = D3DDevice) {
        EnsureDecalVertexDecl(d);
        // The counter goes up only for a buffer that was really made, matching the decrement in
        // ReleaseKindBuffer. A kind left with null is passed over by DrawDecals. Buffers in the
        // default pool must be released before a device reset.
        if (d->CreateVertexBuffer(kDecalBatchBytes, VertexBufferUsage, 0, POOL_DEFAULT, &k.vertexBuffer, nullptr) >= 0)
            ++VertexBufferObjectCount;
        else
            k.vertexBuffer = nullptr;
    }
    k.kind = uint8_t(kind);
    k.columns = columns;
    k.rows = rows;
    k.twoPass = twoPass;
    return -1;
}

void ReInitBaseDecalsType()
{
    SetDecalKind(0, "textures/decals/decals.dds", "textures/decals/decals_norm.dds",
        "textures/decals/decals_parallax.dds", nullptr, 8, 8, 0);
    SetDecalKind(1, "textures/decals/blood_mal_01.dds", "textures/decals/blood_mal_01_norm.dds", nullptr,
        "textures/decals/blood_cubemap.dds", 2, 2, 1);
    SetDecalKind(4, "textures/decals/big.dds", nullptr, "textures/decals/big_parallax.dds", nullptr, 4, 4, 0);
    SetDecalKind(5, "textures/decals/shitsplat.dds", nullptr, nullptr, nullptr, 2, 2, 0);
}

// Level load: releases the batch buffers of all 64 kinds.
void ReleaseDecalBatches()
{
    // Textures and grid sizes stay, but decals of a kind are not drawn until SetDecalKind gives it
    // a buffer again.
    for (DecalKind& k : DecalKinds)
        ReleaseKindBuffer(k);
}

// One-time scene set-up: forgets the buffer pointers (no device objects exist yet) and creates the kinds.
void InitDecalTypes()
{
    // The pointers are cleared without a Release, so this must not run while the kinds own
    // buffers.
    for (DecalKind& k : DecalKinds)
        k.vertexBuffer = nullptr;
    ReInitBaseDecalsType();
}

// Works in two stages: the first loop expires decals and copies the visible ones into the locked
// buffer of their batch, the second unlocks each buffer and draws it with one or two calls.
void DrawDecals()
{
    if (DecalCount.load() == 0)
        return;
    for (DecalKind& k : DecalKinds) {
        k.frameVertices = 0;
        k.framePrimitives = 0;
        k.frameLock = nullptr;
    }
    bool visible = false;
    for (uint32_t i = 0; i < DecalCount.load(); ++i) {
        Decal& decal = DecalPool[i];
        if (!decal.used)
            continue;
        if (GameTime - decal.created > decal.life) {
            decal.used = 0;
            // The count shrinks only when the expired decal is the last one. With a count of 5,
            // slot 4 expiring makes it 4, while slot 2 expiring leaves a hole that the used test
            // skips.
            if (i + 1 == DecalCount.load())
                DecalCount.store(i);
            // still drawn in this frame
        }
        if (!ViewCullFrustum.TestSphere(decal.position, decal.size))
            continue;
        DecalKind& batch = BatchOf(decal.kind);
        if (!batch.vertexBuffer)
            continue;
        // A buffer is locked at its first visible decal, so kinds with nothing in view are not
        // locked. After a failed lock the next decal of the batch tries again.
        if (!batch.frameLock) {
            void* data = nullptr;
            if (batch.vertexBuffer->Lock(0, 0, &data, VertexBufferLockFlags) < 0 || !data)
                continue;
            batch.frameLock = static_cast<uint8_t*>(data);
        }
        // The acquire load makes vertices written before a release store of this count visible to
        // the copy below.
        const uint32_t count = decal.vertexCount.load(std::memory_order_acquire);
        // A decal that would bring the batch to the limit is left out for this frame; a later one
        // with fewer vertices may still fit.
        if (batch.frameVertices + count < kDecalBatchLimit) {
            std::memcpy(batch.frameLock + size_t(batch.frameVertices) * sizeof(DecalVertex), decal.vertices,
                size_t(count) * sizeof(DecalVertex));
            batch.frameVertices += count;
            visible = true;
        }
    }
    Device* d = D3DDevice;
    if (!d)
        return;
    if (visible) {
        d->SetRenderState(RS_COLORWRITEENABLE, 7);
        d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(0.0f));
        // The small negative bias pulls decals toward the viewer, so they pass the less-or-equal
        // test against the surface they lie on. Render states take integers, hence the float's
        // bits.
        d->SetRenderState(RS_DEPTHBIAS, FloatBits(-0.00001f));
        // The quads are laid out as (q0, q1, q2), (q2, q3, q0): the decal quad indices, not the strip-ordered
        // ones, draw the fans right.
        d->SetIndices(DecalQuadIndexBuffer);
        d->SetRenderState(RS_ZWRITEENABLE, 0);
        d->SetRenderState(RS_CULLMODE, CULL_NONE);
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d->SetVertexDeclaration(DecalVertexDecl);
    }
    for (DecalKind& k : DecalKinds) {
        // A buffer can be locked yet empty, for instance when its only visible decal has no
        // vertices; it still has to be unlocked.
        if (k.frameLock && k.frameVertices == 0) {
            k.vertexBuffer->Unlock();
            k.frameLock = nullptr;
            continue;
        }
        if (k.frameVertices == 0)
            continue;
        FrameStats.mapVertices += int32_t(k.frameVertices);
        FrameStats.mapPolygons += int32_t(k.frameVertices / 2);
        // Four vertices make a quad of two triangles, so 400 vertices give 200 primitives.
        k.framePrimitives = k.frameVertices / 2;
        // The unlock has to come before the draw, as the device may not draw from a locked buffer.
        k.vertexBuffer->Unlock();
        k.frameLock = nullptr;
        d->SetStreamSource(0, k.vertexBuffer, 0, sizeof(DecalVertex));
        // The first pass blends into red, green and blue. The second runs unblended with the mask
        // at 0, which shuts off colour writes to render target 0.
        if (k.twoPass) {
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            DrawBatch(d, k, true);
            d->SetRenderState(RS_ALPHABLENDENABLE, 0);
            d->SetRenderState(RS_COLORWRITEENABLE, 0);
        }
        DrawBatch(d, k, false);
        // Later kinds in this loop count on the mask of 7 set before it.
        if (k.twoPass)
            d->SetRenderState(RS_COLORWRITEENABLE, 7);
    }
    if (visible) {
        // Depth writes and biases go back for the passes that follow; culling, the blend factors
        // and the depth function keep the values set above.
        d->SetRenderState(RS_ZWRITEENABLE, 1);
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(0.0f));
        d->SetRenderState(RS_DEPTHBIAS, FloatBits(0.0f));
    }
}
