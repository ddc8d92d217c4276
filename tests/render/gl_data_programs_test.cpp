// Every program and effect file of the data tree compiles and links on OpenGL.
#include "core/app_window.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/shader_program.h"
#include "render/effect_table.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

// Compiles the shader sources of the data tree on an offscreen OpenGL context, without drawing
// anything. Plain stage files are gathered from their folders and each is linked with one fixed
// partner of the other stage. The files named here are left out of that walk, because they are
// effect sources; the second test builds them through Effect with sets of macros. Both tests share
// the fixture's program checker.
const std::set<std::string> kEffectFiles
    = { "deffered.psh", "hdr.psh", "water.psh", "postprocess.psh", "effects.psh", "decals.psh" };

// Looks only at the folder itself, not below it, and matches extensions exactly. Directory order
// is unspecified, so the sort keeps the order of failures the same from run to run.
std::vector<fs::path> Files(const std::string& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(testing_support::RepoDataDir() + "/" + folder))
        if (e.is_regular_file() && !kEffectFiles.count(e.path().filename().string())
            && std::set<std::string> { ".vsh", ".psh", ".txt" }.count(e.path().extension().string()))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The context is created before the checker and declared before it, so that on destruction, which
// runs in reverse order, the checker goes first while the context still exists.
struct GlDataTest : ::testing::Test {
    void SetUp() override
    {
        context = OffscreenGlContext::Create();
        ASSERT_NE(context, nullptr);
        checker = CreateGlProgramChecker();
    }
    std::unique_ptr<OffscreenGlContext> context;
    std::unique_ptr<ProgramDevice> checker;
};

} // namespace

TEST_F(GlDataTest, EveryProgramFileCompilesAndLinksWithTheOtherStage)
{
    const auto vertexFiles = Files("vshader");
    const auto pixelFiles = Files("pshaders");
    // Exact counts, so adding or removing a stage file means changing them; a mismatch is reported
    // but the files are still compiled.
    EXPECT_EQ(vertexFiles.size(), 75u);
    EXPECT_EQ(pixelFiles.size(), 98u);
    const std::string anyVertex = testing_support::ReadFile(testing_support::RepoDataDir() + "/vshader/lightmap.vsh");
    const std::string anyPixel
        = testing_support::ReadFile(testing_support::RepoDataDir() + "/pshaders/static1dynamic.psh");
    for (const fs::path& file : vertexFiles) {
        std::string log;
        const uint32_t program = checker->CreateProgram(testing_support::ReadFile(file.string()), anyPixel, log);
        // Program 0 means failure. EXPECT lets the loop go on, so one run lists every broken file
        // with its log.
        EXPECT_NE(program, 0u) << file << "\n" << log;
        if (program)
            checker->ReleaseProgram(program);
    }
    for (const fs::path& file : pixelFiles) {
        std::string log;
        const uint32_t program = checker->CreateProgram(anyVertex, testing_support::ReadFile(file.string()), log);
        EXPECT_NE(program, 0u) << file << "\n" << log;
        if (program)
            checker->ReleaseProgram(program);
    }
}

TEST_F(GlDataTest, EveryEffectFileCompilesInItsVariants)
{
    const std::string dir = testing_support::RepoDataDir() + "/pshaders/";
    struct Variant {
        const char* file;
        std::vector<EffectMacro> macros;
    };
    std::vector<Variant> variants = {
        { "hdr.psh", {} },
        { "water.psh", {} },
        { "postprocess.psh", {} },
        { "decals.psh", {} },
        { "effects.psh", {} },
        { "effects.psh", { { "FOG", "1" } } },
        { "effects.psh", { { "ZBUF", "1" }, { "FETCH4", "1" } } },
        { "effects.psh", { { "ZBUF", "1" }, { "FOG", "1" }, { "NVHACK", "1" } } },
    };
    // DepthTexDF24 is 1 only while the macros for slot 68 are built, and is back to its old value
    // before any effect compiles.
    const uint8_t savedDf24 = DepthTexDF24;
    for (int slot : { 0, 1, 2, 3, 9, 57, 66, 37, 39 })
        variants.push_back({ "deffered.psh", DeferredSlotMacros(slot) });
    DepthTexDF24 = 1;
    variants.push_back({ "deffered.psh", DeferredSlotMacros(68) });
    DepthTexDF24 = savedDf24;
    for (const Variant& v : variants) {
        std::string error;
        auto effect = Effect::CreateFromSource(
            checker.get(), testing_support::ReadFile(dir + v.file), v.file, v.macros, &error);
        // Must be an ASSERT, since the next line dereferences the effect; the first failing
        // variant therefore ends the test.
        ASSERT_NE(effect, nullptr) << v.file << " with " << v.macros.size() << " macros:\n" << error;
        EXPECT_GT(effect->Desc().techniques.size(), 0u);
    }
}
