// The post-effect chain's bookkeeping: script requests that last one run, the switches that stay, the timed fades at
// two frame rates and the depth-of-field change.
#include "core/config.h"
#include "core/frame_units.h"
#include "effects/console_vars.h"
#include "effects/post_effect_chain.h"
#include "effects/post_effects.h"
#include "effects/projectors.h"
#include "effects/quality.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Calls the script-facing effect functions and checks the globals they change. Requests gather in
// PostEffectRequests until ReadPostEffectParams applies them to PostEffectChain and empties the
// map, so a second read shows what outlives one run. Fades and the depth-of-field change skip that
// step: they start at once and are moved on by AdvanceFade and UpdateDofLerp. Because this state
// is global, the fixture resets the chain and the map around each test and puts back the frame
// units and blur strength. The graphics quality test does without the fixture and works on the
// menu switches and console variables.
class PostEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_animUnits = AnimFrameUnits;
        m_blurf = BlurStrength;
        PostEffectChain = PostEffectChainState {};
        PostEffectRequests.clear();
    }
    void TearDown() override
    {
        AnimFrameUnits = m_animUnits;
        BlurStrength = m_blurf;
        PostEffectChain = PostEffectChainState {};
        PostEffectRequests.clear();
        // Motion blur keeps its request in a global outside the map, so clearing the map does not
        // cover it.
        MotionBlurRequest = 0;
    }

    float m_animUnits = 1.0f;
    int32_t m_blurf = 0;
};

TEST_F(PostEffectsTest, ARequestLastsOneRunWhileDirectSwitchesAndValuesStay)
{
    PostEffectChainState& c = PostEffectChain;
    enableInverseFx(true);
    enableMonochromeFx(true, 0.2f, 0.3f, 0.4f);
    enableMonochrome2Fx(true, 0.7f);
    enableRadialBlurFx(true, -0.5f);
    // Until the read, a request exists as a named number in the map, with 1 standing for a switch
    // turned on.
    EXPECT_EQ(PostEffectRequests.at("InverseFx"), 1.0f);
    EXPECT_EQ(PostEffectRequests.at("Monochrome2Value"), 0.7f);

    ReadPostEffectParams();
    EXPECT_TRUE(PostEffectRequests.empty());
    EXPECT_EQ(c.inverseOn, 1);
    EXPECT_EQ(c.monochromeOn, 1);
    EXPECT_EQ(c.greenMask, 0.3f);
    EXPECT_EQ(c.radialBlurOn, 1);
    EXPECT_EQ(c.blurWidth, -0.5f);

    // Nothing asked again: the request switches go off, the values and the second monochrome stay.
    ReadPostEffectParams();
    EXPECT_EQ(c.inverseOn, 0);
    EXPECT_EQ(c.monochromeOn, 0);
    EXPECT_EQ(c.radialBlurOn, 0);
    EXPECT_EQ(c.greenMask, 0.3f);
    EXPECT_EQ(c.blurWidth, -0.5f);
    EXPECT_EQ(c.monochrome2On, 1);
    EXPECT_EQ(c.monochrome2Value, 0.7f);

    // The night-vision power-up's request.
    PostEffectRequests["NightVis"] = 1.0f;
    ReadPostEffectParams();
    EXPECT_TRUE(IsNightVisionActive());
    ReadPostEffectParams();
    EXPECT_FALSE(IsNightVisionActive());
}

// The values are capped and stored by the calls themselves, before any read: 300 and 1000 both
// become 255. The reads must leave them alone, while the motion blur request is back at 0 by the
// second one.
TEST_F(PostEffectsTest, LargeFactorsAndLevelsAreKeptAs255)
{
    enableColorDecrementFx(true, 300);
    enableMotionBlurFx(true, 1000);
    EXPECT_EQ(PostEffectChain.colorDecValue, 255);
    EXPECT_EQ(BlurStrength, 255);
    EXPECT_EQ(MotionBlurRequest, 1);
    ReadPostEffectParams();
    EXPECT_EQ(PostEffectChain.colorDecOn, 1);
    EXPECT_EQ(PostEffectChain.colorDecValue, 255);
    EXPECT_EQ(BlurStrength, 255);
    ReadPostEffectParams();
    EXPECT_EQ(MotionBlurRequest, 0);
}

TEST_F(PostEffectsTest, SepiaSwitchedOnByTheScriptStaysOnWithItsColours)
{
    const float numbers[3] = { 0.5f, 0.25f, 0.75f };
    // Each colour is four bytes in the order alpha, red, green, blue, but the chain holds floats
    // in the order red, green, blue, alpha. So the second byte, 255, ends up as sepiaLightColor[0]
    // = 1, and the leading 0 of the second colour as sepiaDarkColor[3] = 0.
    const uint8_t channels[8] = { 255, 255, 0, 0, 0, 0, 0, 255 }; // opaque red, clear blue
    enableSepiaFx(numbers, channels);
    ReadPostEffectParams();
    // The second read finds no request, so it would switch sepia off if sepia followed the one-run
    // rule.
    ReadPostEffectParams();
    const PostEffectChainState& c = PostEffectChain;
    EXPECT_EQ(c.sepiaOn, 1);
    EXPECT_EQ(c.sepiaToning, 0.25f);
    EXPECT_EQ(c.sepiaLightColor[0], 1.0f);
    EXPECT_EQ(c.sepiaLightColor[3], 1.0f);
    EXPECT_EQ(c.sepiaDarkColor[2], 1.0f);
    EXPECT_EQ(c.sepiaDarkColor[3], 0.0f);
}

TEST_F(PostEffectsTest, FadesRunTheirCourseInFrameUnitsAndEndOrHold)
{
    struct Case {
        const char* name;
        std::function<void()> start;
        float frameUnits;
        int frames; // until the progress reaches its end
        float endProgress;
        uint8_t modeAtEnd; // 0: the fade ended by itself
    };
    const Case cases[] = {
        { "black to normal, 30 fps", [] { startFromBlack2Normal(0.1f); }, 1.0f, 10, 1.0f, kFadeNone },
        { "black to normal, 60 fps", [] { startFromBlack2Normal(0.1f); }, 0.5f, 20, 1.0f, kFadeNone },
        { "normal to black", [] { startFromNormal2Black(0.25f); }, 1.0f, 4, 0.0f, kFadeMul },
        { "white to normal", [] { startFromWhite2Normal(0.25f); }, 1.0f, 4, 0.0f, kFadeNone },
        { "normal to white", [] { startFromNormal2White(0.5f); }, 1.0f, 2, 1.0f, kFadeAdd },
        { "to a colour", [] { startLerpWithColor(0xFFFF0000, 0, 0.05f); }, 2.0f, 10, 1.0f, kFadeLerp },
        { "back from a colour", [] { startLerpWithColor(0xFFFF0000, 1, 0.25f); }, 1.0f, 4, 0.0f, kFadeNone },
    };
    PostEffectChainState& c = PostEffectChain;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c = PostEffectChainState {};
        k.start();
        const float startProgress = c.fadeProgress;
        // Progress runs between 0 and 1 in either direction, so the start is the opposite of the
        // end.
        EXPECT_EQ(startProgress, 1.0f - k.endProgress);
        for (int frame = 1; frame < k.frames; ++frame) {
            AdvanceFade(k.frameUnits);
            ASSERT_NE(c.fadeMode, kFadeNone) << frame;
            EXPECT_NE(c.fadeProgress, k.endProgress) << frame;
            EXPECT_FALSE(checkLerpWithColorEnd()) << frame;
        }
        AdvanceFade(k.frameUnits);
        // The comparison is exact, so the last step has to land on the end value and not overshoot
        // through rounding.
        EXPECT_EQ(c.fadeProgress, k.endProgress);
        EXPECT_EQ(c.fadeMode, k.modeAtEnd);
        // The end is reported both for a fade that has cleared itself and for one that still
        // holds.
        EXPECT_TRUE(checkLerpWithColorEnd());
        // A fade that holds keeps its picture until it is reset.
        AdvanceFade(k.frameUnits);
        EXPECT_EQ(c.fadeMode, k.modeAtEnd);
        resetLerpWithColor();
        EXPECT_EQ(c.fadeMode, kFadeNone);
    }
}

TEST_F(PostEffectsTest, TheDepthOfFieldMovesToItsTargetOverFramesAndIgnoresRepeats)
{
    PostEffectChainState& c = PostEffectChain;
    AnimFrameUnits = 1.0f;
    SetDofTarget(1000.0f, 20000.0f, 2.0f); // the current values: nothing starts
    EXPECT_EQ(c.dofLerping, 0);
    SetDofTarget(250.0f, 1000.0f, 4.0f);
    ASSERT_EQ(c.dofLerping, 1);
    UpdateDofLerp();
    // One update at one frame unit moves the progress by 0.075, so near goes from 1000 to 943.75
    // and blur from 2 to 2.15.
    EXPECT_NEAR(c.dofNear, 1000.0f - 750.0f * 0.075f, 1e-3f);
    EXPECT_NEAR(c.dofBlur, 2.0f + 2.0f * 0.075f, 1e-5f);
    // The same target again does not restart the change.
    SetDofTarget(250.0f, 1000.0f, 4.0f);
    EXPECT_NEAR(c.dofT, 0.075f, 1e-6f);
    // With the first update this makes 21 steps, more than the 14 needed to pass 1, so the change
    // must stop by itself exactly on the target.
    for (int i = 0; i < 20; ++i)
        UpdateDofLerp();
    EXPECT_EQ(c.dofLerping, 0);
    EXPECT_EQ(c.dofNear, 250.0f);
    EXPECT_EQ(c.dofFar, 1000.0f);
    EXPECT_EQ(c.dofBlur, 4.0f);
    // Back again, from where it stands.
    SetDofTarget(1000.0f, 20000.0f, 2.0f);
    // The new change starts from the values reached, not from the defaults.
    EXPECT_EQ(c.dofFromNear, 250.0f);
    EXPECT_EQ(c.dofToFar, 20000.0f);
}

// The presets from best (0) to plainest (4): what each switches on, and what reaches the console variables.
TEST(GraphicsQuality, PresetsSetTheTwelveSwitchesAndTheirConsoleVariables)
{
    // The order matters: entry i is compared with character i of each preset string, and the
    // checks below use the same positions, such as 7 for HDR and 11 for depth of field.
    uint8_t* const options[12] = { &MenuSsao, &MenuParallax, &MenuSunrays, &MenuBump, &MenuMBlur, &MenuVolRays,
        &MenuLoShadows, &MenuHdr, &MenuSpecular, &MenuLightsNearClip, &MenuGrass, &MenuDof };
    const struct {
        int preset;
        const char* on; // one character per switch
    } cases[] = {
        { 0, "111111111111" },
        { 1, "001111111111" },
        { 2, "000111111110" },
        { 3, "000000111100" },
        { 4, "000000000000" },
    };
    const uint8_t savedHdr = HdrMode;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // A preset without HDR sets the mode to 0, so the configured quality is put back before
        // each case.
        HdrMode = 2;
        ApplyGraphicsQuality(c.preset);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(*options[i], c.on[i] - '0') << "switch " << i;
        EXPECT_EQ(AmbientOcclusion, c.on[0] - '0');
        EXPECT_EQ(ParallaxEnabled, c.on[1] - '0');
        EXPECT_EQ(BumpEnabled, c.on[3] - '0');
        EXPECT_EQ(LevelBumpEnabled, c.on[3] - '0');
        EXPECT_EQ(LightBeamsAllowed, c.on[5] - '0');
        EXPECT_EQ(Dof, c.on[11] - '0');
        // HDR on keeps the configured HDR quality.
        EXPECT_EQ(HdrMode, c.on[7] == '1' ? 2 : 0);
    }
    // Any other value keeps the switches as they are and still copies them.
    MenuSsao = 1;
    MenuVolRays = 1;
    ApplyGraphicsQuality(-1);
    EXPECT_EQ(AmbientOcclusion, 1);
    EXPECT_EQ(LightBeamsAllowed, 1);
    EXPECT_EQ(MenuParallax, 0);
    // 5 is the first value past the plainest preset, as -1 is the first below the best.
    ApplyGraphicsQuality(5);
    EXPECT_EQ(MenuSsao, 1);
    HdrMode = savedHdr;
}

} // namespace
