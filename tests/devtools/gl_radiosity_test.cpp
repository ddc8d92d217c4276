// The radiosity bake of compiled maps on the OpenGL device: a floor under a wide ceiling whose lightmaps are
// set by hand, so that the light each floor lumel gathers can be worked out from the ceiling's colour and the
// views' weight mask.
#include "ase_writer.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "devtools/radiosity.h"
#include "devtools/tool_settings.h"
#include "gl_test_device.h"
#include "map_fixture.h"
#include "msh_writer.h"
#include "persons/mesh_table.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/os/os.h"
#include "render/mesh.h"

#include <array>
#include <cstdio>
#include <set>

namespace {

class RadiosityBake : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        ASSERT_TRUE(testing_support::MakeGlTestDevice(64, 64, m_glAdapter, m_gl)) << "no OpenGL device";
        m_saved = { devtools::RadiosityFov, devtools::RadiosityDistance, devtools::RadiosityPassCount,
            devtools::BuildAmbientOcclusion, devtools::MinAoColour, devtools::RadiosityPass };
        devtools::RadiosityDistance = 1.0e6f; // fog far beyond the scene
        devtools::RadiosityPassCount = 1;
        devtools::RadiosityPass = 1;
        devtools::SkyTopColour = devtools::SkyBottomColour = 0;
    }
    void TearDown() override
    {
        ClearMap(&LevelMaps[0]);
        // The build loads its static meshes into the game's mesh table.
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* mesh : meshes)
            delete mesh;
        std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
        MeshCount = 0;
        devtools::ReleaseRadiosityResources();
        devtools::RadiosityFov = m_saved.fov;
        devtools::RadiosityDistance = m_saved.distance;
        devtools::RadiosityPassCount = m_saved.passes;
        devtools::BuildAmbientOcclusion = m_saved.ao;
        devtools::MinAoColour = m_saved.minAo;
        devtools::RadiosityPass = m_saved.pass;
        D3DDevice = m_device.get();
        MapFixture::TearDown();
    }

    // The tool's start-up: the views' resources on the OpenGL device, which becomes the program's device.
    void StartViews() { ASSERT_TRUE(devtools::CreateRadiosityResources(m_gl.get())); }

    // Floor (100 x 100 at y 0, facing up) under a ceiling at y 50 that fills every view from the floor (a
    // 120 degree view from 50 below reaches 122 units out at its corners). The
    // build bakes it when the views were started.
    void Build(const devtools::MapBuildSettings& settings) { Compile(Room(50), "room", settings); }

    // The floor under a wide ceiling at height y, with one white material.
    static ase::Scene Room(float y)
    {
        ase::Scene s;
        ase::Material m;
        m.name = "m";
        m.bitmap = "C:\\data\\textures\\a.bmp";
        s.materials = { m };
        ase::Object floor, ceiling;
        floor.name = "floor";
        ase::AddQuad(floor, { 0, 0, 0 }, { 100, 0, 0 }, { 100, 0, 100 }, { 0, 0, 100 }, { 0, 1, 0 });
        ceiling.name = "ceiling";
        const float a = y < 100 ? 200 : 400, b = y < 100 ? 400 : 500;
        ase::AddQuad(ceiling, { -a, y, -a }, { b, y, -a }, { b, y, b }, { -a, y, b }, { 0, -1, 0 });
        s.objects = { floor, ceiling };
        return s;
    }

    void Compile(const ase::Scene& s, const std::string& name, const devtools::MapBuildSettings& settings)
    {
        ASSERT_TRUE(ase::WriteFile(s, m_data / (name + ".ase")));
        const devtools::MapBuildOutcome out = devtools::MapCompiler(m_data / (name + ".ase"), settings, nullptr);
        ASSERT_TRUE(out.ok);
        m_map = out.mapPath;
        m_log = out.logPath;
    }

    // Every lumel of every page set to v (coloured pages) before the bake.
    void FillPages(float v)
    {
        ASSERT_TRUE(LoadMap(&LevelMaps[0], m_map.c_str(), kMapLoadTools));
        const uint32_t pages = LevelMaps[0].lightmapCount;
        FILE* f = std::fopen(m_map.c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fseek(f, long(FirstLightmapOffset), SEEK_SET);
        for (uint32_t i = 0; i < pages; ++i) {
            uint16_t wh[2];
            ASSERT_EQ(std::fread(wh, 2, 2, f), 2u);
            std::fseek(f, 0, SEEK_CUR);
            const std::vector<float> lumels(size_t(wh[0]) * wh[1] * 3, v);
            ASSERT_EQ(std::fwrite(lumels.data(), 12, lumels.size() / 3, f), lumels.size() / 3);
            std::fseek(f, 0, SEEK_CUR);
        }
        std::fclose(f);
        ClearMap(&LevelMaps[0]);
    }

    // The lumel at the middle of the polygon's lightmap block whose normal has the given y, blue..red.
    std::array<float, 3> MiddleLumel(float normalY)
    {
        std::array<float, 3> out { -1, -1, -1 };
        if (!LoadMap(&LevelMaps[0], m_map.c_str(), kMapLoadTools))
            return out;
        for (const MapObject& o : LevelMaps[0].objects)
            for (const MapPolygon& p : o.polygons) {
                if (std::fabs(p.normal[1] - normalY) > 0.01f)
                    continue;
                float u = 0, v = 0;
                for (uint32_t c = 0; c < p.CornerCount(); ++c) {
                    u += o.vertices[p.firstVertex + c].lightmapUv[0] / p.CornerCount();
                    v += o.vertices[p.firstVertex + c].lightmapUv[1] / p.CornerCount();
                }
                FILE* f = std::fopen(m_map.c_str(), "rb");
                std::fseek(f, long(FirstLightmapOffset), SEEK_SET);
                for (uint32_t i = 0; i <= p.lightmap; ++i) {
                    uint16_t wh[2] = {};
                    if (std::fread(wh, 2, 2, f) != 2)
                        break;
                    const size_t lumel = MapVersion >= 768 ? 1 : 12;
                    if (i < p.lightmap) {
                        std::fseek(f, long(size_t(wh[0]) * wh[1] * lumel), SEEK_CUR);
                        continue;
                    }
                    const size_t k = size_t(u * wh[0]) + size_t(v * wh[0]) * wh[0];
                    std::fseek(f, long(k * lumel), SEEK_CUR);
                    if (lumel == 12) {
                        float c[3];
                        if (std::fread(c, 4, 3, f) == 3)
                            out = { c[0], c[1], c[2] };
                    } else {
                        uint8_t b = 0;
                        if (std::fread(&b, 1, 1, f) == 1)
                            out = { b / 255.0f, b / 255.0f, b / 255.0f };
                    }
                }
                std::fclose(f);
                ClearMap(&LevelMaps[0]);
                return out;
            }
        ClearMap(&LevelMaps[0]);
        return out;
    }

    float Gathered(const ase::Scene& s, const std::string& name, float lumelsBefore);

    static float MeanWeight()
    {
        double sum = 0;
        for (int r = 0; r < devtools::kRadiosityViewSize; ++r)
            for (int c = 0; c < devtools::kRadiosityViewSize; ++c)
                sum += devtools::RadiosityWeight(r, c, devtools::kRadiosityViewSize);
        return float(sum / (devtools::kRadiosityViewSize * devtools::kRadiosityViewSize) / 255.0);
    }

    gfx::Ref<gfx::Adapter> m_glAdapter;
    gfx::Ref<gfx::Device> m_gl;
    std::string m_map, m_log;
    struct {
        float fov, distance;
        int32_t passes, ao, minAo, pass;
    } m_saved {};
};

TEST_F(RadiosityBake, FloorGathersTheLitCeilingThroughTheWeightMask)
{
    ASSERT_NO_FATAL_FAILURE(Build({}));
    ASSERT_NO_FATAL_FAILURE(StartViews());
    ASSERT_NO_FATAL_FAILURE(FillPages(0.25f));
    devtools::RadiosityBaker(m_log);
    // The ceiling: lightmap 0.25 doubled on a white material, seen over the whole view.
    const float ceiling = 2.0f * 63.0f / 255.0f;
    const float expected = 0.25f + ceiling * MeanWeight();
    const std::array<float, 3> floor = MiddleLumel(1.0f);
    for (float c : floor)
        EXPECT_NEAR(c, expected, 0.02f);
    EXPECT_EQ(devtools::RadiosityPass, 2);
}

TEST_F(RadiosityBake, SecondPassSeesTheLightOfTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(Build({}));
    ASSERT_NO_FATAL_FAILURE(StartViews());
    ASSERT_NO_FATAL_FAILURE(FillPages(0.25f));
    devtools::RadiosityPassCount = 2;
    devtools::RadiosityBaker(m_log);
    EXPECT_EQ(devtools::RadiosityPass, 3);
    // Pass one as above; in pass two the ceiling shows its lightmap alone, which has gathered the lit floor
    // below it: more than the 0.25 it started from.
    const float first = 0.25f + 2.0f * 63.0f / 255.0f * MeanWeight();
    const float unbounced = first + 63.0f / 255.0f * MeanWeight();
    const std::array<float, 3> floor = MiddleLumel(1.0f);
    for (float c : floor) {
        EXPECT_GT(c, unbounced + 0.02f);
        EXPECT_LE(c, 1.0f);
    }
}

TEST_F(RadiosityBake, AmbientOcclusionReplacesTheLumelWithTheCoveredGrey)
{
    devtools::MapBuildSettings settings;
    settings.BuildAmbientOcclusion = 1;
    devtools::BuildAmbientOcclusion = 1;
    devtools::MinAoColour = 64;
    ASSERT_NO_FATAL_FAILURE(StartViews());
    ASSERT_NO_FATAL_FAILURE(Build(settings));
    EXPECT_EQ(devtools::RadiosityPass, 2);
    // Closed all round: the floor holds the grey of covered sky, whatever it held before.
    const std::array<float, 3> floor = MiddleLumel(1.0f);
    EXPECT_EQ(MapVersion, 768u);
    EXPECT_NEAR(floor[0], 63.0f / 255.0f, 1.5f / 255.0f);
    // The ceiling's middle looks down past the floor's corner: the floor covers a quadrant, open sky the rest.
    const std::array<float, 3> ceiling = MiddleLumel(-1.0f);
    EXPECT_GT(ceiling[0], 0.5f);
    EXPECT_LT(ceiling[0], 0.99f);
}

// An 8 x 8 picture of one colour, as a BMP file.
std::vector<uint8_t> PlainBmp(const gfx::Color4& colour)
{
    gfx::Image image;
    std::vector<uint8_t> bytes;
    const std::vector<gfx::Color4> px(64, colour);
    if (!image.Create(gfx::ImageType::Texture, gfx::ImageFormat::X8R8G8B8, 8, 8, 1, 1)
        || !gfx::WritePixels(image.Format(), px, 8, 8, image.Data(0, 0), image.RowPitchOf(0))
        || !gfx::EncodeBmp(image, bytes))
        bytes.clear();
    return bytes;
}

// Blue, green and red of the first texel of a 32-bit texture (-1 without one).
std::array<int, 3> FirstTexel(gfx::Texture* t)
{
    gfx::LockedRect lr;
    if (!t || t->LockRect(0, &lr, nullptr, gfx::LOCK_READONLY) != gfx::GFX_OK)
        return { -1, -1, -1 };
    const uint8_t* p = static_cast<const uint8_t*>(lr.bits);
    const std::array<int, 3> out { p[0], p[1], p[2] };
    t->UnlockRect(0);
    return out;
}

TEST_F(RadiosityBake, LoadsTheSkySetOfTheMapsNameAndLaysTheOcclusionTextureOverItsViews)
{
    // Each set's top picture in a colour of its own; the shading ramp missing; the occlusion texture half grey.
    const std::string tech = "textures/vorntex_01/tech/";
    Write(tech + "day_top.bmp", PlainBmp({ 1, 0, 0, 1 }));
    Write(tech + "night_top.bmp", PlainBmp({ 0, 1, 0, 1 }));
    Write(tech + "indoor_top.bmp", PlainBmp({ 0, 0, 1, 1 }));
    Write("textures/ambient_occlusion.bmp", PlainBmp({ 0.5f, 0.5f, 0.5f, 1 }));
    devtools::MapBuildSettings settings;
    settings.BuildAmbientOcclusion = 1;
    devtools::BuildAmbientOcclusion = 1;
    devtools::MinAoColour = 64;
    ASSERT_NO_FATAL_FAILURE(StartViews());
    const struct {
        const char* name;
        std::array<int, 3> top; // blue, green, red
    } cases[] = { { "room_d", { 0, 0, 255 } }, { "room_N", { 0, 255, 0 } }, { "room", { 255, 0, 0 } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devtools::RadiosityPass = 1;
        ASSERT_NO_FATAL_FAILURE(Compile(Room(50), c.name, settings));
        EXPECT_EQ(devtools::RadiosityPass, 2) << "the bake did not run without the shading ramp";
        EXPECT_EQ(FirstTexel(devtools::RadiosityTexture(devtools::kRadiositySkyTop)), c.top);
        EXPECT_EQ(devtools::RadiosityTexture(devtools::kRadiosityShade), nullptr);
        EXPECT_EQ(devtools::RadiosityTexture(devtools::kRadiositySkyFront), nullptr);
    }
    // The floor's covered grey (63) comes through the half-grey texture.
    const std::array<float, 3> floor = MiddleLumel(1.0f);
    EXPECT_NEAR(floor[0], 32.0f / 255.0f, 2.5f / 255.0f);
    EXPECT_EQ(devtools::RadiosityTexture(devtools::kRadiosityTextureSlots), nullptr);
}

TEST_F(RadiosityBake, StaticMeshVerticesTakeTheMeasuredGreyAndItsBrightness)
{
    ASSERT_TRUE(os::CreateDirs(m_data / "models"));
    testing_support::WriteFile(m_data / "models/static_barrel.msh", meshgen::Write(meshgen::SampleBarrel(30, 90, 12)));
    ase::Scene s;
    ase::Material m;
    m.name = "m";
    m.bitmap = "C:\\data\\textures\\a.bmp";
    s.materials = { m };
    ase::Object floor, ceiling, barrel;
    floor.name = "floor";
    ase::AddQuad(floor, { 0, 0, 0 }, { 100, 0, 0 }, { 100, 0, 100 }, { 0, 0, 100 }, { 0, 1, 0 });
    ceiling.name = "ceiling";
    ase::AddQuad(ceiling, { -400, 150, -400 }, { 500, 150, -400 }, { 500, 150, 500 }, { -400, 150, 500 }, { 0, -1, 0 });
    barrel.name = "static_barrel.msh";
    barrel.translation = { 50, 0, 50 };
    barrel.meshless = true;
    s.objects = { floor, ceiling, barrel };
    ASSERT_TRUE(ase::WriteFile(s, m_data / "barrel.ase"));
    devtools::BuildAmbientOcclusion = 1;
    devtools::MinAoColour = 64;
    devtools::MapBuildSettings settings;
    settings.BuildAmbientOcclusion = 1;
    ASSERT_NO_FATAL_FAILURE(StartViews());
    ASSERT_TRUE(devtools::MapCompiler(m_data / "barrel.ase", settings, nullptr).ok);

    // Read back from the file: the top of the barrel (60 below the ceiling, facing it) is closed all round.
    ASSERT_TRUE(LoadMap(&LevelMaps[0], (m_data / "barrel.map").c_str(), kMapLoadTools));
    ASSERT_EQ(LevelMaps[0].staticMeshes.size(), 1u);
    const ::StaticMeshInstance& inst = LevelMaps[0].staticMeshes[0];
    const Mesh* mesh = GetMesh(inst.meshIndex);
    ASSERT_TRUE(mesh && mesh->loaded);
    ASSERT_EQ(inst.baseColours.size(), mesh->vertexCount);
    float placement[16];
    inst.Placement(placement);
    std::vector<gfx::Vector3> positions, normals;
    devtools::MeshWorldVertices(*mesh, gfx::Matrix(placement), positions, normals);
    int top = 0;
    for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
        if (normals[k].y < 0.99f)
            continue;
        ++top;
        const uint32_t c = inst.baseColours[k];
        for (int shift : { 0, 8, 16, 24 })
            EXPECT_NEAR(int((c >> shift) & 0xFF), 64, 2) << "vertex " << k << " byte " << shift / 8;
    }
    EXPECT_GT(top, 0);
}

// What the floor's middle lumel gathers in one pass: the lumel after the bake less the lumel before it.
// `lumelsBefore` below 0 keeps the lighting the build gave the map.
float RadiosityBake::Gathered(const ase::Scene& s, const std::string& name, float lumelsBefore)
{
    devtools::ReleaseRadiosityResources();
    Compile(s, name, {});
    if (HasFatalFailure())
        return 0;
    if (lumelsBefore >= 0)
        FillPages(lumelsBefore);
    const float before = MiddleLumel(1.0f)[0];
    StartViews();
    devtools::RadiosityPass = 1;
    devtools::RadiosityBaker(m_log);
    return MiddleLumel(1.0f)[0] - before;
}

TEST_F(RadiosityBake, StaticModelsAndMapLightsShowInTheViews)
{
    // A barrel hanging between the floor and the lit ceiling (40 to 130 above the floor's middle) hides part of
    // the ceiling behind its own darker colours.
    ASSERT_TRUE(os::CreateDirs(m_data / "models"));
    testing_support::WriteFile(m_data / "models/static_barrel.msh", meshgen::Write(meshgen::SampleBarrel(30, 90, 12)));
    ase::Scene open = Room(150);
    ase::Scene hidden = open;
    ase::Object barrel;
    barrel.name = "static_barrel.msh";
    barrel.translation = { 50, 40, 50 };
    barrel.meshless = true;
    hidden.objects.push_back(barrel);
    const float ceiling = Gathered(open, "open", 0.25f);
    const float shaded = Gathered(hidden, "hidden", 0.25f);
    EXPECT_NEAR(ceiling, 2.0f * 63.0f / 255.0f * MeanWeight(), 0.02f);
    EXPECT_LT(shaded, ceiling * 0.8f);
    EXPECT_GE(shaded, 0.0f);

    // A dim lamp halfway up lights the ceiling that the floor sees: the floor gathers more than from the
    // ambient light alone.
    ase::Scene dark = Room(150);
    ase::Scene lamp = dark;
    ase::Light light;
    light.name = "lamp";
    light.color[0] = light.color[1] = light.color[2] = 0.2f;
    light.position = { 50, 75, 50 };
    lamp.lights = { light };
    const float ambient = Gathered(dark, "dark", -1.0f);
    const float lit = Gathered(lamp, "lamp", -1.0f);
    EXPECT_GT(lit, ambient + 0.03f);
    EXPECT_LT(lit, 1.0f);
}

TEST(RadiosityLumelRoutines, RatiosWeightsAndSkySets)
{
    EXPECT_EQ(devtools::ChannelRatio(0, 0), 1.0f);
    EXPECT_EQ(devtools::ChannelRatio(0, 5), 0.0f);
    EXPECT_EQ(devtools::ChannelRatio(4, 2), 0.5f);
    const float a[3] = { 0, 0, 0 }, b[3] = { 10, 0, 0 }, c[3] = { 0, 10, 0 };
    struct Case {
        float p[3];
        bool inside;
    } cases[] = {
        { { 2, 3, 0 }, true },
        { { 5, 5, 0 }, true },
        { { 5, 5.005f, 0 }, true },
        { { 5, 5.1f, 0 }, false },
        { { -0.1f, 2, 0 }, false },
        { { 0, 0, 0 }, true },
    };
    for (const Case& k : cases) {
        HitWeights w;
        EXPECT_EQ(devtools::PointInTriangleWeights(k.p, a, b, c, 1, w), k.inside) << k.p[0] << "," << k.p[1];
        if (k.inside) {
            EXPECT_NEAR(w.second, k.p[0] / 10, 1e-4);
            EXPECT_NEAR(w.third, k.p[1] / 10, 1e-4);
        }
    }
    const float flat[3] = { 5, 0, 0 };
    HitWeights w;
    EXPECT_FALSE(devtools::PointInTriangleWeights(flat, a, b, b, 1, w)); // no extent in the plane
    EXPECT_EQ(devtools::RadiositySkySet("maps/level_d.map"), 0);
    EXPECT_EQ(devtools::RadiositySkySet("maps/level_N.map"), 1);
    EXPECT_EQ(devtools::RadiositySkySet("maps/level.map"), 2);
    EXPECT_EQ(devtools::RadiositySkySet("/home/a.b/maps/level_n.map"), 1);
    EXPECT_EQ(devtools::RadiositySkySet("x_d.dir\\level.map"), 2);
    EXPECT_EQ(devtools::RadiosityWeight(0, 31, 64), 0);
    EXPECT_EQ(devtools::RadiosityWeight(31, 63, 64), 0);
    EXPECT_GT(devtools::RadiosityWeight(31, 32, 64), 250);
}

} // namespace
