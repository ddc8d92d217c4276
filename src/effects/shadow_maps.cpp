// The shadow-map passes: each sun range, spot light and point light renders the main map's faces into the
// shadow map (the depth texture, or the floating-point target without depth textures) and writes the matrix
// that the lighting pass reads the map with.
#include "effects/shadow_maps.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/draw_queues.h"
#include "core/game_main.h"
#include "core/math_helpers.h"
#include "effects/deferred_private.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "effects/map_drawing.h"
#include "effects/render_passes.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/static_models.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/grass.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace gfx;
using namespace deferred;

// 0 in a camera view; the shadow passes set their kind while they draw.
uint8_t ShadowPassKind = 0;

namespace {

constexpr uint32_t kMapVertexStride = 28;
constexpr uint32_t kSpotSizes[8] = { 1024, 768, 448, 384, 320, 256, 128, 64 };
// The spot and point lights draw the back faces of one-sided map faces (those turned away from the light): the
// camera view culls clockwise ones, so these passes cull the counter-clockwise ones.
constexpr uint32_t kLocalShadowCull = CULL_CCW;
constexpr float kSpotNear = 5.0f;
constexpr float kOmniNear = 5.0f;

bool ClipBoxSet = false;
Vector3 ClipMin, ClipMax;

// Per batch: the index buffer that takes a view's culled casters, refilled with discard for each view.
struct ViewBatch {
    IndexBuffer* indices = nullptr;
    uint32_t bytes = 0;
    bool wide = false;
};
void ReleaseBatches(std::vector<ViewBatch>& batches)
{
    for (ViewBatch& b : batches)
        if (b.indices)
            b.indices->Release();
    batches.clear();
}
// The sun's ranges (their lists come from the visibility jobs) and the other views (lists culled here).
struct CasterCache {
    Device* device = nullptr;
    std::vector<ViewBatch> ranges[kMaxSunRanges];
    std::vector<ViewBatch> view;
    std::vector<std::vector<uint8_t>> viewLists;
    uint32_t viewCounts[kMaxDrawnMaterials] = {};
} Casters;

void ReleaseCasters()
{
    for (auto& range : Casters.ranges)
        ReleaseBatches(range);
    ReleaseBatches(Casters.view);
    Casters.viewLists.clear();
    Casters.device = nullptr;
}

// The caster buffers of the current device; those of an earlier device (made anew) are forgotten, not released
// through a device that is gone.
CasterCache& CastersOf(Device* d)
{
    if (Casters.device != d) {
        for (auto& range : Casters.ranges)
            range.clear();
        Casters.view.clear();
        Casters.device = d;
    }
    return Casters;
}

// Draws each batch's culled list (`counts[b]` triangles at the start of `lists[b]`) through its buffer in
// `buffers`, made with room for the batch's whole list and refilled with discard; faces of one-sided materials
// with the given cull mode, two-sided ones without culling. Decals lie on other faces: they cast nothing.
void DrawCulledBatches(Device* d, LevelMap* map, const uint32_t* counts, const std::vector<uint8_t>* const* lists,
    std::vector<ViewBatch>& buffers, uint32_t oneSidedCull)
{
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    if (buffers.size() < batches)
        buffers.resize(batches);
    d->SetVertexDeclaration(nullptr);
    d->SetFVF(FVF_XYZ | FVF_TEX2);
    for (uint32_t b = 0; b < batches; ++b) {
        const uint32_t primitives = counts[b];
        const UsedMaterialBuffers& batch = map->buffers[b];
        if (primitives == 0 || !batch.mainVB || !lists[b])
            continue;
        const uint16_t material = map->usedMaterials[b].material;
        const MapMaterial* m = material < map->materials.size() ? &map->materials[material] : nullptr;
        if (m && m->Byte(mapmat::kOverlay) != 0)
            continue;
        const bool wide = map->indexIs32[b] != 0;
        const uint32_t bytes = primitives * 3 * (wide ? 4u : 2u);
        if (bytes > lists[b]->size())
            continue;
        ViewBatch& target = buffers[b];
        if (!target.indices || target.bytes < bytes || target.wide != wide) {
            if (target.indices)
                target.indices->Release();
            target = ViewBatch();
            // Room for the batch's whole list, so that the buffer is made once.
            const uint32_t room = std::max<uint32_t>(bytes, map->indexBufferBytes[b]);
            if (Failed(d->CreateIndexBuffer(room, USAGE_WRITEONLY | USAGE_DYNAMIC, wide ? FMT_INDEX32 : FMT_INDEX16,
                    POOL_DEFAULT, &target.indices, nullptr))
                || !target.indices)
                continue;
            target.bytes = room;
            target.wide = wide;
        }
        void* data = nullptr;
        if (Failed(target.indices->Lock(0, bytes, &data, LOCK_DISCARD)) || !data)
            continue;
        std::memcpy(data, lists[b]->data(), bytes);
        target.indices->Unlock();
        d->SetRenderState(RS_CULLMODE, m && m->Byte(mapmat::kOneSided) ? oneSidedCull : uint32_t(CULL_NONE));
        d->SetStreamSource(0, batch.mainVB, 0, kMapVertexStride);
        d->SetIndices(target.indices);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, batch.vertexCount, 0, primitives);
    }
}

bool FloatShadowMap()
{
    return !(DepthTexDF24 || DepthTexD24X8);
}

// Binds the shadow map (its top-left size x size texels) as the target and clears it; false when the shadow
// targets are missing. The targets current before are kept in `saved`.
bool BeginShadowTarget(uint32_t width, uint32_t height, Surface* saved[2])
{
    Device* d = D3DDevice;
    saved[0] = saved[1] = nullptr;
    if (!d || !ShadowColorSurface || !ShadowDepthSurface)
        return false;
    d->GetRenderTarget(0, &saved[0]);
    d->GetDepthStencilSurface(&saved[1]);
    d->SetRenderTarget(0, ShadowColorSurface);
    d->SetDepthStencilSurface(ShadowDepthSurface);
    const Viewport area { 0, 0, width, height, 0.0f, 1.0f };
    d->SetViewport(&area);
    const bool colour = FloatShadowMap();
    d->SetRenderState(RS_COLORWRITEENABLE, colour ? 1u : 0u);
    d->Clear(0, nullptr, CLEAR_ZBUFFER | (colour ? CLEAR_TARGET : 0u), 0xFFFFFFFFu, 1.0f, 0);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_SCISSORTESTENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    return true;
}

void EndShadowTarget(Surface* saved[2])
{
    Device* d = D3DDevice;
    if (!d)
        return;
    if (saved[0]) {
        d->SetRenderTarget(0, saved[0]); // the viewport follows the target again
        saved[0]->Release();
    }
    d->SetDepthStencilSurface(saved[1] ? saved[1] : DepthStencilSurface);
    if (saved[1])
        saved[1]->Release();
    d->SetRenderState(RS_COLORWRITEENABLE, kAllChannels);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
}

void SetViewportArea(uint32_t x, uint32_t y, uint32_t size)
{
    const Viewport area { x, y, size, size, 0.0f, 1.0f };
    D3DDevice->SetViewport(&area);
}

// Clip space of a shadow view to the texture coordinates of its block of the shadow map (and depth unchanged).
Matrix ShadowTextureMatrix(uint32_t size)
{
    const float f = float(size) / float(ShadowMapSize);
    const float half = 0.5f / float(ShadowMapSize);
    return Matrix(0.5f * f, 0, 0, 0, 0, -0.5f * f, 0, 0, 0, 0, 1, 0, 0.5f * f + half, 0.5f * f + half, 0, 1);
}

Vector3 UpAlong(const Vector3& direction)
{
    return std::fabs(direction.y) >= 0.999f ? Vector3 { 0.0f, 0.0f, direction.y < 0.0f ? 1.0f : -1.0f }
                                            : Vector3 { 0.0f, 1.0f, 0.0f };
}

float HalfDiagonal(const LevelMap* map)
{
    if (!map)
        return 0.0f;
    const Vector3 d { map->boxMax[0] - map->boxMin[0], map->boxMax[1] - map->boxMin[1],
        map->boxMax[2] - map->boxMin[2] };
    return 0.5f * Vec3Length(&d);
}

// Static model instances of the map whose bounds reach into the light's view, drawn with the light's matrix.
void DrawStaticModelCasters(LevelMap* map, const Matrix* lightViewProjection, const CullFrustum& lightView)
{
    if (!map || !DrawStaticModels)
        return;
    for (StaticMeshInstance& s : map->staticMeshes) {
        if (s.NoMesh() || !s.enabled)
            continue;
        float mn[3], mx[3];
        StaticMeshBox(s, mn, mx);
        if (lightView.TestBox(mx, mn) == 0)
            continue;
        if (Mesh* base = GetMesh(s.meshIndex))
            base->lightMatrix = lightViewProjection;
        for (int32_t lod : s.lodMeshes)
            if (Mesh* m = lod >= 0 ? GetMesh(lod) : nullptr)
                m->lightMatrix = lightViewProjection;
        DrawStaticMesh(s);
    }
}

// Nak models: a light's casters when it has a cache, else every model that throws a shadow; those whose box
// reaches into the light's view and that the camera's distance limits keep, whether the camera sees them or not.
// Each is placed where its body is. A skinned model's pose is the one its mesh was last drawn with, so only a
// skinned model the camera's model pass drew this frame (and so posed) is drawn.
void DrawNakModelCasters(const Matrix* lightViewProjection, const CullFrustum& lightView, const PSMLightCashe* cache)
{
    if (!DrawNakModelsEnabled)
        return;
    auto draw = [lightViewProjection, &lightView](int32_t n) {
        if (!NakCastsShadow(n))
            return;
        NakModel& r = *GetNakModel(n);
        Mesh* mesh = GetMesh(r.meshIndex());
        if (!mesh)
            return;
        // During the first two frames of a level only the models whose slot is settled take part.
        if (FramesSinceLevelLoad < 2 && r.get<int32_t>(nakoff::kReservedSlot) != -1)
            return;
        const bool skinned = mesh->boneCount >= 2;
        if (skinned && !r.bytes[nakoff::kVisibleState])
            return;
        // The box the model pass tests (its centre follows the model's placement and pose), not the origin.
        const Vector3 p = r.boxCentre(), h = r.halfExtent();
        const float mn[3] = { p.x - h.x, p.y - h.y, p.z - h.z };
        const float mx[3] = { p.x + h.x, p.y + h.y, p.z + h.z };
        if (lightView.TestBox(mx, mn) == 0 || IsNakModelCulledAtCameraDistance(r))
            return;
        const Matrix world = NakDrawWorld(r);
        mesh->worldPosition = Vector3(world._41, world._42, world._43);
        Matrix back;
        MatrixTranslation(&back, -world._41, -world._42, -world._43);
        MatrixMultiply(&mesh->worldRotation, &back, &world);
        mesh->lightMatrix = lightViewProjection;
        if (skinned)
            mesh->usePalette = 1;
        DrawMesh(mesh, skinned, false, true);
        if (skinned)
            mesh->usePalette = 0;
    };
    if (cache) {
        for (int32_t n : cache->casters)
            draw(n);
    } else {
        for (int n = 0; n < NakModelCount; ++n)
            draw(n);
    }
}

// Persons posed by this frame's person pass, within 5000 of the camera and inside the light's view, but the one
// left out (a frame light's owner, -1 none). The person's own frame leaves its pose, visibility, level of detail
// and muzzle for the game tick: a shadow draw reads them and writes none of them.
constexpr float kPersonShadowDistance = 5000.0f;

void DrawPersonCasters(const Matrix* lightViewProjection, const CullFrustum& lightView, int32_t leftOut)
{
    if (DrawPersons == 0)
        return;
    for (PersonMotion* m : PersonMotions) {
        if (!m || !m->m_pPerson || !m->m_pMesh || !m->m_posed || m->m_personIndex == leftOut)
            continue;
        const Person& p = *m->m_pPerson;
        if (!p.inUse || !p.draw || !p.enabled || p.excluded || p.partyMember
            || m->m_cameraDistance > kPersonShadowDistance)
            continue;
        const float lo[3] = { p.position.x + p.boxMin.x, p.position.y + p.boxMin.y, p.position.z + p.boxMin.z };
        const float hi[3] = { p.position.x + p.boxMax.x, p.position.y + p.boxMax.y, p.position.z + p.boxMax.z };
        if (lightView.TestBox(hi, lo) == 0)
            continue;
        m->m_pShadowMatrix = lightViewProjection;
        m->Draw(false);
    }
}

// The cache of a world light (prepared for this pass), or none for a frame light.
const PSMLightCashe* PassCache(int32_t lightIndex, uint8_t worldFlag)
{
    return worldFlag ? PrepareLightCasheForPass(lightIndex) : nullptr;
}

// A frame light's owner throws no shadow of its own light.
int32_t LeftOutPerson(int32_t lightIndex, uint8_t worldFlag)
{
    if (worldFlag || lightIndex < 0 || lightIndex >= kMaxDynamicLights)
        return -1;
    return DynamicLights[lightIndex].ownerPerson;
}

} // namespace

void DrawModelShadowCasters(LevelMap* map, const Matrix& lightViewProjection, uint8_t passKind,
    const PSMLightCashe* cache, int32_t leftOutPerson)
{
    if (!D3DDevice || !map)
        return;
    const uint8_t savedKind = ShadowPassKind;
    ShadowPassKind = passKind;
    static Matrix held;
    held = lightViewProjection;
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    D3DDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    CullFrustum lightView;
    lightView.SetFromMatrix(held.data());
    DrawStaticModelCasters(map, &held, lightView);
    DrawNakModelCasters(&held, lightView, cache);
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    DrawPersonCasters(&held, lightView, leftOutPerson);
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    if (!drawableObjects.empty())
        DrawEffectDrawableObjects(&held);
    D3DDevice->SetRenderState(RS_CULLMODE, CULL_NONE);
    ShadowPassKind = savedKind;
}

void DrawShadowCasters(LevelMap* map, const Matrix& lightViewProjection, uint32_t oneSidedCull)
{
    Device* d = D3DDevice;
    if (!d || !map || !SetTechnique(0, "RenderToShadowMap"))
        return;
    const Matrix worldViewProjection = BaseWorldMatrix * lightViewProjection;
    SetMatrix(0, "WorldViewProjShadow", worldViewProjection);
    SetMatrix(0, "World", BaseWorldMatrix);
    SetFloat(0, "ssd_bias", 0.0f);
    CasterCache& casters = CastersOf(d);
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    if (casters.viewLists.size() < batches)
        casters.viewLists.resize(batches);
    std::vector<uint8_t>* lists[kMaxDrawnMaterials] = {};
    for (uint32_t b = 0; b < batches; ++b)
        lists[b] = &casters.viewLists[b];
    // Only the faces inside the light's view: those outside would be clipped away after their vertices were done.
    CullFrustum view;
    view.SetFromMatrix(worldViewProjection.data());
    CullMapInFrustumLists(map, view, lists, casters.viewCounts);
    if (!BeginPass(0))
        return;
    DrawCulledBatches(d, map, casters.viewCounts, lists, casters.view, oneSidedCull);
    EndPass(0);
}

// Draws the casters a range's visibility job left in the map's job lists, batch by batch.
void DrawRangeCasters(LevelMap* map, const Matrix& lightViewProjection, int range)
{
    Device* d = D3DDevice;
    if (!d || !map || range < 0 || range >= kMaxSunRanges || !SetTechnique(0, "RenderToShadowMap"))
        return;
    SetMatrix(0, "WorldViewProjShadow", BaseWorldMatrix * lightViewProjection);
    SetMatrix(0, "World", BaseWorldMatrix);
    SetFloat(0, "ssd_bias", 0.0f);
    const uint32_t batches = std::min<uint32_t>(map->usedMaterialCount, kMaxDrawnMaterials);
    const std::vector<uint8_t>* lists[kMaxDrawnMaterials] = {};
    for (uint32_t b = 0; b < batches; ++b)
        lists[b] = &map->buffers[b].workerIndices[range];
    if (!BeginPass(0))
        return;
    DrawCulledBatches(d, map, map->jobPrimitiveCounts[range], lists, CastersOf(d).ranges[range], CULL_NONE);
    EndPass(0);
}

void SetupDeferredShadowCaster(Device* device)
{
    // Index buffers made on an earlier device are forgotten, not released through it: the next pass makes them on
    // this one.
    CastersOf(device);
}

void ReleaseShadowCasters()
{
    ReleaseCasters();
}

// The largest faces, three abreast and two deep, fit the shadow map.
static_assert(3 * CubeShadowSize <= ShadowMapSize, "a point light's faces must fit the shadow map");

OmniShadowLayout OmniLayout(uint8_t sizeClass)
{
    OmniShadowLayout layout;
    layout.faceSize = CubeShadowSize - 64u * std::min<uint8_t>(sizeClass, 7);
    return layout;
}

Matrix OmniFaceViewProjection(const Vector3& position, int face, float farDistance)
{
    // The cube face views the face visibility test uses too, moved to the light.
    Matrix move, view, projection;
    MatrixTranslation(&move, -position.x, -position.y, -position.z);
    CubeFaceViewMatrix(&view, face);
    MatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, kOmniNear, std::max(farDistance, kOmniNear + 1.0f));
    return move * view * projection;
}

void SetSunClipBox(const Vector3& boxMin, const Vector3& boxMax)
{
    ClipMin = boxMin;
    ClipMax = boxMax;
    ClipBoxSet = true;
}

void ClearSunClipBox()
{
    ClipBoxSet = false;
}

bool BuildSplitFrustum(int32_t lightIndex, uint8_t, LevelMap* map, Matrix* out)
{
    const MapLight* light = GetWorldLight(lightIndex);
    if (!light || !out)
        return false;
    Vector3 toSun = LightVec(*light, worldlight::kDirection);
    if (Vec3Length(&toSun) <= 0.0f)
        return false;
    Vec3Normalize(&toSun, &toSun);
    // The volume lit by the range: the whole-level tile when one is set, else the camera's slice between the
    // range's near and far distances; a sphere around it keeps the view steady as the camera turns.
    Vector3 centre;
    float radius = 0.0f;
    if (ClipBoxSet) {
        centre = (ClipMin + ClipMax) * 0.5f;
        const Vector3 half = (ClipMax - ClipMin) * 0.5f;
        radius = Vec3Length(&half);
    } else {
        const float nearD = std::max(Deferred_Dir_Light.nearDistance, 1.0f);
        const float farD = std::max(Deferred_Dir_Light.farDistance, nearD + 1.0f);
        const float tanY = std::tan(Fov * 0.017453292f * 0.5f);
        const float tanX = tanY * (Aspect > 0.0f ? Aspect : 1.0f);
        Vector3 corners[8];
        int n = 0;
        for (const float z : { nearD, farD })
            for (const float sx : { -1.0f, 1.0f })
                for (const float sy : { -1.0f, 1.0f }) {
                    const Vector3 view { sx * tanX * z, sy * tanY * z, z };
                    Vec3TransformCoord(&corners[n++], &view, &InverseViewMatrix);
                }
        centre = { 0.0f, 0.0f, 0.0f };
        for (const Vector3& c : corners)
            centre = centre + c * 0.125f;
        for (const Vector3& c : corners) {
            const Vector3 r = c - centre;
            radius = std::max(radius, Vec3Length(&r));
        }
    }
    radius = std::max(radius, 1.0f);
    // Casters between the sun and the volume: the view starts behind it by the map's half diagonal.
    const float back = std::max(HalfDiagonal(map), radius);
    const Vector3 eye = centre + toSun * (radius + back);
    const Vector3 up = UpAlong(toSun);
    Matrix view, projection;
    MatrixLookAtLH(&view, &eye, &centre, &up);
    MatrixOrthoLH(&projection, 2.0f * radius, 2.0f * radius, 1.0f, 2.0f * radius + back);
    *out = view * projection;
    return true;
}

void DrawSunShadowMap(int32_t lightIndex, uint8_t worldFlag, LevelMap* map, Matrix* shadowMatrix)
{
    Matrix viewProjection;
    const bool built = BuildSplitFrustum(lightIndex, worldFlag, map, &viewProjection);
    // The range's own casters when its visibility job ran this frame (never for a whole-level tile).
    const int range = Deferred_Dir_Light.currentSplit;
    const bool culled
        = !ClipBoxSet && map == &LevelMaps[0] && range < kMaxSunRanges && Deferred_Dir_Light.rangeCulled[range];
    const bool tile = ClipBoxSet;
    ClipBoxSet = false; // a tile serves one map only
    Surface* saved[2];
    if (!built || !shadowMatrix || !BeginShadowTarget(kSunShadowSize, kSunShadowSize, saved))
        return;
    if (culled)
        DrawRangeCasters(map, viewProjection, range);
    else
        DrawShadowCasters(map, viewProjection, CULL_NONE);
    // The first range of the main map also takes the grass near the viewer.
    if (!tile && range == 0 && map == &LevelMaps[0])
        DrawGrassShadows(viewProjection);
    // A whole-level tile bakes the map alone: models come and go.
    if (!tile)
        DrawModelShadowCasters(map, viewProjection, 1, nullptr, -1);
    EndShadowTarget(saved);
    *shadowMatrix = viewProjection * ShadowTextureMatrix(kSunShadowSize);
}

void DrawSpotShadowMap(int32_t lightIndex, uint8_t worldFlag, LevelMap* map, Matrix* shadowMatrix, uint8_t sizeClass)
{
    // The light being drawn: its set-up has placed it in the light pass.
    const DeferredLightPass& light = LightPass;
    const uint32_t size = kSpotSizes[std::min<uint8_t>(sizeClass, 7)];
    Vector3 direction = light.direction;
    if (!shadowMatrix || Vec3Length(&direction) <= 0.0f || light.coneLength <= kSpotNear)
        return;
    Vec3Normalize(&direction, &direction);
    const Vector3 target = light.position + direction * 100.0f;
    const Vector3 up = UpAlong(direction);
    Matrix view, projection;
    MatrixLookAtLH(&view, &light.position, &target, &up);
    const float cone = std::clamp(light.coneAngle, 0.01f, 3.1f);
    MatrixPerspectiveFovLH(&projection, cone, 1.0f, kSpotNear, light.coneLength);
    const Matrix viewProjection = view * projection;
    Surface* saved[2];
    if (!BeginShadowTarget(size, size, saved))
        return;
    DrawShadowCasters(map, viewProjection, kLocalShadowCull);
    DrawModelShadowCasters(
        map, viewProjection, 1, PassCache(lightIndex, worldFlag), LeftOutPerson(lightIndex, worldFlag));
    EndShadowTarget(saved);
    *shadowMatrix = viewProjection * ShadowTextureMatrix(size);
}

void DrawOmniShadowMap(int32_t lightIndex, uint8_t worldFlag, LevelMap* map, Matrix* shadowMatrix, uint8_t sizeClass)
{
    const DeferredLightPass& light = LightPass;
    const OmniShadowLayout layout = OmniLayout(sizeClass);
    const uint32_t s = layout.faceSize;
    const float farDistance = std::max(light.radius, kOmniNear + 1.0f);
    Surface* saved[2];
    if (!shadowMatrix || !BeginShadowTarget(3 * s, 2 * s, saved))
        return;
    const PSMLightCashe* cache = PassCache(lightIndex, worldFlag);
    const int32_t leftOut = LeftOutPerson(lightIndex, worldFlag);
    // A cached world light draws only the faces the camera's view reaches (the visibility step marks them); the
    // others keep the cleared block: no pixel on screen looks them up. A capture's views were not marked.
    const MapLight* seenFaces = cache && !CaptureActive ? GetWorldLight(lightIndex) : nullptr;
    for (int face = 0; face < 6; ++face) {
        if (seenFaces && !seenFaces->bytes[worldlight::kFaceVisible + size_t(face)])
            continue;
        SetViewportArea(uint32_t(face % 3) * s, uint32_t(face / 3) * s, s);
        const Matrix faceViewProjection = OmniFaceViewProjection(light.position, face, farDistance);
        DrawShadowCasters(map, faceViewProjection, kLocalShadowCull);
        DrawModelShadowCasters(map, faceViewProjection, 2, cache, leftOut);
    }
    EndShadowTarget(saved);
    // The lighting pass finds the face from the direction to the pixel (from the light's position); the matrix takes
    // world positions to the light's frame, and the face block's size, the near and far distances go with it.
    MatrixTranslation(shadowMatrix, -light.position.x, -light.position.y, -light.position.z);
    const float fraction = float(s) / float(ShadowMapSize);
    for (int slot = 0; slot < kEffectSlotCount; ++slot)
        SetVector(slot, "OmniShadow", { kOmniNear, farDistance, fraction, 0.5f / float(ShadowMapSize) });
}

Vector3 CubeTexelDirection(int face, uint32_t size, uint32_t column, uint32_t row)
{
    // The cube addressing both graphics interfaces share: the face's major axis and its two texel axes.
    const float sc = 2.0f * (float(column) + 0.5f) / float(size) - 1.0f;
    const float tc = 2.0f * (float(row) + 0.5f) / float(size) - 1.0f;
    switch (face) {
    case 0:
        return { 1.0f, -tc, -sc };
    case 1:
        return { -1.0f, -tc, sc };
    case 2:
        return { sc, 1.0f, tc };
    case 3:
        return { sc, -1.0f, -tc };
    case 4:
        return { sc, -tc, 1.0f };
    default:
        return { -sc, -tc, -1.0f };
    }
}

namespace {

// A face's view from the light's position, for directions from it.
Matrix OmniFaceView(int face)
{
    const Vector3 origin { 0.0f, 0.0f, 0.0f };
    return OmniFaceViewProjection(origin, face, 1000.0f);
}

Vector2 FaceCoordinates(const Matrix& faceView, const Vector3& direction)
{
    Vector4 p;
    Vec3Transform(&p, &direction, &faceView);
    const float w = p.w != 0.0f ? p.w : 1.0f;
    return { std::clamp(0.5f + 0.5f * p.x / w, 0.0f, 1.0f), std::clamp(0.5f - 0.5f * p.y / w, 0.0f, 1.0f) };
}

} // namespace

Vector2 OmniFaceCoordinates(int face, const Vector3& direction)
{
    return FaceCoordinates(OmniFaceView(face), direction);
}

void BuildCubeShadowLookup(uint32_t size, CubeTexture* lookup, CubeTexture* faceData)
{
    Device* d = D3DDevice;
    if (!d || size == 0 || !lookup || !faceData)
        return;
    // Made in system memory and copied into the device's cubes, which the lighting passes only read.
    Ref<CubeTexture> lookupCopy, faceCopy;
    if (Failed(d->CreateCubeTexture(size, 1, 0, FMT_G16R16, POOL_SYSTEMMEM, lookupCopy.put(), nullptr))
        || Failed(d->CreateCubeTexture(1, 1, 0, FMT_A16B16G16R16F, POOL_SYSTEMMEM, faceCopy.put(), nullptr))
        || !lookupCopy || !faceCopy) {
        LOG_ERROR("BuildCubeShadowLookup: cannot make the lookup cubes of size %u", size);
        return;
    }
    for (int face = 0; face < 6; ++face) {
        const CubeFace f = CubeFace(face);
        LockedRect rect;
        if (Succeeded(lookupCopy->LockRect(f, 0, &rect, nullptr, 0)) && rect.bits) {
            // Each texel: where its direction lands inside the face's block of the shadow map (0..1 across it).
            const Matrix faceView = OmniFaceView(face);
            for (uint32_t row = 0; row < size; ++row) {
                auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(rect.bits) + size_t(row) * rect.pitch);
                for (uint32_t column = 0; column < size; ++column) {
                    const Vector2 at = FaceCoordinates(faceView, CubeTexelDirection(face, size, column, row));
                    out[2 * column] = uint16_t(std::lround(at.x * 65535.0f));
                    out[2 * column + 1] = uint16_t(std::lround(at.y * 65535.0f));
                }
            }
            lookupCopy->UnlockRect(f, 0);
        }
        if (Succeeded(faceCopy->LockRect(f, 0, &rect, nullptr, 0)) && rect.bits) {
            // The face's block in the 3 x 2 layout of the shadow map, and the face itself.
            auto* out = static_cast<uint16_t*>(rect.bits);
            const float values[4] = { float(face % 3), float(face / 3), float(face), 1.0f };
            for (int c = 0; c < 4; ++c)
                out[c] = FloatToHalf(values[c]);
            faceCopy->UnlockRect(f, 0);
        }
    }
    if (Failed(d->UpdateTexture(lookupCopy.get(), lookup)) || Failed(d->UpdateTexture(faceCopy.get(), faceData)))
        LOG_ERROR("BuildCubeShadowLookup: cannot fill the lookup cubes of size %u", size);
}
