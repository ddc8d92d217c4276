// The sample meshes of data/ loaded by the reader and drawn through the deferred effect on OpenGL: the skinned
// figure, and the box as static model records of a map; the box's translucent subsets by the legacy renderer.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/frame_passes.h"
#include "effects/mesh_queue.h"
#include "effects/render_passes.h"
#include "gl_deferred_draw_fixture.h"
#include "menu/user_data_dir.h"
#include "persons/camera.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render/static_models.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"
#include "world/level_map.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

class GlMeshDraw : public GlDeferredDrawTest {
protected:
    void SetUp() override
    {
        BumpEnabled = 1;
        StartDeferred({ "pshaders/deffered.psh", "meshes/samples/figure.msh", "meshes/samples/box.msh",
            "textures/samples/checker.bmp", "textures/samples/spot_argb.dds" });
        LookAt({ 0.0f, 40.0f, -140.0f }, { 0.0f, 40.0f, 0.0f });
    }
    void TearDown() override
    {
        mesh.reset();
        ReleaseDeferred();
    }

    // Draws the mesh into the back buffer and reads it back (0x00RRGGBB per pixel).
    std::vector<uint32_t> Draw(Mesh& m)
    {
        return DrawWith([&] { DrawMesh(&m, false, false, false); });
    }
    // Columns of row y that differ from the clear colour.
    static std::pair<int, int> Span(const std::vector<uint32_t>& p, int y)
    {
        int first = -1, last = -1;
        for (int x = 0; x < kSize; ++x)
            if (p[size_t(y * kSize + x)] != kClear) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return { first, last };
    }

    // The sample box as `count` static model records of map slot 0 (fresh records, whatever an earlier test left
    // there), drawn in record order under the view's frustum.
    LevelMap& BoxRecords(size_t count)
    {
        mesh = std::make_unique<Mesh>();
        LoadMeshFile(*mesh, "meshes/samples/box.msh", 0, 0, 0, 0);
        EXPECT_EQ(mesh->loaded, 1);
        EXPECT_EQ(mesh->boneCount, 1u);
        EXPECT_EQ(Meshes[kBoxSlot], nullptr);
        Meshes[kBoxSlot] = mesh.get();
        LevelMap& map = LevelMaps[0];
        map.staticMeshes.assign(count, StaticMeshInstance());
        map.staticMeshOrder.clear();
        for (size_t i = 0; i < count; ++i) {
            map.staticMeshes[i].meshIndex = kBoxSlot;
            map.staticMeshOrder.push_back(int32_t(i));
        }
        const Matrix viewProj = ViewMatrix * ProjectionMatrix;
        ViewCullFrustum.SetFromMatrix(&viewProj.m[0][0]);
        DrawStaticModels = 1;
        return map;
    }
    static void PlaceRecord(StaticMeshInstance& s, const Vector3& at)
    {
        const float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1 };
        std::memcpy(s.bytes + 0x200, placement, sizeof placement);
    }
    static void ClearBoxRecords()
    {
        LevelMaps[0].staticMeshes.clear();
        LevelMaps[0].staticMeshOrder.clear();
        Meshes[kBoxSlot] = nullptr;
    }
    static constexpr int32_t kBoxSlot = 7;

    // The centre of the pixels that differ from the clear colour, and their count.
    static std::tuple<float, float, int> Coverage(const std::vector<uint32_t>& p)
    {
        float sx = 0.0f, sy = 0.0f;
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (p[size_t(y * kSize + x)] != kClear) {
                    sx += float(x) + 0.5f;
                    sy += float(y) + 0.5f;
                    ++n;
                }
        return { n ? sx / float(n) : -1.0f, n ? sy / float(n) : -1.0f, n };
    }
    // Where a world point lands in the back buffer.
    static Vector3 Projected(const Vector3& world)
    {
        const Matrix viewProj = ViewMatrix * ProjectionMatrix;
        Vector3 ndc;
        Vec3TransformCoord(&ndc, &world, &viewProj);
        return { (ndc.x + 1.0f) * 0.5f * float(kSize), (1.0f - ndc.y) * 0.5f * float(kSize), ndc.z };
    }

    std::unique_ptr<Mesh> mesh;
};

} // namespace

TEST_F(GlMeshDraw, SkinnedFigureCoversItsSilhouette)
{
    mesh = std::make_unique<Mesh>();
    LoadMeshFile(*mesh, "meshes/samples/figure.msh", 0, 0, 0, 0);
    ASSERT_EQ(mesh->loaded, 1);
    AnimChannel channel;
    mesh->channelA = mesh->channelB = &channel;
    for (uint8_t hwskin : { 1, 0 }) {
        HwSkinning = hwskin;
        const std::vector<uint32_t> p = Draw(*mesh);
        // The column stands in the middle (x about 20..43 at its mid height); the corners keep the clear colour.
        const auto mid = Span(p, kSize / 2);
        EXPECT_GE(mid.first, 14) << "hwskin " << int(hwskin);
        EXPECT_LE(mid.first, 26) << "hwskin " << int(hwskin);
        EXPECT_GE(mid.second, 37) << "hwskin " << int(hwskin);
        EXPECT_LE(mid.second, 49) << "hwskin " << int(hwskin);
        EXPECT_EQ(p[0], kClear);
        EXPECT_EQ(p[size_t(kSize * kSize - 1)], kClear);
        EXPECT_EQ(p[size_t(kSize / 2)], kClear); // above the head
    }
    HwSkinning = 1;
    // At the last frame the upper bones lean over by 20 degrees each: the top of the column moves sideways.
    const std::vector<uint32_t> still = Draw(*mesh);
    channel.frame = 9.0f;
    const std::vector<uint32_t> bent = Draw(*mesh);
    const int top = 22;
    EXPECT_NE(Span(still, top), Span(bent, top));
    EXPECT_LT(Span(bent, top).first, Span(still, top).first);
}

// Two records of one static mesh, placed left and right of the view: each is drawn at its own placement, and a
// disabled record is left out.
TEST_F(GlMeshDraw, StaticModelRecordsSharingAMeshDrawAtTheirOwnPlacements)
{
    LevelMap& map = BoxRecords(2);
    ASSERT_EQ(Meshes[kBoxSlot], mesh.get());
    PlaceRecord(map.staticMeshes[0], { -40.0f, 0.0f, 0.0f });
    PlaceRecord(map.staticMeshes[1], { 40.0f, 0.0f, 0.0f });

    auto frame = [&] { return DrawWith([&] { DrawMapStaticModels(&map); }); };
    const std::vector<uint32_t> both = frame();
    // Both boxes stand below the eye, one each side of the middle columns, which stay clear.
    const int row = 48;
    EXPECT_NE(both[size_t(row * kSize + 8)], kClear);
    EXPECT_NE(both[size_t(row * kSize + 56)], kClear);
    EXPECT_EQ(both[size_t(row * kSize + kSize / 2)], kClear);
    EXPECT_EQ(CurrentEffectSlot, -1); // the static-model pass ends what it began

    ASSERT_EQ(StaticMeshEnable(0, 0), 0);
    const std::vector<uint32_t> right = frame();
    EXPECT_EQ(right[size_t(row * kSize + 8)], kClear);
    EXPECT_NE(right[size_t(row * kSize + 56)], kClear);
    ClearBoxRecords();
}

// A one-bone mesh is placed by its world matrix once: the box (50 units wide, centred on its origin) drawn away
// from the world origin covers the pixels round the projection of its position, both by the mesh draw and as
// a static model record of a map.
TEST_F(GlMeshDraw, OneBoneMeshCoversItsProjectedPlace)
{
    LevelMap& map = BoxRecords(1);
    ASSERT_EQ(Meshes[kBoxSlot], mesh.get());

    const Vector3 places[] = { { -35.0f, 40.0f, 0.0f }, { 30.0f, 15.0f, 40.0f }, { 5.0f, 75.0f, 120.0f } };
    for (const Vector3& at : places) {
        const Vector3 want = Projected(at);
        SCOPED_TRACE(testing::Message() << "box at " << at.x << ", " << at.y << ", " << at.z);
        for (int viaMap : { 0, 1 }) {
            SCOPED_TRACE(viaMap ? "static model record" : "mesh draw");
            std::vector<uint32_t> p;
            if (viaMap) {
                PlaceRecord(map.staticMeshes[0], at);
                p = DrawWith([&] { DrawMapStaticModels(&map); });
            } else {
                mesh->worldPosition = at;
                p = Draw(*mesh);
            }
            const auto [cx, cy, n] = Coverage(p);
            EXPECT_GT(n, 40);
            EXPECT_NEAR(cx, want.x, 3.0f);
            EXPECT_NEAR(cy, want.y, 3.0f);
            EXPECT_NE(p[size_t(int(want.y) * kSize + int(want.x))], kClear);
        }
    }
    ClearBoxRecords();
}

// With "instace" on, draws of a one-bone mesh that allows instancing are batched: the instanced-mesh pass then
// draws all of them at once, giving the picture the single draws give. Beyond 256 draws in a frame a draw takes the
// ordinary path at once.
TEST_F(GlMeshDraw, InstancedDrawsOfAOneBoneMeshMatchTheSingleDraws)
{
    mesh = std::make_unique<Mesh>();
    LoadMeshFile(*mesh, "meshes/samples/box.msh", 0, 0, 0, 0);
    ASSERT_EQ(mesh->loaded, 1);
    ASSERT_EQ(mesh->boneCount, 1u);
    mesh->instancingAllowed = 1;
    struct Place {
        Vector3 at;
        float yaw;
    };
    const Place places[]
        = { { { -35.0f, 40.0f, 0.0f }, 0.0f }, { { 30.0f, 15.0f, 40.0f }, 0.7f }, { { 5.0f, 75.0f, 120.0f }, 2.0f } };
    auto drawAll = [&] {
        for (const Place& p : places) {
            mesh->worldPosition = p.at;
            mesh->yaw = p.yaw;
            DrawMesh(mesh.get(), false, false, false);
        }
    };
    const uint8_t savedInstancing = Instancing;
    Instancing = 0;
    const std::vector<uint32_t> single = DrawWith(drawAll);
    EXPECT_EQ(InstancedMeshCount(), 0u);
    Instancing = 1;
    const std::vector<uint32_t> batched = DrawWith([&] {
        drawAll();
        EXPECT_EQ(InstancedMeshCount(), 1u);
        EXPECT_EQ(mesh->instanceCount, 3u);
        DrawInstancedMeshes();
    });
    EXPECT_EQ(InstancedMeshCount(), 0u);
    EXPECT_EQ(mesh->instanceCount, 0u);
    EXPECT_EQ(CurrentEffectSlot, -1);
    EXPECT_GT(std::get<2>(Coverage(single)), 120);
    // The two paths transform the corners with different arithmetic: where an edge of the checker texture or of a
    // face falls on a row of pixel centres, a pixel may take its neighbour's colour. A pixel counts as differing
    // when the single draws show its colour neither there nor beside it.
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t want = batched[size_t(y * kSize + x)];
            bool seen = false;
            for (const auto& [dx, dy] : { std::pair { 0, 0 }, { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } }) {
                const int nx = x + dx, ny = y + dy;
                seen |= nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && single[size_t(ny * kSize + nx)] == want;
            }
            differing += seen ? 0 : 1;
        }
    EXPECT_LE(differing, 4);

    // 256 batched draws out of view fill the batch; the next draw is drawn by itself, where it stands.
    const std::vector<uint32_t> overflow = DrawWith([&] {
        mesh->worldPosition = { 0.0f, 40.0f, -1000.0f };
        for (int i = 0; i < 256; ++i)
            DrawMesh(mesh.get(), false, false, false);
        EXPECT_EQ(mesh->instanceCount, 256u);
        mesh->worldPosition = places[0].at;
        mesh->yaw = 0.0f;
        DrawMesh(mesh.get(), false, false, false);
    });
    EXPECT_EQ(mesh->instanceCount, 256u);
    const Vector3 want = Projected(places[0].at);
    EXPECT_NE(overflow[size_t(int(want.y) * kSize + int(want.x))], kClear);
    DrawWith([] { DrawInstancedMeshes(); });
    EXPECT_EQ(InstancedMeshCount(), 0u);
    Instancing = savedInstancing;
}

// The glow pass of static models draws the glowing subsets of the visible records, by their glow strength, and
// nothing for records that are hidden from view or subsets that do not glow.
TEST_F(GlMeshDraw, StaticModelGlowDrawsGlowingSubsetsByTheirStrength)
{
    LevelMap& map = BoxRecords(1);
    const Vector3 at { 0.0f, 40.0f, 0.0f };
    PlaceRecord(map.staticMeshes[0], at);
    map.staticMeshes[0].visible = 1;
    MeshSubset& sub = mesh->subsets[0];
    auto glowFrame = [&] { return DrawWith([] { DrawStaticModelGlow(); }); };
    auto brightness = [](const std::vector<uint32_t>& p) {
        uint64_t sum = 0;
        for (uint32_t c : p)
            if (c != kClear)
                sum += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
        return sum;
    };
    sub.selfIllum = 0;
    sub.materialValue = 0;
    EXPECT_EQ(std::get<2>(Coverage(glowFrame())), 0);

    sub.materialValue = 100;
    const std::vector<uint32_t> full = glowFrame();
    const Vector3 want = Projected(at);
    EXPECT_GT(std::get<2>(Coverage(full)), 40);
    EXPECT_NE(full[size_t(int(want.y) * kSize + int(want.x))], kClear);
    sub.materialValue = 50;
    const double half = double(brightness(glowFrame())) / double(brightness(full));
    EXPECT_NEAR(half, 0.5, 0.05);
    // A self-lit material glows by the mesh's glow base (a quarter) without a glow value.
    sub.materialValue = 0;
    sub.selfIllum = 1;
    EXPECT_NEAR(double(brightness(glowFrame())) / double(brightness(full)), 0.25, 0.05);

    map.staticMeshes[0].visible = 0;
    EXPECT_EQ(std::get<2>(Coverage(glowFrame())), 0);
    ClearBoxRecords();
}

// The legacy renderer draws a translucent subset with a second texture in mode 8 through "texSIalphaglow.psh": the
// base texture lit by the vertex colour plus the glow texture by its alpha, which no light dims and which shows
// through the base's translucent parts; the result is blended over the picture by its alpha.
TEST_F(GlMeshDraw, LegacyGlowSubsetAddsItsUnlitGlowToTheLitBase)
{
    RendererMode = 0; // the mesh is loaded in the legacy renderer's vertex layout
    mesh = std::make_unique<Mesh>();
    LoadMeshFile(*mesh, "meshes/samples/box.msh", 0, 0, 0, 0);
    ASSERT_EQ(mesh->loaded, 1);
    ASSERT_EQ(mesh->boneCount, 1u);
    const std::string text = testing_support::ReadFile(testing_support::RepoDataDir() + "/pshaders/texSIalphaglow.psh");
    ASSERT_EQ(device->CreatePixelShader(text.c_str(), &PixelShaders[4]), GFX_OK);
    const int32_t savedMainView = MainViewFlag;
    MainViewFlag = 1;
    constexpr int kBase = 20, kGlow = 21;
    auto solid = [&](int slot, uint32_t argb) {
        MdlTexture& t = MdlTextures[slot];
        if (t.texture)
            t.texture->Release();
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t.texture, nullptr), GFX_OK);
        LockedRect r;
        ASSERT_EQ(t.texture->LockRect(0, &r, nullptr, 0), GFX_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = argb;
        t.texture->UnlockRect(0);
        t.frameCount = 1;
        t.loaded = true;
    };
    for (uint32_t s = 0; s < mesh->subsetCount; ++s) {
        MeshSubset& sub = mesh->subsets[s];
        sub.blendMode = 2;
        sub.cullMode = 2; // the back faces stay undrawn: one blended layer
        sub.texture = kBase;
        sub.hasSecondTexture = 1;
        sub.secondMode = 8;
        sub.secondTexture = kGlow;
    }
    // No lights: the vertex colour is the material's ambient (white) times the ambient light.
    mesh->lighting = 1;
    Material material {};
    material.diffuse = material.ambient = ColorValue { 1.0f, 1.0f, 1.0f, 1.0f };
    device->SetMaterial(&material);
    device->SetTransform(TS_VIEW, ViewMatrix.data());
    device->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
    mesh->worldPosition = { 0.0f, 40.0f, 0.0f };
    const Vector3 at = Projected(mesh->worldPosition);
    const size_t centre = size_t(int(at.y) * kSize + int(at.x));

    struct Case {
        uint32_t base, glow, ambient;
    };
    const Case cases[] = {
        { 0xFFCC6633u, 0x00FFFFFFu, 0xFFFFFFu }, // no glow: the base as lit
        { 0xFFCC6633u, 0x00FFFFFFu, 0x808080u }, // half the light halves the base
        { 0xFFCC6633u, 0x800000FFu, 0x808080u }, // the glow adds by its alpha, undimmed
        { 0x40CC6633u, 0x00FFFFFFu, 0xFFFFFFu }, // a translucent base blends by its alpha
        { 0x20CC6633u, 0xFF00FF00u, 0x000000u }, // the glow shows through a translucent base in the dark
        { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFu }, // the sum saturates
    };
    auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 255u) / 255.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << std::hex << "base " << c.base << " glow " << c.glow << " ambient " << c.ambient);
        solid(kBase, c.base);
        solid(kGlow, c.glow);
        device->SetRenderState(RS_AMBIENT, 0xFF000000u | c.ambient);
        const uint32_t got = Draw(*mesh)[centre];
        const float light = channel(c.ambient, 0), glowA = channel(c.glow, 24);
        const float alpha = std::max(channel(c.base, 24), glowA);
        for (int shift : { 16, 8, 0 }) {
            const float lit = std::min(channel(c.base, shift) * light + channel(c.glow, shift) * glowA, 1.0f);
            const float want = lit * alpha + channel(kClear, shift) * (1.0f - alpha);
            EXPECT_NEAR(channel(got, shift), want, 2.5f / 255.0f) << "channel at bit " << shift;
        }
    }
    MainViewFlag = savedMainView;
}
