/*
 * Draws what a point of the level sees along a direction into a small square target and reduces
 * that picture to one mean colour. CreateRadiosityResources has to succeed first, and
 * PrepareRadiosityStaticModels has to run after each map load. For a view, RenderTexelView sets
 * the camera, draws the sky, calls DrawRadiosityScene for polygons and models and lays the weight
 * mask over the result; ReadBackViewColour then averages the target. Eye, matrices and far
 * distance are passed along in file-level variables, and device state is left over from one step
 * to the next, so the steps cannot be reordered or run on two threads at once.
 */
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "devtools/radiosity.h"
#include "devtools/tool_settings.h"
#include "effects/frame_lights.h"
#include "effects/world_lights.h"
#include "render/mesh.h"
#include "render/resource_loaders.h"
#include "render/texture_tables.h"
#include "world/level_map.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace devtools {

// Measured in RenderTexelView over spans of a little more than a second; it keeps its last value
// in between.
float RadiosityFrameRate = 1.0f;

namespace {

// Also serves as the sign that the resources exist. It is set once all of them are made, and is
// not released here.
gfx::Device* g_device = nullptr;
gfx::Surface* g_target = nullptr;
gfx::Surface* g_depth = nullptr;
// A texture in system memory, which the processor can read; the render target is copied into it.
gfx::Texture* g_readBack = nullptr;
gfx::Texture* g_weightMask = nullptr;
gfx::Texture* g_textures[kRadiosityTextureSlots] = {};
// Camera of the view being drawn, set by RenderTexelView and read by the drawing functions.
gfx::Vector3 g_eye;
gfx::Matrix g_view, g_projection;
float g_far = 1500.0f;

int g_frames = 0;
double g_rateTime = 0.0;
double g_shownTime = 0.0; // when a view was last shown in the tool window

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Clears the pointer after releasing it, so a second call does nothing.
template <class T> void Drop(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Render states take 32-bit integers, and fog distances are passed as the bit pattern of the
// float: 20.0f goes in as 0x41A00000.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The order and size of the fields must match the vertex format set in DrawSky: position, then
// colour.
struct SkyVertex {
    float x, y, z;
    uint32_t colour;
};

// Matches position, colour and two texture coordinate sets in the vertex format: u, v for the
// material and lu, lv for the lightmap.
struct SceneVertex {
    float x, y, z;
    uint32_t colour;
    float u, v, lu, lv;
};
// The draw call is given this size as its stride; padding or an extra field would shift the
// vertices.
static_assert(sizeof(SceneVertex) == 32);

struct ModelVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// A static model of the main slot as the views draw it: its triangles in world space, coloured per vertex from
// the instance's colour buffer, subset by subset with the subset's model texture.
struct StaticModelView {
    // A range of the view's index list. A texture of -1 means that the vertex colour is drawn
    // alone.
    struct Subset {
        int32_t texture = -1;
        uint32_t firstIndex = 0, triangles = 0;
    };
    // Index into the static meshes of map slot 0, so the list becomes stale when another map is
    // loaded.
    uint32_t instance = 0;
    std::vector<ModelVertex> vertices;
    // 16-bit indices, which is why meshes with more than 65536 vertices are left out.
    std::vector<uint16_t> indices;
    std::vector<Subset> subsets;
};
std::vector<StaticModelView> g_staticModels;

// Position already in pixels; with rhw the device applies no matrices to it.
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

uint32_t Argb(uint32_t rgb)
{
    return 0xFF000000u | (rgb & 0xFFFFFFu);
}

// The sky box faces (top, bottom, then four sides), each a strip of four corners; side corners below first.
void DrawSky()
{
    // The box is centred on the eye, 8000 units wide and deep and 2000 high. The side faces blend
    // from the bottom colour to the top colour.
    const float X = 4000.0f, Y = 1000.0f;
    const uint32_t top = Argb(SkyTopColour), bottom = Argb(SkyBottomColour);
    const SkyVertex faces[6][4] = {
        { { -X, Y, -X, top }, { -X, Y, X, top }, { X, Y, -X, top }, { X, Y, X, top } },
        { { -X, -Y, X, bottom }, { -X, -Y, -X, bottom }, { X, -Y, X, bottom }, { X, -Y, -X, bottom } },
        { { -X, -Y, X, bottom }, { X, -Y, X, bottom }, { -X, Y, X, top }, { X, Y, X, top } },
        { { X, -Y, X, bottom }, { X, -Y, -X, bottom }, { X, Y, X, top }, { X, Y, -X, top } },
        { { -X, -Y, -X, bottom }, { -X, -Y, X, bottom }, { -X, Y, -X, top }, { -X, Y, X, top } },
        { { X, -Y, -X, bottom }, { -X, -Y, -X, bottom }, { X, Y, -X, top }, { -X, Y, -X, top } },
    };
    gfx::Matrix proj, world;
    // The sky has its own projection of 60 degrees, independent of RadiosityFov. The box corners
    // lie about 5745 units away, well inside the far plane of 20000, though they may be beyond
    // RadiosityDistance.
    gfx::MatrixPerspectiveFovLH(&proj, 3.14159265f / 3.0f, 1.0f, 2.5f, 20000.0f);
    // The box moves with the eye, so the sky looks equally far from any lumel. DrawRadiosityScene
    // sets the world matrix back to identity.
    gfx::MatrixTranslation(&world, g_eye.x, g_eye.y, g_eye.z);
    g_device->SetTransform(gfx::TS_PROJECTION, &proj.m[0][0]);
    g_device->SetTransform(gfx::TS_WORLD, &world.m[0][0]);
    g_device->SetRenderState(gfx::RS_FOGENABLE, 0);
    // The sky leaves the depth buffer as cleared, so scene geometry is drawn over it at any
    // distance.
    g_device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    g_device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    g_device->SetTexture(0, nullptr);
    g_device->SetTexture(1, nullptr);
    g_device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    g_device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
    g_device->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    g_device->SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
    // Each face's strip (0, 1, 2, 3) as the triangles (0, 1, 2) and (2, 1, 3), all in one draw.
    SkyVertex triangles[6 * 6];
    for (int f = 0; f < 6; ++f) {
        const SkyVertex* v = faces[f];
        const SkyVertex face[6] = { v[0], v[1], v[2], v[2], v[1], v[3] };
        std::copy(face, face + 6, triangles + f * 6);
    }
    g_device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 12, triangles, sizeof(SkyVertex));
    // Later steps expect stage 0 to take its first argument from the texture again.
    g_device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
}

// The six planes of a view's volume (near, far and the four sides), from its view-projection matrix; a point p
// lies inside a plane when a p.x + b p.y + c p.z + d >= 0.
class ViewFrustum {
public:
    // With row vectors the clip coordinates of a point are its products with the matrix columns. A
    // visible point has 0 <= z <= w, -w <= x <= w and -w <= y <= w, and each of these six
    // conditions gives one plane. The planes are not normalised, as only the sign of the result is
    // used.
    explicit ViewFrustum(const gfx::Matrix& m)
    {
        const auto column = [&](int k) { return std::array<float, 4> { m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k] }; };
        const std::array<float, 4> x = column(0), y = column(1), z = column(2), w = column(3);
        for (int i = 0; i < 4; ++i) {
            m_planes[0][i] = z[i];
            m_planes[1][i] = w[i] - z[i];
            m_planes[2][i] = w[i] + x[i];
            m_planes[3][i] = w[i] - x[i];
            m_planes[4][i] = w[i] + y[i];
            m_planes[5][i] = w[i] - y[i];
        }
    }
    // The box lies wholly outside one of the planes.
    bool CullsBox(const float* lo, const float* hi) const
    {
        for (const auto& p : m_planes) {
            const float x = p[0] >= 0 ? hi[0] : lo[0], y = p[1] >= 0 ? hi[1] : lo[1], z = p[2] >= 0 ? hi[2] : lo[2];
            if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0)
                return true;
        }
        return false;
    }
    // The polygon's corners all lie outside one of the planes.
    bool CullsCorners(const MapObject& obj, uint32_t first, uint32_t count) const
    {
        // A polygon is dropped only when one single plane has all corners outside it. One that
        // passes near a corner of the volume may be kept although it is not visible, which costs
        // time but does not change the picture.
        for (const auto& p : m_planes) {
            bool outside = true;
            for (uint32_t c = 0; c < count && outside; ++c) {
                const float* v = obj.vertices[first + c].position;
                outside = p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] < 0;
            }
            if (outside)
                return true;
        }
        return false;
    }

private:
    std::array<float, 4> m_planes[6];
};

// A run of the view's map triangles drawn with the same two textures.
struct SceneRun {
    gfx::Texture* t0;
    gfx::Texture* t1;
    uint32_t first, count; // vertices
};
// Kept between views so that their memory is used again instead of being allocated for each lumel.
std::vector<SceneRun> g_runs;
std::vector<SceneVertex> g_runVertices;

// Follows the pair to its material, the material to its texture index and the index to the loaded
// texture. A gap in the chain gives null, which DrawRadiosityScene draws in the vertex colour
// alone.
gfx::Texture* MaterialTexture(const LevelMap& map, uint16_t used)
{
    const uint16_t material = map.usedMaterials[used].material;
    if (material >= map.materials.size())
        return nullptr;
    const int32_t index = map.materials[material].Int(mapmat::kTextureIndex);
    if (index < 0 || index >= kMapTextureSlots || !MapTextures[index])
        return nullptr;
    return MapTextures[index]->texture;
}

// Exact comparison: corners count as the same only when their coordinates are equal to the last
// bit.
bool SameCorner(const float* p, const gfx::Vector3& c)
{
    return p[0] == c.x && p[1] == c.y && p[2] == c.z;
}

// A polygon in the plane of the baked one that shares an edge with it (two corners) is left out.
bool SharesEdgeWithLit(const MapObject& obj, const MapPolygon& p, const MapPolygon& lit)
{
    const float dot = p.normal[0] * lit.normal[0] + p.normal[1] * lit.normal[1] + p.normal[2] * lit.normal[2];
    // With unit normals 0.7 corresponds to about 45 degrees, so neighbours on a gentle bend are
    // left out too. Two adjoining floor tiles give 1 and are left out; a floor and a wall give 0,
    // and the wall stays in view.
    if (dot < 0.7f)
        return false;
    int shared = 0;
    for (uint32_t c = 0; c < p.CornerCount(); ++c) {
        const float* v = obj.vertices[p.firstVertex + c].position;
        for (uint32_t k = 0; k < RadiosityLitCornerCount; ++k)
            if (SameCorner(v, RadiosityLitCorners[k])) {
                // The break below counts a corner once, even if two of the lit corners coincide.
                ++shared;
                break;
            }
    }
    return shared >= 2;
}

// The vertex colours of an instance as its colour buffer holds them (the baked colours before the first pass,
// the gathered light after each pass); the colours read with the map when it has no buffer.
void FetchStaticColours(const ::StaticMeshInstance& s, StaticModelView& view)
{
    // One 4-byte colour for each vertex of the view; the buffer is expected to hold at least as
    // many.
    const size_t n = view.vertices.size();
    void* bits = nullptr;
    if (s.colourBuffer && s.colourBuffer->Lock(0, uint32_t(n * 4), &bits, gfx::LOCK_READONLY) == gfx::GFX_OK && bits) {
        const uint8_t* c = static_cast<const uint8_t*>(bits);
        for (size_t k = 0; k < n; ++k) {
            uint32_t v = 0;
            std::memcpy(&v, c + k * 4, 4);
            // The alpha byte is forced to opaque, since the stored top byte may hold something
            // else, such as a brightness.
            view.vertices[k].colour = 0xFF000000u | v;
        }
        s.colourBuffer->Unlock();
        return;
    }
    // Vertices beyond the stored colours are drawn black.
    for (size_t k = 0; k < n; ++k)
        view.vertices[k].colour = 0xFF000000u | (k < s.baseColours.size() ? s.baseColours[k] : 0u);
}

// The static models of the main slot that are switched on, after the map: texture times vertex colour in the
// coloured views (the vertex colour alone where the subset has no texture), the covered grey in the
// ambient-occlusion views; fog and depth as the map left them.
void DrawStaticModelViews(const LevelMap& map, bool ao, uint32_t aoColour)
{
    gfx::Device* d = g_device;
    d->SetTexture(1, nullptr);
    // Polygons of a later pass leave stage 0 on the lightmap coordinates, but models have only one
    // set.
    d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    // 15 opens all four colour channels for writing; afterwards 7 leaves alpha out.
    d->SetRenderState(gfx::RS_COLORWRITEENABLE, 15);
    d->SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
    for (StaticModelView& view : g_staticModels) {
        if (view.instance >= map.staticMeshes.size() || view.indices.empty())
            continue;
        const ::StaticMeshInstance& s = map.staticMeshes[view.instance];
        // Tested for each view, so a model that is switched off after the list was built
        // disappears without building it again.
        if (s.NoMesh() || !s.enabled)
            continue;
        // The colours are written into the view's own vertices before drawing: one grey for all in
        // the ambient-occlusion build, otherwise the present contents of the colour buffer.
        if (ao)
            for (ModelVertex& v : view.vertices)
                v.colour = aoColour;
        else
            FetchStaticColours(s, view);
        for (const StaticModelView::Subset& sub : view.subsets) {
            const MdlTexture* t = ao || sub.texture < 0 ? nullptr : GetMdlTexture(sub.texture);
            gfx::Texture* texture = t ? t->texture : nullptr;
            d->SetTexture(0, texture);
            // With no texture bound the second argument, the vertex colour, is passed through
            // unchanged.
            d->SetTextureStageState(0, gfx::TSS_COLOROP, texture ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG2);
            // All vertices of the model go along with each subset, because the indices count from
            // the start of the model and not of the subset.
            d->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, uint32_t(view.vertices.size()), sub.triangles,
                view.indices.data() + sub.firstIndex, gfx::FMT_INDEX16, view.vertices.data(), sizeof(ModelVertex));
        }
    }
    d->SetRenderState(gfx::RS_COLORWRITEENABLE, 7);
}

// The triangles of a mesh subset as its index buffer holds them; none when it cannot be read.
bool SubsetIndices(const Mesh& mesh, uint32_t subset, std::vector<uint16_t>& out)
{
    // Appends to out, so the caller notes the old length first. True means that at least one
    // triangle was added.
    gfx::IndexBuffer* ib = mesh.subsetIndexBuffers ? mesh.subsetIndexBuffers[subset] : nullptr;
    const uint32_t count = mesh.subsetTriangleCounts ? mesh.subsetTriangleCounts[subset] * 3 : 0;
    void* bits = nullptr;
    if (!ib || count == 0 || ib->Lock(0, count * 2, &bits, gfx::LOCK_READONLY) != gfx::GFX_OK || !bits)
        return false;
    const uint16_t* idx = static_cast<const uint16_t*>(bits);
    const size_t start = out.size();
    // A triangle with an index past the last vertex is dropped whole, since drawing it would read
    // outside the vertex array.
    for (uint32_t k = 0; k + 2 < count; k += 3)
        if (idx[k] < mesh.vertexCount && idx[k + 1] < mesh.vertexCount && idx[k + 2] < mesh.vertexCount)
            out.insert(out.end(), { idx[k], idx[k + 1], idx[k + 2] });
    ib->Unlock();
    return out.size() > start;
}

} // namespace

// Builds the list anew from slot 0, placing the vertices in world space once so that views need no
// matrix for each model. With an empty slot the list ends up empty, which RadiosityBaker uses
// before loading.
void PrepareRadiosityStaticModels()
{
    g_staticModels.clear();
    const LevelMap& map = LevelMaps[0];
    std::vector<gfx::Vector3> positions, normals;
    for (uint32_t i = 0; i < map.staticMeshes.size(); ++i) {
        const ::StaticMeshInstance& s = map.staticMeshes[i];
        const Mesh* mesh = s.NoMesh() || s.meshIndex == -1 ? nullptr : GetMesh(s.meshIndex);
        if (!mesh || !mesh->loaded || !mesh->positions || mesh->vertexCount == 0 || mesh->vertexCount > 65536)
            continue;
        float placement[16];
        s.Placement(placement);
        MeshWorldVertices(*mesh, gfx::Matrix(placement), positions, normals);
        StaticModelView view;
        view.instance = i;
        view.vertices.resize(mesh->vertexCount);
        for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
            const gfx::Vector2 uv = mesh->texCoords ? mesh->texCoords[k] : gfx::Vector2(0, 0);
            // The black is only a filler; DrawStaticModelViews sets the colours before each draw.
            view.vertices[k] = { positions[k].x, positions[k].y, positions[k].z, 0xFF000000u, uv.x, uv.y };
        }
        for (uint32_t k = 0; k < mesh->subsetCount && mesh->subsets; ++k) {
            // Taken before SubsetIndices appends, so it marks where this subset begins. A subset
            // that yields nothing gets no entry, and the others are still drawn.
            const uint32_t first = uint32_t(view.indices.size());
            if (SubsetIndices(*mesh, k, view.indices))
                view.subsets.push_back({ mesh->subsets[k].texture, first, uint32_t(view.indices.size() - first) / 3 });
        }
        // A mesh whose subsets cannot be read is drawn from its whole triangle list, untextured.
        if (view.subsets.empty() && mesh->indices) {
            for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
                const uint16_t* idx = mesh->indices + 3 * size_t(t);
                // The same range test as for subsets, as these indices go to the same draw call.
                if (idx[0] < mesh->vertexCount && idx[1] < mesh->vertexCount && idx[2] < mesh->vertexCount)
                    view.indices.insert(view.indices.end(), { idx[0], idx[1], idx[2] });
            }
            view.subsets.push_back({ -1, 0, uint32_t(view.indices.size() / 3) });
        }
        // A model without a usable triangle is not listed.
        if (!view.indices.empty())
            g_staticModels.push_back(std::move(view));
    }
}

// A sine hump in both directions, 0 along the border and highest in the middle, so light from
// ahead counts more than light from the side. For n = 64, row and column 31 give 254, and row 16
// with column 31 gives 182. n must be at least 2, as n - 1 is the divisor.
uint8_t RadiosityWeight(int row, int column, int n)
{
    const double pi = 3.14159265358979;
    return uint8_t(255.0 * std::sin(pi * row / (n - 1)) * std::sin(pi * column / (n - 1)));
}

// May be called again: whatever exists is released first. If one step fails, the chain stops and
// all that was made before it is released, so there is no half-ready state.
bool CreateRadiosityResources(gfx::Device* device)
{
    ReleaseRadiosityResources();
    if (!device)
        return false;
    const int n = kRadiosityViewSize;
    bool ok = device->CreateRenderTarget(n, n, gfx::FMT_X8R8G8B8, gfx::MULTISAMPLE_NONE, 0, false, &g_target, nullptr)
            == gfx::GFX_OK
        && device->CreateDepthStencilSurface(n, n, gfx::FMT_D24S8, gfx::MULTISAMPLE_NONE, 0, false, &g_depth, nullptr)
            == gfx::GFX_OK
        && device->CreateTexture(n, n, 1, 0, gfx::FMT_X8R8G8B8, gfx::POOL_SYSTEMMEM, &g_readBack, nullptr)
            == gfx::GFX_OK
        && device->CreateTexture(n, n, 1, 0, gfx::FMT_X8R8G8B8, gfx::POOL_MANAGED, &g_weightMask, nullptr)
            == gfx::GFX_OK;
    gfx::LockedRect lr;
    ok = ok && g_weightMask->LockRect(0, &lr, nullptr, 0) == gfx::GFX_OK;
    if (ok) {
        // The weight goes into all four bytes of a pixel, so the mask dims blue, green and red
        // alike.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                std::memset(static_cast<uint8_t*>(lr.bits) + size_t(r) * lr.pitch + c * 4, RadiosityWeight(r, c, n), 4);
        g_weightMask->UnlockRect(0);
    }
    if (!ok) {
        LOG_ERROR("Radiosity: the views' render target, depth surface or textures cannot be made");
        ReleaseRadiosityResources();
        return false;
    }
    // Set last, because RadiosityResourcesReady looks at this pointer alone.
    g_device = device;
    D3DDevice = device;
    return true;
}

void LoadRadiosityTextures(const std::string& mapPath)
{
    // The old textures go even when there is no device, so pictures of another map's sky set do
    // not stay behind.
    for (gfx::Texture*& t : g_textures)
        Drop(t);
    if (!g_device)
        return;
    static const char* const kSkies[3][3] = {
        { "textures/vorntex_01/tech/day_top.bmp", "textures/vorntex_01/tech/day_frn.bmp",
            "textures/vorntex_01/tech/day_bak.bmp" },
        { "textures/vorntex_01/tech/night_top.bmp", "textures/vorntex_01/tech/night_frn.bmp",
            "textures/vorntex_01/tech/night_bak.bmp" },
        { "textures/vorntex_01/tech/indoor_top.bmp", "textures/vorntex_01/tech/indoor_frn.bmp",
            "textures/vorntex_01/tech/indoor_bak.bmp" },
    };
    const int set = RadiositySkySet(mapPath);
    const struct {
        const char* file;
        // The entries of this table must stand in the order of RadiosityTextureSlot, since the
        // same index is used for both.
        gfx::Format format; // the file's own for the shading ramp
    } files[kRadiosityTextureSlots] = {
        { "textures/vorntex_01/tech/00_radshade_00.bmp", gfx::FMT_FROM_FILE },
        { "textures/ambient_occlusion.bmp", gfx::FMT_X8R8G8B8 },
        { kSkies[set][0], gfx::FMT_X8R8G8B8 },
        { kSkies[set][1], gfx::FMT_X8R8G8B8 },
        { kSkies[set][2], gfx::FMT_X8R8G8B8 },
    };
    for (int i = 0; i < kRadiosityTextureSlots; ++i) {
        ResD3DXCreateTextureFromFileExA(g_device, files[i].file, 0, 0, 1, 0, files[i].format, gfx::POOL_MANAGED,
            gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &g_textures[i]);
        // The slot was emptied above, so a null pointer here shows that the load failed.
        if (!g_textures[i])
            LOG_WARNING("Radiosity: %s cannot be read; the bake goes on without it", files[i].file);
    }
}

gfx::Texture* RadiosityTexture(int slot)
{
    return slot >= 0 && slot < kRadiosityTextureSlots ? g_textures[slot] : nullptr;
}

void ReleaseRadiosityResources()
{
    for (gfx::Texture*& t : g_textures)
        Drop(t);
    Drop(g_target);
    Drop(g_depth);
    Drop(g_readBack);
    Drop(g_weightMask);
    g_staticModels.clear();
    // The program's device pointer is cleared only if it still is this device; one set by other
    // code stays.
    if (g_device && D3DDevice == g_device)
        D3DDevice = nullptr;
    g_device = nullptr;
}

bool RadiosityResourcesReady()
{
    return g_device != nullptr;
}

// Leaves the finished picture in the render target for ReadBackViewColour. The direction need not
// be of unit length. Without resources it returns at once.
void RenderTexelView(gfx::Vector3 p, gfx::Vector3 n)
{
    gfx::Device* d = g_device;
    if (!d)
        return;
    const bool ao = BuildAmbientOcclusion != 0;
    d->SetRenderTarget(0, g_target);
    d->SetDepthStencilSurface(g_depth);
    const gfx::Viewport vp { 0, 0, uint32_t(kRadiosityViewSize), uint32_t(kRadiosityViewSize), 0.0f, 1.0f };
    d->SetViewport(&vp);
    d->SetRenderState(gfx::RS_FOGCOLOR, ao ? 0xFFFFFFFFu : 0u);
    // An ambient-occlusion view starts white, as open sky; a coloured one starts black and gets
    // the sky box. The depth format includes stencil, so it is cleared along with depth.
    d->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, ao ? 0xFFFFFFFFu : 0xFF000000u,
        1.0f, 0);

    g_eye = p;
    gfx::Vector3 dir = n;
    gfx::Vec3Normalize(&dir, &n);
    // A direction that is nearly vertical is made exactly vertical, so that the choice of the up
    // vector below recognises it.
    if (std::fabs(dir.y) >= 0.99999f)
        dir.x = dir.z = 0.0f;
    gfx::Vector3 up { 0, 1, 0 };
    // Looking straight up or down, the usual up vector would be parallel to the direction and the
    // view matrix could not be built. Downward views use +z and upward views -z.
    if (std::fabs(dir.x) <= 0.00001f && std::fabs(dir.z) <= 0.00001f)
        up = dir.y <= -0.99999f ? gfx::Vector3 { 0, 0, 1 } : dir.y >= 0.99999f ? gfx::Vector3 { 0, 0, -1 } : up;
    const gfx::Vector3 at { p.x + 1000 * dir.x, p.y + 1000 * dir.y, p.z + 1000 * dir.z };
    gfx::MatrixLookAtLH(&g_view, &p, &at, &up);
    d->SetTransform(gfx::TS_VIEW, &g_view.m[0][0]);
    g_far = RadiosityDistance;
    d->SetRenderState(gfx::RS_LIGHTING, 0);
    d->SetRenderState(gfx::RS_ZENABLE, 1);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);

    d->BeginScene();
    if (!ao)
        DrawSky();
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    // The near plane is at 1 unit, so surfaces closer than that to the lumel do not appear. The
    // factor turns degrees into radians.
    gfx::MatrixPerspectiveFovLH(&g_projection, RadiosityFov * 0.017453292f, 1.0f, 1.0f, g_far);
    // From the second pass on, the scene draws the lightmaps alone, without the material textures.
    RadiositySecondPass = RadiosityPass > 1 ? 1 : 0;
    DrawRadiosityScene();
    if (!ao) {
        // The weight mask multiplied over the whole view.
        const float s = float(kRadiosityViewSize);
        // The shift by half a pixel puts texel centres on pixel centres, so each pixel is
        // multiplied by its own weight rather than by a blend.
        const ScreenVertex quad[4] = { { -0.5f, -0.5f, 0, 1, 0, 0 }, { s - 0.5f, -0.5f, 0, 1, 1, 0 },
            { -0.5f, s - 0.5f, 0, 1, 0, 1 }, { s - 0.5f, s - 0.5f, 0, 1, 1, 1 } };
        d->SetRenderState(gfx::RS_FOGENABLE, 0);
        d->SetRenderState(gfx::RS_ZENABLE, 0);
        d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
        // Zero times source plus target times source colour: a pixel of 200 under a weight of 127
        // becomes about 100. Since the weights fall off to the border, an evenly white view
        // averages about 0.39, not 1.
        d->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ZERO);
        d->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_SRCCOLOR);
        d->SetTexture(0, g_weightMask);
        d->SetTexture(1, nullptr);
        d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
        d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
        d->SetFVF(gfx::FVF_XYZRHW | gfx::FVF_TEX1);
        d->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
        d->SetRenderState(gfx::RS_ZENABLE, 1);
    }
    d->EndScene();
    // The user watches the bake: the view goes below the status text of the tool window, the latest one thirty
    // times a second (showing every view cost a fifth of the bake's time).
    gfx::Surface* back = nullptr;
    const double shownAt = Now();
    // The time is tested first, so the back buffer is fetched only when a view is due to be shown.
    if (shownAt - g_shownTime >= 1.0 / 30.0 && d->GetBackBuffer(0, 0, gfx::BACKBUFFER_TYPE_MONO, &back) == gfx::GFX_OK
        && back) {
        g_shownTime = shownAt;
        const gfx::Rect view { 0, 0, kRadiosityViewSize, kRadiosityViewSize };
        const gfx::Rect window { 0, 150, kRadiosityViewSize, kRadiosityViewSize + 150 };
        d->StretchRect(g_target, &view, back, &view, gfx::TEXF_NONE);
        // GetBackBuffer adds a reference, which has to be given back each time.
        back->Release();
        d->Present(&view, &window, nullptr, nullptr);
    }
    // The mask left blending on; the next view needs opaque drawing.
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    // The frame's light updates, as after a game frame: the map lights' effects and the frame lights.
    UpdateMapLights(&LevelMaps[0]);
    CommitDynamicLights();

    ++g_frames;
    const double now = Now();
    if (g_rateTime == 0.0)
        g_rateTime = now;
    // For example, 900 views in 1.5 s give 600. The count then starts again, so the rate follows
    // the present part of the map.
    if (now - g_rateTime > 1.0) {
        const float rate = float(g_frames / (now - g_rateTime));
        RadiosityFrameRate = rate > 1.0f ? rate : 1.0f;
        g_frames = 0;
        g_rateTime = now;
    }
}

// Draws into the target and with the matrices that RenderTexelView has set. While no map is loaded
// it draws nothing, and the view keeps its sky or clear colour.
void DrawRadiosityScene()
{
    gfx::Device* d = g_device;
    LevelMap& map = LevelMaps[0];
    if (!d || !map.loaded)
        return;
    const bool ao = BuildAmbientOcclusion != 0;
    gfx::Matrix identity;
    gfx::MatrixIdentity(&identity);
    d->SetTransform(gfx::TS_PROJECTION, &g_projection.m[0][0]);
    d->SetTransform(gfx::TS_WORLD, &identity.m[0][0]);
    // Coloured views fade to black from 20 units to the far distance. The ambient-occlusion views draw every
    // surface in the grey of covered sky (MinAoColour), fading to the white of open sky from AoFogStart to the
    // far distance, so that only what lies near the lumel closes its sky.
    float fogStart = 20.0f;
    if (ao) {
        // The fog must start before it ends. With a far distance of 1500, a start of 2000 is set
        // back to 1499, and the setting itself keeps the new value.
        if (float(AoFogStart) > g_far)
            AoFogStart = int32_t(g_far - 1.0f);
        fogStart = float(AoFogStart);
    }
    d->SetRenderState(gfx::RS_FOGENABLE, 1);
    // Fog goes by the distance from the eye and not by depth, so a surface fades equally in the
    // middle and at the side of the view.
    d->SetRenderState(gfx::RS_RANGEFOGENABLE, 1);
    d->SetRenderState(gfx::RS_FOGCOLOR, ao ? 0xFFFFFFFFu : 0u);
    d->SetRenderState(gfx::RS_FOGVERTEXMODE, gfx::FOG_LINEAR);
    d->SetRenderState(gfx::RS_FOGSTART, FloatBits(fogStart));
    d->SetRenderState(gfx::RS_FOGEND, FloatBits(g_far));
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    d->SetVertexShader(nullptr);
    d->SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX2);
    d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, 1);
    const uint8_t aoGrey = uint8_t(std::clamp(MinAoColour, 0, 255));
    // Multiplying by 0x010101 copies the grey into the three channels: 0x40 becomes 0x404040.
    const uint32_t aoColour = 0xFF000000u | aoGrey * 0x010101u;
    // Stays null for vertices of static meshes and for indices out of range; no polygon is then
    // left out for its place beside the lit one.
    const MapPolygon* lit = nullptr;
    if (!RadiosityStaticPass && RadiosityLitObject >= 0 && size_t(RadiosityLitObject) < map.objects.size()
        && RadiosityLitPolygon >= 0 && uint32_t(RadiosityLitPolygon) < map.objects[RadiosityLitObject].polygonCount)
        lit = &map.objects[RadiosityLitObject].polygons[RadiosityLitPolygon];

    const ViewFrustum frustum(g_view * g_projection);
    // Coloured views draw materials of alpha kind 0 first and those of 255 second, the latter with
    // the alpha test on. Other kinds are not drawn. The ambient-occlusion build has only the first
    // round.
    for (int pass = 0; pass < (ao ? 1 : 2); ++pass) {
        const uint8_t wantedBlend = pass == 0 ? 0 : 255;
        d->SetRenderState(gfx::RS_ALPHATESTENABLE, pass == 1 ? 1 : 0);
        // In the second round pixels with alpha below 240 are thrown away, which gives holes with
        // hard edges and needs no sorting by distance.
        d->SetRenderState(gfx::RS_ALPHAREF, 240);
        d->SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_GREATEREQUAL);
        // The polygons the view can see, in map order, as triangles in runs of the same textures: one draw a run.
        g_runs.clear();
        g_runVertices.clear();
        uint32_t colour = 0xFFFFFFFFu;
        for (uint32_t o = 0; o < map.objects.size(); ++o) {
            const MapObject& obj = map.objects[o];
            if (obj.polygonCount == 0)
                continue;
            for (uint32_t j = 0; j < obj.polygonCount; ++j) {
                const MapPolygon& p = obj.polygons[j];
                // The lit polygon itself is left out, as the eye lies in its plane.
                if (lit && int32_t(o) == RadiosityLitObject && int32_t(j) == RadiosityLitPolygon)
                    continue;
                if (lit && SharesEdgeWithLit(obj, p, *lit))
                    continue;
                if (p.flags & kPolyNeverFloor)
                    continue;
                const UsedMaterial& used = map.usedMaterials[p.usedMaterial < kMaxUsedPairs ? p.usedMaterial : 0];
                const ::MapMaterial* mat
                    = used.material < map.materials.size() ? &map.materials[used.material] : nullptr;
                const uint8_t blend = mat ? mat->Byte(mapmat::kAlphaKind) : 0;
                if (ao ? blend != 0 : blend != wantedBlend)
                    continue;
                const bool oneSided = mat && mat->Byte(mapmat::kOneSided) != 0;
                // True when the eye is on the side of the plane that the normal points to.
                const bool facing
                    = p.normal[0] * g_eye.x + p.normal[1] * g_eye.y + p.normal[2] * g_eye.z + p.planeD > 0;
                if (oneSided && !facing && (p.flags & 0x80))
                    continue;
                if (oneSided)
                    colour = facing || ao ? 0xFFFFFFFFu : 0xFF000000u;
                const uint32_t corners = p.CornerCount();
                if (frustum.CullsCorners(obj, p.firstVertex, corners))
                    continue;
                // An index without a lightmap gives null here rather than a read past the list.
                gfx::Texture* lightmap = used.lightmap < map.lightmaps.size() ? map.lightmaps[used.lightmap] : nullptr;
                gfx::Texture* t0 = ao     ? g_textures[kRadiosityAmbientOcclusion]
                    : RadiositySecondPass ? lightmap
                                          : MaterialTexture(map, p.usedMaterial);
                gfx::Texture* t1 = ao || RadiositySecondPass ? nullptr : lightmap;
                // A new run begins when either texture changes. Map order is kept, so the same
                // pair may appear in several runs.
                if (g_runs.empty() || g_runs.back().t0 != t0 || g_runs.back().t1 != t1)
                    g_runs.push_back({ t0, t1, uint32_t(g_runVertices.size()), 0 });
                SceneVertex v[4];
                for (uint32_t c = 0; c < corners; ++c) {
                    const MapVertex& mv = obj.vertices[p.firstVertex + c];
                    v[c] = { mv.position[0], mv.position[1], mv.position[2], ao ? aoColour : colour, mv.uv[0], mv.uv[1],
                        mv.lightmapUv[0], mv.lightmapUv[1] };
                }
                // A quad's strip (0, 1, 2, 3) as the triangles (0, 1, 2) and (2, 1, 3).
                g_runVertices.insert(g_runVertices.end(), { v[0], v[1], v[2] });
                if (corners == 4)
                    g_runVertices.insert(g_runVertices.end(), { v[2], v[1], v[3] });
                // Counted in vertices: a triangle adds 3 and a quad 6.
                g_runs.back().count = uint32_t(g_runVertices.size()) - g_runs.back().first;
            }
        }
        for (const SceneRun& run : g_runs) {
            if (ao) {
                // The ambient-occlusion texture times the vertex colour (the colour alone without it).
                d->SetTexture(0, run.t0);
                d->SetTextureStageState(0, gfx::TSS_COLOROP, run.t0 ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG1);
                d->SetTextureStageState(0, gfx::TSS_COLORARG1, run.t0 ? gfx::TA_TEXTURE : gfx::TA_DIFFUSE);
                d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
                d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
            } else if (RadiositySecondPass) {
                d->SetTexture(0, run.t0);
                // The lightmap now sits in stage 0, so this stage has to read the second
                // coordinate set. It is put back to 0 before the models and again at the end.
                d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 1);
                d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
                d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
                d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
                d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
            } else {
                // A material whose texture is not loaded counts as white.
                d->SetTexture(0, run.t0);
                d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 0);
                d->SetTextureStageState(0, gfx::TSS_COLOROP, run.t0 ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG1);
                d->SetTextureStageState(0, gfx::TSS_COLORARG1, run.t0 ? gfx::TA_TEXTURE : gfx::TA_DIFFUSE);
                d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
                d->SetTexture(1, run.t1);
                d->SetTextureStageState(1, gfx::TSS_TEXCOORDINDEX, 1);
                // Doubles the product, so a texture of 0.5 under a lightmap of 0.5 stays 0.5, and
                // brighter lumels can lift it above its own colour.
                d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_MODULATE2X);
                d->SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
                d->SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
            }
            d->DrawPrimitiveUP(
                gfx::PT_TRIANGLELIST, run.count / 3, g_runVertices.data() + run.first, sizeof(SceneVertex));
        }
    }
    d->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    // Models come after both rounds, with the alpha test off again; the depth buffer sorts them
    // against the polygons.
    DrawStaticModelViews(map, ao, aoColour);
    d->SetTextureStageState(0, gfx::TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
}

// Averages the target as RenderTexelView left it. Without resources it returns 0 and does not
// touch out; if the copy or the lock fails, it returns 0 and sets out to zeros.
uint32_t ReadBackViewColour(float* out)
{
    if (!g_device || !g_readBack)
        return 0;
    gfx::Surface* surface = nullptr;
    if (g_readBack->GetSurfaceLevel(0, &surface) != gfx::GFX_OK || !surface)
        return 0;
    uint32_t result = 0;
    gfx::LockedRect lr;
    // Target and read-back texture must have the same size and format for this copy. It waits for
    // the drawing to finish.
    if (g_device->GetRenderTargetData(g_target, surface) == gfx::GFX_OK
        && surface->LockRect(&lr, nullptr, gfx::LOCK_READONLY) == gfx::GFX_OK) {
        const int n = kRadiosityViewSize;
        // The largest sum is 64 * 64 * 255 = 1044480, which a float still holds exactly.
        float sum[3] = {};
        for (int y = 0; y < n; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += row[x * 4 + c];
        }
        surface->UnlockRect();
        const float count = float(n * n);
        if (BuildAmbientOcclusion) {
            // Only the blue channel is used, and its mean is given to all three.
            const float m = sum[0] / count;
            if (out)
                out[0] = out[1] = out[2] = m / 255.0f;
            const uint32_t g = uint32_t(m);
            result = g | g << 8 | g << 16;
        } else {
            const float mb = sum[0] / count, mg = sum[1] / count, mr = sum[2] / count;
            if (out) {
                out[0] = mb / 255.0f;
                out[1] = mg / 255.0f;
                out[2] = mr / 255.0f;
            }
            // The packed colour drops the fraction that out keeps: a mean of 10.5 is 10 here and
            // about 0.041 in out.
            result = uint32_t(mr) << 16 | uint32_t(mg) << 8 | uint32_t(mb);
        }
    } else if (out) {
        out[0] = out[1] = out[2] = 0.0f;
    }
    surface->Release();
    return result;
}

bool PointInTriangleWeights(
    const float point[3], const float a[3], const float b[3], const float c[3], int axisCode, HitWeights& weights)
{
    // Kept for each thread, because a call with another axis code uses the axes of the call before
    // it on the same thread.
    static thread_local int first = 0, second = 0;
    if (axisCode == 1)
        first = 0, second = 1;
    else if (axisCode == 2)
        first = 0, second = 2;
    else if (axisCode == 4)
        first = 1, second = 2;
    // Solves point - a = wb * (b - a) + wc * (c - a) in the two chosen axes. With a = (0, 0), b =
    // (4, 0), c = (0, 4) and the point (1, 2): den = 16, wc = 8 / 16 = 0.5 and wb = 1 / 4 = 0.25,
    // so the point is inside.
    const float d = point[first] - a[first], f = b[first] - a[first], e = c[first] - a[first];
    const float t = point[second] - a[second], v = b[second] - a[second], u = c[second] - a[second];
    float wc = 0, wb = 0;
    bool inside = true;
    if (f != 0.0f) {
        const float den = u * f - v * e;
        // A zero here means that the triangle has no area in this plane. The weights are reset and
        // the point counts as outside.
        if (den == 0.0f) {
            weights = {};
            return false;
        }
        wc = (t * f - v * d) / den;
        inside = wc >= -0.001f && wc <= 1.001f;
        wb = (d - wc * e) / f;
    } else {
        // When b lies level with a on the first axis, dividing by f is impossible. The first axis
        // then gives wc alone, and the second gives wb.
        if (e == 0.0f || v == 0.0f) {
            weights = {};
            return false;
        }
        wc = d / e;
        inside = wc >= 0.0f && wc <= 1.0f;
        wb = (t - wc * u) / v;
    }
    weights.third = wc;
    weights.second = wb;
    // The small tolerance accepts points on an edge that rounding has pushed slightly out. Callers
    // may use the weights even when the result is false.
    return inside && wb >= -0.001f && wb + wc <= 1.001f;
}

float ChannelRatio(float x, float y)
{
    // Two black values count as alike, and the division 0 / 0 is avoided. One zero against a
    // positive value gives 0. The pair 0.2 and 0.8 gives about 0.25.
    if (x == 0.0f && y == 0.0f)
        return 1.0f;
    return x > y ? y / x : x / y;
}

} // namespace devtools
