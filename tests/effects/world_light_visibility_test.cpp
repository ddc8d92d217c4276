// Which world lights the camera sees: sphere, spot cone, distance limit and the cube faces of shadowed
// point lights.
#include "effects/console_vars.h"
#include "effects/lights.h"
#include "effects/world_lights.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <gtest/gtest.h>

using namespace worldlight;

namespace {

class WorldLightVisibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LevelMaps[0].lights.clear();
        gfx::Matrix view, proj;
        const gfx::Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        gfx::MatrixLookAtLH(&view, &eye, &at, &up);
        gfx::MatrixPerspectiveFovLH(&proj, 90.0f * 0.017453292f, 4.0f / 3.0f, 1.0f, 10000.0f);
        const gfx::Matrix viewProj = view * proj;
        if (ClipVolumePlanes.size() < 11)
            ClipVolumePlanes.resize(11);
        m_savedFlag = MainViewFlag;
        m_savedPortals = PortalsEnabled;
        PortalsEnabled = 0; // no occluders of other tests
        MainViewFlag = 1;
        SetClipVolumeFromMatrix(&viewProj.m[0][0]);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        LightDisableDist = 5000.0f;
    }
    void TearDown() override
    {
        LevelMaps[0].lights.clear();
        MainViewFlag = m_savedFlag;
        PortalsEnabled = m_savedPortals;
    }
    int32_t m_savedFlag = 0;
    uint8_t m_savedPortals = 0;
    MapLight& Light(gfx::Vector3 position, float radius, uint8_t kind, uint8_t shadows)
    {
        const int32_t i
            = AddWorldLight(kind == kSpot, position, { 0, 0, 0 }, 0xffffff, 0, radius, 60, shadows, 0, 1, 0);
        return *GetWorldLight(i);
    }
};

TEST_F(WorldLightVisibilityTest, SphereConeDistanceAndSwitches)
{
    struct Case {
        const char* what;
        gfx::Vector3 position;
        float radius;
        uint8_t kind;
        gfx::Vector3 storedDirection; // spot lights shine against it
        uint8_t effect, enabled;
        uint8_t visible;
    };
    const Case cases[] = {
        { "ahead", { 0, 0, 1000 }, 100, kPoint, {}, 0xff, 1, 1 },
        { "behind", { 0, 0, -1000 }, 100, kPoint, {}, 0xff, 1, 0 },
        { "beyond the disable distance", { 0, 0, 5200 }, 100, kPoint, {}, 0xff, 1, 0 },
        { "at the disable distance", { 0, 0, 5100 }, 100, kPoint, {}, 0xff, 1, 1 },
        { "effect 8", { 0, 0, 1000 }, 100, kPoint, {}, 8, 1, 0 },
        { "disabled", { 0, 0, 1000 }, 100, kPoint, {}, 0xff, 0, 0 },
        { "spot shining into the view", { 0, 0, -300 }, 400, kSpot, { 0, 0, -1 }, 0xff, 1, 1 },
        { "spot shining away", { 0, 0, -300 }, 400, kSpot, { 0, 0, 1 }, 0xff, 1, 0 },
    };
    for (const Case& c : cases) {
        MapLight& l = Light(c.position, c.radius, c.kind, 0);
        SetLightVec(l, kDirection, c.storedDirection);
        l.bytes[kEffect] = c.effect;
        l.bytes[kEnabled] = c.enabled;
    }
    UpdateNakModelLightsVisibility();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetWorldLight(int32_t(i))->bytes[kFrameVisible], cases[i].visible) << cases[i].what;
    EXPECT_FLOAT_EQ(LightFloat(*GetWorldLight(0), kViewDistance), 900.0f);
}

TEST_F(WorldLightVisibilityTest, ShadowedPointLightsRecordTheirVisibleCubeFaces)
{
    // A face is the pyramid from the lamp to its far square. Camera at the origin looking along +z.
    struct Case {
        const char* what;
        gfx::Vector3 position;
        uint8_t ahead, back; // faces +z (4) and -z (5)
    };
    const Case cases[] = {
        // The -z face's far square lies behind the eye, yet the face holds the space between the eye and the lamp.
        { "lamp just ahead", { 0, 0, 50 }, 1, 1 },
        { "lamp just behind", { 0, 0, -50 }, 1, 0 },
    };
    for (const Case& c : cases) {
        LevelMaps[0].lights.clear();
        MapLight& l = Light(c.position, 100, kPoint, 1);
        UpdateNakModelLightsVisibility();
        EXPECT_EQ(l.bytes[kFrameVisible], 1) << c.what;
        EXPECT_EQ(l.bytes[kFaceVisible + 4], c.ahead) << c.what;
        EXPECT_EQ(l.bytes[kFaceVisible + 5], c.back) << c.what;
    }
    // A directional light is never handled here.
    MapLight& sun = Light({ 0, 0, 1000 }, 100, kPoint, 0);
    sun.bytes[kKind] = kDirectional;
    UpdateNakModelLightsVisibility();
    EXPECT_EQ(sun.bytes[kFrameVisible], 0);
}

} // namespace
