#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/shader_tables.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace gfx;

namespace {

// One set of the globals that pick the program files, used both as a test case's input and to keep
// the values to put back. Levels are versions times ten, so 14 goes with the _ps14 file names.
struct Settings {
    int32_t ps, vsLevel, bump, psFlag;
};

struct ShaderTablesTest : ::testing::Test {
    void SetUp() override
    {
        saved = { PixelShaderLevel, VertexShaderLevel, BumpEnabled, PixelShaderFlag };
        savedGrass = GrassAnimation;
        savedSecond = LegacySecondTarget;
        savedTargets = RenderTargetsEnabled;
        savedHdr = HdrMode;
        savedDevice = D3DDevice;
    }
    void TearDown() override
    {
        // Tables and effects are released under the test's own settings, before the saved values
        // return.
        ReleaseShaderTables();
        ReleaseAllEffects();
        PixelShaderLevel = saved.ps;
        VertexShaderLevel = saved.vsLevel;
        BumpEnabled = saved.bump;
        PixelShaderFlag = saved.psFlag;
        GrassAnimation = savedGrass;
        LegacySecondTarget = savedSecond;
        RenderTargetsEnabled = savedTargets;
        HdrMode = savedHdr;
        D3DDevice = savedDevice;
    }

    // The program files CreateShaders asks for, in order, read back from the start-up log.
    std::vector<std::string> FilesAskedFor(const Settings& s)
    {
        PixelShaderLevel = s.ps;
        VertexShaderLevel = s.vsLevel;
        BumpEnabled = s.bump;
        PixelShaderFlag = s.psFlag;
        // Starts the log afresh, so the count for one case does not include requests from the case
        // before.
        CreateStartupLog();
        CreateShaders();
        std::istringstream log(testing_support::ReadFile(GetUserDataDir() + "startup_log.txt"));
        std::vector<std::string> files;
        std::string line, previous;
        while (std::getline(log, line)) {
            // The line after "CreateShader" is the name asked for. A missing file's name appears
            // again after "File not found", but the line before it differs there, so it is counted
            // once.
            if (previous == "CreateShader")
                files.push_back(line);
            previous = line;
        }
        return files;
    }

    testing_support::TempDir dir;
    // Built from dir, so it must be declared after it. It is also destroyed first, which leaves
    // the folder before dir goes.
    testing_support::ScopedCurrentDir cwd { dir.path() };
    Settings saved {};
    int32_t savedGrass = 0, savedSecond = 0, savedTargets = 0;
    uint8_t savedHdr = 0;
    Device* savedDevice = nullptr;
};

// An exact, case-sensitive comparison, so the case tables must spell names as the log does.
bool Has(const std::vector<std::string>& files, const std::string& name)
{
    return std::find(files.begin(), files.end(), name) != files.end();
}

} // namespace

TEST_F(ShaderTablesTest, ProgramFilesFollowTheShaderLevels)
{
    // The requests are logged even without a device, and the empty folder makes each file lookup
    // fail, so only the choice of names is tested.
    D3DDevice = nullptr;
    struct Case {
        Settings settings;
        size_t count;
        std::vector<const char*> present, absent;
    };
    // Each count is the sum of three groups: 169 files at levels 30 and 20, and 90 at levels 14
    // and 11. With bump and the pixel shader flag off, the last group shrinks from 19 to 3, which
    // gives 153.
    const Case cases[] = {
        { { 30, 30, 1, 1 }, 64 + 86 + 19,
            { "pshaders/dot3bumpspecular1lightworld.psh", "pshaders/overlayps3.psh", "vshader/xyz.txt",
                "pshaders/dot3bumpspecular1light_ps20.psh", "pshaders/dot3bumpdiffusespec.txt" },
            { "pshaders/dot3bumpspecular1lightworld_ps20.psh", "pshaders/overlay.psh" } },
        { { 20, 20, 1, 1 }, 64 + 86 + 19, { "pshaders/dot3bumpspecular1lightworld_ps20.psh", "pshaders/overlay.psh" },
            { "pshaders/overlayps3.psh" } },
        { { 14, 11, 1, 1 }, 48 + 23 + 19,
            { "pshaders/ebm_height.psh", "pshaders/dot3bumpspecular1light_ps14.psh", "vshader/lerp_static_vs11.vsh" },
            { "pshaders/vfog1_ps20.psh", "vshader/dot3bumpspecular_direct_omni_spot_1ps2.vsh",
                "vshader/lerp_direct_omni_spot_1ps2.vsh", "vshader/mdl_burn_no_bump.vsh", "vshader/particle.vsh" } },
        { { 20, 20, 0, 0 }, 64 + 86 + 3,
            { "vshader/bumpcubevs11.vsh", "vshader/specbumpworldvs11.vsh", "vshader/grass1.vsh" },
            { "vshader/dot3bumpdiffuse_omni.vsh", "pshaders/dot3bumpdiffusespec.txt", "vshader/xyz.txt" } },
    };
    for (const Case& c : cases) {
        // Set to 1 before each run, so that a 0 afterwards can only come from CreateShaders. It is
        // expected to clear the value below level 20 and keep it otherwise.
        LegacySecondTarget = 1;
        const auto files = FilesAskedFor(c.settings);
        EXPECT_EQ(files.size(), c.count) << "ps " << c.settings.ps;
        for (const char* name : c.present)
            EXPECT_TRUE(Has(files, name)) << name << " at ps " << c.settings.ps;
        for (const char* name : c.absent)
            EXPECT_FALSE(Has(files, name)) << name << " at ps " << c.settings.ps;
        EXPECT_EQ(LegacySecondTarget, c.settings.ps < 20 ? 0 : 1);
        EXPECT_EQ(GrassAnimation, 0); // no grass program on disk
        // Empties the tables, so the next case does not start with this one's entries.
        ReleaseShaderTables();
    }
    // Holds the last case only, since each run starts a new log. A missing file does not stop the
    // run: the step after it still logs its own line.
    const std::string log = testing_support::ReadFile(GetUserDataDir() + "startup_log.txt");
    EXPECT_NE(
        log.find("CreateShader\nvshader/lightmap.vsh\nFile not found\nvshader/lightmap.vsh\nCreateVertexShader ok\n"),
        std::string::npos);
}

TEST_F(ShaderTablesTest, SlotsFillFromTheFilesOnTheDevice)
{
    Ref<Adapter> adapter(CreateAdapter(Backend::Recording));
    ASSERT_TRUE(adapter);
    PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    Ref<Device> device;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
    // The first run has no device and serves only to collect the names; the second, further down,
    // creates the programs.
    D3DDevice = nullptr;
    const auto files = FilesAskedFor({ 20, 20, 1, 1 });
    // Every requested name gets a file, or its slot would stay empty. Searching backwards from
    // position 0 is a test for the prefix: names under vshader/ get a vertex program, the others
    // one that writes a colour.
    for (const std::string& name : files)
        testing_support::WriteFile(dir / name,
            name.rfind("vshader/", 0) == 0
                ? "in vec3 in_position0;\nvoid main() { gl_Position = vec4(in_position0, 1.0); }\n"
                : "out vec4 color;\nvoid main() { color = vec4(1.0); }\n");
    // Set again because the first run, with no files on disk, switches it off. Now that the grass
    // program exists, it has to stay 1.
    GrassAnimation = 1;
    RenderTargetsEnabled = 0;
    HdrMode = 1;
    D3DDevice = device.get();
    CreateShaders();
    for (int slot : { 0, 21, 27, 35, 61, 65, 68 })
        EXPECT_NE(VertexShaders[slot], nullptr) << slot;
    // These stay empty although every file asked for exists, while their neighbours 21 and 27 are
    // filled.
    for (int slot : { 22, 26 })
        EXPECT_EQ(VertexShaders[slot], nullptr) << slot;
    for (int slot : { 0, 6, 8, 54, 77, 86 })
        EXPECT_NE(PixelShaders[slot], nullptr) << slot;
    EXPECT_EQ(PixelShaders[7], nullptr);
    // The upper bound is inclusive: 35 is the last declaration and 36 must be null.
    for (int slot = 0; slot <= 35; ++slot)
        EXPECT_NE(VertexDecls[slot], nullptr) << slot;
    EXPECT_EQ(VertexDecls[36], nullptr);
    for (int slot = 0; slot <= 10; ++slot)
        EXPECT_NE(ModelVertexDecls[slot], nullptr) << slot;
    for (int slot = 0; slot <= 5; ++slot)
        EXPECT_NE(SimpleVertexDecls[slot], nullptr) << slot;
    for (int slot : { 0, 1, 2, 3, 4, 8, 10, 13, 14, 15, 16 })
        EXPECT_NE(BumpVertexShaders[slot], nullptr) << slot;
    for (int slot : { 0, 1, 2, 5, 6, 7, 8 })
        EXPECT_NE(BumpPixelShaders[slot], nullptr) << slot;
    EXPECT_EQ(GrassAnimation, 1);
    EXPECT_EQ(HdrMode, 0); // HDR needs render targets
    EXPECT_NE(UnitBoxMesh, nullptr);
    EXPECT_NE(UnitSphereMesh2, nullptr);
    Material m;
    device->GetMaterial(&m);
    EXPECT_EQ(m.diffuse.r, 1.0f);
    EXPECT_EQ(m.ambient.a, 1.0f);
    EXPECT_EQ(m.specular.r, 0.0f);
    // Needed here, because the device is local to this test and is gone by the time TearDown runs.
    ReleaseShaderTables();
}
