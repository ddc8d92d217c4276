/*
 * Prepares meshes at two moments: when they are loaded and just before a blended draw. At load,
 * the sub-mesh index buffers are filled and the triangles that also belong to a projected set are
 * copied into that set's own vertex buffer. Before a draw, the tween mesh is bound as the second
 * vertex stream, and the blend is handed either to the device's tweening or to a vertex program
 * with its matrices, eye position and lights. The program path reads the lights from
 * SelectedLights and the camera from global matrices, so these must be current before the call.
 * The draw call itself is left to the caller.
 */
#include "effects/mesh_tween.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/mesh_queue.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"

#include <algorithm>
#include <cstring>

using namespace gfx;

// Must be filled for the object before SetupMeshTween runs. That call cuts the count in place, so
// whoever reads the selection afterwards sees at most four lights.
LightSelection SelectedLights;

namespace {

constexpr int kTweenDecl = 8; // two streams: the mesh's vertices, then the tween mesh's position and normal
constexpr int kTweenProgramSlot = 32; // "vshader/lerp_direct_omni_spot_1ps2.vsh" .. "_4ps2.vsh" follow it
constexpr int kMaxTweenLights = 4;
// Light i starts at register 12 + 5 * i: the third light (i = 2) at 22, and four lights end at
// register 31.
constexpr uint32_t kFirstLightConstant = 12;
constexpr uint32_t kConstantsPerLight = 5;

// A set's triangles: the triangle count, bounded by the index list it reads.
uint32_t SetTriangleCount(const ProjectedTriangleSet& set)
{
    // A set without an index list counts as empty, which also keeps the matching loop from reading
    // through the null pointer.
    if (!set.indices)
        return 0;
    // Three indices make a triangle: a set that claims 10 triangles but lists 24 indices yields 8.
    return std::min<uint32_t>(set.triangleCount, set.indexCount / 3u);
}

// Twelve bytes of position and three packed vectors of four bytes each fill the 24 bytes of
// kProjectedVertexSize; a change to one needs the other changed too. The index is not checked
// against the mesh's vertex count.
void WriteProjectedVertex(uint8_t* out, const Mesh& m, uint16_t i)
{
    std::memcpy(out, &m.positions[i], 12);
    const uint32_t packed[3]
        = { PackMeshVector(m.normals[i]), PackMeshVector(m.binormals[i]), PackMeshVector(m.tangents[i]) };
    std::memcpy(out + 12, packed, 12);
}

// Render states take a 32-bit integer, so the float's bits are passed unchanged: 1.0f goes out as
// 0x3F800000, not as 1.
uint32_t TweenFactorBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void SetTweenVector(float (*c)[4], uint32_t reg, float x, float y, float z, float w)
{
    c[reg][0] = x;
    c[reg][1] = y;
    c[reg][2] = z;
    c[reg][3] = w;
}

} // namespace

// Locks the set buffers first, then goes through the sub-mesh triangles once, writing indices and
// appending matches to the sets as it goes. Each triangle is compared with each triangle of both
// sets, so the cost grows with the product of the two counts.
void BuildProjectedTriangleBuffers(Mesh* mesh)
{
    if (!mesh || !mesh->subsetIndexBuffers || !mesh->subsetIndices || !mesh->subsetTriangleCounts)
        return;
    Mesh& m = *mesh;
    // Without all four vertex arrays no set is filled, but the index buffers below are still
    // written.
    const bool haveFrames = m.positions && m.normals && m.tangents && m.binormals;
    uint8_t* setData[2] = {};
    uint32_t setFill[2] = {};
    bool setFullLogged[2] = {};
    for (int p = 0; p < 2; ++p) {
        ProjectedTriangleSet& set = m.patches[p];
        if (set.vertexCount == 0 || !D3DDevice)
            continue;
        if (!set.vertexBuffer)
            D3DDevice->CreateVertexBuffer(uint32_t(set.vertexCount) * kProjectedVertexSize, USAGE_WRITEONLY, 0,
                POOL_MANAGED, &set.vertexBuffer, nullptr);
        void* data = nullptr;
        // A non-null setData[p] later means that this buffer is locked and may be written, and it
        // decides which buffers are unlocked at the end.
        if (set.used && haveFrames && SetTriangleCount(set) > 0 && set.vertexBuffer
            && set.vertexBuffer->Lock(0, 0, &data, 0) == GFX_OK)
            setData[p] = static_cast<uint8_t*>(data);
    }
    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        IndexBuffer* ib = m.subsetIndexBuffers[s];
        const uint16_t* src = m.subsetIndices[s];
        const uint32_t n = m.subsetTriangleCounts[s];
        void* data = nullptr;
        // A sub-mesh skipped here adds nothing to the sets either, as the matching happens inside
        // this loop.
        if (!ib || !src || ib->Lock(0, 0, &data, 0) != GFX_OK || !data)
            continue;
        auto* out = static_cast<uint16_t*>(data);
        for (uint32_t t = 0; t < n; ++t) {
            const uint16_t* tri = src + size_t(t) * 3;
            bool matched = false;
            for (int p = 0; p < 2; ++p) {
                if (!setData[p])
                    continue;
                const ProjectedTriangleSet& set = m.patches[p];
                const uint32_t setTriangles = SetTriangleCount(set);
                for (uint32_t k = 0; k < setTriangles; ++k) {
                    const uint16_t* st = set.indices + size_t(k) * 3;
                    // Corners must agree in order as well: 1, 2, 3 does not match 2, 3, 1. The
                    // search goes on after a match, so a triangle listed twice in a set is copied
                    // twice.
                    if (st[0] != tri[0] || st[1] != tri[1] || st[2] != tri[2])
                        continue;
                    matched = true;
                    // The buffer holds as many vertices as the set lists; a triangle the sub-meshes hold more
                    // than once cannot be appended past its end.
                    if (setFill[p] + 3 > set.vertexCount) {
                        if (!setFullLogged[p])
                            LOG_WARNING("BuildProjectedTriangleBuffers: projected set %d of %s is full", p, m.fileName);
                        setFullLogged[p] = true;
                        continue;
                    }
                    // With a vertexCount of 6, triangles go in at fill 0 and 3; at 6 the test
                    // above turns the next one away.
                    for (int c = 0; c < 3; ++c)
                        WriteProjectedVertex(
                            setData[p] + size_t(setFill[p] + uint32_t(c)) * kProjectedVertexSize, m, tri[c]);
                    setFill[p] += 3;
                }
            }
            uint16_t* dst = out + size_t(t) * 3;
            // Three equal corners have no area and draw nothing, while the triangle keeps its
            // place and the index count stays valid. In the other renderer modes the triangle
            // stays whole in the sub-mesh.
            if (matched && RendererMode == 0) {
                dst[0] = dst[1] = dst[2] = tri[0];
            } else {
                dst[0] = tri[0];
                dst[1] = tri[1];
                dst[2] = tri[2];
            }
        }
        ib->Unlock();
    }
    for (int p = 0; p < 2; ++p)
        if (setData[p])
            m.patches[p].vertexBuffer->Unlock();
}

bool SetupMeshTween(Mesh* mesh)
{
    if (!mesh || !mesh->tweenMesh || !D3DDevice)
        return false;
    Mesh& m = *mesh;
    const Mesh& target = *m.tweenMesh;
    const float t = m.tweenFactor;
    // The device's own tweening needs just the factor and the second stream; no lights or
    // constants are set on this path. The vertex blend state is still on at return.
    if ((DeviceCaps.vertexProcessingCaps & VTXPCAPS_TWEENING) && Tweening != 0) {
        D3DDevice->SetRenderState(RS_VERTEXBLEND, VBF_TWEENING);
        D3DDevice->SetRenderState(RS_TWEENFACTOR, TweenFactorBits(t));
        D3DDevice->SetVertexDeclaration(VertexDecls[kTweenDecl]);
        // Both streams are read with the same vertex index, so the tween mesh must list its
        // vertices in the same order as the mesh.
        D3DDevice->SetStreamSource(1, target.staticBuffer, 0, target.stride);
        return true;
    }
    if (VertexShaderLevel < 20)
        return false;

    // The array index is the register number, which makes the uploads below plain slices of it.
    // Zeroed, so the slot of a skipped light goes out as zeros.
    float c[kFirstLightConstant + kConstantsPerLight * kMaxTweenLights][4] = {};
    const Matrix& view = ClipVolumeFirstPlane != 0 ? ViewMatrix : SavedViewMatrix;
    const Matrix wvp = m.world * view * ProjectionMatrix;
    Matrix transposed;
    // The product is built for row vectors; transposed, each of registers 0 to 3 holds one column,
    // so one dot product gives one output coordinate.
    MatrixTranspose(&transposed, &wvp);
    std::memcpy(c[0], transposed.data(), sizeof(float) * 16);
    const uint32_t ambient = uint32_t(AmbientColor);
    // The colour is packed as alpha, red, green, blue from the top byte down and goes out as red,
    // green, blue, alpha: 0xFF804000 becomes about 0.50, 0.25, 0, 1.
    SetTweenVector(c, 5, float((ambient >> 16) & 0xFF) / 255.0f, float((ambient >> 8) & 0xFF) / 255.0f,
        float(ambient & 0xFF) / 255.0f, float(ambient >> 24) / 255.0f);
    // Eye and lights are brought into the mesh's own space, so the program can light vertices as
    // they are stored. A world matrix without an inverse falls back to identity.
    Matrix toObject;
    if (!MatrixInverse(&toObject, nullptr, &m.world))
        toObject = Matrix::Identity();
    const Vector3 eyeWorld { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
    Vector3 eye;
    Vec3TransformCoord(&eye, &eyeWorld, &toObject);
    SetTweenVector(c, 9, eye.x, eye.y, eye.z, 1.0f);
    SetTweenVector(c, 10, 0.0f, 1.0f, 0.5f, 0.5f);
    SetTweenVector(c, 11, t, t, t, 0.0f);

    SelectedLights.count = std::clamp(SelectedLights.count, 0, kMaxTweenLights);
    const int n = SelectedLights.count;
    int32_t bools[20] = {};
    for (int i = 0; i < n; ++i) {
        const MapLight* light = GetWorldLight(SelectedLights.lights[i]);
        if (!light)
            continue; // -1: the slot keeps its program's light switched off
        using namespace worldlight;
        const uint8_t kind = light->bytes[kKind];
        if (kind > kSpot)
            continue;
        // Each light has three switches, one per kind: light 2 of kind 1 sets switch 7. Kinds
        // beyond kSpot were skipped above, as their index could reach another light's switches.
        bools[3 * i + kind] = 1;
        const uint32_t reg = kFirstLightConstant + kConstantsPerLight * uint32_t(i);
        const Vector3 position = LightVec(*light, kPosition), direction = LightVec(*light, kDirection);
        Vector3 p, d;
        // The position takes the matrix's translation; the direction must not, hence the two
        // different calls.
        Vec3TransformCoord(&p, &position, &toObject);
        Vec3TransformNormal(&d, &direction, &toObject);
        SetTweenVector(c, reg, p.x, p.y, p.z, 1.0f);
        SetTweenVector(c, reg + 1, d.x, d.y, d.z, 0.0f);
        if (kind == kPoint || kind == kSpot) {
            const float start = LightFloat(*light, kAttenStart), radius = LightFloat(*light, kAttenEnd);
            // The reciprocal spares the program a division. With start 2 and radius 6 it is 0.25,
            // so (6 - distance) * 0.25 falls from 1 at distance 2 to 0 at 6.
            SetTweenVector(c, reg + 2, 0.5f, radius, 1.0f / (radius - start), 0.0f);
        }
        if (kind == kSpot) {
            // The two cone values follow the radius; the second is the cosine of the cone's edge.
            const float first = LightFloat(*light, kAttenEnd + 4), second = LightFloat(*light, kAttenEnd + 8);
            // The same kind of scale for the cone: with values 0.9 and 0.7 it is 5, so a cosine of
            // 0.8 gives (0.8 - 0.7) * 5 = 0.5.
            SetTweenVector(c, reg + 3, second, 1.0f / (first - second), 1.0f, 0.0f);
        }
        const Vector3 colour = LightVec(*light, kCurrentColor);
        SetTweenVector(c, reg + 4, colour.x, colour.y, colour.z, 1.0f);
    }

    // No lights and one light both pick slot 32; four pick slot 35. Slots left dark count as well,
    // because n is the selection's count.
    D3DDevice->SetVertexShader(VertexShaders[kTweenProgramSlot + std::max(n, 1) - 1]);
    // Registers 4 and 6 to 8 are not written, so they keep what was there before.
    D3DDevice->SetVertexShaderConstantF(0, c[0], 4);
    D3DDevice->SetVertexShaderConstantF(5, c[5], 1);
    D3DDevice->SetVertexShaderConstantF(9, c[9], 3);
    // Without lights the one-light program still runs: its switches go out cleared, so that it does not light
    // the mesh with what an earlier draw left in them.
    D3DDevice->SetVertexShaderConstantB(0, bools, uint32_t(3 * std::max(n, 1)));
    if (n > 0)
        D3DDevice->SetVertexShaderConstantF(
            kFirstLightConstant, c[kFirstLightConstant], kConstantsPerLight * uint32_t(n));
    D3DDevice->SetVertexDeclaration(VertexDecls[kTweenDecl]);
    D3DDevice->SetStreamSource(1, target.staticBuffer, 0, target.stride);
    return true;
}

// The mode is ignored; the result is SetupMeshTween's.
bool SetMeshTweenConstants(Mesh* mesh, int)
{
    return SetupMeshTween(mesh);
}
