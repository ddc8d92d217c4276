/*
 * Draws the light-volume meshes of a frame through one shared pass that opens only when a mesh
 * needs it. DrawVolumeLightMeshes runs the three sources in turn, and the first mesh to pass its
 * source's tests makes BeginOnce save the render targets and set the states. Static instances go
 * straight to DrawVolumeLightMesh with their placement, while Nak models and world lights first
 * pose their bones with PoseVolumeLightMesh. VolumeLights holds the saved surfaces, the effect
 * slot and the noise scroll, and End puts the targets back if the pass was opened.
 */
#include "effects/volume_lights.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_passes.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_private.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gfx;

VolumeLightPass VolumeLights;

namespace {

// Nak model record fields read here.
constexpr size_t kNakRotation = 392, kNakMotionFrame = 456;
// The effect kind of a light that draws no volume.
constexpr uint8_t kNoVolumeEffect = 8;

// Begin picks the slot, 1 with fog and 0 without, so the effect is only right for this frame once
// Begin has run.
Effect* PassEffect()
{
    return SceneEffectSet.Slot(VolumeLights.effectSlot);
}

void VolVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

void VolMatrix(Effect* e, const char* name, const Matrix& m)
{
    e->SetMatrix(e->GetParameterByName(name), m);
}

// The vector holds pitch, yaw and roll in x, y and z, while the library call takes yaw first;
// hence the swapped arguments.
Matrix YawPitchRoll(const Vector3& pitchYawRoll)
{
    Matrix m;
    MatrixRotationYawPitchRoll(&m, pitchYawRoll.y, pitchYawRoll.x, pitchYawRoll.z);
    return m;
}

void BeginOnce()
{
    if (!VolumeLights.begun)
        VolumeLights.Begin();
}

} // namespace

// Without a device this returns before setting begun, so End is not called for a pass that never
// opened.
void VolumeLightPass::Begin()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    const bool fog = FogDef || FogEnabled;
    effectSlot = fog ? 1 : 0;
    begun = 1;
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_COLORWRITEENABLE, RendererMode == 1 ? 0xFu : 0x7u);
    // Both calls take a reference, which End releases.
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    // In this mode without HDR the volumes go to the G-buffer's colour target instead of the bound
    // one. The reference to its surface is kept until End.
    if (RendererMode == 1 && (!MenuHdr || !HdrEnabled) && GBufferColourTarget()) {
        GBufferColourTarget()->GetSurfaceLevel(0, &ownTarget);
        if (ownTarget)
            d->SetRenderTarget(0, ownTarget);
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    deferred::SetSampler(d, 0, TEXF_LINEAR, TEXF_LINEAR, 0);
    deferred::SetSampler(d, 1, TEXF_POINT, TEXF_NONE, 0);
    deferred::SetSampler(d, 2, TEXF_LINEAR, TEXF_LINEAR, 0);
    Effect* e = PassEffect();
    Vector4 z { 0.0f, 0.0f, ZFar, 0.0f };
    // FogEnd of -1 means the far plane; any other value is clamped to ZFar and written back to the
    // global, so later readers see the clamped one. FogStart 100 and FogEnd 600 with ZFar 5000
    // give (600, 0.002, 5000).
    if (fog) {
        if (FogEnd == -1.0f)
            z.x = ZFar;
        else
            z.x = FogEnd = std::min(FogEnd, ZFar);
        const float span = z.x - FogStart;
        z.y = span != 0.0f ? 1.0f / span : 0.0f;
    }
    if (e) {
        VolVector(e, "cZExtract", { 0.0f, 0.0f, ZFar, 0.0f });
        VolVector(e, "noiseUVscroll", { noiseScroll[0], noiseScroll[1], 0.0f, 0.0f });
        if (fog)
            VolVector(e, "FogValues", z);
    }
    // Moved after the upload, so this frame still shows the old offset. The scroll stands still in
    // frames where no volume is drawn, as only Begin advances it.
    noiseScroll[0] += kNoiseSpeed[0] * AnimFrameUnits;
    noiseScroll[1] += kNoiseSpeed[1] * AnimFrameUnits;
    d->SetTexture(1, deferred::GBufferDepth());
}

void VolumeLightPass::End()
{
    begun = 0;
    Device* d = D3DDevice;
    if (!d)
        return;
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    if (savedTarget)
        d->SetRenderTarget(0, savedTarget);
    if (savedDepth)
        d->SetDepthStencilSurface(savedDepth);
    // Stage 1 was set to point filtering for the depth texture and goes back to linear for the
    // draws that follow.
    deferred::SetSampler(d, 1, TEXF_LINEAR, TEXF_LINEAR, 0);
    // Clearing the pointers after the release keeps a later End from releasing the same surface
    // twice.
    for (Surface** s : { &savedTarget, &ownTarget, &savedDepth })
        if (*s) {
            (*s)->Release();
            *s = nullptr;
        }
}

bool PoseVolumeLightMesh(Mesh& m, float frame, const Matrix& world)
{
    if (m.boneCount == 0 || !m.bones || !m.model || !m.skinning)
        return false;
    const AnimationSet& set = m.currentSet ? *m.currentSet : m.embeddedSet;
    for (uint32_t i = 0; i < m.boneCount; ++i) {
        // The order must list a parent before its children, because each child reads the parent's
        // world matrix written earlier in this loop. An index outside the bone array is skipped.
        const uint32_t b = m.boneOrder ? m.boneOrder[i] : i;
        if (b >= m.boneCount)
            continue;
        const MeshBone& bone = m.bones[b];
        Matrix local = bone.bindPose;
        Quaternion rotation;
        Vector3 translation;
        if (bone.animated && mesh_detail::KeyPose(set, int32_t(b), frame, rotation, translation))
            local = mesh_detail::LocalFromPose(rotation, translation);
        // The first bone in the order hangs under `world` whatever its parent index says, and so
        // does any bone whose parent index is out of range.
        const bool root = i == 0 || bone.parentIndex < 0 || uint32_t(bone.parentIndex) >= m.boneCount;
        m.model[b] = local * (root ? world : m.model[bone.parentIndex]);
        m.skinning[b] = bone.inverseBind * m.model[b];
    }
    return true;
}

void DrawVolumeLightMesh(Mesh& m, const Matrix& w)
{
    Device* d = D3DDevice;
    Effect* e = PassEffect();
    if (!d || !e || !m.staticBuffer || m.stride == 0)
        return;
    const Matrix worldView = w * ViewMatrix;
    VolMatrix(e, "WorldView", worldView);
    VolMatrix(e, "WorldViewProj", worldView * ProjectionMatrix);
    Matrix inverse;
    const Vector3 eye { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    Vector3 local = eye;
    // The shader gets the eye in the mesh's own space. If the matrix has no inverse, the
    // world-space eye is used instead.
    if (MatrixInverse(&inverse, nullptr, &w))
        Vec3TransformCoord(&local, &eye, &inverse);
    VolVector(e, "EyeVector", { local.x, local.y, local.z, 1.0f });
    // The colour is packed with red in bits 16 to 23: 0xFF8000 becomes (1.0, 0.502, 0.0).
    const uint32_t c = m.effectColor;
    VolVector(e, "VFogColor",
        { float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f, 1.0f });
    // Range is passed as its reciprocal and strength as a percentage: 200 and 50 give 0.005 and
    // 0.5. A zero range gives 0.
    VolVector(e, "VFogValues",
        { m.effectRange != 0.0f ? 1.0f / m.effectRange : 0.0f, m.effectStrength * 0.01f, 10.0f, 0.01f });
    e->CommitChanges();
    d->SetVertexDeclaration(VertexDecls[m.stride >= 56 ? 18 : (m.packedStatic ? 19 : 15)]);
    d->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    const bool normalMaps = BumpEnabled && m.bump;
    // Normal maps take precedence: a bumped mesh uses that technique even if its effect kind is 1.
    const char* technique = normalMaps ? "VolLightNMap"
        : m.effectMesh == 1            ? "VolLightBackFacesNoNoiseOnePass"
                                       : "VolLightBackFacesOnePass";
    const EffectHandle t = e->GetTechniqueByName(technique);
    if (t == kNullEffectHandle || !e->SetTechnique(t))
        return;
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        if (!m.subsetIndexBuffers || !m.subsetIndexBuffers[s] || !m.subsetTriangleCounts
            || m.subsetTriangleCounts[s] == 0)
            continue;
        uint32_t passes = 0;
        if (!e->Begin(&passes, 0))
            return;
        if (!e->BeginPass(0)) {
            e->End();
            return;
        }
        // Bound inside the pass for each subset, since beginning a pass can replace the textures
        // of the effect's stages.
        d->SetTexture(1, deferred::GBufferDepth());
        d->SetIndices(m.subsetIndexBuffers[s]);
        if (m.subsets)
            SetMdlTexture(0, m.subsets[s].texture);
        // Without a normal map stage 2 is emptied, so that one from an earlier draw does not stay
        // bound.
        if (normalMaps && m.subsets)
            SetMdlTexture(2, m.subsets[s].normalMap);
        else
            d->SetTexture(2, nullptr);
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[s]);
        e->EndPass();
        e->End();
    }
}

void DrawStaticModelVolumeLights(LevelMap* map)
{
    if (!map)
        return;
    for (StaticMeshInstance& s : map->staticMeshes) {
        Mesh* m = GetMesh(s.meshIndex);
        if (!s.enabled || !s.visible || s.NoMesh() || !m || !m->effectMesh)
            continue;
        BeginOnce();
        float placement[16];
        s.Placement(placement);
        Matrix world;
        std::memcpy(world.data(), placement, 64);
        DrawVolumeLightMesh(*m, world);
    }
}

void DrawNakModelVolumeLights()
{
    for (int n = 0; n < NakModelCount; ++n) {
        NakModel& nak = NakModels[n];
        Mesh* m = GetMesh(nak.meshIndex());
        if (!nak.active() || !nak.drawFlag() || !nak.loaded() || nak.destroyed() != 0 || !m || !m->effectMesh)
            continue;
        BeginOnce();
        // A mesh without bones is skipped here, unlike the static instances, because the draw
        // below needs skinning[0].
        if (!PoseVolumeLightMesh(*m, nak.get<float>(kNakMotionFrame), nak.worldMatrix()))
            continue;
        // The whole mesh is drawn rigidly with the first bone's matrix, and the record's rotation
        // is applied after it.
        DrawVolumeLightMesh(*m, m->skinning[0] * YawPitchRoll(nak.vec3(kNakRotation)));
    }
}

void DrawWorldLightVolumes()
{
    namespace wl = worldlight;
    const int32_t count = WorldLightCount();
    for (int32_t i = 0; i < count; ++i) {
        MapLight* light = GetWorldLight(i);
        if (!light)
            continue;
        const MapLight& l = *light;
        Mesh* m = l.bytes[wl::kHasMesh] ? GetMesh(LightGet<int32_t>(l, wl::kMeshIndex)) : nullptr;
        if (!l.bytes[wl::kFrameVisible] || !l.bytes[wl::kEnabled] || !m || !m->effectMesh || l.bytes[wl::kRemoved]
            || l.bytes[wl::kEffect] == kNoVolumeEffect)
            continue;
        // A light mesh is placed through its Nak model, so a light without one draws no volume.
        NakModel* owner = GetNakModel(LightGet<int32_t>(l, wl::kOwnerNak));
        if (!owner)
            continue;
        BeginOnce();
        Matrix offset, place;
        MatrixIdentity(&offset);
        const Vector3 p = owner->position();
        MatrixTranslation(&place, p.x, p.y, p.z);
        // With row vectors the leftmost matrix acts first: the mesh is turned, moved to the
        // owner's position and then taken through the owner's world matrix.
        const Matrix world = offset * YawPitchRoll(owner->vec3(kNakRotation)) * place * owner->worldMatrix();
        // Light meshes are held at frame 0 and do not follow the owner's animation frame.
        if (!PoseVolumeLightMesh(*m, 0.0f, world))
            continue;
        DrawVolumeLightMesh(*m, m->skinning[0] * YawPitchRoll(owner->vec3(kNakRotation)));
    }
}

void DrawVolumeLightMeshes(LevelMap* map)
{
    VolumeLights.begun = 0;
    DrawStaticModelVolumeLights(map);
    DrawNakModelVolumeLights();
    DrawWorldLightVolumes();
    if (VolumeLights.begun)
        VolumeLights.End();
}
