/*
 * Checks how effect sources are compiled, cached on disk and looked up by technique and parameter.
 * Each test writes small sources into a temporary directory, calls an Init or Create function, and
 * then looks at the cache files, the filled slots and the handle tables. File times decide whether
 * a cache or its source is used, so the tests set them on purpose. The option globals select the
 * macros, and with them the cache names, which is why the fixture saves and restores them.
 */
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "platform/gfx/math/vector_math.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace gfx;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

namespace {

// One source stands in for all effect files. It defines one technique each for the deferred, scene
// and post-process lookups; names it lacks, such as "WaterEBM", serve the tests of missing
// techniques. The FOG branch lets two variants differ.
const char* const kFixture = R"(@param float4x4 WorldViewProj
@param float4 g_avSampleOffsets[16]
@param float3 EyeVector
@stage vertex VS
in vec3 in_position0;
void main() { gl_Position = WorldViewProj * vec4(in_position0, 1.0); }
@stage fragment FS
out vec4 color;
void main() {
#ifdef FOG
    color = vec4(1.0);
#else
    color = vec4(0.0);
#endif
}
@technique MRTSkinMeshInterpolatedNormal2Bone
@pass
@vertex VS
@fragment FS
@end
@technique Water
@pass
@vertex VS
@fragment FS
@end
@technique FinalScenePass
@pass
@vertex VS
@fragment FS
@end
)";

// Gives each test its own current directory, because the effect paths are relative, and options
// with known values.
struct EffectTableTest : ::testing::Test {
    void SetUp() override
    {
        saved[0] = RendererMode;
        saved[1] = DepthTexDF24;
        saved[2] = DepthTexD24X8;
        RendererMode = 1;
        // With both depth options off, a test that needs one of their macros turns it on itself.
        DepthTexDF24 = DepthTexD24X8 = 0;
        for (const char* name : { "deffered", "hdr", "water", "postprocess", "effects", "decals" })
            WriteFile(dir / (std::string("pshaders/") + name + ".psh"), kFixture);
        // The cache rule asks for a strictly later time. Sources as fresh as their caches could
        // tie with them on a coarse file clock.
        AgeSources();
    }
    void TearDown() override
    {
        // Effects sit in global tables, so they are released here and not left for the next test.
        ReleaseAllEffects();
        RendererMode = saved[0];
        DepthTexDF24 = saved[1];
        DepthTexD24X8 = saved[2];
    }
    // Sources written a minute ago, so that caches written now are newer.
    void AgeSources()
    {
        // Only the sources are moved back; a cache already in the directory keeps its time.
        for (const auto& e : fs::directory_iterator(dir / "pshaders"))
            if (e.path().extension() == ".psh")
                fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    bool Exists(const std::string& name) { return fs::exists(dir / name); }

    testing_support::TempDir dir;
    // Must be declared after dir: it is built from dir.path(), and members are destroyed in
    // reverse, so it goes while the directory is still there.
    testing_support::ScopedCurrentDir cwd { dir.path() };
    uint8_t saved[3] = {};
};

} // namespace

// The name is the path without its last four characters, then the macro bits as eight hex digits,
// then the variant in decimal.
TEST(EffectCache, NamesCarryMacroBitsAndVariant)
{
    EXPECT_EQ(EffectCacheName("pshaders/postprocess.psh", 0, 0), "pshaders/postprocess_00000000_0_.fxc");
    EXPECT_EQ(EffectCacheName("pshaders/deffered.psh", 0, 66), "pshaders/deffered_00000000_66_.fxc");
    EXPECT_EQ(EffectCacheName("pshaders/deffered.psh", 0x80000000u, 5), "pshaders/deffered_80000000_5_.fxc");
    EXPECT_EQ(EffectCacheName("pshaders/effects.psh", 0xc0000000u, 1), "pshaders/effects_c0000000_1_.fxc");
    // A path shorter than the extension leaves an empty stem.
    EXPECT_EQ(EffectCacheName("ab", 0, 0), "_00000000_0_.fxc");
}

TEST_F(EffectTableTest, SceneEffectsCacheUnderTheirMacroBits)
{
    struct Case {
        uint8_t renderer, df24, d24x8;
        const char* digits;
    };
    // The top three bits stand for the three options in this order: 8 for the renderer, 4 for
    // DF24, 2 for D24X8. Renderer and DF24 together give 8 + 4 = c, renderer and D24X8 give 8 + 2
    // = a.
    const Case cases[]
        = { { 0, 0, 0, "00000000" }, { 1, 0, 0, "80000000" }, { 1, 1, 0, "c0000000" }, { 1, 0, 1, "a0000000" } };
    for (const Case& c : cases) {
        RendererMode = c.renderer;
        DepthTexDF24 = c.df24;
        DepthTexD24X8 = c.d24x8;
        // Empties both slots, so that the checks below cannot pass on effects left from the case
        // before.
        SceneEffectSet.ReleaseAll();
        InitSceneEffects();
        for (int variant = 0; variant < 2; ++variant) {
            const std::string cache
                = std::string("pshaders/effects_") + c.digits + "_" + std::to_string(variant) + "_.fxc";
            EXPECT_TRUE(Exists(cache)) << cache;
            ASSERT_NE(SceneEffectSet.Slot(variant), nullptr);
        }
        // Only the FOG variant is compiled with FOG; both get the handles.
        const std::string fog = SceneEffectSet.Slot(1)->Desc().techniques[0].passes[0].fragmentSource;
        // Macros reach the shader as #define lines at compile time, so the stored source shows
        // which variant was built with them.
        EXPECT_NE(fog.find("#define FOG 1"), std::string::npos);
        EXPECT_EQ(SceneEffectSet.Slot(0)->Desc().techniques[0].passes[0].fragmentSource.find("#define FOG"),
            std::string::npos);
        EXPECT_NE(SceneEffectSet.Cell(1, 80), kNullEffectHandle); // "Water"
        EXPECT_EQ(SceneEffectSet.Cell(1, 81), kNullEffectHandle); // "WaterEBM" is not in the fixture
        EXPECT_NE(SceneEffectSet.Cell(0, 0), kNullEffectHandle); // "WorldViewProj"
    }
}

TEST_F(EffectTableTest, CacheIsTrustedOnlyWhenStrictlyNewerOrWithoutSource)
{
    Effect* slot = nullptr;
    const std::string cache = "pshaders/hdr_00000000_0_.fxc";
    // No cache exists yet, so this call compiles the source and writes one. The caller owns the
    // effect and has to delete it before using the slot again.
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(Exists(cache));
    delete slot;
    slot = nullptr;

    // A newer cache is loaded as it is: give it a technique the source lacks.
    std::string compiled = ReadFile(dir / cache);
    // The extra technique marks where an effect came from: it can be found only if the cache was
    // loaded.
    compiled += "@technique OnlyInCache\n@pass\n@vertex VS\n@fragment FS\n@end\n";
    WriteFile(dir / cache, compiled);
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->GetTechniqueByName("OnlyInCache"), kNullEffectHandle);
    delete slot;
    slot = nullptr;

    // The same time as the source: rebuilt from the source, and the cache rewritten.
    fs::last_write_time(dir / cache, fs::last_write_time(dir / "pshaders/hdr.psh"));
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetTechniqueByName("OnlyInCache"), kNullEffectHandle);
    // The marker is gone from the file too, so the rebuilt effect also replaced the cache.
    EXPECT_EQ(ReadFile(dir / cache).find("OnlyInCache"), std::string::npos);
    delete slot;
    slot = nullptr;

    // Without a source, the cache whatever its age; without both, nothing.
    fs::remove(dir / "pshaders/hdr.psh");
    fs::last_write_time(dir / cache, fs::file_time_type::clock::now() - std::chrono::hours(100));
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    EXPECT_NE(slot, nullptr);
    delete slot;
    slot = nullptr;
    fs::remove(dir / cache);
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    EXPECT_EQ(slot, nullptr);
    // An empty path is no error for the caller; the slot just stays null.
    CreateEffectCached("", {}, &slot, 0, 0);
    EXPECT_EQ(slot, nullptr);
}

// The new cache is written under a ".new" name beside the old one, so a failed write costs only
// that file and leaves the last good cache in place.
TEST_F(EffectTableTest, CacheRewrittenOnAFullDiskKeepsThePreviousCache)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    Effect* slot = nullptr;
    const std::string cache = "pshaders/hdr_00000000_0_.fxc";
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    ASSERT_NE(slot, nullptr);
    delete slot;
    slot = nullptr;
    const std::string before = ReadFile(dir / cache);
    ASSERT_FALSE(before.empty());

    // Not newer than its source: compiled again, and the rewrite lands on a full disk.
    fs::last_write_time(dir / cache, fs::last_write_time(dir / "pshaders/hdr.psh"));
    // Opening the ".new" file follows this link to the Linux device /dev/full, where writes fail
    // for lack of space.
    fs::create_symlink("/dev/full", dir / (cache + ".new"));
    CreateEffectCached("pshaders/hdr.psh", {}, &slot, 0, 0);
    // The compiled effect is still handed over; only the saving failed.
    EXPECT_NE(slot, nullptr);
    delete slot;
    EXPECT_EQ(ReadFile(dir / cache), before);
    // symlink_status looks at the link itself. A plain exists would follow it to /dev/full and
    // find that instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (cache + ".new"))));
}

TEST_F(EffectTableTest, BrokenSourceLeavesTheSlotEmptyAndBrokenCacheIsRebuilt)
{
    // A technique without a name does not compile.
    WriteFile(dir / "pshaders/water.psh", "@technique\n");
    Effect* slot = nullptr;
    CreateEffectCached("pshaders/water.psh", {}, &slot, 0, 0);
    EXPECT_EQ(slot, nullptr);
    // No cache may be left by a failed compile, as a later call would find it newer than the
    // source.
    EXPECT_FALSE(Exists("pshaders/water_00000000_0_.fxc"));

    // A damaged cache newer than a good source: compiled again instead of leaving the slot empty.
    WriteFile(dir / "pshaders/water.psh", kFixture);
    // The source was just rewritten, so it is aged again; the damaged cache written next is then
    // strictly newer and is tried first.
    AgeSources();
    WriteFile(dir / "pshaders/water_00000000_0_.fxc", "\x01\x02garbage");
    CreateEffectCached("pshaders/water.psh", {}, &slot, 0, 0);
    ASSERT_NE(slot, nullptr);
    // rfind with position 0 can match only at the start, so 0 means that the file begins with the
    // header of a compiled effect.
    EXPECT_EQ(ReadFile(dir / "pshaders/water_00000000_0_.fxc").rfind("//compiled effect 1", 0), 0u);
    delete slot;
}

TEST_F(EffectTableTest, DeferredSlotsFollowTheMaterialGroups)
{
    struct Case {
        int slot;
        const char* macros;
    };
    // The order of the macros counts, as the names are joined before comparing. Slot 66 has the
    // list of slot 16 with BURN added.
    const Case cases[]
        = { { 0, "EMPTY" }, { 1, "UseFog EMPTY" }, { 9, "RELIEF AlphaGlow EMPTY" }, { 16, "EMPTY CUBEMAP_REFLECTION" },
              { 57, "RELIEF FactorGlow EMPTY BURN" }, { 66, "EMPTY CUBEMAP_REFLECTION BURN" },
              { 37, "UseFog EMPTY VOLUME_FOG HI_SHADOWS" }, { 40, "EMPTY UseFog" }, { 39, "EMPTY UseFog UseToneTex" } };
    for (const Case& c : cases) {
        std::string joined;
        for (const EffectMacro& m : DeferredSlotMacros(c.slot)) {
            joined += (joined.empty() ? "" : " ") + m.name;
            EXPECT_EQ(m.definition, "1");
        }
        EXPECT_EQ(joined, c.macros) << c.slot;
    }
    // Some slot numbers have no material group. The optional flag reports that, and
    // CreateDeferredEffects leaves such slots empty.
    bool used = true;
    DeferredSlotMacros(10, &used);
    EXPECT_FALSE(used);
    DeferredSlotMacros(41, &used);
    EXPECT_FALSE(used);
    // The macro list follows the option at the time of the call. It stays on for the effects
    // created below and gives the 4 in their cache name; the scene effects use the digit 2 for the
    // same option.
    DepthTexD24X8 = 1;
    EXPECT_EQ(DeferredSlotMacros(2)[1].name, "NVHACK");

    CreateDeferredEffects();
    int filled = 0;
    for (int slot = 0; slot < kEffectSlotCount; ++slot)
        filled += EffectTable[slot] != nullptr;
    // Fewer than kEffectSlotCount, because the unused slots stay null.
    EXPECT_EQ(filled, 49);
    EXPECT_TRUE(Exists("pshaders/deffered_40000000_5_.fxc"));
    EXPECT_NE(EffectHandles[40][120], kNullEffectHandle); // "MRTSkinMeshInterpolatedNormal2Bone"
    // A technique the source does not define gets the null handle and does not make the effect
    // fail.
    EXPECT_EQ(EffectHandles[40][81], kNullEffectHandle);
    EXPECT_NE(EffectHandles[66][0], kNullEffectHandle);
    EXPECT_EQ(EffectHandles[10][120], kNullEffectHandle); // unused slot

    // Calling again with the legacy renderer must release the 49 effects and clear their handles
    // too, or stale handles would point into deleted effects.
    RendererMode = 0;
    CreateDeferredEffects();
    for (int slot = 0; slot < kEffectSlotCount; ++slot) {
        EXPECT_EQ(EffectTable[slot], nullptr);
        EXPECT_EQ(EffectHandles[slot][120], kNullEffectHandle);
    }
}

TEST_F(EffectTableTest, PostProcessOffsetsAndReloadFx)
{
    const float savedW = RenderTargetWidth, savedH = RenderTargetHeight;
    // Width and height differ, so that dividing by the wrong one would be noticed.
    RenderTargetWidth = 800;
    RenderTargetHeight = 600;
    InitPostProcessEffect();
    InitSceneEffects();
    Effect* post = PostProcessEffectSet.Slot(0);
    ASSERT_NE(post, nullptr);
    // Sixteen entries of four floats, of which only the first two carry an offset. Entry 11 starts
    // at float 44 and is the last one filled; entry 12 starts at 48 and stays 0.
    float offsets[16 * 4] = {};
    ASSERT_TRUE(post->GetValue(post->GetParameterByName("g_avSampleOffsets"), offsets, sizeof(offsets)));
    // Offsets are given in texels and divided by the target size: -0.326212 / 800 is about
    // -0.000408.
    EXPECT_FLOAT_EQ(offsets[0], -0.326212f / 800);
    EXPECT_FLOAT_EQ(offsets[1], -0.405805f / 600);
    EXPECT_FLOAT_EQ(offsets[11 * 4 + 1], -0.597705f / 600);
    EXPECT_EQ(offsets[2], 0.0f);
    EXPECT_EQ(offsets[12 * 4], 0.0f); // twelve offsets only

    // An edited scene source is compiled again for both variants by "reloadfx".
    std::string edited = std::string(kFixture) + "@technique WaterEBM\n@pass\n@vertex VS\n@fragment FS\n@end\n";
    WriteFile(dir / "pshaders/effects.psh", edited);
    // The caches were written a moment ago. A time one minute ahead makes the source newer,
    // otherwise the old caches would be loaded again.
    fs::last_write_time(dir / "pshaders/effects.psh", fs::file_time_type::clock::now() + std::chrono::minutes(1));
    ReloadFx();
    ASSERT_NE(SceneEffectSet.Slot(0), nullptr);
    EXPECT_NE(SceneEffectSet.Cell(0, 81), kNullEffectHandle);
    EXPECT_NE(SceneEffectSet.Cell(1, 81), kNullEffectHandle);
    // The fixture saves only its three options, so the target size is put back here.
    RenderTargetWidth = savedW;
    RenderTargetHeight = savedH;
}

TEST_F(EffectTableTest, TechniqueThatNoFileDefinesIsLoggedOnce)
{
    // Made before the effects, so that their messages go to this log's file.
    LogMgr log;
    InitSceneEffects();
    InitHdrEffect();
    // The log is HTML, so quotation marks appear in it as entities and have to be searched for in
    // that form.
    const std::string html = ReadFile(log.FileName());
    const std::string line = "Effect file pshaders/effects.psh defines no technique &quot;WaterEBM&quot;";
    ASSERT_NE(html.find(line), std::string::npos) << html;
    // The second search starts one character after the first hit, and npos means there is no
    // other.
    EXPECT_EQ(html.find(line, html.find(line) + 1), std::string::npos); // both scene slots, one line
    EXPECT_NE(html.find("pshaders/hdr.psh defines no technique &quot;DownScale4x4&quot;"), std::string::npos);
    EXPECT_EQ(html.find("&quot;FinalScenePass&quot;"), std::string::npos);
}
