#include "render/static_models.h"

#include "core/ClipThread.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/render_passes.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_private.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

template <typename T> void ReleaseCom(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The bounds the map file keeps with a record (world space, made by the level build from the mesh): centre,
// the offsets of the box's two corners from it, half extents and radius.
constexpr size_t kFileBounds = 0x270;

// The file's radius when its bounds are usable, else -1.
float FileRadius(const StaticMeshInstance& s)
{
    float b[13];
    std::memcpy(b, s.bytes + kFileBounds, sizeof b);
    for (float v : b)
        if (!std::isfinite(v))
            return -1.0f;
    for (int a = 0; a < 3; ++a)
        if (b[3 + a] > 0.0f || b[6 + a] < 0.0f)
            return -1.0f;
    return b[12] > 0.0f ? b[12] : -1.0f;
}

// Grows the record's bounds by its mesh's collision shape, placed by the record's placement: the collision mesh's
// vertices, or else the collider boxes of every slot up to the highest one used (unused slots count as boxes of
// no size at their position). The bounds start as the file's (the placement point when the file has none usable);
// centre, corner offsets, half extents and radius are written back. A mesh with neither leaves the record as it is.
void GrowStaticBoundsByCollision(StaticMeshInstance& s)
{
    const Mesh* mesh = s.meshIndex >= 0 ? GetMesh(s.meshIndex) : nullptr;
    if (!mesh)
        return;
    float placementValues[16];
    s.Placement(placementValues);
    gfx::Matrix placement;
    std::memcpy(&placement.m[0][0], placementValues, sizeof placementValues);
    const Mesh* collision
        = mesh->hasCollisionMesh && mesh->collisionMeshIndex >= 0 ? GetMesh(mesh->collisionMeshIndex) : nullptr;
    if (collision ? !collision->positions || collision->vertexCount == 0 : mesh->colliderCount <= 0)
        return;
    float mn[3], mx[3];
    StaticMeshBox(s, mn, mx);
    auto grow = [&mn, &mx](const float v[3]) {
        for (int a = 0; a < 3; ++a) {
            // A damaged mesh's vertex that is not a number leaves the bounds as they are.
            if (!std::isfinite(v[a]))
                continue;
            mn[a] = std::min(mn[a], v[a]);
            mx[a] = std::max(mx[a], v[a]);
        }
    };
    if (collision) {
        for (uint32_t v = 0; v < collision->vertexCount; ++v) {
            const gfx::Vector3 local(collision->positions[v].x, collision->positions[v].y, collision->positions[v].z);
            gfx::Vector3 p;
            gfx::Vec3TransformCoord(&p, &local, &placement);
            const float world[3] = { p.x, p.y, p.z };
            grow(world);
        }
    } else {
        for (int32_t k = 0; k < std::min(mesh->colliderCount, kMeshColliderCount); ++k) {
            const ColliderShape& c = mesh->colliders[k];
            gfx::Matrix rotation, move;
            gfx::MatrixRotationYawPitchRoll(&rotation, c.rotation.y, c.rotation.x, c.rotation.z);
            gfx::MatrixTranslation(&move, c.position.x, c.position.y, c.position.z);
            float corners[8][3];
            const float size[3] = { c.size.x, c.size.y, c.size.z };
            GetColliderBoxCorners(corners, size, rotation * move * placement);
            for (const float* corner : corners)
                grow(corner);
        }
    }
    float b[13];
    float diagonal = 0.0f;
    for (int a = 0; a < 3; ++a) {
        b[a] = (mn[a] + mx[a]) * 0.5f;
        b[3 + a] = mn[a] - b[a];
        b[6 + a] = mx[a] - b[a];
        b[9 + a] = (mx[a] - mn[a]) * 0.5f;
        diagonal += (mx[a] - mn[a]) * (mx[a] - mn[a]);
    }
    b[12] = 0.5f * std::sqrt(diagonal);
    std::memcpy(s.bytes + kFileBounds, b, sizeof b);
    s.radius = FileRadius(s);
}

} // namespace

void StaticMeshBox(const StaticMeshInstance& s, float mn[3], float mx[3])
{
    // The set-up keeps the file's radius only when its bounds are usable.
    if (s.radius > 0.0f) {
        float b[9];
        std::memcpy(b, s.bytes + kFileBounds, sizeof b);
        for (int a = 0; a < 3; ++a) {
            mn[a] = b[a] + b[3 + a];
            mx[a] = b[a] + b[6 + a];
        }
        return;
    }
    float m[16];
    s.Placement(m);
    for (int a = 0; a < 3; ++a)
        mn[a] = mx[a] = m[12 + a];
}

uint32_t StaticModelsDrawn = 0;

int32_t StaticModelInstanceCount()
{
    return int32_t(LevelMaps[0].staticMeshCount);
}

void InitStaticMesh(LevelMap* slot)
{
    if (!slot)
        return;
    // Nodes ordered by the squared length of their centre, content-less ones last.
    std::vector<int> order(kMapNodeCount);
    for (int n = 0; n < kMapNodeCount; ++n)
        order[n] = n;
    auto key = [slot](int n) {
        if (slot->nodes[n].objectCount == 0)
            return std::numeric_limits<float>::max();
        const float* c = slot->nodeCentre[n];
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    for (MapNode& node : slot->nodes) {
        node.staticMeshList.clear();
        node.staticMeshCount = 0;
        node.contentFlag = node.objectCount ? 1 : 0;
    }
    for (uint32_t i = 0; i < slot->staticMeshes.size(); ++i) {
        StaticMeshInstance& s = slot->staticMeshes[i];
        s.node = -1;
        s.radius = FileRadius(s);
        if (s.NoMesh())
            continue;
        GrowStaticBoundsByCollision(s);
        float mn[3], mx[3];
        StaticMeshBox(s, mn, mx);
        float best = std::numeric_limits<float>::max();
        int nearest = -1;
        for (int n : order) {
            bool overlap = true;
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                const float c = (mn[a] + mx[a]) * 0.5f, h = (mx[a] - mn[a]) * 0.5f;
                overlap = overlap && std::fabs(slot->nodeCentre[n][a] - c) <= slot->nodeHalfExtent[n][a] + h;
                d2 += (slot->nodeCentre[n][a] - c) * (slot->nodeCentre[n][a] - c);
            }
            if (overlap) {
                s.node = n;
                break;
            }
            if (d2 < best) {
                best = d2;
                nearest = n;
            }
        }
        if (s.node == -1)
            s.node = nearest;
        if (s.node >= 0) {
            slot->nodes[s.node].staticMeshList.push_back(i);
            slot->nodes[s.node].staticMeshCount++;
            slot->nodes[s.node].contentFlag = 1;
        }
    }
}

void BuildStaticMeshesTransform2(LevelMap*) { }

void ReleaseMapStaticMeshes(LevelMap* slot)
{
    if (!slot)
        return;
    for (StaticMeshInstance& s : slot->staticMeshes) {
        ReleaseCom(s.colourBuffer);
        for (gfx::VertexBuffer*& b : s.extraBuffers)
            ReleaseCom(b);
    }
}

bool StaticMeshKeptAtDistance(float r, float distance)
{
    if (r <= 25.0f && distance > 2000.0f)
        return false;
    if (r <= 50.0f && distance > 3000.0f)
        return false;
    if (r <= 100.0f && distance > 4000.0f)
        return false;
    if (r <= 150.0f && distance > 5000.0f)
        return false;
    if (r <= 220.0f && distance > 7000.0f)
        return false;
    if (r <= 300.0f && distance > 9000.0f)
        return false;
    return true;
}

int32_t ChooseStaticMeshLod(float viewDistance, float lodDistance, int32_t lodCount, bool lodOn)
{
    if (!lodOn || lodCount <= 1)
        return 0;
    // A LOD distance of 0 or less from the mesh file would divide by zero: always the full mesh.
    if (!(lodDistance > 0.0f))
        return 0;
    const float d = viewDistance / lodDistance;
    if (!(d > 0.0f))
        return 0;
    if (d >= float(lodCount - 1))
        return lodCount - 1;
    return int32_t(d);
}

void UpdateStaticMeshVisibility(LevelMap* slot)
{
    if (!slot || !DrawStaticModels)
        return;
    for (StaticMeshInstance& s : slot->staticMeshes) {
        s.visible = 0;
        if (s.NoMesh() || !s.enabled)
            continue;
        float mn[3], mx[3];
        StaticMeshBox(s, mn, mx);
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float c = (mn[a] + mx[a]) * 0.5f - ViewPosition[a];
            d2 += c * c;
        }
        s.viewDistance = std::sqrt(d2);
        // Without the mesh's bounds the size class is unknown: such a record is not culled by distance.
        if (s.radius >= 0.0f && !StaticMeshKeptAtDistance(s.radius, s.viewDistance))
            continue;
        s.visible = ViewCullFrustum.TestBox(mx, mn) != 0 ? 1 : 0;
    }
}

void UpdateStaticModelsVisibility()
{
    UpdateStaticMeshVisibility(&LevelMaps[0]);
}

int32_t StaticMeshEnable(int32_t index, int32_t enable)
{
    LevelMap& map = LevelMaps[0];
    // A negative index from a script is refused as well as one past the end.
    if (index < 0 || uint32_t(index) >= map.staticMeshes.size()) {
        LOG_WARNING("StaticMeshEnable: index %d outside 0..%u", index, uint32_t(map.staticMeshes.size()));
        return -1;
    }
    map.staticMeshes[size_t(index)].enabled = uint8_t(enable);
    return index;
}

gfx::Matrix StaticWorldMatrix = gfx::Matrix::Identity();

namespace {

// A model texture on a sampler stage, bound only when the stage holds another one.
void BindStaticStage(uint32_t stage, int32_t index)
{
    if (StageTextureCache[stage] == index)
        return;
    if (index == -1)
        D3DDevice->SetTexture(stage, nullptr);
    else
        SetMdlTexture(stage, index);
    StageTextureCache[stage] = index;
}

void SetStaticCull(uint8_t cull)
{
    // A mirror view reverses the winding; other values keep the current mode.
    const bool mirror = CurrentMapPass == 0 && ClipVolumeFirstPlane == 0;
    if (cull == 0)
        D3DDevice->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    else if (cull == 1)
        D3DDevice->SetRenderState(gfx::RS_CULLMODE, mirror ? gfx::CULL_CCW : gfx::CULL_CW);
    else if (cull == 2)
        D3DDevice->SetRenderState(gfx::RS_CULLMODE, mirror ? gfx::CULL_CW : gfx::CULL_CCW);
}

// A skinned mesh placed as a static model has no static buffer: the mesh draw poses and draws it at the
// placement, and its world fields are its own again afterwards (other records and the object code share it).
void DrawSkinnedStaticMesh(Mesh& m, const gfx::Matrix& placement)
{
    const gfx::Vector3 position = m.worldPosition;
    const gfx::Matrix rotation = m.worldRotation;
    m.worldPosition = { 0.0f, 0.0f, 0.0f };
    m.worldRotation = placement;
    DrawMesh(&m, false, false, true);
    m.worldPosition = position;
    m.worldRotation = rotation;
}

} // namespace

void DrawStaticMesh(StaticMeshInstance& s)
{
    Mesh* base = GetMesh(s.meshIndex);
    if (!base || base->effectMesh)
        return;
    StaticModelsDrawn++;
    s.currentLod = ChooseStaticMeshLod(s.viewDistance, base->lodDistance, s.lodCount, LodEnabled != 0);
    Mesh* mesh = s.lodMeshes[s.currentLod] >= 0 ? GetMesh(s.lodMeshes[s.currentLod]) : base;
    // A mesh without bones has a static buffer that is never filled: nothing to draw.
    if (!mesh || !mesh->positions || mesh->vertexCount == 0 || mesh->boneCount == 0 || !mesh->bones)
        return;
    Mesh& m = *mesh;
    MeshVerticesDrawn += m.vertexCount;
    MeshTrianglesDrawn += m.triangleCount;
    float placementValues[16];
    s.Placement(placementValues);
    gfx::Matrix placement;
    std::memcpy(&placement.m[0][0], placementValues, sizeof placementValues);
    if (m.boneCount >= 2) {
        DrawSkinnedStaticMesh(m, placement);
        return;
    }
    // The one bone at its first key places the vertices; it is posed once for every record sharing the mesh.
    const gfx::Matrix draw = m.bones[0].inverseBind * mesh_detail::SingleBonePose(m) * placement;
    StaticWorldMatrix = draw * BaseWorldMatrix;
    if (ShadowPassKind != 0) {
        DrawMeshShadowSubsets(m, 0, StaticWorldMatrix);
        return;
    }
    gfx::Device* d = D3DDevice;
    const bool perPixel = m.bump && BumpEnabled;
    d->SetVertexDeclaration(VertexDecls[perPixel ? 18 : (m.packedStatic ? 19 : 15)]);
    d->SetStreamSource(0, m.staticBuffer, 0, m.stride);
    const uint32_t subsets = std::min<uint32_t>(m.subsetCount, 64);
    for (uint32_t i = 0; i < subsets; ++i) {
        MeshSubset& sub = m.subsets[i];
        if (!m.subsetIndexBuffers[i])
            continue;
        SetStaticCull(sub.cullMode);
        d->SetIndices(m.subsetIndexBuffers[i]);
        sub.scrollOffsetU = s.scrollOffsetU[i];
        sub.scrollOffsetV = s.scrollOffsetV[i];
        // The effect first: beginning a technique rebinds its samplers and forgets the cached stages.
        const int32_t slot
            = perPixel ? ApplyStaticSubsetEffectPerPixel(&m, int32_t(i)) : ApplyStaticSubsetEffect(&m, int32_t(i));
        if (slot == -1)
            continue;
        if (DrawMipmap && sub.texture != -1) {
            const MdlTexture* t = GetMdlTexture(sub.texture);
            SetMipDebugTexture(t ? t->texture : nullptr);
            StageTextureCache[0] = -1;
        } else if (sub.aviSelector) {
            d->SetTexture(0, UpdateAviTexture(sub.texture));
            StageTextureCache[0] = -1;
        } else {
            BindStaticStage(0, sub.texture);
        }
        if (perPixel)
            BindStaticStage(1, sub.normalMap);
        d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[i]);
    }
}

void DrawMapStaticModels(LevelMap* slot)
{
    gfx::Device* d = D3DDevice;
    if (!slot || !d || !DrawStaticModels)
        return;
    if (!ClipThreadControl.active || CaptureActive)
        UpdateStaticMeshVisibility(slot);
    d->SetRenderState(gfx::RS_COLORWRITEENABLE, 15);
    if (Wireframe)
        d->SetRenderState(gfx::RS_FILLMODE, gfx::FILL_WIREFRAME);
    // A pass still begun by an earlier draw is ended rather than forgotten.
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    std::fill(std::begin(StageTextureCache), std::end(StageTextureCache), -1);
    for (uint32_t i : slot->staticMeshOrder) {
        if (i >= slot->staticMeshes.size())
            continue;
        StaticMeshInstance& s = slot->staticMeshes[i];
        if (s.NoMesh() || !s.enabled || !s.visible)
            continue;
        DrawStaticMesh(s);
    }
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    d->SetRenderState(gfx::RS_COLORWRITEENABLE, 7);
}

const int16_t BoxFaceCorners[24] = { 3, 1, 2, 0, 6, 7, 2, 3, 6, 4, 7, 5, 5, 4, 1, 0, 2, 0, 6, 4, 7, 5, 3, 1 };

bool IsPointInBox(const float mn[3], const float mx[3], const float p[3])
{
    for (int a = 0; a < 3; ++a)
        if (p[a] < mn[a] || p[a] > mx[a])
            return false;
    return true;
}

void GetColliderBoxCorners(float corners[8][3], const float size[3], const gfx::Matrix& matrix)
{
    for (int c = 0; c < 8; ++c) {
        const gfx::Vector3 local { (c & 4) ? size[0] : -size[0], (c & 2) ? size[1] : -size[1],
            (c & 1) ? size[2] : -size[2] };
        for (int a = 0; a < 3; ++a)
            corners[c][a]
                = local.x * matrix.m[0][a] + local.y * matrix.m[1][a] + local.z * matrix.m[2][a] + matrix.m[3][a];
    }
}

int32_t FindNearestMeshVertex(const float* positions, uint32_t vertexCount, const float point[3])
{
    int32_t best = -1;
    float bestD = 0.0f;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        float d = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float t = positions[i * 3 + a] - point[a];
            d += t * t;
        }
        if (best == -1 || d < bestD) {
            best = int32_t(i);
            bestD = d;
        }
    }
    return best;
}

std::string StaticMeshLodName(const char* name, int lod)
{
    std::string s(name ? name : "");
    const size_t dot = s.find('.');
    if (dot != std::string::npos)
        s.resize(dot);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_l%1.1d.mda", lod);
    return s + suffix;
}

std::vector<StaticMeshCell> BuildStaticMeshCells(const float* positions, const uint32_t* triangles,
    uint32_t triangleCount, const float mn[3], const float mx[3], int counts[3])
{
    float extent[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = mx[a] - mn[a];
        counts[a] = std::clamp(int(std::ceil(extent[a] * 0.005f)), 1, 32);
    }
    const int nx = counts[0], ny = counts[1], nz = counts[2];
    std::vector<StaticMeshCell> cells(size_t(nx) * ny * nz);
    std::vector<int32_t> owner(triangleCount, -1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const int idx[3] = { i, j, k };
                float cmin[3], cmax[3];
                for (int a = 0; a < 3; ++a) {
                    cmin[a] = mn[a] + float(idx[a]) * extent[a] / float(counts[a]);
                    cmax[a] = mn[a] + float(idx[a] + 1) * extent[a] / float(counts[a]);
                }
                const int32_t number = k + nz * (j + ny * i);
                for (uint32_t t = 0; t < triangleCount; ++t) {
                    if (owner[t] != -1)
                        continue;
                    for (int v = 0; v < 3; ++v)
                        if (IsPointInBox(cmin, cmax, positions + size_t(triangles[t * 3 + v]) * 3)) {
                            owner[t] = number;
                            break;
                        }
                }
            }
    for (StaticMeshCell& c : cells)
        for (int a = 0; a < 3; ++a) {
            c.boxMin[a] = 10000000.0f;
            c.boxMax[a] = -10000000.0f;
        }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (owner[t] < 0)
            continue;
        StaticMeshCell& c = cells[size_t(owner[t])];
        c.triangles.push_back(t);
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a) {
                const float p = positions[size_t(triangles[t * 3 + v]) * 3 + a];
                c.boxMin[a] = std::min(c.boxMin[a], p);
                c.boxMax[a] = std::max(c.boxMax[a], p);
            }
    }
    for (StaticMeshCell& c : cells)
        for (int a = 0; a < 3; ++a) {
            c.centre[a] = (c.boxMin[a] + c.boxMax[a]) * 0.5f;
            c.halfExtent[a] = (c.boxMax[a] - c.boxMin[a]) * 0.5f;
        }
    return cells;
}
