// Map materials and the draw buffers of a map slot: one vertex, tangent and index buffer per used
// (material, lightmap) pair, filled once at load; the shared quad index buffer; the dynamic-light buffers.
#include "world/map_buffers.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/tangents.h"
#include "effects/map_lights.h"
#include "render/mesh_materials.h"
#include "render/resource_loaders.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_loader_private.h"

#include <algorithm>
#include <cmath>

// Turns a loaded map slot into device buffers and prepares its materials for drawing. The loader
// runs SetUpMapMaterial on each material record as it is read, and CreateMapBuffers once the
// sections are in. The latter sizes the buffers from MapCounters and KindQuads, which the polygon
// pass has filled by then, locks them, copies the polygons in and unlocks. ReleaseMapBuffers
// undoes this for ClearMap. LoadMapTextures and InitMapMaterials are separate steps for a slot
// that already holds objects.
gfx::VertexBuffer* MapPositionBuffer = nullptr;
uint32_t MapPositionBufferBytes = 0;

// Hands out pointers into the slot's own arrays, so the result is good until the slot is cleared
// or loaded again. Slots above 1 are refused because the loader makes no index buffers for them.
// An entry can be null.
bool GetMapIndexBuffers(int slot, MapIndexBuffers* out)
{
    if (!out || slot < 0 || slot > 1)
        return false;
    LevelMap& m = LevelMaps[slot];
    if (!m.loaded || m.objectCount == 0)
        return false;
    out->buffers = m.indexBuffers;
    out->byteSizes = m.indexBufferBytes;
    out->is32Bit = m.indexIs32;
    out->count = std::min<uint32_t>(m.usedMaterialCount, kMaxDrawnMaterials);
    return true;
}

namespace {

template <typename T> void ReleaseCom(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Read afresh at each call. The tangent buffer is made with 12 or 84 bytes per vertex by this
// answer and WriteTangents asks again, so the mode may not change between the two.
bool DeferredOn()
{
    return RendererMode == 1;
}

bool ShaderMode()
{
    return HardwareTnL != 0;
}

constexpr gfx::Format kNoFormat = gfx::FMT_UNKNOWN;

// Tries the material's own normal map first; if that gives -1 and the environment kind is 3, the
// base texture's name is tried instead. With either bump switch off the result is -1. It reads
// kEnvKind, so the environment stage has to be done before.
int32_t LoadNormalMapFor(MapMaterial& m)
{
    int32_t index = -1;
    if (BumpEnabled && LevelBumpEnabled)
        index = CreateNormalMapTexture(m.Text(mapmat::kNormalName, 0x2f0 - mapmat::kNormalName).c_str(), false);
    if (index == -1 && BumpEnabled && LevelBumpEnabled && m.Byte(mapmat::kEnvKind) == 3)
        index = CreateMdlTexture(m.TextureName(), 1, 2.0f, 0, kNoFormat, false, false, uint8_t(TextureQuality), true);
    return index;
}

// Writes the six indices of each quad: (4q, 4q+1, 4q+2, 4q+2, 4q+1, 4q+3).
void FillQuadIndices(gfx::IndexBuffer* ib, uint32_t quads)
{
    void* p = nullptr;
    if (!ib || ib->Lock(0, quads * 12, &p, 0) != gfx::GFX_OK || !p)
        return;
    auto* idx = static_cast<uint16_t*>(p);
    for (uint32_t q = 0; q < quads; ++q) {
        const uint16_t b = uint16_t(4 * q);
        // Quad 1 gives 4, 5, 6, 6, 5, 7: two triangles of the same winding that share the edge
        // between corners 1 and 2. Quad 16,383 ends on 65,535, the largest 16-bit index.
        const uint16_t six[6]
            = { b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3) };
        std::copy(six, six + 6, idx + 6 * q);
    }
    ib->Unlock();
}

vector3 V3(const float* p)
{
    vector3 v;
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    return v;
}

// Writes one polygon's corners at b.vertexCount in the locked tangent buffer and leaves that
// cursor alone. The caller moves it after copying the same corners to the main buffer, which keeps
// the two streams in step. Tangents come from the first three corners; a quad's fourth adds just
// its own normal.
void WriteTangents(LevelMap* slot, UsedMaterialBuffers& b, const MapObject& obj, const MapPolygon& p)
{
    const uint32_t corners = p.CornerCount();
    const MapVertex* v = &obj.vertices[p.firstVertex];
    const gfx::Vector2 uv0 { v[0].uv[0], v[0].uv[1] }, uv1 { v[1].uv[0], v[1].uv[1] }, uv2 { v[2].uv[0], v[2].uv[1] };
    if (DeferredOn()) {
        for (uint32_t c = 0; c < corners; ++c) {
            uint32_t packed[3];
            ComputeMapTriangleTangents(
                V3(v[0].position), V3(v[1].position), V3(v[2].position), uv0, uv1, uv2, V3(p.cornerNormals[c]), packed);
            std::memcpy(b.tangentLocked + size_t(b.vertexCount + c) * 12, packed, 12);
        }
        return;
    }
    // Normal, tangent, binormal, three light vectors and the light factors, per corner.
    int32_t chosen[3] = { -1, -1, -1 };
    int found = 0;
    for (int j = 0; j < 3; ++j) {
        chosen[j] = PickMapLight(slot, obj, p, chosen, j);
        if (chosen[j] < 0)
            break;
        ++found;
    }
    // The batch keeps the highest count among its polygons. A polygon with fewer lights has zeros
    // in the remaining rows, because out starts zeroed for each corner.
    b.lightVectorCount = uint8_t(std::max<int>(b.lightVectorCount, found));
    for (uint32_t c = 0; c < corners; ++c) {
        vector3 t, bn;
        const vector3 n = V3(p.cornerNormals[c]);
        ComputeTriangleTangents(V3(v[0].position), V3(v[1].position), V3(v[2].position), uv0, uv1, uv2, n, &t, &bn);
        float out[7][3] = {};
        std::memcpy(out[0], p.cornerNormals[c], 12);
        out[1][0] = t.x, out[1][1] = t.y, out[1][2] = t.z;
        out[2][0] = bn.x, out[2][1] = bn.y, out[2][2] = bn.z;
        for (int j = 0; j < found; ++j) {
            const MapLight& L = *slot->lights[size_t(chosen[j])];
            float d[3];
            for (int a = 0; a < 3; ++a)
                d[a] = L.Float(maplight::kPosition + 4 * a) - v[c].position[a];
            const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The offset to the light is moved into tangent space. Its length is taken again
            // afterwards, as the projection need not preserve it; a light exactly on the corner
            // leaves a zero row.
            float ts[3] = { d[0] * t.x + d[1] * t.y + d[2] * t.z, d[0] * bn.x + d[1] * bn.y + d[2] * bn.z,
                d[0] * n.x + d[1] * n.y + d[2] * n.z };
            const float len = std::sqrt(ts[0] * ts[0] + ts[1] * ts[1] + ts[2] * ts[2]);
            for (int a = 0; a < 3 && len > 0.0f; ++a)
                out[3 + j][a] = ts[a] / len;
            const float nearD = L.Float(maplight::kNear), farD = L.Float(maplight::kFar);
            float f = 1.0f;
            // With near 100 and far 300, a corner at 150 has f = 0.75 and one at 250 has f = 0.25.
            // Doubling and clamping below gives 1 and 0.5, so full strength lasts to the middle of
            // the range. Equal near and far would divide by zero, hence the separate case.
            if (L.bytes[maplight::kAttenuation] && dist >= nearD)
                f = nearD == farD ? 0.0f : 1.0f - (dist - nearD) / (farD - nearD);
            out[6][j] = std::clamp(f * 2.0f, 0.0f, 1.0f);
        }
        std::memcpy(b.tangentLocked + size_t(b.vertexCount + c) * 84, out, 84);
    }
}

} // namespace

// Runs once per record: scaled values are written back in place, so a second run would scale them
// again. A feature whose texture index comes out as -1 has its flag cleared, which without a
// device happens to all of them. The stages read each other's flags, so their order matters.
void SetUpMapMaterial(MapMaterial& m)
{
    using namespace mapmat;
    m.SetFloat(kThousandths, m.Float(kThousandths) * 0.001f);
    m.SetInt(kTextureIndex, 0);
    m.Byte(kGameMaterial) = 0;
    m.SetFloat(0x11c, 0.0f);
    m.SetFloat(0x120, 0.0f);
    // The string fields end inside their room whatever the file holds.
    m.bytes[kEnvIndex - 1] = 0;
    m.bytes[kExtraIndex - 1] = 0;
    m.bytes[kNormalIndex - 1] = 0;
    const bool device = D3DDevice != nullptr;
    const std::string extraName = m.Text(kExtraName, kExtraIndex - kExtraName);
    const std::string envName = m.Text(kEnvName, kEnvIndex - kEnvName);
    // The three extra-texture flags exclude each other: animated wins over compressed, and the
    // plain form is taken when neither is set.
    if (m.Byte(kExtra) && !m.Byte(kAnimatedExtra) && !m.Byte(kCompressedExtra)) {
        const int32_t i = device
            ? (MainViewFlag == 0 ? CreateMdlTexture(extraName.c_str(), 0, 0.0f, 0, kNoFormat, false, false, 0, false)
                                 : CreateMdlTexture(extraName.c_str(), 0, 0.0f, kMipLevelsDetail, gfx::FMT_DXT1, false,
                                     false, 0, false))
            : -1;
        m.SetInt(kExtraIndex, i);
        if (i == -1)
            m.Byte(kExtra) = 0;
    }
    if (m.Byte(kAnimatedExtra)) {
        m.Byte(kExtra) = 0;
        const int32_t i
            = device ? CreateMdlTexture(extraName.c_str(), 0, 0.0f, 0, kNoFormat, false, false, 0, false) : -1;
        m.SetInt(kExtraIndex, i);
        if (i == -1)
            m.Byte(kAnimatedExtra) = 0;
    }
    int32_t env = -1;
    const uint8_t kind = m.Byte(kEnvKind);
    if (device && (kind == 1 || kind == 3))
        env = CreateEnvCubeTexture(envName.c_str(), 0);
    else if (device && (kind == 2 || kind == 4))
        env = CreateMdlTexture(envName.c_str(), 0, 0.0f, 0, gfx::FMT_DXT1, false, false, 0, false);
    m.SetInt(kEnvIndex, env);
    if (env == -1 && kind != 0) {
        // Kind 3 works together with a normal map, so losing the environment texture drops that
        // too. The normal-map stage below then finds nothing to do.
        if (kind == 3)
            m.Byte(kNormalMap) = 0;
        m.Byte(kEnvKind) = 0;
    }
    // Also reached when the animated stage failed, since that has cleared its flag by now; a
    // material that carries the compressed flag as well then gets a second try as DXT1.
    if (!m.Byte(kAnimatedExtra) && m.Byte(kCompressedExtra)) {
        m.Byte(kExtra) = 0;
        const int32_t i
            = device ? CreateMdlTexture(extraName.c_str(), 0, 0.0f, 0, gfx::FMT_DXT1, false, false, 0, false) : -1;
        m.SetInt(kExtraIndex, i);
        if (i == -1)
            m.Byte(kCompressedExtra) = 0;
    }
    if (m.Byte(kNormalMap)) {
        const int32_t i = device ? LoadNormalMapFor(m) : -1;
        m.SetInt(kNormalIndex, i);
        if (i == -1) {
            m.Byte(kNormalMap) = 0;
            if (m.Byte(kEnvKind) == 3)
                m.Byte(kEnvKind) = 0;
        }
    } else if (m.Byte(kEnvKind) == 3) {
        // Kind 3 needs a normal map, so the flag is switched on even though the record did not set
        // it. If no map can be made, both are taken back.
        m.Byte(kNormalMap) = 1;
        const int32_t i = device ? LoadNormalMapFor(m) : -1;
        m.SetInt(kNormalIndex, i);
        if (i == -1) {
            m.Byte(kNormalMap) = 0;
            m.Byte(kEnvKind) = 0;
        }
    }
    m.SetFloat(kHundredths, m.Float(kHundredths) * 0.01f);
    m.SetFloat(kZero324, 0.0f);
    m.SetFloat(kFractionValue, m.Byte(kFraction) / 255.0f);
}

// Expects CurrentMapSlot to be this slot's number, and usedMaterialCount to be final and within
// kMaxDrawnMaterials, which the loader has checked. Failed creations are not returned: the pointer
// stays null and the fill steps below test for it.
bool CreateMapBuffers(LevelMap* slot, uint8_t mode)
{
    gfx::Device* d = D3DDevice;
    const bool tools = mode == kMapLoadTools;
    const bool deferred = DeferredOn();
    if (d && CurrentMapSlot == 0 && !tools && !deferred) {
        StartupLog("CreateVertexBuffer DLight Start");
        slot->dynamicLightCapacity = 16000;
        d->CreateVertexBuffer(896000, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC,
            gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX2, gfx::POOL_DEFAULT, &slot->dynamicLightVB, nullptr);
        StartupLog("CreateVertexBuffer DLight Ok");
        StartupLog("CreateIndexBuffer DLight Start");
        d->CreateIndexBuffer(
            48000, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16, gfx::POOL_DEFAULT, &slot->dynamicLightIB, nullptr);
        StartupLog("CreateIndexBuffer DLight Ok");
        StartupLog("Lock IndexBufDLight");
        StartupLog("Fill IndexBufDLight Start");
        FillQuadIndices(slot->dynamicLightIB, 4000);
        StartupLog("Fill IndexBufDLight Ok");
        StartupLog("Unlock IndexBufDLight");
    }

    // Maxima of the quad and triangle counters.
    MaxQuadCount = 4000;
    MaxTriangleCount = 4000;
    // 4000 is the floor, so the shared index buffer has room for that many quads even on a small
    // map. Base and layer batches are compared, not added up.
    for (uint32_t i = 0; i < slot->usedMaterialCount; ++i) {
        MaxQuadCount = std::max({ MaxQuadCount, MapCounters.baseQuads[i], MapCounters.layerQuads[i] });
        MaxTriangleCount = std::max({ MaxTriangleCount, MapCounters.baseTriangles[i], MapCounters.layerTriangles[i] });
    }
    for (int k = 0; k < 3; ++k) {
        MaxQuadCount = std::max<uint32_t>(MaxQuadCount, KindQuads[k]);
        MaxTriangleCount = std::max<uint32_t>(MaxTriangleCount, KindTriangles[k]);
    }
    // 16-bit quad indices reach 16,384 quads; beyond that they wrap as they always did. Say so once per map.
    if (MaxQuadCount > 16384 && !deferred)
        LOG_WARNING("LoadMap: %u quads in one batch; the shared 16-bit quad indices wrap after 16,384", MaxQuadCount);

    StartupLog("CreateVertexBuffer UsedMaterials Start");
    const bool shader = ShaderMode() && !tools;
    for (uint32_t i = 0; d && i < slot->usedMaterialCount; ++i) {
        UsedMaterialBuffers& b = slot->buffers[i];
        const uint32_t tris = MapCounters.baseTriangles[i], quads = MapCounters.baseQuads[i];
        if (shader) {
            // A pair that was added for a polygon layer may have no base polygons. It gets no
            // vertex or index buffer.
            if (tris + quads == 0)
                continue;
            const MapMaterial& m = slot->materials[slot->usedMaterials[i].material];
            const uint32_t vertices = 3 * tris + 4 * quads;
            const uint8_t env = m.Byte(mapmat::kEnvKind);
            if ((CurrentMapSlot == 0 && deferred) || m.Byte(mapmat::kNormalMap) || env == 3 || env == 4) {
                b.lightVectorCount = 0;
                const uint32_t stride = 12 * (deferred ? 1 : 7);
                d->CreateVertexBuffer(
                    (vertices + 50) * stride, gfx::USAGE_WRITEONLY, 0, gfx::POOL_MANAGED, &b.tangentVB, nullptr);
                void* p = nullptr;
                if (b.tangentVB && b.tangentVB->Lock(0, 0, &p, 0) == gfx::GFX_OK)
                    b.tangentLocked = static_cast<uint8_t*>(p);
            }
            // 28 bytes are a position of 12 and two coordinate pairs of 8, the same layout as
            // MapVertex, so the fill pass can copy corners as a block.
            d->CreateVertexBuffer((vertices + 50) * 28, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ | gfx::FVF_TEX2,
                gfx::POOL_MANAGED, &b.mainVB, nullptr);
            // 16-bit indices end at 65,535, so larger batches switch to 32 bits. Ten triangles and
            // twenty quads make 50 triangles: 300 bytes narrow or 600 wide. Size and width are
            // recorded for GetMapIndexBuffers, as default-pool buffers do not survive a device
            // reset. The indices themselves are not written here.
            const bool wide = vertices >= 65536;
            slot->indexIs32[i] = wide ? 1 : 0;
            slot->indexBufferBytes[i] = (tris + 2 * quads) * (wide ? 12 : 6);
            d->CreateIndexBuffer(slot->indexBufferBytes[i], gfx::USAGE_WRITEONLY,
                wide ? gfx::FMT_INDEX32 : gfx::FMT_INDEX16, gfx::POOL_DEFAULT, &slot->indexBuffers[i], nullptr);
            void* p = nullptr;
            if (b.mainVB && b.mainVB->Lock(0, 0, &p, 0) == gfx::GFX_OK)
                b.mainLocked = static_cast<uint8_t*>(p);
            b.vertexCount = 0;
        } else {
            // Without shaders a vertex is 32 bytes, or 36 with the transformed position, so a
            // triangle takes 96 or 108 bytes and a quad 128 or 144. These buffers are created but
            // not filled here.
            if (tris + quads)
                d->CreateVertexBuffer(tris * 96 + quads * 128, gfx::USAGE_WRITEONLY,
                    gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX2, gfx::POOL_MANAGED, &b.mainVB, nullptr);
            if (!tools && tris + quads)
                d->CreateVertexBuffer(tris * 108 + quads * 144, gfx::USAGE_WRITEONLY,
                    gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX2, gfx::POOL_MANAGED, &b.secondVB, nullptr);
        }
        b.furtherVB = nullptr;
    }
    StartupLog("CreateVertexBuffer UsedMaterials Ok");

    StartupLog("Fill VertexBuffer UsedMaterials Start");
    if (d && shader) {
        for (MapObject& obj : slot->objects)
            for (MapPolygon& p : obj.polygons) {
                UsedMaterialBuffers& b = slot->buffers[p.usedMaterial];
                // vertexCount is the batch's write cursor during this pass, so this records the
                // polygon's first vertex within its pair's buffer.
                p.firstBufferVertex = b.vertexCount;
                if (p.flags & kPolyMaterialFlag40) {
                    MapMaterial& m = slot->materials[slot->usedMaterials[p.usedMaterial].material];
                    m.SetFlags(m.Flags() | 0x40);
                }
                if (!b.mainLocked)
                    continue;
                if (b.tangentLocked)
                    WriteTangents(slot, b, obj, p);
                std::memcpy(b.mainLocked + size_t(b.vertexCount) * 28, &obj.vertices[p.firstVertex],
                    size_t(p.CornerCount()) * 28);
                b.vertexCount += p.CornerCount();
            }
        StartupLog("Unlock VertexBuffer UsedMaterials Start");
        for (uint32_t i = 0; i < slot->usedMaterialCount; ++i) {
            UsedMaterialBuffers& b = slot->buffers[i];
            if (b.tangentLocked)
                b.tangentVB->Unlock();
            if (b.mainLocked)
                b.mainVB->Unlock();
            b.tangentLocked = nullptr;
            b.mainLocked = nullptr;
            // The cursor now becomes the batch's full vertex count, taken from the counters so
            // that batches that were not filled have it too.
            b.vertexCount = 3 * MapCounters.baseTriangles[i] + 4 * MapCounters.baseQuads[i];
        }
        StartupLog("Unlock VertexBuffer UsedMaterials Ok");
    }
    StartupLog("Fill VertexBuffer UsedMaterials Ok");

    StartupLog("CreateIndexBuffer IndexBuffer Start");
    if (d && !deferred)
        d->CreateIndexBuffer(MaxQuadCount * 12, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16, gfx::POOL_MANAGED,
            &slot->sharedQuadIndices, nullptr);
    StartupLog("CreateIndexBuffer IndexBuffer Ok");
    StartupLog("Fill IndexBuffer Start");
    for (uint32_t i = 0; i < slot->usedMaterialCount; ++i) {
        // Clamped because the field has 16 bits: 16,384 quads make 65,536 vertices, which would be
        // stored as 0.
        slot->buffers[i].quadVertexCount = uint16_t(std::min<uint32_t>(4 * MapCounters.baseQuads[i], 65535));
        slot->buffers[i].layerQuadVertexCount = uint16_t(std::min<uint32_t>(4 * MapCounters.layerQuads[i], 65535));
    }
    if (!deferred && MaxQuadCount > 0)
        FillQuadIndices(slot->sharedQuadIndices, MaxQuadCount);
    StartupLog("Fill IndexBuffer Ok");
    for (int k = 0; k < 3; ++k)
        slot->kinds[k].quadVertexCount = uint16_t(std::min<uint32_t>(4u * KindQuads[k], 65535));
    return true;
}

// Copes with a slot that was built in part: null pointers are passed over and a buffer still
// locked is unlocked first. The loop covers the full array, so it does not depend on
// usedMaterialCount being current.
void ReleaseMapBuffers(LevelMap* slot)
{
    for (PolygonKindData& k : slot->kinds)
        ReleaseCom(k.buffer);
    for (gfx::VertexBuffer*& b : slot->furtherKindBuffers)
        ReleaseCom(b);
    ReleaseCom(slot->dynamicLightVB);
    ReleaseCom(slot->dynamicLightIB);
    for (int i = 0; i < kMaxDrawnMaterials; ++i) {
        UsedMaterialBuffers& b = slot->buffers[i];
        if (b.tangentLocked)
            b.tangentVB->Unlock();
        if (b.mainLocked)
            b.mainVB->Unlock();
        // The tangent buffer is released when it exists: the "d" switch may have changed since it was made.
        ReleaseCom(b.tangentVB);
        ReleaseCom(b.mainVB);
        ReleaseCom(b.secondVB);
        ReleaseCom(b.furtherVB);
        ReleaseCom(slot->indexBuffers[i]);
        slot->indexBufferBytes[i] = 0;
        slot->indexIs32[i] = 0;
        b = UsedMaterialBuffers();
    }
    ReleaseCom(slot->sharedQuadIndices);
}

// Looks for a .dds, .ddc or .jpg version of each textured material's file, in that order, and
// otherwise uses the name as given: wall.tga is first tried as wall.dds.
void LoadMapTextures(LevelMap* slot)
{
    if (!slot)
        return;
    slot->texturedMaterialCount = 0;
    if (slot->objectCount == 0)
        return;
    for (MapMaterial& m : slot->materials) {
        if (!m.Byte(mapmat::kTextured))
            continue;
        ++slot->texturedMaterialCount;
        m.SetFloat(0x11c, 0.0f);
        m.SetFloat(0x120, 0.0f);
        std::string name = m.TextureName();
        bool alpha = false, compressed = false;
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            auto withExt = [&](const char* ext) {
                std::string n = name;
                n.replace(dot + 1, std::min<size_t>(3, n.size() - dot - 1), ext);
                return n;
            };
            const std::string dds = withExt("dds"), ddc = withExt("ddc"), jpg = withExt("jpg");
            if (ResFileExists(dds.c_str())) {
                name = dds;
                const uint8_t overlay = m.Byte(mapmat::kOverlay);
                // Alpha and compressed exclude each other: a .dds counts as compressed unless the
                // overlay or alpha kind asks for alpha. A .ddc is compressed, a .jpg neither.
                alpha = overlay == 4 || overlay == 255 || m.Byte(mapmat::kAlphaKind) == 2;
                compressed = !alpha;
            } else if (ResFileExists(ddc.c_str())) {
                name = ddc;
                compressed = true;
            } else if (ResFileExists(jpg.c_str())) {
                name = jpg;
            }
        }
        int32_t index = -1;
        if (TextureQuality == 0 && !alpha && !compressed)
            index = CreateMapTexture(
                name.c_str(), TextureCompression ? gfx::FMT_DXT1 : gfx::FMT_R5G6B5, 0, 0, 0, false, false);
        else
            index = CreateMapTexture(name.c_str(), kNoFormat, 0, 0, 0, compressed, alpha);
        m.SetInt(mapmat::kTextureIndex, index);
        MapTexture* t = GetMapTexture(index);
        RecordSet<uint32_t>(
            m.bytes, mapmat::kAverageColour, ComputeTextureAverageColor(t ? t->texture : nullptr, alpha));
    }
}

// Gives a slot's textured materials the game material number of the main map's material with the
// same texture name, ignoring case. The main map must be loaded first; the first match wins, and
// without one the number stays.
void InitMapMaterials(LevelMap* slot)
{
    LevelMap& main = LevelMaps[0];
    if (!slot || !slot->objectCount || !slot->loaded || !main.objectCount || !main.loaded)
        return;
    for (MapMaterial& m : slot->materials) {
        if (!m.Byte(mapmat::kTextured))
            continue;
        const std::string name = m.TextureName();
        for (const MapMaterial& mm : main.materials) {
            const std::string other = mm.TextureName();
            if (other.size() == name.size() && strcasecmp(other.c_str(), name.c_str()) == 0) {
                m.Byte(mapmat::kGameMaterial) = mm.Byte(mapmat::kGameMaterial);
                break;
            }
        }
    }
}
