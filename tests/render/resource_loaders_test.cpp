/*
 * Checks how the resource loaders find files, what they do to the caller's output on failure, and
 * which size or state they produce on success. Each test writes its own files into the fixture's
 * data folder, calls a loader with a path that may differ in case or slashes, and reads back the
 * texture, the string or the start-up log. The failure rules differ between loaders, so tests
 * preset their outputs to tell a cleared value from one left alone.
 */
#include "render/resource_loaders.h"
#include "render_fixture.h"

#include <filesystem>
#include <string>

using namespace gfx;

class ResourceLoaders : public RenderFixture { };

TEST_F(ResourceLoaders, MissingTextureLeavesNullAndWritesTwoLines)
{
    // A marker address that is only compared, never followed. Starting from non-null proves that
    // the failing loader itself writes null.
    Texture* texture = reinterpret_cast<Texture*>(0x1);
    ResD3DXCreateTextureFromFileExA(nullptr, "textures/gone.dds", 0, 0, 0, 0, FMT_UNKNOWN, POOL_MANAGED, kTexDefault,
        kTexDefault, 0, nullptr, nullptr, &texture);
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(LogHasSequence({ "ResD3DXCreateTextureFromFileExA Failed", "textures/gone.dds" }));

    // The scaled loader keeps the caller's pointer and writes nothing.
    const size_t before = StartupLines().size();
    Texture* kept = reinterpret_cast<Texture*>(0x2);
    ResD3DXCreateTextureFromFileExScaled(nullptr, "textures/gone.dds", 0, 0, 0, 0, FMT_UNKNOWN, POOL_MANAGED,
        kTexDefault, kTexDefault, 0, nullptr, nullptr, &kept, 2);
    EXPECT_EQ(kept, reinterpret_cast<Texture*>(0x2));
    EXPECT_EQ(StartupLines().size(), before);

    CubeTexture* cube = nullptr;
    ResD3DXCreateCubeTextureFromFileEx(nullptr, "env/gone.dds", 0, 0, 0, FMT_UNKNOWN, POOL_MANAGED, kTexDefault,
        kTexDefault, 0, nullptr, nullptr, &cube);
    EXPECT_EQ(cube, nullptr);
    EXPECT_TRUE(LogHasSequence({ "ResD3DXCreateCubeTextureFromFileEx Failed", "env/gone.dds" }));
}

TEST_F(ResourceLoaders, ScaledLoaderShiftsTheFilesSize)
{
    WriteImage("textures/wide.dds", Solid(256, 128, 0xFF000000, ImageFormat::DXT1));
    WriteImage("textures/tiny.dds", Solid(8, 4, 0xFF000000));
    // The first case asks with backslashes and other capitals than the file was written with, so
    // the lookup has to accept both. Its size is 256 >> 2 by 128 >> 2, which is 64 x 32.
    struct Case {
        const char* file;
        int32_t shift;
        uint32_t width, height;
    } cases[] = {
        { "Textures\\Wide.dds", 2, 64, 32 }, { "textures/wide.dds", 0, 256, 128 },
        { "textures/wide.dds", 4, 256, 128 }, // other shifts keep the caller's size
        { "textures/tiny.dds", 3, 1, 4 }, // 1 x 0: the zero height falls back to the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " >> " << c.shift);
        Texture* texture = nullptr;
        // Both sizes are passed as a default, so when the shift is not applied the file's own size
        // comes out: shift 4 still gives 256 x 128.
        ResD3DXCreateTextureFromFileExScaled(nullptr, c.file, kTexDefaultNonPow2, kTexDefaultNonPow2, 1, 0, FMT_UNKNOWN,
            POOL_MANAGED, kTexDefault, kTexDefault, 0, nullptr, nullptr, &texture, c.shift);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Level0(texture).width, c.width);
        EXPECT_EQ(Level0(texture).height, c.height);
        // Each pass owns the texture it received and gives it up before the next one.
        texture->Release();
    }
}

TEST_F(ResourceLoaders, FileExistsFollowsThePacksSetting)
{
    testing_support::WriteFile(m_data / "data/here.txt", std::string("x"));
    os::RefreshPathIndex();
    EXPECT_TRUE(ResFileExists("Data\\Here.TXT"));
    EXPECT_FALSE(ResFileExists("data/later.txt"));
    EXPECT_FALSE(ResFileExists(nullptr));

    // With packs on, a name the file system has noted as missing stays missing.
    GetFileSystem()->UsePacks() = 1;
    // This failed lookup is what makes the file system note the name. Without it, nothing would be
    // remembered when the file appears below.
    EXPECT_FALSE(ResFileExists("data/later.txt"));
    testing_support::WriteFile(m_data / "data/later.txt", std::string("x"));
    os::RefreshPathIndex();
    EXPECT_FALSE(ResFileExists("data/later.txt"));
    // With packs off the remembered miss no longer counts, and the file written above is found on
    // disk.
    GetFileSystem()->UsePacks() = 0;
    EXPECT_TRUE(ResFileExists("data/later.txt"));

    // A name from a map never probes beside the data folder, in either setting.
    testing_support::TempDir beside;
    testing_support::WriteFile(beside / "outside.dds", std::string("x"));
    // Yields the folder's own name from a path that ends in a separator: for "a/b/" the parent
    // path is "a/b" and its file name "b".
    const std::string besideName = std::filesystem::path(beside.path()).parent_path().filename().string();
    for (uint8_t packs : { 0, 1 }) {
        GetFileSystem()->UsePacks() = packs;
        // Three ways out of the data folder: a leading parent step, parent steps behind a real
        // folder with backslashes, and the full path. The file exists, so a false result means the
        // name was refused, not that nothing was there.
        const std::string names[] = { "../" + besideName + "/outside.dds",
            "data\\..\\..\\" + besideName + "\\outside.dds", beside / "outside.dds" };
        for (const std::string& name : names)
            EXPECT_FALSE(ResFileExists(name.c_str())) << name << " packs " << int(packs);
    }
    GetFileSystem()->UsePacks() = 0;
}

TEST_F(ResourceLoaders, CreateShaderReadsTheDiskWithMacrosInFront)
{
    // Preset text shows whether a call touches its outputs: a missing file must leave the code as
    // it was, and a successful call must leave errors empty.
    std::string code = "unchanged", errors = "unchanged";
    EXPECT_EQ(CreateShader("vshader/none.vsh", nullptr, nullptr, 0, &code, &errors), GFXERR_NOTFOUND);
    EXPECT_EQ(code, "unchanged");
    // The name is logged twice, once when the program is asked for and again after the failure.
    EXPECT_TRUE(LogHasSequence({ "CreateShader", "vshader/none.vsh", "File not found", "vshader/none.vsh" }));

    testing_support::WriteFile(m_data / "vshader/Simple.vsh", std::string("void main() {}\n"));
    os::RefreshPathIndex();
    // Macros become #define lines in list order, placed before the first line of the file.
    const std::vector<EffectMacro> macros = { { "FOG", "1" }, { "ZBUF", "1" } };
    ASSERT_EQ(CreateShader("vshader/simple.vsh", &macros, nullptr, 0, &code, &errors), GFX_OK);
    EXPECT_EQ(code, "#define FOG 1\n#define ZBUF 1\nvoid main() {}\n");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ResourceLoaders, DefaultSamplerStatesFollowTheFilterOption)
{
    for (int32_t filter : { 0, 1 }) {
        ::TextureFilter = filter;
        SetDefaultSamplerStates();
        // Only minification on samplers 0 and 1 follows the option; sampler 7 is expected to stay
        // linear in both passes.
        const uint32_t min = filter ? TEXF_ANISOTROPIC : TEXF_LINEAR;
        struct Case {
            uint32_t sampler;
            SamplerStateType type;
            uint32_t value;
        } cases[] = { { 0, SAMP_MAGFILTER, TEXF_LINEAR }, { 0, SAMP_MINFILTER, min },
            { 0, SAMP_MIPFILTER, TEXF_LINEAR }, { 1, SAMP_MAGFILTER, TEXF_LINEAR }, { 1, SAMP_MINFILTER, min },
            { 1, SAMP_MIPFILTER, TEXF_NONE }, { 7, SAMP_MINFILTER, TEXF_LINEAR }, { 7, SAMP_MIPFILTER, TEXF_LINEAR } };
        for (const Case& c : cases) {
            // Matches none of the expected values, so a query that writes nothing fails the check.
            uint32_t value = 0xDEAD;
            m_device->GetSamplerState(c.sampler, c.type, &value);
            EXPECT_EQ(value, c.value) << "filter " << filter << " sampler " << c.sampler << " state " << c.type;
        }
    }
    ::TextureFilter = 0;
}

TEST_F(ResourceLoaders, VolumeTextureFromTheFileSystem)
{
    Image volume;
    // A level count of 0 asks for the full chain. The longest side sets its length: 8, 4, 2, 1
    // makes four levels.
    ASSERT_TRUE(volume.Create(ImageType::VolumeTexture, ImageFormat::A8R8G8B8, 8, 4, 2, 0));
    WriteImage("textures/materials.dds", volume);
    VolumeTexture* texture = nullptr;
    ResCreateVolumeTexture(nullptr, "Textures\\Materials.dds", 0, FMT_UNKNOWN, POOL_MANAGED, &texture);
    ASSERT_NE(texture, nullptr);
    VolumeDesc desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.depth, 2u);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    texture->Release();
    // The variable still holds the pointer released above, so the null check proves that a failed
    // load overwrites it.
    ResCreateVolumeTexture(nullptr, "textures/none.dds", 0, FMT_UNKNOWN, POOL_MANAGED, &texture);
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(LogHasSequence({ "ResCreateVolumeTexture Failed", "textures/none.dds" }));
}
