// Material textures of mesh subsets and the packed normal maps with their caches.
#include "mesh_test_support.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/image_file.h"
#include "render/mesh_materials.h"

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

// Runs SetupMeshMaterial on subset 0 of one box mesh loaded afresh for each test. A test writes
// source images, passes a Record to Setup, gets back the slot of the subset's normal map and reads
// its colour with Pixel. Setup also keeps the changed record in lastRecord.
class MeshMaterials : public MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        TextureQuality = 0;
        BumpMapQuality = 0;
        Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
        // A fatal failure in SetUp makes gtest skip the test body, so Setup is not reached with a
        // null mesh.
        ASSERT_EQ(box.loaded, 1);
        mesh = &box;
    }
    // The names are copied with their terminating zero and no length check, so each must fit its
    // field in the record.
    MeshMaterialRecord Record(const char* normal, const char* height, float heightScale = 10.0f)
    {
        MeshMaterialRecord r;
        std::strcpy(reinterpret_cast<char*>(r.bytes + mat::kNormalMap), normal);
        std::strcpy(reinterpret_cast<char*>(r.bytes + mat::kHeightMap), height);
        r.SetFloat(mat::kHeightScale, heightScale);
        r.SetFloat(mat::kSpecularPower, 32.0f);
        return r;
    }
    // Works on its own copy of the record; what SetupMeshMaterial writes back is seen through
    // lastRecord. The bump flag is raised on each call because an earlier call may have cleared
    // it. Returns -1 when the subset got no normal map.
    int32_t Setup(MeshMaterialRecord r)
    {
        mesh->bump = 1;
        SetupMeshMaterial(r, *mesh, 0, false);
        lastRecord = r;
        return mesh->subsets[0].normalMap;
    }
    // Channels (a, r, g, b) of level 0's first pixel of a model texture, as bytes.
    static std::array<int, 4> Pixel(int32_t slot)
    {
        // -1 marks a texture that could not be read. The smallest literal channel expected here is
        // 0x11 = 17, so -1 stays outside the tolerance of 9.
        std::array<int, 4> out { -1, -1, -1, -1 };
        const MdlTexture* t = GetMdlTexture(slot);
        if (!t || !t->texture)
            return out;
        std::vector<uint8_t> bytes;
        // Going through a DDS file in memory lets ReadPixels decode block-compressed textures as
        // well.
        if (SaveTextureToMemory(bytes, ImageFileFormat::Dds, t->texture) != GFX_OK)
            return out;
        Image image;
        std::vector<Color4> px;
        if (!DecodeImageFile(bytes.data(), bytes.size(), image)
            || !ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), image.Width(0), image.Height(0), px))
            return out;
        const Color4 c = px[0];
        // Adding 0.5 rounds to the nearest byte instead of cutting off. The order matches the
        // 0xAARRGGBB constants given to Solid.
        return { int(c.a * 255.0f + 0.5f), int(c.r * 255.0f + 0.5f), int(c.g * 255.0f + 0.5f),
            int(c.b * 255.0f + 0.5f) };
    }
    static void ExpectNear(const std::array<int, 4>& got, const std::array<int, 4>& want, const char* what)
    {
        // The tolerance absorbs compression loss: 0x80 = 128 stored in five bits is 16 of 31 and
        // reads back as about 132.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 9) << what << " channel " << i;
    }
    Mesh* mesh = nullptr;
    MeshMaterialRecord lastRecord;
};

} // namespace

TEST_F(MeshMaterials, NormalMapAlonePacksItsAlphaIntoRedAndBlue)
{
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    const int32_t slot = Setup(Record("textures/n.dds", ""));
    ASSERT_NE(slot, -1);
    EXPECT_EQ(mesh->bump, 1);
    // Cached under the normal map's name; the subset uses the cache.
    EXPECT_TRUE(fs::exists(m_data / "textures/n_mp.dds"));
    // The source 0x80C04020 has alpha 80, red C0, green 40, blue 20. Red moves to alpha, alpha
    // goes to red and blue, green stays and the old blue is dropped.
    ExpectNear(Pixel(slot), { 0xC0, 0x7F, 0x40, 0x7F }, "packed");
    // DXT5 stores alpha apart from the 5:6:5 colour, with 8-bit end points, so the component moved
    // there loses less.
    EXPECT_EQ(Level0(MdlTextures[slot].texture).format, FMT_DXT5);
}

TEST_F(MeshMaterials, HeightMapAloneGivesFullRedAndBlue)
{
    WriteImage("textures/h.dds", Solid(8, 8, 0xFF808080u));
    const int32_t slot = Setup(Record("", "textures/h.dds", 2.5f));
    ASSERT_NE(slot, -1);
    EXPECT_TRUE(fs::exists(m_data / "textures/h_mp.dds"));
    const auto p = Pixel(slot);
    EXPECT_NEAR(p[1], 255, 9);
    EXPECT_NEAR(p[3], 255, 9);
    // A height scale of 4 or less is raised to 4; more stays.
    EXPECT_EQ(lastRecord.Float(mat::kHeightScale), 4.0f);
    // The cache of the first Setup must be gone, and the path index told so, before the second one
    // runs.
    fs::remove(m_data / "textures/h_mp.dds");
    os::RefreshPathIndex();
    Setup(Record("", "textures/h.dds", 6.0f));
    EXPECT_EQ(lastRecord.Float(mat::kHeightScale), 6.0f);
}

TEST_F(MeshMaterials, CacheIsRebuiltOnlyWhenASourceIsNewer)
{
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    ASSERT_NE(Setup(Record("textures/n.dds", "")), -1);
    const std::string cache = m_data / "textures/n_mp.dds";
    // A cache at least as new as its sources is used as it is: replace it by one of another colour.
    WriteImage("textures/n_mp.dds", Solid(8, 8, 0xFF112233u));
    // File times are set a full minute apart, since two writes in quick succession could carry
    // equal times.
    fs::last_write_time(m_data / "textures/n.dds", fs::last_write_time(cache) - std::chrono::minutes(1));
    // Empties the tables so that the next Setup has to go back to the files.
    ResetTables();
    ExpectNear(Pixel(Setup(Record("textures/n.dds", ""))), { 0xFF, 0x11, 0x22, 0x33 }, "cache kept");
    // A newer source makes the next load build again.
    fs::last_write_time(m_data / "textures/n.dds", fs::last_write_time(cache) + std::chrono::minutes(1));
    ResetTables();
    ExpectNear(Pixel(Setup(Record("textures/n.dds", ""))), { 0xC0, 0x7F, 0x40, 0x7F }, "rebuilt");
}

TEST_F(MeshMaterials, BumpOffLooksUpAndBuildsNothing)
{
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    // The source file exists, so the -1 below comes from this switch alone.
    BumpEnabled = 0;
    EXPECT_EQ(Setup(Record("textures/n.dds", "")), -1);
    EXPECT_FALSE(fs::exists(m_data / "textures/n_mp.dds"));
    // The switch is global; the next check needs it on so that only the missing source can give
    // -1.
    BumpEnabled = 1;
    // No source at all: the mesh's bump flag goes.
    EXPECT_EQ(Setup(Record("textures/none.dds", "")), -1);
    // Setup had just set the flag to 1, so the 0 was written by SetupMeshMaterial.
    EXPECT_EQ(mesh->bump, 0);
}

TEST_F(MeshMaterials, SharedNormalMapIsPackedFromACopy)
{
    // Two materials with one normal map and different height maps: each packs the untouched normal map.
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    WriteImage("textures/h1.dds", Solid(8, 8, 0xFF808080u));
    WriteImage("textures/h2.dds", Solid(8, 8, 0xFF808080u));
    const int32_t first = Setup(Record("textures/n.dds", "textures/h1.dds"));
    const int32_t normalSlot = lastRecord.Int(mat::kNormalSlot);
    ASSERT_NE(normalSlot, -1);
    const auto normalBefore = Pixel(normalSlot);
    // Both height maps have the same content, so both results must agree. Had the first build
    // packed the shared map in place, this one would start from channels already moved.
    const int32_t second = Setup(Record("textures/n.dds", "textures/h2.dds"));
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    // The same slot shows that both materials use one loaded normal map.
    EXPECT_EQ(lastRecord.Int(mat::kNormalSlot), normalSlot);
    ExpectNear(Pixel(normalSlot), normalBefore, "shared normal map");
    ExpectNear(Pixel(second), Pixel(first), "second build");
}

TEST_F(MeshMaterials, CacheGoesToTheUserFolderWhenTheDataFolderRefusesIt)
{
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    fs::create_directories(m_data / "textures/n_mp.dds"); // a folder where the cache file should go
    os::RefreshPathIndex();
    const int32_t slot = Setup(Record("textures/n.dds", ""));
    ASSERT_NE(slot, -1);
    EXPECT_EQ(mesh->bump, 1);
    ExpectNear(Pixel(slot), { 0xC0, 0x7F, 0x40, 0x7F }, "built texture");
    const std::string user = GetUserDataDir() + "cache/textures/n_mp.dds";
    ASSERT_TRUE(fs::exists(user));
    // The next load finds the cache there: make it recognisable and newer than its source.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImageFile(Solid(8, 8, 0xFF112233u), ImageFileFormat::Dds, bytes));
    testing_support::WriteFile(user, bytes);
    // The source is now older than the copy in the user folder, so that copy counts as current and
    // its colour must come back unpacked.
    fs::last_write_time(m_data / "textures/n.dds", fs::last_write_time(user) - std::chrono::minutes(1));
    ResetTables();
    ExpectNear(Pixel(Setup(Record("textures/n.dds", ""))), { 0xFF, 0x11, 0x22, 0x33 }, "user cache");
}

TEST_F(MeshMaterials, FailedCacheSaveKeepsTheBuiltTexture)
{
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    fs::create_directories(m_data / "textures/n_mp.dds");
    // With folders blocking both the data path and the user path, neither place can take the cache
    // file.
    fs::create_directories(GetUserDataDir() + "cache/textures/n_mp.dds");
    os::RefreshPathIndex();
    const int32_t slot = Setup(Record("textures/n.dds", ""));
    ASSERT_NE(slot, -1);
    EXPECT_EQ(mesh->bump, 1);
    ExpectNear(Pixel(slot), { 0xC0, 0x7F, 0x40, 0x7F }, "built texture");
    // The failed save shows only in the log; the slot and the bump flag stay valid.
    EXPECT_NE(LogText().find("cannot save the packed normal map"), std::string::npos);
}

TEST_F(MeshMaterials, MapNormalMapCache)
{
    EXPECT_EQ(CreateNormalMapTexture(nullptr, false), -1);
    EXPECT_EQ(CreateNormalMapTexture("abc", false), -1);
    // A name without an extension is refused before any file is written. For a valid name the
    // suffix goes in front of the extension: wall.dds gives wall_pnrm.dds.
    EXPECT_EQ(CreateNormalMapTexture("textures/nodot", false), -1);
    EXPECT_FALSE(fs::exists(m_data / "textures/nodot_pnrm.dds"));
    WriteImage("textures/wall.dds", Solid(8, 8, 0x80C04020u));
    const int32_t slot = CreateNormalMapTexture("textures/wall.dds", false);
    ASSERT_NE(slot, -1);
    EXPECT_TRUE(fs::exists(m_data / "textures/wall_pnrm.dds"));
    // blue = red = alpha, alpha = the old red, green kept.
    ExpectNear(Pixel(slot), { 0xC0, 0x80, 0x40, 0x80 }, "map cache");
}
