// The game manager's draws: the drawable entities, the queued mesh requests of the four kinds and the
// laser-aim beams of the scripts.
#include "LUA/HeroStateAbilities.h"
#include "core/EntityMgr.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/draw_queues.h"
#include "core/frame_timing.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/render_passes.h"
#include "persons/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/effect_textures.h"
#include "render/mesh.h"
#include "render/shader_tables.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/waypoints.h"

#include <algorithm>
#include <cmath>

namespace {

// The initial value of QueuedMeshDraw.
void DrawQueuedMeshNow(Mesh* mesh)
{
    DrawMesh(mesh, false, false, false);
}

// Technique cells of the deferred set that the kind-3 records are drawn with in a shadow view.
constexpr int kShadowMapTechniqueCell = 94; // "ShadowMapDrawAti"
constexpr int kShadowMapOmniTechniqueCell = 95; // "ShadowMapDrawAtiOmni"
constexpr uint32_t kEffectDoNotSaveState = 1;

constexpr uint32_t kBeamVertexFvf = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr int kQuadVertexDeclSlot = 14; // stream 0 position and colour, stream 1 the corner coordinates
constexpr uint32_t kBeamTexCoordStride = 8;
// Quads that the device start-up writes into QuadIndexBuffer.
constexpr uint32_t kIndexedQuadCount = 2778;

// The record's mesh; null for -1 and for a slot without a mesh.
Mesh* MeshOf(const DrawableObject& record)
{
    if (record.meshIndex == -1)
        return nullptr;
    return GetMesh(record.meshIndex);
}

// Visits the records of one kind in queue order and removes nothing. The size is read again on
// each turn, so a record appended during the loop is reached too.
template <typename Fn> void ForEachOfKind(int32_t kind, Fn fn)
{
    // By index: a draw must not see the queue move under it.
    for (size_t i = 0; i < drawableObjects.size(); ++i) {
        if (drawableObjects[i].kind == kind)
            fn(drawableObjects[i]);
    }
}

// Turns the camera-space positions of the beam vertices into noise coordinates: back to world
// space, scaled by 0.01, then y and z swapped. World (200, 50, 300) becomes (2, 3, 0.5), so with
// two coordinates in use the noise lies over the x-z plane and does not follow the camera. The
// scroll is added last and is therefore in texture units, not world units.
gfx::Matrix NoiseTextureTransform(gfx::Device* device)
{
    gfx::Matrix view;
    device->GetTransform(gfx::TS_VIEW, view.data());
    gfx::Matrix inverseView;
    // Without an inverse the noise is laid out in camera space instead of world space.
    if (!gfx::MatrixInverse(&inverseView, nullptr, &view))
        inverseView = gfx::Matrix::Identity();
    gfx::Matrix scale;
    gfx::MatrixScaling(&scale, 0.01f, 0.01f, 0.01f);
    gfx::Matrix swapYZ = gfx::Matrix::Identity();
    swapYZ._22 = 0.0f;
    swapYZ._23 = 1.0f;
    swapYZ._32 = 1.0f;
    swapYZ._33 = 0.0f;
    gfx::Matrix t = inverseView * scale * swapYZ;
    t._41 += LaserNoiseScroll[0];
    t._42 += LaserNoiseScroll[1];
    t._43 += LaserNoiseScroll[2];
    return t;
}

// Writes the beams into the shared stream, back of the queue first, and empties the queue; the number of
// quads written, 0 when nothing can be drawn.
uint32_t FillBeamStream()
{
    gfx::VertexBufferDesc desc;
    if (ScratchVertexBuffer->GetDesc(&desc) != gfx::GFX_OK) {
        LOG_ERROR("Laser aim beams: the beam stream cannot be described");
        return 0;
    }
    // Beams beyond what the stream and the quad indices hold are dropped rather than written past them.
    const uint32_t capacity = std::min<uint32_t>(desc.size / (4 * sizeof(LaserBeamVertex)), kIndexedQuadCount);
    const uint32_t wanted = static_cast<uint32_t>(LaserAimBeams.size());
    // With 3,000 beams queued and room for 2,778, 222 are dropped. The copy below starts at the
    // back of the queue, so those lost are the ones queued first.
    const uint32_t count = std::min(wanted, capacity);
    if (count < wanted)
        LOG_WARNING("Laser aim beams: %u of %u beams dropped, the stream holds %u", wanted - count, wanted, capacity);
    if (count == 0)
        return 0;

    void* data = nullptr;
    if (ScratchVertexBuffer->Lock(0, count * 4 * sizeof(LaserBeamVertex), &data, VertexBufferLockFlags) != gfx::GFX_OK
        || !data) {
        LOG_ERROR("Laser aim beams: the beam stream cannot be locked");
        return 0;
    }
    auto* vertices = static_cast<LaserBeamVertex*>(data);
    const gfx::Vector3 camera(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    for (uint32_t quad = 0; quad < count; ++quad)
        BuildLaserBeamQuad(LaserAimBeams[wanted - 1 - quad], camera, vertices + 4 * quad);
    ScratchVertexBuffer->Unlock();
    return count;
}

// Draws the queued beams as one batch of additive quads through the fixed-function pipeline. Every
// path that finds beams also empties the queue, so beams that could not be drawn do not pile up
// for the next frame.
void DrawLaserAimBeams()
{
    if (LaserAimBeams.empty())
        return;
    gfx::Device* device = D3DDevice;
    if (!device || !ScratchVertexBuffer || !QuadCornerStream || !QuadIndexBuffer) {
        // Reported once per run, since the condition could otherwise fill the log every frame.
        static bool reported = false;
        if (!reported)
            LOG_ERROR("Laser aim beams: no device or quad buffers, beams are not drawn");
        reported = true;
        LaserAimBeams.clear();
        return;
    }
    const uint32_t quads = FillBeamStream();
    // FillBeamStream only reads the queue; it is emptied here, after a failed fill as well.
    LaserAimBeams.clear();
    if (quads == 0)
        return;
    FrameStats.meshVertices += static_cast<int32_t>(4 * quads);
    FrameStats.meshPolygons += static_cast<int32_t>(2 * quads);

    device->SetFVF(kBeamVertexFvf);
    // No shaders: the texture stage states set below take effect only in the fixed-function
    // pipeline.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetProgram(nullptr);
    // Comes after SetFVF because the last of the two calls decides the vertex layout.
    if (gfx::VertexDeclaration* decl = VertexDecls[kQuadVertexDeclSlot])
        device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, ScratchVertexBuffer, 0, sizeof(LaserBeamVertex));
    device->SetStreamSource(1, QuadCornerStream, 0, kBeamTexCoordStride);
    device->SetIndices(QuadIndexBuffer);
    // Beams leave no depth, so crossing beams do not cut each other out. Culling is off because
    // the winding of a quad depends on where the camera stands.
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    device->SetTexture(0, LaserTexture);
    device->SetTexture(1, LaserNoiseTexture);

    // The noise is projected from camera-space positions and drifts along all three axes.
    for (float& offset : LaserNoiseScroll)
        offset -= 0.002f * FrameTiming.speedFactor;
    // Built after the scroll has moved, so this frame's offset counts. At 30 frames a second
    // speedFactor is 1 and the step 0.002; at 60 it is 0.5 and the step 0.001, which is 0.06 a
    // second either way. The scroll stands still in frames without beams.
    const gfx::Matrix noise = NoiseTextureTransform(device);
    device->SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, gfx::TCI_CAMERASPACEPOSITION);
    device->SetTextureStageState(1, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
    device->SetTransform(gfx::TS_TEXTURE1, noise.data());

    // The colour is laser texture x vertex colour x noise: 0.8 x 0.5 x 0.5 adds 0.2 to the screen.
    // Disabling stage 2 ends the chain.
    device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    device->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    device->SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
    device->SetTextureStageState(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    device->SetRenderState(gfx::RS_LIGHTING, 0);
    device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    // One plus one adds the beams to the picture, so their order does not change the result and
    // black texels leave no trace.
    device->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
    device->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_ONE);

    const gfx::Matrix identity = gfx::Matrix::Identity();
    // The quads are already in world space.
    device->SetTransform(gfx::TS_WORLD, identity.data());
    device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, 4 * quads, 0, 2 * quads);

    // Puts back fixed values, not the ones found on entry. Stage 1 in particular must stop
    // generating coordinates, or later draws would sample their second texture through the noise
    // matrix. Blend factors, lighting and the stage operations stay as set above.
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, 1);
    device->SetTextureStageState(1, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_DISABLE);
}

} // namespace

// Every kind of queued record is drawn through this pointer, so it must not be null. A replacement
// has to use the mesh's state before it returns, because the callers reset drawEnabled and
// colorOverride right afterwards.
QueuedMeshDrawFunction QueuedMeshDraw = DrawQueuedMeshNow;
float LaserNoiseScroll[3] = {};

// Copies the record's state into the mesh and draws it. Records can name the same mesh, so each
// draw writes all of these fields anew. A hidden record still reaches QueuedMeshDraw, but with
// drawEnabled 0.
void DrawableObject::draw()
{
    Mesh* mesh = MeshOf(*this);
    if (!mesh)
        return;
    mesh->world = world;
    mesh->ResetToRestPose();
    mesh->drawEnabled = hidden == 0 ? 1 : 0;
    mesh->overlayOn = overlayOn;
    mesh->overlayColor = overlayColor;
    mesh->overlaySize = overlaySize;
    QueuedMeshDraw(mesh);
    // Only drawEnabled is put back; the world matrix and the overlay keep this record's values.
    mesh->drawEnabled = 1;
}

void DrawableObject::drawTinted()
{
    Mesh* mesh = MeshOf(*this);
    if (!mesh)
        return;
    const uint32_t saved = mesh->colorOverride;
    const uint32_t grey = tintLevel;
    // The level goes into all four bytes, alpha included: 128 gives 0x80808080.
    mesh->colorOverride = grey << 24 | grey << 16 | grey << 8 | grey;
    draw();
    mesh->colorOverride = saved;
}

void DrawableObject::drawAlpha()
{
    Mesh* mesh = MeshOf(*this);
    if (!mesh)
        return;
    const uint32_t saved = mesh->colorOverride;
    // White with the record's alpha: 128 gives 0x80FFFFFF. A hidden record gets 0, and draw()
    // switches the mesh off as well.
    mesh->colorOverride = hidden ? 0u : uint32_t(alpha) << 24 | 0xFFFFFFu;
    draw();
    mesh->colorOverride = saved;
}

void DrawableObject::drawWithEffect(const gfx::Matrix* parameter)
{
    Mesh* mesh = MeshOf(*this);
    if (!mesh)
        return;
    // Only the address is stored, and it stays in the mesh after the draw, so the matrix must
    // outlive any later use of the mesh that reads it.
    mesh->lightMatrix = parameter;
    draw();
}

void DrawTintedDrawableObjects()
{
    ForEachOfKind(1, [](DrawableObject& record) { record.drawTinted(); });
}

void DrawAlphaDrawableObjects()
{
    ForEachOfKind(2, [](DrawableObject& record) { record.drawAlpha(); });
    // Empties the queue of all kinds, not just kind 2, so this must be the last of the queue's
    // draws in a frame.
    drawableObjects.clear();
}

// Draws the kind-3 records into a shadow view with one technique pass around them all. The queue
// is left as it is, so the same records can be drawn again for the next shadow view.
void DrawEffectDrawableObjects(const gfx::Matrix* parameter)
{
    gfx::Effect* effect = DeferredEffectSet.Slot(0);
    if (!effect) {
        LOG_ERROR("DrawEffectDrawableObjects: no effect in slot 0");
        return;
    }
    const int cell = ShadowPassKind == 2 ? kShadowMapOmniTechniqueCell : kShadowMapTechniqueCell;
    uint32_t passes = 0;
    // Begin is tried only once the technique is set, and a failure returns before BeginPass, so no
    // pass is left open.
    if (!effect->SetTechnique(DeferredEffectSet.Cell(0, cell)) || !effect->Begin(&passes, kEffectDoNotSaveState)) {
        LOG_ERROR("DrawEffectDrawableObjects: the shadow technique of cell %d cannot begin", cell);
        return;
    }
    effect->BeginPass(0);
    ForEachOfKind(3, [parameter](DrawableObject& record) {
        if (ViewCullFrustum.TestBox(record.boundsMax, record.boundsMin) != 0)
            record.drawWithEffect(parameter);
    });
    EndEffectPass(0);
}

// Builds a quad along the beam that turns its broad side to the camera. For a beam from the origin
// along z with length 10 and width 2, seen from (0, 5, 5), the nearest point is (0, 0, 5) and the
// view direction (0, -1, 0). A quarter turn about the beam gives (1, 0, 0), and the corners lie at
// x = -2 and x = 2: the quad is twice beam.width across.
void BuildLaserBeamQuad(const LaserAimBeam& beam, const gfx::Vector3& camera, LaserBeamVertex out[4])
{
    const gfx::Vector3 s(beam.start[0], beam.start[1], beam.start[2]);
    // The length multiplies the direction, so it is a distance only for a unit direction.
    const gfx::Vector3 e(s.x + beam.direction[0] * beam.length, s.y + beam.direction[1] * beam.length,
        s.z + beam.direction[2] * beam.length);
    gfx::Vector3 along;
    gfx::Vec3Subtract(&along, &e, &s);

    // The point of the segment nearest the camera.
    gfx::Vector3 toCamera;
    gfx::Vec3Subtract(&toCamera, &camera, &s);
    const float lengthSq = gfx::Vec3LengthSq(&along);
    // The clamp keeps the point on the segment when the camera is beyond an end; a beam of no
    // length takes its start instead of dividing by 0.
    const float t = lengthSq > 0.0f ? std::clamp(gfx::Vec3Dot(&toCamera, &along) / lengthSq, 0.0f, 1.0f) : 0.0f;
    gfx::Vector3 nearest(s.x + along.x * t, s.y + along.y * t, s.z + along.z * t);

    gfx::Vector3 w;
    gfx::Vec3Subtract(&w, &nearest, &camera);
    gfx::Vec3Normalize(&w, &w);
    gfx::Vector3 a;
    gfx::Vec3Normalize(&a, &along);
    gfx::Matrix turn;
    gfx::MatrixRotationAxis(&turn, &a, static_cast<float>(M_PI / 2));
    gfx::Vec3TransformNormal(&w, &w, &turn);
    gfx::Vec3Scale(&w, &w, beam.width);

    // Corner order is start minus, start plus, end minus, end plus. The shared index buffer and
    // corner stream rely on the same order for every quad.
    const gfx::Vector3* ends[4] = { &s, &s, &e, &e };
    for (int i = 0; i < 4; ++i) {
        const float sign = (i % 2 == 0) ? -1.0f : 1.0f;
        out[i] = { ends[i]->x + sign * w.x, ends[i]->y + sign * w.y, ends[i]->z + sign * w.z, beam.color };
    }
}

void GameMgr::Draw(float dt)
{
    if (m_pEntityMgr)
        m_pEntityMgr->draw(dt);
    if (m_pRigidEmitters)
        m_pRigidEmitters->draw(dt);
    ForEachOfKind(0, [](DrawableObject& record) { record.draw(); });
    // Closes an effect pass that the draws above left open, so that what follows does not run
    // inside it; -1 means none is open.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
}

void GameMgr::DrawFrame(float dt)
{
    if (!m_released) {
        if (D3DDevice) {
            D3DDevice->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
            D3DDevice->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
        }
        // In other renderer modes the queue is neither drawn nor emptied here.
        if (RendererMode == 0) {
            Draw(dt);
            DrawAlphaDrawableObjects();
        }
        if (PathDebug)
            DrawWaypointsNearHero();
    }
    if (m_pHeroState)
        m_pHeroState->DrawEffects();
    // Outside the m_released check, so the beam queue is emptied even when the scene is not drawn.
    DrawLaserAimBeams();
}
