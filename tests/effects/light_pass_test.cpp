// The deferred light pass on the recording device: size classes, scissor rectangles, culling and the
// stencil values of the light volumes per light kind.
#include "../render/recording_device_fixture.h"
#include "core/config.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "persons/camera.h"
#include "platform/gfx/mesh_shapes.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

namespace {

constexpr float kDeg = 0.017453292f;

class LightPassTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        ScreenWidth = 640.0f;
        ScreenHeight = 480.0f;
        // The camera at the origin looking along +z, 90 degrees vertically.
        const Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * kDeg, 640.0f / 480.0f, 1.0f, 10000.0f);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        ASSERT_EQ(CreateSphereMesh(device.get(), 1.0f, 16, 16, &UnitSphereMesh), GFX_OK);
        ClearDynamicLights();
        ReleaseLevelLights(LevelMaps[0]);
        LightPass.RestoreDeviceObjects();
        LightPass.stencilCounter = kFirstLightStencil;
        LightDisableDist = 5000.0f;
        ShadowsEnabled = 0;
    }
    void TearDown() override
    {
        ReleaseLightPassObjects();
        if (UnitSphereMesh)
            UnitSphereMesh->Release();
        UnitSphereMesh = nullptr;
        ReleaseLevelLights(LevelMaps[0]);
        ClearDynamicLights();
        RecordingDeviceTest::TearDown();
    }
    void FrameLight(Vector3 position, float radius, uint8_t type, float halfAngle)
    {
        const Vector3 forward { 0, 0, 1 };
        AddDynamicLight(position, radius, 0x00ffffff, type, halfAngle, &forward, -1, 0.0f);
        CommitDynamicLights();
    }
    // Stencil reference and function of every draw since the last Clear of the recorder.
    std::vector<std::pair<uint32_t, uint32_t>> VolumeDraws()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const RecordedDraw& d : recorder->Draws())
            out.push_back({ d.renderStates[RS_STENCILREF], d.renderStates[RS_STENCILFUNC] });
        return out;
    }
};

TEST_F(LightPassTest, SizeClassesFollowConeAndDistance)
{
    struct Case {
        uint8_t type;
        float halfAngleDeg, distance;
        uint8_t expected;
    };
    const Case frame[] = {
        { 0, 0, 6000, 7 }, // point, every step passed
        { 1, 30, 1600, 3 }, // 60-degree spot: 1 + two steps
        { 1, 20, 100, 2 }, // 40-degree spot
        { 1, 25, 100, 2 }, // 50 degrees is not above 50
        { 1, 60, 100, 1 }, // 120 degrees still narrow
        { 1, 61, 100, 0 }, // wider than 120: as a point light
        { 0, 0, 750, 0 }, // steps count only when passed
        { 0, 0, 750.5f, 1 },
        { 0, 0, 5000, 6 },
        { 0, 0, 5000.5f, 7 },
    };
    for (const Case& c : frame) {
        ClearDynamicLights();
        FrameLight({ 0, 0, 8000 }, 100, c.type, c.halfAngleDeg * kDeg);
        LightPass.SetupFrameLight(0, c.distance, 0, 0);
        EXPECT_EQ(LightPass.sizeClass, c.expected) << int(c.type) << " " << c.halfAngleDeg << " " << c.distance;
    }
    // World lights start from their shade quality.
    const int32_t w = AddWorldLight(0, { 0, 0, 3000 }, { 0, 0, 0 }, 0x00ffffff, 10, 300, 90, 0, 3, 1, 0);
    LightPass.SetupWorldLight(uint32_t(w), 2100.0f, 0, 0);
    EXPECT_EQ(LightPass.sizeClass, 6);
}

TEST_F(LightPassTest, ScissorRectanglesOfLightsAtKnownPositions)
{
    struct Case {
        Vector3 position;
        float radius;
        ScreenRect expected;
    };
    // x = (0.75 x / z + 1) x 320 and y = (1 - y / z) x 240 over the box corners (worked by hand).
    const Case cases[] = {
        { { 0, 0, 1000 }, 100, { 293, 213, 346, 266 } },
        { { 200, 0, 1000 }, 100, { 341, 213, 400, 266 } }, // left edge from the far corners
        { { -5000, 0, 1000 }, 100, { 0, 213, 0, 266 } }, // clamped to the left edge
    };
    for (const Case& c : cases) {
        const ScreenRect r = LightSphereScreenRect(c.position, c.radius);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // A frame light far away gets its rectangle; inside its sphere (distance <= 0), or as the first lighting
    // pass, the whole screen.
    FrameLight({ 0, 0, 1000 }, 100, 0, 0);
    LightPass.SetupFrameLight(0, 900.0f, 0, 0);
    EXPECT_EQ(LightPass.scissor.left, 293);
    EXPECT_EQ(LightPass.scissor.right, 346);
    LightPass.SetupFrameLight(0, 0.0f, 0, 0);
    EXPECT_EQ(LightPass.scissor.right, 640);
    EXPECT_EQ(LightPass.scissor.bottom, 480);
    LightPass.SetupFrameLight(0, 900.0f, 1, 0);
    EXPECT_EQ(LightPass.scissor.left, 0);
    EXPECT_EQ(LightPass.scissor.right, 640);
}

TEST_F(LightPassTest, WorldLightsCoveringTooFewPixelsAreCulled)
{
    // At 640 pixels across a light needs (640 x 0.046875)^2 = 900 pixels of rectangle: 30 x 30.
    // The half-width h of a box at depth z spans 2 x 0.75 x h / z x 320 pixels across and 2 h / z x 240 down.
    struct Case {
        float radius;
        uint8_t culled;
    };
    const Case cases[] = { { 100.0f, 0 }, { 20.0f, 1 } };
    for (const Case& c : cases) {
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, c.radius, 90, 0, 0, 1, 0);
        LightPass.SetupWorldLight(uint32_t(w), 1000.0f - c.radius, 0, 0);
        EXPECT_EQ(LightPass.culled, c.culled) << c.radius;
    }
}

TEST_F(LightPassTest, FadeAndDisableDistance)
{
    FrameLight({ 0, 0, 1000 }, 100, 0, 0);
    struct Case {
        float distance, fade;
    };
    for (const Case& c :
        { Case { 5000, 0 }, Case { 6000, 0 }, Case { 4500, 0.5f }, Case { 4000, 1 }, Case { 10, 1 } }) {
        LightPass.SetupFrameLight(0, c.distance, 0, 0);
        EXPECT_NEAR(LightPass.fade, c.fade, 1e-5f) << c.distance;
    }
    // World lights pull "light_disable_dist" back to 5000 unless the near-clip option is on.
    const uint8_t saved = MenuLightsNearClip;
    MenuLightsNearClip = 0;
    LightDisableDist = 8000.0f;
    const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 300, 90, 0, 0, 1, 0);
    LightPass.SetupWorldLight(uint32_t(w), 700.0f, 0, 0);
    EXPECT_FLOAT_EQ(LightDisableDist, 5000.0f);
    MenuLightsNearClip = saved;
}

TEST_F(LightPassTest, StencilValuesOfLightVolumes)
{
    struct Case {
        const char* what;
        uint8_t type; // frame light type
        float distance;
        uint32_t counterBefore;
        std::vector<std::pair<uint32_t, uint32_t>> draws; // (reference, function) per volume draw
        uint32_t counterAfter;
    };
    const Case cases[] = {
        { "far point", 0, 900, 8, { { 9, CMP_ALWAYS }, { 9, CMP_EQUAL } }, 10 },
        { "near point", 0, 50, 8, { { 9, CMP_ALWAYS } }, 9 },
        { "far point at 253", 0, 900, 253, { { 254, CMP_ALWAYS }, { 254, CMP_EQUAL } }, 255 },
        { "far point at 254", 0, 900, 254, { { 8, CMP_ALWAYS }, { 8, CMP_EQUAL } }, 9 },
        { "far spot", 1, 900, 20, { { 21, CMP_ALWAYS }, { 21, CMP_EQUAL } }, 22 },
    };
    for (const Case& c : cases) {
        ClearDynamicLights();
        FrameLight({ 0, 0, 1000 }, 100, c.type, 20.0f * kDeg);
        LightPass.SetupFrameLight(0, c.distance, 0, 0);
        LightPass.stencilCounter = c.counterBefore;
        recorder->Clear();
        LightPass.StencilVolume(0);
        EXPECT_EQ(VolumeDraws(), c.draws) << c.what;
        EXPECT_EQ(LightPass.stencilCounter, c.counterAfter) << c.what;
        // The lighting pass then reaches the pixels that hold the final counter value.
        EXPECT_EQ(State(RS_STENCILREF), c.counterAfter) << c.what;
        EXPECT_EQ(State(RS_STENCILFUNC), uint32_t(CMP_EQUAL)) << c.what;
        EXPECT_EQ(State(RS_STENCILPASS), uint32_t(STENCILOP_KEEP)) << c.what;
        EXPECT_EQ(State(RS_COLORWRITEENABLE), 0xFu) << c.what;
        const auto draws = recorder->Draws();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0].renderStates[RS_STENCILPASS], uint32_t(STENCILOP_REPLACE)) << c.what;
        EXPECT_EQ(draws[0].renderStates[RS_ZFUNC], uint32_t(CMP_GREATER)) << c.what;
        EXPECT_EQ(draws[0].renderStates[RS_COLORWRITEENABLE], 0u) << c.what;
        if (draws.size() > 1) {
            EXPECT_EQ(draws[1].renderStates[RS_STENCILPASS], uint32_t(STENCILOP_INCR)) << c.what;
            EXPECT_EQ(draws[1].renderStates[RS_ZFUNC], uint32_t(CMP_LESSEQUAL)) << c.what;
        }
        const bool cleared = c.counterBefore == 254;
        const auto lines = recorder->Lines();
        const bool sawClear
            = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Clear", 0) == 0; });
        EXPECT_EQ(sawClear, cleared) << c.what;
    }
}

TEST_F(LightPassTest, FirstLightingPassReachesAllSceneGeometry)
{
    // With the ambient still pending the light writes no stencil and passes on every value but 0 (the sky).
    FrameLight({ 0, 0, 1000 }, 100, 0, 0);
    LightPass.SetupFrameLight(0, 900.0f, 1, 0);
    recorder->Clear();
    LightPass.StencilVolume(0);
    EXPECT_EQ(recorder->DrawCount(), 0u);
    EXPECT_EQ(State(RS_STENCILENABLE), 1u);
    EXPECT_EQ(State(RS_STENCILFUNC), uint32_t(CMP_NOTEQUAL));
    EXPECT_EQ(State(RS_STENCILREF), 0u);
    EXPECT_EQ(LightPass.stencilCounter, kFirstLightStencil);
    LightPass.BeginStates();
    EXPECT_EQ(State(RS_ALPHABLENDENABLE), 0u); // the first pass overwrites
    LightPass.SetupFrameLight(0, 900.0f, 0, 0);
    LightPass.BeginStates();
    EXPECT_EQ(State(RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(State(RS_SRCBLEND), uint32_t(BLEND_ONE));
    EXPECT_EQ(State(RS_DESTBLEND), uint32_t(BLEND_ONE));
}

TEST_F(LightPassTest, SpotVolumeFacesPointOutwards)
{
    FrameLight({ 0, 0, 1000 }, 400, 1, 30.0f * kDeg);
    LightPass.SetupFrameLight(0, 600.0f, 0, 0);
    LightPass.BuildSpotVolume();
    // A point inside the cone is behind every plane; the view position (behind the apex) is in front of one.
    const Vector3 inside { 0, 0, 1200 };
    for (const Vector4& p : LightPass.spotPlanes)
        EXPECT_LT(p.x * inside.x + p.y * inside.y + p.z * inside.z + p.w, 0.0f);
    EXPECT_NEAR(LightPass.baseHalfWidth, std::tan(30.0f * kDeg) * 400.0f, 1e-2f);
    EXPECT_NEAR(LightPass.spotVertices[1][2], 1400.0f, 1e-2f);
}

TEST_F(LightPassTest, SliceBufferHoldsGroupsOfFourCorners)
{
    ASSERT_NE(LightPass.sliceBuffer, nullptr);
    float* v = nullptr;
    ASSERT_EQ(LightPass.sliceBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), LOCK_READONLY), GFX_OK);
    const float expected[][3] = { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 1, 1 }, { 1, 0, 0 } };
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(v[i * 3 + k], expected[i][k]);
    EXPECT_FLOAT_EQ(v[2047 * 3], 511.0f);
    LightPass.sliceBuffer->Unlock();
}

} // namespace

namespace {

TEST_F(LightPassTest, TechniquePerKindShadowsSpecularAndFlashlight)
{
    const uint8_t savedSpecular = MenuSpecular;
    MenuSpecular = 1;
    LightDisableSpec = 1500.0f;
    struct Case {
        uint8_t type;
        bool flashlight;
        uint8_t shadowsVar; // the console variable "shadows" switches shadow maps off
        float distance;
        const char* technique;
    };
    const Case cases[] = {
        { 0, false, 0, 1499.0f, "PointLightingSpecShadows" },
        { 0, false, 0, 1500.0f, "PointLightingShadows" }, // specular only nearer than "light_disable_spec"
        { 0, false, 1, 100.0f, "PointLightingSpec" },
        { 0, false, 1, 2000.0f, "PointLighting" },
        { 1, false, 0, 100.0f, "SpotLightingSpecShadows" },
        { 3, true, 0, 100.0f, "SpotLightingSpecShadowsFonar" },
        { 3, true, 0, 1600.0f, "SpotLightingShadowsFonar" },
        { 3, true, 1, 100.0f, "SpotLightingSpec" },
        { 1, false, 1, 1600.0f, "SpotLighting" },
    };
    for (const Case& c : cases) {
        ClearDynamicLights();
        FrameLight({ 0, 0, 1000 }, 100, c.type, 20.0f * kDeg);
        FlashlightLightIndex = c.flashlight ? 0 : -1;
        ShadowsEnabled = c.shadowsVar;
        LightPass.SetupFrameLight(0, c.distance, 0, 0);
        EXPECT_STREQ(LightPass.TechniqueName(), c.technique) << int(c.type) << " " << c.distance;
    }
    // The flashlight without shadows takes half the multiplier of a shadowed one.
    ClearDynamicLights();
    FrameLight({ 0, 0, 1000 }, 100, 3, 20.0f * kDeg);
    FlashlightLightIndex = 0;
    ShadowsEnabled = 0;
    LightPass.SetupFrameLight(0, 100.0f, 0, 0);
    const float shadowed = LightPass.colour.x;
    ShadowsEnabled = 1;
    LightPass.SetupFrameLight(0, 100.0f, 0, 0);
    EXPECT_FLOAT_EQ(LightPass.colour.x * 2.0f, shadowed);
    FlashlightLightIndex = -1;
    ShadowsEnabled = 0;
    MenuSpecular = savedSpecular;
}

} // namespace

namespace {

TEST_F(LightPassTest, WorldLightCullingAtTheLimit)
{
    // At 1280 pixels across a world light needs (1280 x 0.046875)^2 = 3600 pixels of rectangle. Under an
    // orthographic projection the box of a light of radius 1 spans exactly sx x 1280 by sy x 720 pixels; its
    // edges are placed a quarter pixel past whole pixels so that the truncation keeps the size.
    ScreenWidth = 1280.0f;
    ScreenHeight = 720.0f;
    ViewMatrix = Matrix::Identity();
    struct Case {
        int width, height;
        uint8_t culled;
    };
    const Case cases[]
        = { { 60, 60, 0 }, { 59, 60, 1 }, { 60, 59, 1 }, { 61, 60, 0 }, { 60, 61, 0 }, { 80, 45, 0 }, { 80, 44, 1 } };
    for (const Case& c : cases) {
        const float sx = float(c.width) / 1280.0f, sy = float(c.height) / 720.0f;
        MatrixScaling(&ProjectionMatrix, sx, sy, 1.0f);
        const float centreX = 600.25f + float(c.width) * 0.5f, centreY = 300.25f + float(c.height) * 0.5f;
        const Vector3 position { (centreX / 640.0f - 1.0f) / sx, (1.0f - centreY / 360.0f) / sy, 5.0f };
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w = AddWorldLight(0, position, { 0, 0, 0 }, 0x00ffffff, 0, 1.0f, 90, 0, 0, 1, 0);
        LightPass.SetupWorldLight(uint32_t(w), 100.0f, 0, 0);
        EXPECT_EQ(LightPass.scissor.right - LightPass.scissor.left, c.width) << c.width << "x" << c.height;
        EXPECT_EQ(LightPass.scissor.bottom - LightPass.scissor.top, c.height) << c.width << "x" << c.height;
        EXPECT_EQ(LightPass.culled, c.culled) << c.width << "x" << c.height;
    }
}

TEST_F(LightPassTest, SpotNearValueFromTheFrustumPlanes)
{
    // The view at the origin; the spot shines along +z from its apex on the z axis. Behind the apex the near
    // value is the distance to the apex plane, less the amount by which the far face's half-width exceeds the
    // radius; inside the frustum it is -1. A near light draws its volume once, into one stencil value.
    struct Case {
        const char* what;
        float apexZ, radius, halfAngleDeg;
        size_t draws;
    };
    const Case cases[] = {
        { "far behind the apex", 1000.0f, 100.0f, 20.0f, 2 }, { "just nearer than 100", 99.9f, 100.0f, 20.0f, 1 },
        { "just farther than 100", 100.1f, 100.0f, 20.0f, 2 }, { "view inside the cone", -500.0f, 1000.0f, 20.0f, 1 },
        { "wide cone, 150 from its apex", 150.0f, 100.0f, 60.0f, 1 }, // 150 - (173.2 - 100) = 76.8
        { "wide cone, 200 from its apex", 200.0f, 100.0f, 60.0f, 2 }, // 126.8
    };
    for (const Case& c : cases) {
        ClearDynamicLights();
        FrameLight({ 0, 0, c.apexZ }, c.radius, 1, c.halfAngleDeg * kDeg);
        LightPass.SetupFrameLight(0, 500.0f, 0, 0);
        LightPass.stencilCounter = 30;
        recorder->Clear();
        LightPass.StencilVolume(0);
        EXPECT_EQ(recorder->Draws().size(), c.draws) << c.what;
        EXPECT_EQ(LightPass.stencilCounter, 30u + uint32_t(c.draws)) << c.what;
        EXPECT_EQ(State(RS_STENCILREF), 30u + uint32_t(c.draws)) << c.what;
    }
}

TEST_F(LightPassTest, WorldLightOcclusionQueryGoesWithTheLastVolumeDraw)
{
    struct Case {
        const char* what;
        uint8_t ambientPending;
        float distance;
        uint8_t issuedBefore;
        size_t draws;
        uint32_t cull, zfunc, stencil; // of the last draw
    };
    const Case cases[] = {
        { "far", 0, 900.0f, 0, 2, CULL_CCW, CMP_LESSEQUAL, 1 },
        { "near", 0, 50.0f, 0, 1, CULL_CW, CMP_GREATER, 1 },
        { "first pass, far", 1, 900.0f, 0, 1, CULL_CCW, CMP_LESSEQUAL, 0 },
        { "first pass, near", 1, 50.0f, 0, 1, CULL_CW, CMP_GREATER, 0 },
        { "first pass, query in flight", 1, 900.0f, 1, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 100, 90, 0, 0, 1, 0);
        MapLight& l = *GetWorldLight(w);
        ASSERT_NE(l.query, nullptr);
        l.bytes[worldlight::kQueryIssued] = c.issuedBefore;
        LightPass.SetupWorldLight(uint32_t(w), c.distance, c.ambientPending, 0);
        recorder->Clear();
        LightPass.StencilVolume(0);
        const auto draws = recorder->Draws();
        ASSERT_EQ(draws.size(), c.draws) << c.what;
        EXPECT_EQ(l.bytes[worldlight::kQueryIssued], 1) << c.what;
        if (!draws.empty()) {
            const RecordedDraw& last = draws.back();
            EXPECT_EQ(last.renderStates[RS_CULLMODE], c.cull) << c.what;
            EXPECT_EQ(last.renderStates[RS_ZFUNC], c.zfunc) << c.what;
            EXPECT_EQ(last.renderStates[RS_STENCILENABLE], c.stencil) << c.what;
            EXPECT_EQ(last.renderStates[RS_COLORWRITEENABLE], 0u) << c.what;
        }
        if (c.ambientPending) {
            // Whatever the query did, the first pass then reaches every pixel of scene geometry.
            EXPECT_EQ(State(RS_STENCILENABLE), 1u) << c.what;
            EXPECT_EQ(State(RS_STENCILFUNC), uint32_t(CMP_NOTEQUAL)) << c.what;
            EXPECT_EQ(State(RS_STENCILREF), 0u) << c.what;
            EXPECT_EQ(State(RS_COLORWRITEENABLE), 0xFu) << c.what;
        }
    }
}

TEST_F(LightPassTest, DisableDistanceStaysWithTheNearClipOption)
{
    const uint8_t saved = MenuLightsNearClip;
    struct Case {
        uint8_t nearClip;
        float before, after;
    };
    for (const Case& c : { Case { 1, 8000.0f, 8000.0f }, Case { 0, 5000.5f, 5000.0f }, Case { 0, 4000.0f, 4000.0f } }) {
        ReleaseLevelLights(LevelMaps[0]);
        MenuLightsNearClip = c.nearClip;
        LightDisableDist = c.before;
        const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 300, 90, 0, 0, 1, 0);
        LightPass.SetupWorldLight(uint32_t(w), 3500.0f, 0, 0);
        EXPECT_FLOAT_EQ(LightDisableDist, c.after) << int(c.nearClip) << " " << c.before;
        // The fade uses the distance in force after the set-up.
        EXPECT_NEAR(LightPass.fade, std::clamp((c.after - 3500.0f) * 0.001f, 0.0f, 1.0f), 1e-5f);
    }
    MenuLightsNearClip = saved;
    LightDisableDist = 5000.0f;
}

} // namespace
