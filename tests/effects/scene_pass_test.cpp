// The shader renderer's geometry half on the recording device: the sample map through the map scene into the
// G-buffer (stencil 2, two streams, one effect per run of batches), the scroll of map materials, the scene
// pass's order and targets, the screen quad and the translucent mesh queue.
#include "core/ClipThread.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "effects/console_vars.h"
#include "effects/gbuffer.h"
#include "effects/level_start.h"
#include "effects/light_pass.h"
#include "effects/map_drawing.h"
#include "effects/mesh_queue.h"
#include "effects/render_passes.h"
#include "effects/scene_pass.h"
#include "effects/shadow_maps.h"
#include "effects/shadow_passes.h"
#include "effects/sun_light.h"
#include "effects/weather.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "menu/menu_state.h"
#include "mesh_test_support.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/recording.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh_effects.h"
#include "render/shader_tables.h"
#include "sample_map_fixture.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace gfx;

namespace {

constexpr uint32_t kStencilEnable = RS_STENCILENABLE, kStencilPass = RS_STENCILPASS, kStencilFunc = RS_STENCILFUNC,
                   kStencilRef = RS_STENCILREF;

class GeometryPass : public SampleMapFixture {
protected:
    void SetUp() override
    {
        SampleMapFixture::SetUp();
        Copy("textures/samples/spot_argb.dds");
        HdrMode = 0;
        MenuState = 0;
        CurrentMapPass = 0;
        ClipVolumeFirstPlane = 1;
        ClipThreadControl.active = 0;
        D3DDevice->GetRenderTarget(0, &BackBufferSurface);
        D3DDevice->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        // Inside room A, looking across it towards the doorway.
        LoadSample(0);
    }
    void TearDown() override
    {
        if (PortalVertexBuffer)
            PortalVertexBuffer->Release();
        PortalVertexBuffer = nullptr;
        InvalidateObjects();
        SampleMapFixture::TearDown();
    }
    Recorder* Rec() { return GetRecorder(D3DDevice); }
    static uint32_t State(RenderStateType s)
    {
        uint32_t v = 0;
        D3DDevice->GetRenderState(s, &v);
        return v;
    }
    std::vector<RecordedDraw> IndexedDraws()
    {
        std::vector<RecordedDraw> out;
        for (const RecordedDraw& d : Rec()->Draws())
            if (d.call == "DrawIndexedPrimitive")
                out.push_back(d);
        return out;
    }
    static long Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0)
    {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return long(i);
        return -1;
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return size_t(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(GeometryPass, TheSampleMapFillsTheGBufferWithStencilTwoThroughTheMapScene)
{
    RenderMapScene(&LevelMaps[0]);
    const auto draws = IndexedDraws();
    const LevelMap& map = LevelMaps[0];
    uint32_t visible = 0;
    for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
        // Overlay kinds other than 0 and 255 (the glass pane's) belong to the decal passes.
        const uint8_t overlay = map.materials[map.usedMaterials[i].material].Byte(mapmat::kOverlay);
        visible += map.buffers[i].primitiveCount != 0 && (overlay == 0 || overlay == 255);
    }
    ASSERT_GT(visible, 0u);
    ASSERT_EQ(draws.size(), visible);
    for (const RecordedDraw& d : draws) {
        EXPECT_EQ(d.renderStates[kStencilEnable], 1u);
        EXPECT_EQ(d.renderStates[kStencilPass], uint32_t(STENCILOP_REPLACE));
        EXPECT_EQ(d.renderStates[kStencilFunc], uint32_t(CMP_ALWAYS));
        EXPECT_EQ(d.renderStates[kStencilRef], kStencilGeometry);
        EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 15u);
        EXPECT_EQ(d.stride, 28u);
        EXPECT_EQ(d.declaration, VertexDecls[17]);
        EXPECT_NE(d.program, nullptr); // an effect technique, never the fixed-function path
        EXPECT_NE(d.textures[0], nullptr); // the material's base texture
        EXPECT_GT(d.primitiveCount, 0u);
    }
    // Stream 1 carries the packed normal frames, 12 bytes a vertex.
    const auto lines = Rec()->Lines();
    EXPECT_GE(Find(lines, "SetStreamSource 1 set 0 12"), 0);
    // The last effect is ended: nothing stays begun after the pass.
    EXPECT_EQ(CurrentEffectSlot, -1);
}

// The sample map's lights as the level compiler wrote them (tools/ase_sample) and the loader read them: the
// light pass and the light update find each one's position, colour and kind where they look for them.
TEST_F(GeometryPass, TheSampleMapsLightsKeepTheirPositionsAndColours)
{
    struct Expected {
        uint8_t kind;
        Vector3 position, colour;
    };
    const Expected table[] = {
        { worldlight::kPoint, { 300, 280, 150 }, { 1.0f, 0.92f, 0.8f } }, // "omni_lamp"
        { worldlight::kSpot, { 550, 290, 650 }, { 0.8f, 0.85f, 1.0f } }, // "spot_main"
        { worldlight::kPoint, { 1300, 200, 400 }, { 1.0f, 0.5f, 0.3f } }, // "dynamic_02_500_lamp"
    };
    const auto& lights = LevelMaps[0].lights;
    ASSERT_EQ(lights.size(), std::size(table)) << "the disabled torch is not kept";
    UpdateMapLights(&LevelMaps[0]);
    for (size_t i = 0; i < std::size(table); ++i) {
        const MapLight& l = *lights[i];
        EXPECT_EQ(l.bytes[worldlight::kKind], table[i].kind) << i;
        const Vector3 p = LightVec(l, worldlight::kPosition), c = LightVec(l, worldlight::kBaseColor);
        EXPECT_FLOAT_EQ(p.x, table[i].position.x) << i;
        EXPECT_FLOAT_EQ(p.y, table[i].position.y) << i;
        EXPECT_FLOAT_EQ(p.z, table[i].position.z) << i;
        EXPECT_NEAR(c.x, table[i].colour.x, 1e-5f) << i;
        EXPECT_NEAR(c.y, table[i].colour.y, 1e-5f) << i;
        EXPECT_NEAR(c.z, table[i].colour.z, 1e-5f) << i;
    }
    // A light without an effect shines in its base colour; the spot points from its target (550, 0, 450) back at
    // itself.
    const Vector3 current = LightVec(*lights[0], worldlight::kCurrentColor);
    EXPECT_NEAR(current.x, 1.0f, 1e-5f);
    EXPECT_NEAR(current.z, 0.8f, 1e-5f);
    const Vector3 d = LightVec(*lights[1], worldlight::kDirection);
    const float length = std::sqrt(290.0f * 290.0f + 200.0f * 200.0f);
    EXPECT_NEAR(d.x, 0.0f, 1e-5f);
    EXPECT_NEAR(d.y, 290.0f / length, 1e-5f);
    EXPECT_NEAR(d.z, 200.0f / length, 1e-5f);
}

// The shadow-map passes draw the map's faces into their block of the shadow map, with depth writes, and put
// the frame's targets back; the matrix they write takes a point in front of the light into that block.
TEST_F(GeometryPass, ShadowMapsDrawTheMapIntoTheirBlockAndWriteTheirMatrix)
{
    ASSERT_NE(ShadowColorSurface, nullptr);
    // Every face of the map but those of decal materials (the glass pane's), seen or not.
    const LevelMap& map = LevelMaps[0];
    uint32_t mapFaces = 0, oneSidedFaces = 0;
    for (const MapObject& o : map.objects)
        for (const MapPolygon& p : o.polygons) {
            const MapMaterial& m = map.materials[map.usedMaterials[p.usedMaterial].material];
            if (m.Byte(mapmat::kOverlay) != 0)
                continue;
            mapFaces += p.CornerCount() == 4 ? 2 : 1;
            if (m.Byte(mapmat::kOneSided))
                oneSidedFaces += p.CornerCount() == 4 ? 2 : 1;
        }
    ASSERT_GT(mapFaces, 40u);
    ASSERT_GT(oneSidedFaces, 0u);
    // The map's triangles by their corners, read from the batches' vertex buffers, with their material's sidedness.
    using Corners = std::array<float, 9>;
    std::map<Corners, bool> mapTriangles; // corners -> one-sided
    for (const MapObject& o : map.objects)
        for (const MapPolygon& p : o.polygons) {
            const MapMaterial& m = map.materials[map.usedMaterials[p.usedMaterial].material];
            VertexBuffer* vb = map.buffers[p.usedMaterial].mainVB;
            void* data = nullptr;
            if (m.Byte(mapmat::kOverlay) != 0 || !vb || vb->Lock(0, 0, &data, LOCK_READONLY) != GFX_OK)
                continue;
            const auto* bytes = static_cast<const uint8_t*>(data);
            auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
                Corners t;
                const uint32_t v[3] = { a, b, c };
                for (int i = 0; i < 3; ++i)
                    std::memcpy(&t[size_t(3 * i)], bytes + size_t(p.firstBufferVertex + v[i]) * 28, 12);
                mapTriangles[t] = m.Byte(mapmat::kOneSided) != 0;
            };
            add(0, 1, 2);
            if (p.CornerCount() == 4)
                add(2, 1, 3);
            vb->Unlock();
        }
    ASSERT_EQ(mapTriangles.size(), size_t(mapFaces));
    // The triangles a view's draws hold: each one of the map's, one-sided ones culled counter-clockwise (their backs,
    // turned away from the light, cast), two-sided ones not culled. Every triangle with a corner inside the view
    // (`inside`) is among them.
    auto viewTriangles
        = [&](const std::vector<RecordedDraw>& draws, const std::function<bool(const Vector3&)>& inside) {
              std::set<Corners> drawn;
              for (const RecordedDraw& d : draws)
                  for (size_t i = 0; i + 2 < d.indices.size(); i += 3) {
                      Corners t;
                      for (size_t k = 0; k < 3; ++k)
                          for (uint32_t c = 0; c < 3; ++c)
                              t[3 * k + c] = d.VertexFloat(d.indices[i + k], c);
                      const auto found = mapTriangles.find(t);
                      if (found == mapTriangles.end()) {
                          ADD_FAILURE() << "a triangle that is not the map's";
                          continue;
                      }
                      EXPECT_EQ(d.renderStates[RS_CULLMODE], found->second ? uint32_t(CULL_CCW) : uint32_t(CULL_NONE));
                      drawn.insert(t);
                  }
              for (const auto& [t, oneSided] : mapTriangles) {
                  const bool seen
                      = inside({ t[0], t[1], t[2] }) || inside({ t[3], t[4], t[5] }) || inside({ t[6], t[7], t[8] });
                  if (seen)
                      EXPECT_EQ(drawn.count(t), 1u)
                          << "a triangle in the view is left out: " << t[0] << " " << t[1] << " " << t[2];
              }
              return drawn.size();
          };
    auto shadowDraws = [&] {
        std::vector<RecordedDraw> out;
        for (const RecordedDraw& d : Rec()->Draws())
            if (d.renderTargets[0] == ShadowColorSurface) {
                EXPECT_EQ(d.depthStencil, ShadowDepthSurface);
                EXPECT_EQ(d.renderStates[RS_ZWRITEENABLE], 1u);
                EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 1u) << "the depth goes to the float map's red";
                EXPECT_NE(d.program, nullptr);
                out.push_back(d);
            }
        return out;
    };
    auto faces = [](const std::vector<RecordedDraw>& draws, size_t from, size_t to) {
        uint32_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += draws[i].primitiveCount;
        return n;
    };
    // The lights' own passes keep the faces of one-sided materials that are turned away from the light (culling
    // counter-clockwise ones), two-sided ones whole; the sun's draws every face.
    auto culledFaces = [](const std::vector<RecordedDraw>& draws, uint32_t cull) {
        uint32_t n = 0;
        for (const RecordedDraw& d : draws)
            n += d.renderStates[RS_CULLMODE] == cull ? d.primitiveCount : 0;
        return n;
    };
    auto texture = [](const Matrix& m, const Vector3& p) {
        Vector4 t;
        Vec3Transform(&t, &p, &m);
        return Vector3 { t.x / t.w, t.y / t.w, t.z / t.w };
    };
    const float half = 0.5f / float(ShadowMapSize);

    // Spot lights: the block of the size class; the cone's axis lands in the block's centre.
    LightPass.position = { 550.0f, 290.0f, 650.0f };
    LightPass.direction = { 0.0f, -1.0f, 0.0f };
    LightPass.coneAngle = 1.0f;
    LightPass.coneLength = 600.0f;
    LightPass.radius = 600.0f;
    for (const auto& [sizeClass, size] :
        { std::pair<uint8_t, uint32_t> { 0, 1024 }, { 1, 768 }, { 7, 64 }, { 9, 64 } }) {
        Rec()->Clear();
        Matrix m = Matrix::Identity();
        DrawSpotShadowMap(1, 1, &LevelMaps[0], &m, sizeClass);
        const auto draws = shadowDraws();
        ASSERT_FALSE(draws.empty()) << int(sizeClass);
        EXPECT_EQ(draws[0].viewport.width, size);
        EXPECT_EQ(draws[0].viewport.height, size);
        const float centre = 0.5f * float(size) / float(ShadowMapSize) + half;
        // The cone's view is where the matrix takes a point into the block, in front of the light.
        const float reach = 0.5f * float(size) / float(ShadowMapSize) * 0.999f;
        const size_t drawn = viewTriangles(draws, [&](const Vector3& p) {
            Vector4 t;
            Vec3Transform(&t, &p, &m);
            return t.w > 0.0f && std::fabs(t.x / t.w - centre) < reach && std::fabs(t.y / t.w - centre) < reach
                && t.z / t.w > 0.0f && t.z / t.w < 1.0f;
        });
        EXPECT_GT(drawn, 0u);
        EXPECT_LT(drawn, size_t(mapFaces)) << "the faces outside the cone are left out";
        const Vector3 c = texture(m, { 550.0f, 90.0f, 650.0f });
        EXPECT_NEAR(c.x, centre, 1e-4f);
        EXPECT_NEAR(c.y, centre, 1e-4f);
        EXPECT_GT(c.z, 0.0f);
        EXPECT_LT(c.z, 1.0f);
        Surface* target = nullptr;
        D3DDevice->GetRenderTarget(0, &target);
        EXPECT_EQ(target, BackBufferSurface) << "the frame's target comes back";
        target->Release();
    }

    // Point lights: six faces in a 3 x 2 block of equal squares, each drawing the map's faces in its view (a light
    // without a cache draws every face).
    DeletePSMLightCashe();
    LightPass.position = { 300.0f, 280.0f, 150.0f };
    LightPass.radius = 900.0f;
    for (const auto& [sizeClass, size] :
        { std::pair<uint8_t, uint32_t> { 0, 512 }, { 1, 448 }, { 4, 256 }, { 6, 128 }, { 7, 64 }, { 8, 64 } }) {
        Rec()->Clear();
        Matrix m;
        DrawOmniShadowMap(0, 1, &LevelMaps[0], &m, sizeClass);
        EXPECT_EQ(OmniLayout(sizeClass).faceSize, size);
        const auto draws = shadowDraws();
        ASSERT_FALSE(draws.empty()) << int(sizeClass);
        size_t total = 0;
        for (uint32_t f = 0; f < 6; ++f) {
            std::vector<RecordedDraw> face;
            for (const RecordedDraw& d : draws)
                if (d.viewport.x == f % 3 * size && d.viewport.y == f / 3 * size) {
                    EXPECT_EQ(d.viewport.width, size);
                    face.push_back(d);
                }
            const Matrix view = OmniFaceViewProjection(LightPass.position, int(f), LightPass.radius);
            const size_t drawn = viewTriangles(face, [&](const Vector3& p) {
                Vector4 t;
                Vec3Transform(&t, &p, &view);
                return std::fabs(t.x) < t.w && std::fabs(t.y) < t.w && t.z > 0.0f && t.z < t.w;
            });
            EXPECT_GT(drawn, 0u) << f;
            total += drawn;
        }
        EXPECT_EQ(total, faces(draws, 0, draws.size()));
        EXPECT_LT(total, 6u * mapFaces) << "each face leaves out what lies outside its view";
    }
    // A cached world light draws the faces the view reaches, each in its own square; during a capture, whose views
    // were not marked, all six.
    InitPSMLightCashe(0);
    ASSERT_NE(GetPSMLightCashe(0), nullptr);
    MapLight& lamp0 = *GetWorldLight(0);
    const uint8_t seen[6] = { 0, 1, 0, 1, 1, 0 };
    std::memcpy(lamp0.bytes + worldlight::kFaceVisible, seen, 6);
    for (const int32_t capture : { 0, 1 }) {
        CaptureActive = capture;
        Rec()->Clear();
        Matrix m;
        DrawOmniShadowMap(0, 1, &LevelMaps[0], &m, 0);
        std::vector<uint32_t> drawn; // face of each draw, by its viewport
        for (const RecordedDraw& d : shadowDraws())
            drawn.push_back(d.viewport.x / 512 + 3 * (d.viewport.y / 512));
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        const std::vector<uint32_t> expected
            = capture ? std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 } : std::vector<uint32_t> { 1, 3, 4 };
        EXPECT_EQ(drawn, expected) << "capture " << capture;
    }
    CaptureActive = 0;
    DeletePSMLightCashe();
    // Each face looks along its axis: a point 100 units along it lands in the middle of that face's view.
    const Vector3 lamp { 300.0f, 280.0f, 150.0f };
    const Vector3 axes[6] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    for (int f = 0; f < 6; ++f) {
        const Vector3 c = texture(OmniFaceViewProjection(lamp, f, 900.0f), lamp + axes[f] * 100.0f);
        EXPECT_NEAR(c.x, 0.0f, 1e-5f) << f;
        EXPECT_NEAR(c.y, 0.0f, 1e-5f) << f;
        EXPECT_NEAR(c.z, 900.0f / 895.0f * (1.0f - 5.0f / 100.0f), 1e-5f) << f;
    }

    // The sun: a whole-level tile's centre lands in the centre of the sun's block; the tile serves one map only.
    MapLight& sun = *LevelMaps[0].lights[0];
    const Vector3 savedDirection = LightVec(sun, worldlight::kDirection);
    SetLightVec(sun, worldlight::kDirection, { 0.3f, 1.0f, 0.2f });
    Deferred_Dir_Light.nearDistance = 10.0f;
    Deferred_Dir_Light.farDistance = 1500.0f;
    SetSunClipBox({ 0.0f, 0.0f, 0.0f }, { 10000.0f, 300.0f, 10000.0f });
    Rec()->Clear();
    Matrix tile;
    DrawSunShadowMap(0, 1, &LevelMaps[0], &tile);
    const auto draws = shadowDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].viewport.width, kSunShadowSize);
    EXPECT_EQ(faces(draws, 0, draws.size()), mapFaces);
    EXPECT_EQ(culledFaces(draws, CULL_NONE), mapFaces);
    const float sunCentre = 0.5f * float(kSunShadowSize) / float(ShadowMapSize) + half;
    const Vector3 c = texture(tile, { 5000.0f, 150.0f, 5000.0f });
    EXPECT_NEAR(c.x, sunCentre, 1e-4f);
    EXPECT_NEAR(c.y, sunCentre, 1e-4f);
    Matrix slice;
    DrawSunShadowMap(0, 1, &LevelMaps[0], &slice);
    EXPECT_GT(std::fabs(texture(slice, { 5000.0f, 150.0f, 5000.0f }).x - sunCentre), 1e-3f);
    // Along the camera's view, half-way through the range: inside the block, in front of the far plane.
    const Vector3 ahead = texture(slice, { 100.0f + 755.0f, 150.0f - 755.0f * 30.0f / 700.0f, 400.0f });
    EXPECT_GT(ahead.x, half);
    EXPECT_LT(ahead.x, 2.0f * sunCentre);
    EXPECT_GT(ahead.z, 0.0f);
    EXPECT_LT(ahead.z, 1.0f);
    SetLightVec(sun, worldlight::kDirection, savedDirection);
    ReleaseShadowCasters();
}

// With its visibility job run, a sun range draws only the casters the job found in the range's light frustum
// (the faces turned to the sun); the job's lists are used once.
TEST_F(GeometryPass, SunRangeDrawsTheCastersItsVisibilityJobFound)
{
    ASSERT_NE(ShadowColorSurface, nullptr);
    MapLight& sun = *LevelMaps[0].lights[0];
    const Vector3 savedDirection = LightVec(sun, worldlight::kDirection);
    SetLightVec(sun, worldlight::kDirection, { 0.3f, 1.0f, 0.2f });
    SunLightIndex = 0;
    auto shadowFaces = [&] {
        uint32_t n = 0;
        for (const RecordedDraw& d : Rec()->Draws())
            if (d.renderTargets[0] == ShadowColorSurface && d.call == "DrawIndexedPrimitive")
                n += d.primitiveCount;
        return n;
    };
    DeferredDirLight& range = Deferred_Dir_Light;
    range.Begin(1, 0);
    range.nearDistance = 10.0f;
    range.farDistance = 1500.0f;
    Matrix m;
    Rec()->Clear();
    DrawSunShadowMap(0, 1, &LevelMaps[0], &m);
    const uint32_t whole = shadowFaces();

    range.VisibilityJob(0);
    ASSERT_EQ(range.rangeCulled[0], 1);
    uint32_t found = 0;
    const LevelMap& map = LevelMaps[0];
    for (uint32_t b = 0; b < map.usedMaterialCount; ++b)
        if (map.materials[map.usedMaterials[b].material].Byte(mapmat::kOverlay) == 0)
            found += map.jobPrimitiveCounts[0][b];
    ASSERT_GT(found, 0u);
    EXPECT_LT(found, whole) << "faces turned away from the sun are no casters";
    range.currentSplit = 0;
    range.nearDistance = 10.0f;
    range.farDistance = 1500.0f;
    Rec()->Clear();
    Matrix culled;
    DrawSunShadowMap(0, 1, &LevelMaps[0], &culled);
    EXPECT_EQ(shadowFaces(), found);
    EXPECT_EQ(std::memcmp(&culled, &m, sizeof m), 0) << "the same light frustum";

    // A range whose job did not run this frame draws every caster.
    range.currentSplit = 1;
    Rec()->Clear();
    DrawSunShadowMap(0, 1, &LevelMaps[0], &culled);
    EXPECT_EQ(shadowFaces(), whole);
    SetLightVec(sun, worldlight::kDirection, savedDirection);
    SunLightIndex = -1;
    range.rangeCulled[0] = 0;
    ReleaseShadowCasters();
}

TEST_F(GeometryPass, TheFrameDrawsTheMapIntoTheThreeGBufferTargets)
{
    // The whole frame of the shader renderer with the sample map as the level's main map.
    PresentParams.backBufferWidth = 40;
    PresentParams.backBufferHeight = 30;
    ASSERT_EQ(RenderFrameDeferredResult(), GFX_OK);
    const auto lines = Rec()->Lines();
    // The targets step clears the depth target (target 2) to white with depth and stencil.
    ASSERT_GE(Find(lines, "Clear flags 7 colour 0xFFFFFFFF z 1.000000 stencil 0"), 0);
    auto firstTexel = [&](Surface* surface) {
        Ref<Surface> copy;
        EXPECT_EQ(D3DDevice->CreateOffscreenPlainSurface(40, 30,
                      surface == SceneSurfaces[kGBufferDepthSlot] ? FMT_G16R16F : FMT_A8R8G8B8, POOL_SYSTEMMEM,
                      copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(D3DDevice->GetRenderTargetData(surface, copy.get()), GFX_OK);
        LockedRect lr;
        uint32_t v = 0;
        if (copy->LockRect(&lr, nullptr, LOCK_READONLY) == GFX_OK) {
            std::memcpy(&v, lr.bits, 4);
            copy->UnlockRect();
        }
        return v;
    };
    // Only the depth target takes the white clear (the recording device stores the clear colour's bits).
    EXPECT_EQ(firstTexel(SceneSurfaces[kGBufferDepthSlot]), 0xFFFFFFFFu);
    EXPECT_NE(firstTexel(SceneSurfaces[kGBufferNormalSlot]), 0xFFFFFFFFu);
    Ref<Surface> colour;
    ASSERT_EQ(GBufferColourTarget()->GetSurfaceLevel(0, colour.put()), GFX_OK);
    // The map's faces of the G-buffer fill; the lamp's shadow map draws them too, into the shadow map.
    auto draws = IndexedDraws();
    const auto shadows = std::remove_if(
        draws.begin(), draws.end(), [](const RecordedDraw& d) { return d.renderTargets[0] == ShadowColorSurface; });
    EXPECT_GT(draws.end() - shadows, 0) << "the lamp casts shadows";
    draws.erase(shadows, draws.end());
    // The glass pane is blended over the composed frame by the late world pass, not drawn into the G-buffer.
    const auto blended = std::remove_if(
        draws.begin(), draws.end(), [](const RecordedDraw& d) { return d.renderStates[RS_ALPHABLENDENABLE] != 0; });
    EXPECT_GT(draws.end() - blended, 0) << "the glass pane is drawn";
    draws.erase(blended, draws.end());
    ASSERT_FALSE(draws.empty());
    for (const RecordedDraw& d : draws) {
        EXPECT_EQ(d.renderTargets[0], colour.get());
        EXPECT_EQ(d.renderTargets[1], SceneSurfaces[kGBufferNormalSlot]);
        EXPECT_EQ(d.renderTargets[2], SceneSurfaces[kGBufferDepthSlot]);
        EXPECT_EQ(d.renderStates[RS_STENCILREF], kStencilGeometry);
    }
    // The lighting passes draw into the back buffer with the G-buffer unbound as targets.
    const auto all = Rec()->Draws();
    const auto screen = std::find_if(all.begin(), all.end(), [](const RecordedDraw& d) { return d.fvf == 0x40304u; });
    ASSERT_NE(screen, all.end());
    EXPECT_EQ(screen->renderTargets[0], BackBufferSurface);
    EXPECT_EQ(screen->renderTargets[1], nullptr);
}

// The frame's steps in their order with the sample map as the level: the G-buffer targets cleared before the scene
// begins, the map drawn into the G-buffer, the G-buffer unset and the back buffer bound before the scene pass
// clears it and lights it, then the 2D layer's states, the end of the scene and the present.
TEST_F(GeometryPass, TheFrameRunsItsStepsInOrderWithTheLevelLoaded)
{
    PresentParams.backBufferWidth = 40;
    PresentParams.backBufferHeight = 30;
    ASSERT_EQ(RenderFrameDeferredResult(), GFX_OK);
    const auto lines = Rec()->Lines();
    const long targets = Find(lines, "Clear flags 7 colour 0xFFFFFFFF z 1.000000 stencil 0");
    const long begin = Find(lines, "BeginScene");
    const long gbuffer = Find(lines, "SetRenderTarget 1 ", size_t(std::max(begin, 0L)));
    const long unset = Find(lines, "SetRenderTarget 3 none", size_t(std::max(gbuffer, 0L)));
    const long sceneClear = Find(lines, "Clear flags 1 colour 0x0 ", size_t(std::max(unset, 0L)));
    const long fogOff
        = Find(lines, "SetRenderState " + std::to_string(RS_FOGENABLE) + " 0", size_t(std::max(sceneClear, 0L)));
    const long end = Find(lines, "EndScene");
    const long present = Find(lines, "Present");
    const long steps[] = { targets, begin, gbuffer, unset, sceneClear, fogOff, end, present };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_GE(steps[i], 0) << "step " << i;
        if (i > 0)
            EXPECT_LT(steps[i - 1], steps[i]) << "step " << i;
    }
    EXPECT_EQ(Find(lines, "BeginScene", size_t(begin + 1)), -1); // one scene per frame
    // Every G-buffer draw comes before the first draw into the back buffer.
    const auto draws = Rec()->Draws();
    long lastGBuffer = -1, firstBack = -1;
    for (size_t i = 0; i < draws.size(); ++i) {
        if (draws[i].renderTargets[1] == SceneSurfaces[kGBufferNormalSlot])
            lastGBuffer = long(i);
        if (draws[i].renderTargets[0] == BackBufferSurface && firstBack < 0)
            firstBack = long(i);
    }
    ASSERT_GE(lastGBuffer, 0);
    ASSERT_GE(firstBack, 0);
    EXPECT_LT(lastGBuffer, firstBack);
    EXPECT_EQ(draws[size_t(firstBack)].renderTargets[1], nullptr);
}

TEST_F(GeometryPass, NothingVisibleDrawsNothingAndEndsNoEffect)
{
    // Looking away from the level, out of the far clip.
    const float eye[3] = { -90000.0f, 150.0f, 400.0f }, at[3] = { -99000.0f, 150.0f, 400.0f };
    LookAt(eye, at);
    RenderMapScene(&LevelMaps[0]);
    EXPECT_TRUE(IndexedDraws().empty());
    EXPECT_EQ(CurrentEffectSlot, -1);
}

TEST_F(GeometryPass, OverlayKindsDecideDrawingBiasAndScroll)
{
    LevelMap& map = LevelMaps[0];
    struct Case {
        uint8_t overlay;
        bool drawn;
        bool biased;
    };
    const Case cases[] = { { 0, true, false }, { 255, true, true }, { 7, false, false }, { 4, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.overlay));
        for (MapMaterial& m : map.materials) {
            m.Byte(mapmat::kOverlay) = c.overlay;
            m.SetFloat(kMapScrollSpeedU, 0.5f);
            m.SetFloat(kMapScrollSpeedV, -0.25f);
            m.SetFloat(kMapScrollOffsetU, 0.0f);
            m.SetFloat(kMapScrollOffsetV, 0.0f);
        }
        Rec()->Clear();
        RenderMapScene(&map);
        const auto draws = IndexedDraws();
        EXPECT_EQ(!draws.empty(), c.drawn);
        for (const RecordedDraw& d : draws) {
            EXPECT_EQ(d.renderStates[RS_DEPTHBIAS] != 0, c.biased);
        }
        // The bias is taken back after each biased batch (to negative zero).
        if (c.biased) {
            EXPECT_EQ(State(RS_DEPTHBIAS), FloatBits(-0.0f));
        }
        // Every visible batch moves its material's scroll, drawn or not.
        float moved = 0.0f;
        for (const MapMaterial& m : map.materials)
            moved = std::max(moved, m.Float(kMapScrollOffsetU));
        EXPECT_GE(moved, 0.5f);
    }
}

TEST(MapScroll, OffsetsAdvanceByFrameFactorAndWrapAtAMillion)
{
    struct Case {
        float offset, speed, factor, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.5f, 1.0f, 0.5f },
        { 0.0f, 0.5f, 2.0f, 1.0f },
        { 999999.0f, 0.5f, 1.0f, 999999.5f }, // just below: kept
        { 999999.0f, 1.0f, 1.0f, 1000000.0f }, // at: kept
        { 999999.0f, 2.0f, 1.0f, 1.0f }, // just above: loses a million
        { -999999.0f, -2.0f, 1.0f, -1.0f }, // below minus a million: gains one
        { -1000000.0f, 0.0f, 1.0f, -1000000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset + c.speed);
        MapMaterial m;
        m.SetFloat(kMapScrollOffsetU, c.offset);
        m.SetFloat(kMapScrollSpeedU, c.speed);
        m.SetFloat(kMapScrollOffsetV, c.offset);
        m.SetFloat(kMapScrollSpeedV, c.speed);
        AdvanceMapScroll(m, c.factor);
        EXPECT_FLOAT_EQ(m.Float(kMapScrollOffsetU), c.expected);
        EXPECT_FLOAT_EQ(m.Float(kMapScrollOffsetV), c.expected);
    }
    // Without speed nothing moves, whatever the factor.
    MapMaterial still;
    still.SetFloat(kMapScrollOffsetU, 3.0f);
    AdvanceMapScroll(still, 10.0f);
    EXPECT_FLOAT_EQ(still.Float(kMapScrollOffsetU), 3.0f);
}

TEST(ScreenQuad, CornersRaysAndTileCoordinates)
{
    ScreenQuadInputs in;
    in.targetWidth = 640.0f;
    in.targetHeight = 480.0f;
    in.screenWidth = 640.0f;
    in.screenHeight = 480.0f;
    in.fov = 90.0f;
    in.aspect = 4.0f / 3.0f;
    in.zfar = 1000.0f;
    ScreenQuadVertex q[4];
    BuildScreenQuad(in, q);
    struct Expected {
        float x, y, u, v, rx, ry;
    };
    // tan(45 degrees) x 1000 = 1000 up, 1333.3 across.
    const Expected e[4] = { { -0.5f, 479.5f, 0, 1, -1333.333f, -1000.0f }, { -0.5f, -0.5f, 0, 0, -1333.333f, 1000.0f },
        { 639.5f, -0.5f, 1, 0, 1333.333f, 1000.0f }, { 639.5f, 479.5f, 1, 1, 1333.333f, -1000.0f } };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(q[i].x, e[i].x);
        EXPECT_FLOAT_EQ(q[i].y, e[i].y);
        EXPECT_FLOAT_EQ(q[i].z, 0.0001f);
        EXPECT_FLOAT_EQ(q[i].rhw, 0.0001f);
        EXPECT_FLOAT_EQ(q[i].u, e[i].u);
        EXPECT_FLOAT_EQ(q[i].v, e[i].v);
        EXPECT_NEAR(q[i].ray[0], e[i].rx, 0.05f);
        EXPECT_NEAR(q[i].ray[1], e[i].ry, 0.05f);
        EXPECT_NEAR(q[i].ray[2], 1000.0f, 0.05f);
        EXPECT_FLOAT_EQ(q[i].s, e[i].u * 10.0f);
        EXPECT_FLOAT_EQ(q[i].t, e[i].v * 7.5f);
    }
    // A view turned a quarter about y turns the rays with it: the far corners then lie along +x.
    MatrixRotationY(&in.inverseViewRotation, 1.5707964f);
    BuildScreenQuad(in, q);
    for (const ScreenQuadVertex& v : q)
        EXPECT_NEAR(v.ray[0], 1000.0f, 0.1f);
}

TEST(ScenePassRules, AmbientSlotAndScreenMatrix)
{
    const Vector4 plain = FrameAmbient(0x00336699u, false);
    EXPECT_FLOAT_EQ(plain.x, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(plain.y, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(plain.z, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(plain.w, 1.0f);
    const Vector4 night = FrameAmbient(0x00336699u, true);
    EXPECT_FLOAT_EQ(night.x, 4.0f * 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(night.z, 4.0f * 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(night.w, 4.0f);
    EXPECT_EQ(SceneEffectSlot(false), 0);
    EXPECT_EQ(SceneEffectSlot(true), 1);
    // The screen matrix maps the unit square of the look-at view onto clip space: (1, 1) to (1, 1).
    const Matrix m = ScreenPassMatrix();
    Vector3 corner { 1.0f, 1.0f, 0.0f }, out;
    Vec3TransformCoord(&out, &corner, &m);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 1.0f, 1e-5f);
}

TEST_F(GeometryPass, ScenePassDoesNothingInAMenu)
{
    MenuState = 1;
    RenderDeferredScene();
    EXPECT_TRUE(Rec()->Lines().empty());
    MenuState = 0;
}

TEST_F(GeometryPass, ScenePassOrderWithoutLightsUsesTheAmbientOnlyPassOnGeometry)
{
    // The sample map's own lights are taken away: no light pass runs.
    ReleaseLevelLights(LevelMaps[0]);
    SunLightIndex = -1;
    RenderMapScene(&LevelMaps[0]);
    Rec()->Clear();
    RenderDeferredScene();
    const auto lines = Rec()->Lines();
    const auto draws = Rec()->Draws();
    // First the colour clear (colour only: depth and stencil keep the G-buffer's values).
    const long clear = Find(lines, "Clear flags 1 colour 0x0 ");
    ASSERT_GE(clear, 0);
    // The ambient-only pass: one screen-quad fan where the stencil holds 2, reading the G-buffer.
    auto ambient = std::find_if(draws.begin(), draws.end(),
        [](const RecordedDraw& d) { return d.call == "DrawPrimitive" && d.renderStates[RS_STENCILENABLE] == 1; });
    ASSERT_NE(ambient, draws.end());
    EXPECT_EQ(ambient->type, PT_TRIANGLEFAN);
    EXPECT_EQ(ambient->primitiveCount, 2u);
    EXPECT_EQ(ambient->fvf, 0x40304u);
    EXPECT_EQ(ambient->stride, 44u);
    EXPECT_EQ(ambient->renderStates[RS_STENCILFUNC], uint32_t(CMP_EQUAL));
    EXPECT_EQ(ambient->renderStates[RS_STENCILPASS], uint32_t(STENCILOP_KEEP));
    EXPECT_EQ(ambient->renderStates[RS_STENCILREF], kStencilGeometry);
    EXPECT_EQ(ambient->renderStates[RS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(ambient->textures[2], GBufferColourTarget());
    EXPECT_EQ(ambient->textures[1], GBufferNormalTarget());
    // The quad's corners follow the target size.
    EXPECT_FLOAT_EQ(ambient->VertexFloat(0, 0), -0.5f);
    EXPECT_FLOAT_EQ(ambient->VertexFloat(2, 0), RenderTargetWidth - 0.5f);
    // Then the glow sources into their own target, and the composition back on the frame's target.
    const long glow = Find(lines, "SetRenderTarget 0 ", size_t(clear));
    ASSERT_GE(glow, 0);
    EXPECT_GE(Find(lines, "StretchRect", size_t(glow)), 0);
    auto composition = std::find_if(draws.rbegin(), draws.rend(),
        [](const RecordedDraw& d) { return d.call == "DrawPrimitive" && d.fvf == 0x40304u; });
    ASSERT_NE(composition, draws.rend());
    EXPECT_EQ(composition->textures[0], GBufferNormalTarget()); // the copy of the lit frame
    EXPECT_EQ(composition->textures[1], GlowSourceTarget());
    EXPECT_EQ(composition->renderStates[RS_STENCILENABLE], 0u);
    // Depth writes are on again at the end.
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
}

TEST_F(GeometryPass, WithoutASunTheClipThreadGetsTheSoundUpdate)
{
    ClipThreadControl.active = 1;
    ClipThreadControl.command = 0;
    // The sound update runs on this thread; the hand-over only writes the command and kicks (no worker runs here).
    RenderDeferredScene();
    EXPECT_EQ(ClipThreadControl.command, kClipHandshake); // the update itself ran on this thread
    ClipThreadControl.active = 0;
    ClipThreadControl.command = 0;
    ClipThreadControl.busy = false;
}

// Visibility jobs started for a map sun that is then not drawn (its effect keeps it out of the sun pass): their
// done signal is taken before the sound update is handed over, so that no signal is left for a later wait.
TEST_F(GeometryPass, SunJobsOfAnUndrawnSunAreAwaitedBeforeTheSoundUpdate)
{
    ReleaseLevelLights(LevelMaps[0]);
    const int32_t sun = AddWorldLight(0, { 0, 5000, 0 }, { 0, 0, 0 }, 0x00fff0e0, 0, 100000, 90, 1, 0, 1, 0);
    MapLight& l = *GetWorldLight(sun);
    l.bytes[worldlight::kKind] = worldlight::kDirectional;
    l.bytes[worldlight::kEffect] = 8;
    SunLightIndex = sun;
    ClipThreadControl.active = 1;
    Deferred_Dir_Light.jobsStarted = 1;
    ClipThreadControl.doneEvent.Set(); // the worker finished the jobs before the scene pass
    ClipThreadControl.busy = false;
    RenderDeferredScene();
    EXPECT_EQ(ClipThreadControl.command, kClipHandshake); // the update itself ran on this thread
    EXPECT_TRUE(ClipThreadControl.goEvent.Wait(0));
    EXPECT_FALSE(ClipThreadControl.doneEvent.Wait(0));
    EXPECT_EQ(Deferred_Dir_Light.jobsStarted, 0);
    ClipThreadControl.active = 0;
    ClipThreadControl.command = 0;
    ClipThreadControl.busy = false;
    SunLightIndex = -1;
    ReleaseLevelLights(LevelMaps[0]);
}

// A Nak model throws its shadow into a light's view whether or not the camera sees it, placed where its body is;
// not into a view turned away from it, nor from beyond the camera distance its size is drawn to.
TEST_F(GeometryPass, NakModelsCastIntoALightsViewWhereverTheCameraLooks)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox()); // 50 across about its origin
    ASSERT_TRUE(box.loaded);
    constexpr int kSlot = 1000;
    Mesh* const savedMesh = Meshes[kSlot];
    Meshes[kSlot] = &box;
    NakModel record;
    record.active() = record.drawFlag() = record.loaded() = 1;
    record.setMeshIndex(kSlot);
    record.set<int32_t>(nakoff::kReservedSlot, -1);
    record.setScale({ 1, 1, 1 });
    record.setHalfExtent({ 25, 25, 25 });
    record.setVec3(nakoff::kBoxMin, { -25, -25, -25 }); // size class 7,500: drawn up to 4,000 from the camera
    const Vector3 at { 600, 50, 200 };
    record.setBoxCentre(at);
    Matrix pose;
    MatrixTranslation(&pose, at.x, at.y, at.z);
    record.setWorldMatrix(pose);
    NakModel* const savedModels = NakModels;
    const int savedCount = NakModelCount;
    NakModels = &record;
    NakModelCount = 1;
    struct Case {
        const char* what;
        float lookY, cameraDistance;
        bool drawn;
    } cases[] = {
        { "a cone on it", -1.0f, 500.0f, true },
        { "a cone turned away", 1.0f, 500.0f, false },
        { "beyond its size's distance from the camera", -1.0f, 4000.5f, false },
        { "at that distance", -1.0f, 4000.0f, true },
    };
    // The camera stands level with the box on the +x side, looking further along +x: the frame's update measures its
    // distance to the box and finds the box out of its view.
    const CullFrustum savedFrustum = ViewCullFrustum;
    const int32_t savedMainView = MainViewFlag;
    MainViewFlag = 0;
    for (const Case& c : cases) {
        const Vector3 eye { at.x + c.cameraDistance, at.y, at.z }, ahead { eye.x + 100, eye.y, eye.z },
            upright { 0, 1, 0 };
        Matrix cameraView, cameraProjection;
        MatrixLookAtLH(&cameraView, &eye, &ahead, &upright);
        MatrixPerspectiveFovLH(&cameraProjection, 1.2f, 4.0f / 3.0f, 5.0f, 10000.0f);
        const Matrix cameraViewProjection = cameraView * cameraProjection;
        ViewCullFrustum.SetFromMatrix(cameraViewProjection.data());
        const float camera[3] = { eye.x, eye.y, eye.z };
        UpdateNakModelsWith(camera, 1.0f, 0.0f);
        ASSERT_EQ(record.bytes[nakoff::kVisibleState], 0) << c.what;
        const Vector3 light { 600, 250, 200 }, target { 600, 250 + 100 * c.lookY, 200 }, up { 0, 0, 1 };
        Matrix view, projection;
        MatrixLookAtLH(&view, &light, &target, &up);
        MatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 5.0f, 400.0f);
        const Matrix lightViewProjection = view * projection;
        Rec()->Clear();
        DrawModelShadowCasters(&LevelMaps[0], lightViewProjection, 1, nullptr, -1);
        EXPECT_EQ(!Rec()->Draws().empty(), c.drawn) << c.what;
        if (!c.drawn || Rec()->Draws().empty())
            continue;
        // The box's middle lands in the middle of the cone's view: placed by its body, not where it was last drawn.
        Matrix drawn;
        ASSERT_TRUE(DeferredEffectSet.Slot(0)->GetMatrix(DeferredEffectSet.Cell(0, kCellWorldViewProjShadow), drawn));
        const Vector3 middle { 0, 0, 0 };
        Vector4 p;
        Vec3Transform(&p, &middle, &drawn);
        EXPECT_NEAR(p.x / p.w, 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(p.y / p.w, 0.0f, 1e-4f) << c.what;
    }
    ViewCullFrustum = savedFrustum;
    MainViewFlag = savedMainView;
    NakModels = savedModels;
    NakModelCount = savedCount;
    Meshes[kSlot] = savedMesh;
}

// The glow sources take the Nak models of the late pass, drawn with the renderer-mode byte at 0.
TEST_F(GeometryPass, GlowSourcesDrawTheLatePassNakModels)
{
    NakModel records[2];
    for (int i = 0; i < 2; ++i) {
        NakModel& n = records[i];
        n.active() = n.drawFlag() = n.loaded() = 1;
        n.bytes[nakoff::kVisibleState] = 1;
        n.set<int32_t>(nakoff::kLatePass, i); // record 0 belongs to the first pass, record 1 to the late one
    }
    NakModel* const savedModels = NakModels;
    const int savedCount = NakModelCount;
    NakModels = records;
    NakModelCount = 2;
    NakDrawOrder = { 0, 1 };
    NakDrawOrderCount = 2;
    RenderGlowSources();
    EXPECT_EQ(NakModelsDrawnThisPass(), 1u);
    EXPECT_EQ(RendererMode, 1);
    NakDrawOrder.clear();
    NakDrawOrderCount = 0;
    NakModels = savedModels;
    NakModelCount = savedCount;
}

// The composition's fog: the fog end ("zfar" when "fog_end" is -1), its reciprocal span from "fog_start" and the
// level's fog colour (red from byte 2, blue from byte 0).
TEST_F(GeometryPass, CompositionFogTakesTheFogEndSpanAndTheLevelFogColour)
{
    ReleaseLevelLights(LevelMaps[0]);
    SunLightIndex = -1;
    FogDef = 1;
    FogStart = 1000.0f;
    LevelLoader.fogColour = 0x00336699;
    struct Case {
        float fogEnd, expectedEnd;
    } cases[] = { { -1.0f, 5000.0f }, { 3000.0f, 3000.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fogEnd);
        FogEnd = c.fogEnd;
        RenderDeferredScene();
        Effect* fx = DeferredEffectSet.Slot(1);
        ASSERT_NE(fx, nullptr);
        float end = 0.0f, fog1 = 0.0f;
        Vector4 colour;
        ASSERT_TRUE(fx->GetFloat(fx->GetParameterByName("FogEnd"), end));
        ASSERT_TRUE(fx->GetFloat(fx->GetParameterByName("Fog1"), fog1));
        ASSERT_TRUE(fx->GetVector(fx->GetParameterByName("FogColor"), colour));
        EXPECT_FLOAT_EQ(end, c.expectedEnd);
        EXPECT_FLOAT_EQ(fog1, 1.0f / (c.expectedEnd - 1000.0f));
        EXPECT_FLOAT_EQ(colour.x, 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(colour.y, 0x66 / 255.0f);
        EXPECT_FLOAT_EQ(colour.z, 0x99 / 255.0f);
        EXPECT_FLOAT_EQ(colour.w, 1.0f);
    }
    FogDef = 0;
    FogEnd = -1.0f;
    LevelLoader.fogColour = 0;
}

TEST_F(GeometryPass, QueuedTranslucentMeshesReplayWithTheirOwnStateAndTheQueueEmpties)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_TRUE(box.loaded);
    for (uint32_t s = 0; s < box.subsetCount; ++s)
        box.subsets[s].blendMode = 2;
    AnimChannel channel;
    box.channelA = box.channelB = &channel;
    // Two draws of one mesh in one frame, each with its own place and projection.
    const Matrix projectionA = BuildSceneProjection(false);
    ProjectionMatrix = projectionA;
    box.worldPosition = { 10.0f, 0.0f, 0.0f };
    DrawMesh(&box, false, false, false);
    Matrix projectionB = projectionA;
    projectionB._11 *= 2.0f;
    ProjectionMatrix = projectionB;
    box.worldPosition = { 0.0f, 0.0f, 70.0f };
    DrawMesh(&box, false, false, false);
    EXPECT_EQ(QueuedMeshDrawCount(), 2u);
    EXPECT_EQ(Rec()->DrawCount(), 0u);

    Matrix current = projectionA;
    current._22 = 3.0f;
    ProjectionMatrix = current;
    D3DDevice->SetTransform(TS_PROJECTION, &current.m[0][0]);
    Rec()->Clear();
    DrawQueuedMeshes();
    const auto draws = Rec()->Draws();
    ASSERT_GE(draws.size(), 2u);
    // In queueing order, each at its own place, through the fixed-function path with depth writes off.
    EXPECT_FLOAT_EQ(draws.front().world[12], 10.0f);
    EXPECT_FLOAT_EQ(draws.back().world[14], 70.0f);
    for (const RecordedDraw& d : draws) {
        EXPECT_EQ(d.program, nullptr);
        EXPECT_EQ(d.renderStates[RS_ZWRITEENABLE], 0u);
    }
    // Afterwards: the projection and renderer mode are back, the queue is empty and the mesh has its channels.
    EXPECT_EQ(QueuedMeshDrawCount(), 0u);
    EXPECT_EQ(RendererMode, 1);
    EXPECT_FLOAT_EQ(ProjectionMatrix._22, 3.0f);
    Matrix device;
    D3DDevice->GetTransform(TS_PROJECTION, &device.m[0][0]);
    EXPECT_FLOAT_EQ(device._22, 3.0f);
    EXPECT_EQ(box.channelA, &channel);
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
    box.channelA = box.channelB = nullptr;
}

TEST_F(GeometryPass, AMeshWithAnOpaqueSubsetIsDrawnIntoTheGBufferAndNeverQueued)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_TRUE(box.loaded);
    for (uint32_t s = 0; s < box.subsetCount; ++s)
        box.subsets[s].blendMode = s == 0 ? 0 : 2;
    DrawMesh(&box, false, false, false);
    if (CurrentEffectSlot != -1)
        EndEffectPass(CurrentEffectSlot);
    EXPECT_EQ(QueuedMeshDrawCount(), 0u);
    EXPECT_GE(Rec()->DrawCount(), 1u);
}

} // namespace

namespace {

TEST_F(GeometryPass, PortalQuadsTakeTheEnabledOccludersAsTwoTriangles)
{
    const std::vector<OcclusionPortal> saved = OcclusionPortals;
    auto quad = [](float x, uint8_t disabled, uint8_t light) {
        OcclusionPortal p;
        const float corners[4][3] = { { x, 0, 0 }, { x, 100, 0 }, { x, 100, 50 }, { x, 0, 50 } };
        std::memcpy(p.bytes, corners, sizeof corners);
        p.bytes[88] = disabled;
        p.bytes[89] = light;
        return p;
    };
    OcclusionPortals = { quad(1, 0, 0), quad(2, 1, 0), quad(3, 0, 1), quad(4, 0, 0) };
    BuildPortalQuads();
    ASSERT_EQ(PortalVertexCount, 12u);
    void* data = nullptr;
    ASSERT_EQ(PortalVertexBuffer->Lock(0, 0, &data, LOCK_READONLY), GFX_OK);
    const auto* v = static_cast<const float*>(data);
    // Corners 0, 1, 2 then 0, 2, 3 of the first enabled quad, then the fourth quad.
    const float first[6][3] = { { 1, 0, 0 }, { 1, 100, 0 }, { 1, 100, 50 }, { 1, 0, 0 }, { 1, 100, 50 }, { 1, 0, 50 } };
    for (int i = 0; i < 6; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(v[i * 3 + a], first[i][a]) << i;
    EXPECT_FLOAT_EQ(v[6 * 3], 4.0f);
    PortalVertexBuffer->Unlock();
    // None enabled: no vertices.
    OcclusionPortals = { quad(1, 1, 0) };
    BuildPortalQuads();
    EXPECT_EQ(PortalVertexCount, 0u);
    OcclusionPortals = saved;
}

// "light_debug" shows each drawn light's bounds over the frame: a point light's sphere scaled to its radius in the
// colour (stencil counter + 10) << 16, a spot light's pyramid with a red and blue apex; 3 draws through walls, 10 and
// above leave point lights out, 0 shows nothing. The additive blend of the light passes is back afterwards.
TEST_F(GeometryPass, LightDebugShowsTheBoundsOfTheDrawnLights)
{
    RenderMapScene(&LevelMaps[0]);
    UpdateMapLights(&LevelMaps[0]);
    struct Case {
        uint8_t value;
        bool spheres;
        uint32_t depthTest;
    } cases[] = { { 0, false, 0 }, { 1, true, CMP_LESSEQUAL }, { 3, true, CMP_ALWAYS }, { 10, false, CMP_LESSEQUAL } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.value));
        LightDebug = c.value;
        // The recording device's occlusion queries see no pixels: no query of a previous frame is read.
        for (auto& l : LevelMaps[0].lights)
            l->bytes[worldlight::kQueryIssued] = 0;
        Rec()->Clear();
        RenderDeferredScene();
        size_t spheres = 0, pyramids = 0;
        for (const RecordedDraw& d : Rec()->Draws()) {
            const bool sphere = d.fvf == (FVF_XYZ | FVF_NORMAL) && d.program == nullptr;
            const bool pyramid = d.call == "DrawIndexedPrimitiveUP" && d.fvf == (FVF_XYZ | FVF_DIFFUSE)
                && d.renderStates[RS_TEXTUREFACTOR] == 0xFFFFFFFFu;
            if (!sphere && !pyramid)
                continue;
            EXPECT_EQ(d.renderStates[RS_ZFUNC], c.depthTest);
            EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 7u);
            if (sphere) {
                ++spheres;
                const uint32_t factor = d.renderStates[RS_TEXTUREFACTOR];
                EXPECT_EQ(factor & 0xFFFFu, 0u);
                EXPECT_GE(factor >> 16, kFirstLightStencil + 10);
                EXPECT_GT(d.world[0], 1.0f); // scaled to the radius
            } else {
                ++pyramids;
                EXPECT_EQ(d.primitiveCount, 6u);
                EXPECT_EQ(d.VertexU32(0, 3), 0xff0000ffu);
                EXPECT_EQ(d.VertexU32(1, 3), 0u);
            }
        }
        EXPECT_EQ(spheres > 0, c.spheres);
        if (c.value == 0)
            EXPECT_EQ(pyramids, 0u);
        else
            EXPECT_GT(pyramids, 0u) << "the spot light is drawn with its pyramid";
    }
    LightDebug = 0;
    EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));
}

// "portals" 2 and 3 show the switched-on occluder quads that the camera sees, as dark green fans over the frame;
// 0 and 1 show nothing.
TEST_F(GeometryPass, PortalDisplayShowsTheSwitchedOnQuadsInView)
{
    const std::vector<OcclusionPortal> saved = OcclusionPortals;
    const uint8_t savedPortals = PortalsEnabled;
    auto quad = [](float x, uint8_t disabled) {
        OcclusionPortal p;
        const float corners[4][3] = { { x, 100, 350 }, { x, 200, 350 }, { x, 200, 450 }, { x, 100, 450 } };
        std::memcpy(p.bytes, corners, sizeof corners);
        p.bytes[88] = disabled;
        return p;
    };
    // In front of the camera, switched off, behind the camera.
    OcclusionPortals = { quad(500, 0), quad(600, 1), quad(-3000, 0) };
    RenderMapScene(&LevelMaps[0]);
    struct Case {
        uint8_t portals;
        size_t shown;
        uint32_t depthTest;
    } cases[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 1, CMP_LESSEQUAL }, { 3, 1, CMP_ALWAYS } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.portals));
        PortalsEnabled = c.portals;
        Rec()->Clear();
        RenderDeferredScene();
        std::vector<RecordedDraw> shown;
        for (const RecordedDraw& d : Rec()->Draws())
            if (d.call == "DrawPrimitiveUP" && d.fvf == FVF_XYZ && d.renderStates[RS_TEXTUREFACTOR] == 0x2000u)
                shown.push_back(d);
        ASSERT_EQ(shown.size(), c.shown);
        for (const RecordedDraw& d : shown) {
            EXPECT_EQ(d.type, PT_TRIANGLEFAN);
            EXPECT_EQ(d.primitiveCount, 2u);
            EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 500.0f);
            EXPECT_EQ(d.renderStates[RS_ZFUNC], c.depthTest);
            EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
            EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 7u);
            EXPECT_EQ(d.program, nullptr);
        }
    }
    PortalsEnabled = savedPortals;
    OcclusionPortals = saved;
}

} // namespace

namespace {

// Queued translucent meshes receive the composition's fog and glow without HDR (drawn before it) and are drawn
// over the tone-mapped frame with HDR (after it).
TEST_F(GeometryPass, QueuedMeshesComeBeforeTheCompositionWithoutHdrAndAfterItWithHdr)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_TRUE(box.loaded);
    for (uint32_t s = 0; s < box.subsetCount; ++s)
        box.subsets[s].blendMode = 2;
    AnimChannel channel;
    box.channelA = box.channelB = &channel;
    Direct3D = m_adapter.get(); // HDR needs the adapter's R32F render targets
    for (const bool hdr : { false, true }) {
        SCOPED_TRACE(hdr);
        InvalidateObjects();
        HdrMode = hdr ? 1 : 0;
        HdrEnabled = 1;
        D3DDevice->GetRenderTarget(0, &BackBufferSurface);
        D3DDevice->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        ASSERT_EQ(HdrSceneTarget != nullptr && HdrMode != 0, hdr);
        DrawMesh(&box, false, false, false);
        ASSERT_EQ(QueuedMeshDrawCount(), 1u);
        Rec()->Clear();
        RenderDeferredScene();
        const auto draws = Rec()->Draws();
        long mesh = -1, composition = -1;
        for (size_t i = 0; i < draws.size(); ++i) {
            // The light volumes are drawn without a program too, but into the stencil only.
            if (draws[i].program == nullptr && draws[i].fvf != 0x40304u
                && draws[i].renderStates[RS_COLORWRITEENABLE] != 0 && mesh < 0)
                mesh = long(i);
            if (draws[i].fvf == 0x40304u)
                composition = long(i); // the last screen quad is the composition
        }
        ASSERT_GE(mesh, 0);
        ASSERT_GE(composition, 0);
        EXPECT_EQ(mesh < composition, !hdr);
        EXPECT_EQ(QueuedMeshDrawCount(), 0u);
    }
    HdrMode = 0;
    Direct3D = nullptr;
    box.channelA = box.channelB = nullptr;
}

} // namespace
