// Drawing the visible Nak models in their draw order: level of detail, world matrix and the per-draw state
// handed to the model.
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "effects/render_passes.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "weapons/shell_casings.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets into a record's raw bytes. The matrix at kDrawWorld takes 64 bytes, so 9032 to 9095
// belong to it.
constexpr size_t kTurnSpeed = 2320, kTargetYaw = 2308, kDrawWorld = 9032;

// Set back to zero at the start of DrawNakModels and raised before the chosen mesh is looked up,
// so a record whose mesh is missing still counts.
uint32_t DrawnNakModels = 0;

bool NeverDrawnKind(int32_t kind)
{
    return kind == 22 || kind == 23 || kind == 25;
}

// The turn of a record on a waypoint path toward its target yaw.
void TurnOnWaypointPath(int n, float frameFactor)
{
    // Indexes the table directly, so n must already have passed GetNakModel, as it has in the draw
    // loop.
    NakModel& r = NakModels[n];
    const float speed = r.get<float>(kTurnSpeed);
    // The turn advances in the main view alone, so other views of the same frame do not speed it
    // up. A speed of 0 means there is nothing left to turn.
    if (MainViewFlag != 1 || r.moveType() != 4 || speed == 0.0f)
        return;
    const gfx::Vector3 before = r.vec3(nakoff::kSpin);
    gfx::Vector3 spin = before;
    const float target = r.get<float>(kTargetYaw);
    // The step is subtracted, so a positive speed lowers the yaw. With yaw 1.0, target 0.9, speed
    // 0.2 and factor 1 the result 0.8 has passed the target, so the yaw is set to 0.9 and the
    // speed to 0, which ends the turn.
    spin.y -= speed * frameFactor;
    if ((speed > 0.0f && spin.y <= target) || (speed < 0.0f && spin.y >= target)) {
        spin.y = target;
        r.set(kTurnSpeed, 0.0f);
    }
    r.setVec3(nakoff::kSpin, spin);
    CarryHeroOnNakModel(n, before, spin);
}

// The debug view of a record's collision boxes: each box's six faces as wireframe quads in a flat colour.
void DrawNakDebugBoxes(int n, bool skinned)
{
    gfx::Device* d = D3DDevice;
    if (!d || size_t(n) >= NakBuffers.size())
        return;
    const std::vector<gfx::Vector3>& corners = NakBuffers[size_t(n)].worldBoxCorners;
    if (corners.size() < 8)
        return;
    // Corner numbers are bit sets, as ComputeNakBounds lays them out: bit 0 picks the high x, bit
    // 1 the high y, bit 2 the high z. So 0, 2, 4, 6 is the low x face and 1, 5, 3, 7 the high x
    // face.
    static const uint16_t kFaces[6][4]
        = { { 0, 2, 4, 6 }, { 1, 5, 3, 7 }, { 0, 4, 1, 5 }, { 2, 3, 6, 7 }, { 0, 1, 2, 3 }, { 4, 6, 5, 7 } };
    static const uint16_t kQuad[6] = { 0, 1, 2, 2, 1, 3 };
    const gfx::Matrix identity = gfx::Matrix::Identity();
    d->SetTransform(gfx::TS_WORLD, &identity.m[0][0]);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(gfx::FVF_XYZ);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TFACTOR);
    d->SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFF00FF00u);
    d->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_WIREFRAME);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    for (size_t box = 0; box + 8 <= corners.size(); box += 8)
        for (const auto& f : kFaces) {
            const gfx::Vector3 quad[4]
                = { corners[box + f[0]], corners[box + f[1]], corners[box + f[2]], corners[box + f[3]] };
            d->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, 4, 2, kQuad, gfx::FMT_INDEX16, quad, 12);
        }
    d->SetRenderState(gfx::RS_FILLMODE, Wireframe ? gfx::FILL_WIREFRAME : gfx::FILL_SOLID);
    if (skinned)
        d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
}

} // namespace

uint32_t NakModelsDrawnThisPass()
{
    return DrawnNakModels;
}

// Picks the mesh in rising priority: the record's own mesh, then the level of detail for the
// camera distance, then the destroyed model. It returns -1 for a bad index and also writes
// kLodCurrent when a level is chosen.
int32_t ChooseNakModelMesh(int n)
{
    NakModel* rp = GetNakModel(n);
    if (!rp)
        return -1;
    NakModel& r = *rp;
    int32_t m = r.meshIndex();
    uint32_t lodCount = r.get<uint32_t>(nakoff::kLodCount);
    if (lodCount > uint32_t(kNakLodCount))
        lodCount = kNakLodCount; // a count from a damaged save never reads past the four entries
    // With fewer than two levels or a non-zero fire state byte the own mesh stays, and kLodCurrent
    // keeps its earlier value.
    if (LodEnabled != 0 && lodCount >= 2 && r.bytes[nakoff::kFireState] == 0) {
        const uint32_t lod = NakLodForDistance(r.get<float>(nakoff::kCameraDistance), MeshLodStep(m), lodCount);
        r.set<uint32_t>(nakoff::kLodCurrent, lod);
        m = r.get<int32_t>(nakoff::kLodMesh + 4 * size_t(lod));
        // A break-up piece is drawn at full detail the first time. DrawNakModels sets kDrawnOnce
        // after that draw, and distance decides from then on.
        if (r.breakUpPiece() && !r.bytes[nakoff::kDrawnOnce]) {
            r.set<uint32_t>(nakoff::kLodCurrent, 0);
            m = r.meshIndex();
        }
    }
    const int32_t destroyedModel = r.get<int32_t>(nakoff::kDestroyedModel);
    if (r.destroyed() && destroyedModel >= 0)
        m = destroyedModel;
    return m;
}

// One call draws the records of one pass, in the order of NakDrawOrder. The per-draw values are
// written into the mesh just before DrawMesh, because records with the same mesh index share that
// one Mesh and would otherwise show each other's state.
void DrawNakModels(int latePass)
{
    DrawnNakModels = 0;
    if (DrawNakModelsEnabled == 0)
        return;
    if (latePass == 0)
        UpdateShellCasings();
    if (latePass == 0 && (ClipThreadControl.active == 0 || ShadowPassKind != 0))
        UpdateNakModels();
    const bool deferred = RendererMode == 1;
    if (!deferred && MainViewFlag == 1 && latePass == 0)
        FlushDebugDraw();
    if (gfx::Device* d = D3DDevice) {
        d->SetRenderState(gfx::RS_FILLMODE, Wireframe && latePass == 0 ? gfx::FILL_WIREFRAME : gfx::FILL_SOLID);
        if (deferred)
            d->SetRenderState(gfx::RS_COLORWRITEENABLE, 0xF);
    }
    const float frameFactor = FrameTiming.speedFactor;
    for (uint32_t d = 0; d < NakDrawOrderCount && d < NakDrawOrder.size(); ++d) {
        const int n = NakDrawOrder[d];
        NakModel* rp = GetNakModel(n);
        if (!rp)
            continue;
        NakModel& r = *rp;
        if (!r.bytes[nakoff::kVisibleState] || !r.active() || !r.loaded() || !r.drawFlag()
            || r.bytes[nakoff::kExcluded])
            continue;
        // Both sides become booleans, so any non-zero kLatePass matches any non-zero latePass.
        if ((latePass == 0) != (r.get<int32_t>(nakoff::kLatePass) == 0))
            continue;
        if (NeverDrawnKind(MeshKindCode(r.meshIndex())))
            continue;
        const gfx::Vector3 centre = r.boxCentre(), half = r.halfExtent();
        // The visible bounds are only widened here, so they must hold their starting values before
        // the loop. Shadow and late passes leave them alone.
        if (latePass == 0 && ShadowPassKind == 0) {
            const float mn[3] = { centre.x - half.x, centre.y - half.y, centre.z - half.z };
            const float mx[3] = { centre.x + half.x, centre.y + half.y, centre.z + half.z };
            for (int a = 0; a < 3; ++a) {
                if (mn[a] < VisibleMin[a])
                    VisibleMin[a] = mn[a];
                if (mx[a] > VisibleMax[a])
                    VisibleMax[a] = mx[a];
            }
        }
        const Mesh* mainModel = GetMesh(r.meshIndex());
        if (DebugMode == 2)
            DrawNakDebugBoxes(n, mainModel && mainModel->boneCount >= 2);
        ++DrawnNakModels;
        const int32_t m = ChooseNakModelMesh(n);

        // Physics is always on: spin, then scale, then the body's pose.
        const gfx::Matrix world = NakDrawWorld(r);
        std::memcpy(r.bytes + kDrawWorld, &world.m[0][0], 64);
        // The matrix above was built before this turn, so the new yaw does not show in this draw.
        TurnOnWaypointPath(n, frameFactor);

        Mesh* mesh = GetMesh(m);
        if (!mesh)
            continue;
        mesh->world = world;
        // The model drawing places a mesh by its world position and world rotation (translation x rotation):
        // the record's world matrix is handed over as both, or the model would be drawn wherever the mesh was
        // last placed.
        mesh->worldPosition = gfx::Vector3(world._41, world._42, world._43);
        // This matrix takes the position out first, so the translation by worldPosition cancels
        // against it and the two together give the record's world matrix again.
        gfx::Matrix back;
        gfx::MatrixTranslation(&back, -world._41, -world._42, -world._43);
        gfx::MatrixMultiply(&mesh->worldRotation, &back, &world);
        // Texture scrolling: the offsets advance in the main view; every part gets its own.
        if (mesh->subsets) {
            // Parts beyond kNakModelParts have no offset slot in the record and keep the offsets
            // the mesh already holds.
            const uint32_t parts = std::min<uint32_t>(mesh->subsetCount, kNakModelParts);
            for (uint32_t k = 0; k < parts; ++k) {
                const size_t u = nakoff::kScrollOffsetU + 4 * size_t(k), v = nakoff::kScrollOffsetV + 4 * size_t(k);
                // Other views reuse the stored offsets without moving them. At offset 0.5, speed
                // 0.1 and factor 2 the main view stores 0.7.
                if (MainViewFlag == 1) {
                    r.set(u, r.get<float>(u) + r.get<float>(nakoff::kScrollSpeedU + 4 * size_t(k)) * frameFactor);
                    r.set(v, r.get<float>(v) + r.get<float>(nakoff::kScrollSpeedV + 4 * size_t(k)) * frameFactor);
                }
                mesh->subsets[k].scrollOffsetU = r.get<float>(u);
                mesh->subsets[k].scrollOffsetV = r.get<float>(v);
            }
        }
        const int32_t tint = r.get<int32_t>(nakoff::kTint);
        // Only the low byte of the tint counts: 0x80 gives 0xFF808080, and the -1 that
        // PrepareRecord puts in place of 0 gives opaque white.
        const uint32_t grey = uint32_t(tint) & 0xFFu;
        mesh->colorOverride = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        mesh->overlayOn = r.bytes[8989];
        mesh->overlayColor = r.get<uint32_t>(8992);
        mesh->overlaySize = r.get<float>(8996);
        // Skinned on the shader renderer when the model has bones to skin: the palette path, chosen here and
        // switched off again after the draw.
        const bool skinned = deferred && mesh->boneCount >= 2;
        if (skinned) {
            r.bytes[nakoff::kSkinnedDraw] = 1;
            mesh->usePalette = 1;
        }
        DrawMesh(mesh, skinned, false, true);
        // The mesh is shared, so a palette flag left on would carry over to the next record that
        // uses it.
        if (skinned)
            mesh->usePalette = 0;
        if (latePass == 0)
            NotifyObjectBehaviors(n);
        if (mesh->model && mesh->boneCount > 0)
            std::memcpy(r.bytes + nakoff::kFirstBoneCopy, &mesh->model[0].m[0][0], 64);
        r.bytes[nakoff::kDrawnOnce] = 1;
        // A body posed by its bones follows the drawn pose.
        if (latePass == 0 && !r.bytes[nakoff::kHold] && r.moveType() == 0 && r.kinematic())
            UpdateNakBoneShapes(n);
    }
    if (latePass != 0 && D3DDevice) {
        D3DDevice->SetPixelShader(nullptr);
        D3DDevice->SetVertexShader(nullptr);
    }
}

int32_t MeshKindCode(int32_t mesh)
{
    const Mesh* m = GetMesh(mesh);
    return m ? m->objectType : -1;
}

// A missing mesh gives 0, for which NakLodForDistance picks level 0.
float MeshLodStep(int32_t mesh)
{
    const Mesh* m = GetMesh(mesh);
    return m ? m->lodDistance : 0.0f;
}
