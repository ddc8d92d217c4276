// The water surfaces of a level: their set-up at level load, their meshes and their release.

#include "effects/water_surfaces.h"

#include "core/LogMgr.h"
#include "core/config.h"
#include "core/tangents.h"
#include "effects/level_start.h"
#include "effects/water_hit_quads.h"
#include "render/captures.h"
#include "render/device_objects.h"
#include "render/texture_tables.h"
#include "world/level_description.h"
#include "world/pvolumes.h"

#include <cstring>
#include <string>

// Turns the enabled water volumes of a level into drawable and hittable surfaces. InitWaterSurface
// passes the level's water settings to BuildWaterSurfaces, which fills one WaterSurface per volume
// from the volume's raw record and has BuildWaterSurfaceMesh make its buffers, corners and box.
// Once the meshes exist, a separate list of hit quads is copied from them, so every later mesh
// change has to be followed by a rebuild of that list. The surfaces hold raw buffer pointers
// without a destructor, so buffers must be released before the vector is cleared or refilled.
// StepFlipBook stands apart and only advances a frame position.
extern gfx::Device* D3DDevice;

std::vector<WaterSurface> WaterSurfaces;
// Kept equal to WaterSurfaces.size() by hand: the build and the release both set it.
int32_t WaterSurfaceCount = 0;
int32_t WaterWaveTexture = -1;

namespace {
// Copies, not references, and surfaces without a mesh are left out, so a position in this list
// need not equal a surface index.
std::vector<WaterHitQuad> WaterHitQuadList;

// Where a water volume's record keeps its surface settings.
constexpr int kWaterColourOffset = 420; // 4 bytes: blue, green, red, alpha
constexpr int kWaterAlphaOverrideOffset = 424;
constexpr int kWaterAlphaValueOffset = 425;
constexpr int kWaterBlendModeOffset = 426;
constexpr int kWaterCentreOffset = 512; // 3 floats from the volume's position to its centre
constexpr int kWaterOwnTextureFlagOffset = 528;
constexpr int kWaterTextureNameOffset = 532; // 68 bytes, zero-terminated
constexpr int kWaterTextureNameSize = 68;
constexpr int kWaterShaderFlagOffset = 600;
constexpr int kWaterGridCountOffset = 604; // uint32 cells per side
constexpr int kWaterSurfaceLinkOffset = 924; // int32, written: the surface index

// The copy through memcpy avoids reading a float through a byte pointer, which need not be aligned
// for it.
float WaterRecordFloat(const PVolume& v, int offset)
{
    float f;
    std::memcpy(&f, v.record + offset, 4);
    return f;
}
// Puts the value together from its lowest byte up, whatever the alignment: bytes 16, 1, 0, 0 give
// 16 + 256 = 272.
uint32_t WaterRecordUint(const PVolume& v, int offset)
{
    const uint8_t* p = v.record + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Both the counting pass and the filling pass of BuildWaterSurfaces rely on this one test. If they
// disagreed, the surface index could run past the vector, which is sized from the count.
bool IsEnabledWaterVolume(const PVolume& v)
{
    return v.removed == 0 && v.enabled != 0 && v.type == 5;
}

gfx::Vector3 WaterVolumeCentre(const PVolume& v)
{
    return gfx::Vector3(v.centre[0] + WaterRecordFloat(v, kWaterCentreOffset),
        v.centre[1] + WaterRecordFloat(v, kWaterCentreOffset + 4),
        v.centre[2] + WaterRecordFloat(v, kWaterCentreOffset + 8));
}

// The cells per side of a shader-water grid: 1 for 0; counts beyond what 16-bit vertex numbers hold are cut.
uint32_t WaterGridCount(const PVolume& v, uint32_t volume)
{
    uint32_t p = WaterRecordUint(v, kWaterGridCountOffset);
    if (p == 0)
        p = 1;
    // At 128 cells per side there are 4 * 128 * 128 = 65536 vertices, so the highest vertex number
    // is 65535, the last one a uint16_t can hold.
    if (p > kMaxWaterGridCount) {
        LogWritef(
            1, __FILE__, __LINE__, false, "water volume %u: grid count %u cut to %u", volume, p, kMaxWaterGridCount);
        p = kMaxWaterGridCount;
    }
    return p;
}

// Pointers are nulled after release, so a second call does nothing. VertexBufferObjectCount counts
// vertex buffers only, which is why the index branch leaves it alone.
void ReleaseWaterSurfaceBuffers(WaterSurface& s)
{
    if (s.vertexBuffer) {
        s.vertexBuffer->Release();
        s.vertexBuffer = nullptr;
        --VertexBufferObjectCount;
    }
    if (s.indexBuffer) {
        s.indexBuffer->Release();
        s.indexBuffer = nullptr;
    }
}

// Creates (when missing) and fills the surface's buffers; false leaves the surface without them.
bool WriteWaterBuffers(WaterSurface& s, const void* vertices, uint32_t vertexBytes, const uint16_t* indices,
    uint32_t indexBytes, uint32_t volume)
{
    // Existing buffers are reused at the size they were created with, so a refill must not need
    // more bytes than the first fill. If just one of the two is there, it is dropped and both are
    // made anew.
    if (!s.vertexBuffer || !s.indexBuffer) {
        ReleaseWaterSurfaceBuffers(s);
        if (!D3DDevice) {
            LogWritef(1, __FILE__, __LINE__, false, "water volume %u: no device for its surface", volume);
            return false;
        }
        if (D3DDevice->CreateIndexBuffer(
                indexBytes, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16, gfx::POOL_MANAGED, &s.indexBuffer, nullptr)
                != gfx::GFX_OK
            || !s.indexBuffer) {
            s.indexBuffer = nullptr;
            LogWritef(1, __FILE__, __LINE__, false, "water volume %u: index buffer not created", volume);
            return false;
        }
        if (D3DDevice->CreateVertexBuffer(vertexBytes, 0, 0, gfx::POOL_MANAGED, &s.vertexBuffer, nullptr) != gfx::GFX_OK
            || !s.vertexBuffer) {
            // The vertex buffer was not counted yet. With its pointer null, the release below
            // frees only the index buffer and leaves the counter right.
            s.vertexBuffer = nullptr;
            ReleaseWaterSurfaceBuffers(s);
            LogWritef(1, __FILE__, __LINE__, false, "water volume %u: vertex buffer not created", volume);
            return false;
        }
        ++VertexBufferObjectCount;
    }
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer. A failed lock gives up both buffers, so a surface
    // never keeps vertices without matching indices.
    if (s.vertexBuffer->Lock(0, 0, &data, 0) != gfx::GFX_OK || !data) {
        LogWritef(1, __FILE__, __LINE__, false, "water volume %u: vertex buffer not writable", volume);
        ReleaseWaterSurfaceBuffers(s);
        return false;
    }
    std::memcpy(data, vertices, vertexBytes);
    s.vertexBuffer->Unlock();
    data = nullptr;
    if (s.indexBuffer->Lock(0, 0, &data, 0) != gfx::GFX_OK || !data) {
        LogWritef(1, __FILE__, __LINE__, false, "water volume %u: index buffer not writable", volume);
        ReleaseWaterSurfaceBuffers(s);
        return false;
    }
    std::memcpy(data, indices, indexBytes);
    s.indexBuffer->Unlock();
    return true;
}

void CopyVec(float* out, const gfx::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Starts from an empty list each time, so calling it after a single surface changed is enough to
// bring the whole list up to date.
void RebuildWaterHitQuads()
{
    WaterHitQuadList.clear();
    for (const WaterSurface& s : WaterSurfaces) {
        if (!s.HasMesh())
            continue;
        WaterHitQuad q;
        std::memcpy(q.boxCenter, s.boxCenter, sizeof q.boxCenter);
        std::memcpy(q.boxHalfSize, s.boxHalfSize, sizeof q.boxHalfSize);
        std::memcpy(q.corners, s.corners, sizeof q.corners);
        std::memcpy(q.cornerIndices, s.cornerIndices, sizeof q.cornerIndices);
        WaterHitQuadList.push_back(q);
    }
}
} // namespace

// Expects a valid index into PVolumes and reads s.shaderWater to choose the vertex layout, so that
// flag must be final before the call. Corners and box are computed even when the buffers fail;
// only the counts are then zeroed.
void BuildWaterSurfaceMesh(WaterSurface& s, uint32_t volume)
{
    const PVolume& v = PVolumes[volume];
    const float sx = v.halfSize[0], sy = v.halfSize[1], sz = v.halfSize[2];
    gfx::Matrix rotation;
    gfx::MatrixRotationYawPitchRoll(&rotation, v.yaw, v.pitch, v.roll);
    const gfx::Vector3 position(v.centre[0], v.centre[1], v.centre[2]);
    // Turns a point around the volume's own origin first and moves it afterwards; the other order
    // would swing the volume around the world origin.
    auto toWorld = [&](float x, float y, float z) {
        const gfx::Vector3 local(x, y, z);
        gfx::Vector3 world;
        gfx::Vec3TransformCoord(&world, &local, &rotation);
        return world + position;
    };
    // The top face, since y is +sy throughout. The corner order fits the index pattern 2, 1, 0 and
    // 2, 0, 3, which the grid cells, the quad and the hit corners share.
    const gfx::Vector3 localCorners[4] = { { sx, sy, sz }, { sx, sy, -sz }, { -sx, sy, -sz }, { -sx, sy, sz } };
    gfx::Vector3 cornerWorld[4];
    for (int k = 0; k < 4; ++k)
        cornerWorld[k] = toWorld(localCorners[k].x, localCorners[k].y, localCorners[k].z);

    std::vector<gfx::Vector3> worldPositions;
    bool written = false;
    if (s.shaderWater) {
        const uint32_t p = WaterGridCount(v, volume);
        // Two triangles and four vertices per cell: p = 2 gives 8 triangles and 16 vertices.
        s.triangleCount = int32_t(2 * p * p);
        s.vertexCount = 2 * s.triangleCount;
        const float cx = 2.0f * sx / float(p), cz = 2.0f * sz / float(p), d = 1.0f / float(p);
        std::vector<WaterGridVertex> vertices(size_t(s.vertexCount));
        std::vector<uint16_t> indices(size_t(s.triangleCount) * 3);
        const gfx::Vector3 up(0.0f, 1.0f, 0.0f);
        gfx::Vector3 normal;
        gfx::Vec3TransformNormal(&normal, &up, &rotation);
        for (uint32_t i = 0; i < p; ++i) {
            // Runs from the +x edge to the -x edge while u falls from 1 to 0. With sx = 20 and p =
            // 4, cx is 10 and d is 0.25, so x starts at 20, 10, 0, -10 and the last cell ends at
            // -20 with u = 0.
            const float x = sx - float(i) * cx, u = 1.0f - float(i) * d;
            for (uint32_t j = 0; j < p; ++j) {
                const float z = sz - float(j) * cz, vv = 1.0f - float(j) * d;
                // First vertex of the cell. Neighbouring cells do not share vertices: p = 3, i =
                // 1, j = 2 is cell 5, with vertices 20 to 23 and indices from 30 on.
                const uint32_t b = 4 * (i * p + j);
                const float local[4][3]
                    = { { x, sy, z }, { x, sy, z - cz }, { x - cx, sy, z - cz }, { x - cx, sy, z } };
                const float uv[4][2] = { { u, vv }, { u, vv - d }, { u - d, vv - d }, { u - d, vv } };
                vector3 world[4];
                for (int k = 0; k < 4; ++k) {
                    world[k] = toWorld(local[k][0], local[k][1], local[k][2]);
                    WaterGridVertex& out = vertices[b + k];
                    CopyVec(out.position, world[k]);
                    CopyVec(out.normal, normal);
                    out.uv[0] = uv[k][0];
                    out.uv[1] = uv[k][1];
                    worldPositions.push_back(world[k]);
                }
                // Runs after the loop above because the tangents need the world positions of the
                // cell's first three corners. All four vertices get the same pair.
                for (int k = 0; k < 4; ++k) {
                    vector3 tangent, binormal;
                    ComputeTriangleTangents(world[0], world[1], world[2], gfx::Vector2(uv[0][0], uv[0][1]),
                        gfx::Vector2(uv[1][0], uv[1][1]), gfx::Vector2(uv[2][0], uv[2][1]), vector3(normal), &tangent,
                        &binormal);
                    CopyVec(vertices[b + k].tangent, tangent);
                    CopyVec(vertices[b + k].binormal, binormal);
                }
                const uint16_t cell[6]
                    = { uint16_t(b + 2), uint16_t(b + 1), uint16_t(b), uint16_t(b + 2), uint16_t(b), uint16_t(b + 3) };
                std::memcpy(&indices[size_t(i * p + j) * 6], cell, sizeof cell);
            }
        }
        written = WriteWaterBuffers(s, vertices.data(), uint32_t(vertices.size() * sizeof(WaterGridVertex)),
            indices.data(), uint32_t(indices.size() * 2), volume);
    } else {
        s.triangleCount = 2;
        s.vertexCount = 4;
        // The first texture set scales with the size of the face, one unit per 800 world units: a
        // half size of 400 gives 2 * 400 * 0.00125 = 1. The second set spans the face exactly
        // once.
        const float bigU = 2.0f * sx * 0.00125f, bigV = 2.0f * sz * 0.00125f;
        const float uv0[4][2] = { { bigU, bigV }, { bigU, 0.0f }, { 0.0f, 0.0f }, { 0.0f, bigV } };
        const float uv1[4][2] = { { 1, 1 }, { 1, 0 }, { 0, 0 }, { 0, 1 } };
        WaterQuadVertex vertices[4] = {};
        for (int k = 0; k < 4; ++k) {
            CopyVec(vertices[k].position, cornerWorld[k]);
            vertices[k].normal[1] = 1.0f;
            vertices[k].diffuse = 0xFFFFFFFFu;
            std::memcpy(vertices[k].uv0, uv0[k], sizeof uv0[k]);
            std::memcpy(vertices[k].uv1, uv1[k], sizeof uv1[k]);
            worldPositions.push_back(cornerWorld[k]);
        }
        for (int k = 0; k < 4; ++k) {
            vector3 tangent, binormal;
            ComputeTriangleTangents(vector3(cornerWorld[0]), vector3(cornerWorld[1]), vector3(cornerWorld[2]),
                gfx::Vector2(uv1[0][0], uv1[0][1]), gfx::Vector2(uv1[1][0], uv1[1][1]),
                gfx::Vector2(uv1[2][0], uv1[2][1]), vector3(0.0f, 1.0f, 0.0f), &tangent, &binormal);
            CopyVec(vertices[k].tangent, tangent);
            CopyVec(vertices[k].binormal, binormal);
        }
        const uint16_t indices[6] = { 2, 1, 0, 2, 0, 3 };
        written = WriteWaterBuffers(s, vertices, sizeof vertices, indices, sizeof indices, volume);
    }
    // A zero vertex count makes HasMesh() false, which keeps the surface out of the hit quads.
    if (!written) {
        s.vertexCount = 0;
        s.triangleCount = 0;
    }
    for (int k = 0; k < 4; ++k)
        CopyVec(s.corners[k], cornerWorld[k]);
    const uint16_t cornerIndices[6] = { 2, 1, 0, 2, 0, 3 };
    std::memcpy(s.cornerIndices, cornerIndices, sizeof cornerIndices);
    for (int i = 0; i < 3; ++i) {
        // Inverted start values, so the first position replaces both limits on each axis.
        s.boxMin[i] = 1e9f;
        s.boxMax[i] = -1e9f;
    }
    for (const gfx::Vector3& w : worldPositions) {
        const float c[3] = { w.x, w.y, w.z };
        for (int i = 0; i < 3; ++i) {
            if (c[i] > s.boxMax[i])
                s.boxMax[i] = c[i];
            if (c[i] < s.boxMin[i])
                s.boxMin[i] = c[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Limits of -10 and 30 give centre 10 and half size 20. A level surface has a half size of
        // 0 in height.
        s.boxCenter[i] = (s.boxMax[i] + s.boxMin[i]) / 2.0f;
        s.boxHalfSize[i] = (s.boxMax[i] - s.boxMin[i]) / 2.0f;
    }
}

// Safe to repeat without a release in between, as old buffers are freed before the vector is
// overwritten. The volumes must already be loaded, and their records are written to as well as
// read.
void BuildWaterSurfaces(const WaterTextureSettings& settings)
{
    WaterWaveTexture
        = CreateMdlTexture("textures/WATER/new/waves.dds", 0, 0.0f, 3, gfx::FMT_UNKNOWN, false, false, 0, false);
    int32_t count = 0;
    for (const PVolume& v : PVolumes)
        if (IsEnabledWaterVolume(v))
            ++count;
    for (WaterSurface& s : WaterSurfaces)
        ReleaseWaterSurfaceBuffers(s);
    WaterSurfaces.assign(size_t(count), WaterSurface());
    WaterSurfaceCount = count;
    int32_t a = 0;
    for (uint32_t index = 0; index < PVolumes.size(); ++index) {
        PVolume& v = PVolumes[index];
        if (!IsEnabledWaterVolume(v))
            continue;
        WaterSurface& s = WaterSurfaces[size_t(a)];
        if (v.record[kWaterOwnTextureFlagOffset] != 0) {
            // One byte longer than the field and zeroed, so the name is terminated even if it
            // fills all 68 bytes.
            char name[kWaterTextureNameSize + 1] = {};
            std::memcpy(name, v.record + kWaterTextureNameOffset, kWaterTextureNameSize);
            s.ownTexture = CreateMdlTexture(name, 0, 0.0f, 0, gfx::FMT_DXT1, false, false, 0, false);
            s.hasOwnTexture = s.ownTexture != -1 ? 1 : 0;
        }
        // Lets a volume be traced to its surface; volumeIndex below is the way back.
        const int32_t link = a;
        std::memcpy(v.record + kWaterSurfaceLinkOffset, &link, 4);
        // With a non-zero RendererMode the cube is only marked as pending and cubeSlot stays -1;
        // with mode 0 it is built right here.
        s.cubePending = RendererMode != 0 ? 1 : 0;
        s.shaderWater = v.record[kWaterShaderFlagOffset];
        std::memcpy(s.colour, v.record + kWaterColourOffset, 4);
        s.alphaOverride = v.record[kWaterAlphaOverrideOffset];
        s.alphaValue = v.record[kWaterAlphaValueOffset];
        s.blendMode = v.record[kWaterBlendModeOffset];
        s.volumeIndex = int32_t(index);
        s.frameA = 0.0f;
        s.frameSpeedA = settings.animSpeed;
        s.flipBookA = CreateMdlTexture(settings.texturePath, settings.normalMapKey, RendererMode != 0 ? 8.0f : 2.0f, 3,
            gfx::FMT_UNKNOWN, true, false, 0, false);
        s.cubeSlot = RendererMode != 0 ? -1 : BuildCubeTex(WaterVolumeCentre(v));
        // From pixel shader version 20 on, both flip-books use the same texture slot but keep
        // separate frame positions.
        if (::PixelShaderVersion >= 20)
            s.flipBookB = s.flipBookA;
        else
            s.flipBookB = CreateMdlTexture("textures/water/waterebm000.dds", 2, 1.0f, kMipLevelsBumpDifference,
                gfx::FMT_A8R8G8B8, true, false, 0, false);
        s.frameSpeedB = settings.animSpeed;
        s.frameB = 0.0f;
        // Must come before the mesh is built: below version 20 the surface gets the quad layout,
        // whatever the volume's record asks for.
        if (::PixelShaderVersion < 20)
            s.shaderWater = 0;
        BuildWaterSurfaceMesh(s, index);
        ++a;
    }
    RebuildWaterHitQuads();
}

// The settings only borrow the path from LevelLoader's string, which has to stay unchanged until
// the build returns.
void InitWaterSurface()
{
    const WaterTextureSettings settings { LevelLoader.waterTexturePath.c_str(), LevelLoader.waterAnimSpeed,
        LevelLoader.waterTextureFlag };
    BuildWaterSurfaces(settings);
}

void ReleaseWaterSurfaces()
{
    for (WaterSurface& s : WaterSurfaces)
        ReleaseWaterSurfaceBuffers(s);
    WaterSurfaces.clear();
    WaterSurfaces.shrink_to_fit();
    WaterSurfaceCount = 0;
    // Ends the validity of any span handed out by LevelWaterHitQuads.
    WaterHitQuadList.clear();
}

void RebuildWaterSurfaceOfVolume(uint32_t v)
{
    if (v >= PVolumes.size() || !IsEnabledWaterVolume(PVolumes[v]))
        return;
    // Searches by volumeIndex and refreshes only the geometry; textures, frame positions and the
    // cube slot are kept.
    for (WaterSurface& s : WaterSurfaces)
        if (s.volumeIndex == int32_t(v)) {
            BuildWaterSurfaceMesh(s, v);
            RebuildWaterHitQuads();
            return;
        }
}

// A view into the live list, valid only until the next rebuild or release, so fetch it again
// rather than store it.
std::span<const WaterHitQuad> LevelWaterHitQuads()
{
    return WaterHitQuadList;
}

FlipBookStep StepFlipBook(int32_t frameCount, float* frame, float speed, float frameUnits)
{
    FlipBookStep step;
    // Returns the default step (0, 0, blend 0) and leaves *frame untouched.
    if (frameCount < 2)
        return step;
    *frame += speed * frameUnits;
    int32_t k = int32_t(*frame);
    // Past the end the position restarts at exactly 0 and the excess is dropped: with 4 frames,
    // 3.9 + 0.2 = 4.1 becomes 0.
    if (k >= frameCount) {
        *frame = 0.0f;
        k = 0;
    }
    step.first = k;
    // The last frame blends into frame 0, which closes the loop.
    step.second = k + 1 < frameCount ? k + 1 : 0;
    // The share of the first frame, falling as the position advances: at 2.25 the frames are 2 and
    // 3 and the blend is 3 - 2.25 = 0.75.
    step.blend = float(k + 1) - *frame;
    return step;
}
