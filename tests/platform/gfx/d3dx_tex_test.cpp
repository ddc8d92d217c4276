/*
 * Tests loading, saving, copying and filtering of textures, then shape meshes and a cube map
 * renderer, on a device of the recording backend. The usual path is: Pattern fills an image,
 * Encode turns it into file bytes in memory, a loader makes a texture of them, and the result is
 * read back and compared by bytes, texels or surface description. The fixture gives each test its
 * own adapter and device and gathers what the image error sink receives in errors, which the
 * failure tests count. Checks of single texels read the bytes in the order blue, green, red.
 */
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/dds.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"
#include "platform/gfx/mesh_shapes.h"
#include "platform/gfx/recording.h"
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// GoogleTest builds a new fixture object for each test, so errors starts empty. Members are
// destroyed in reverse order, which drops the device reference before the adapter that made the
// device.
struct TextureServices : ::testing::Test {
    void SetUp() override
    {
        adapter = Ref<Adapter>(CreateAdapter(Backend::Recording));
        ASSERT_TRUE(adapter);
        PresentParameters pp;
        // The render target tests count on 32 by 16: the size of the saved BMP, the texel offset
        // read from it and the colour seam at x 16 all follow from these two numbers.
        pp.backBufferWidth = 32;
        pp.backBufferHeight = 16;
        ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
        SetImageErrorSink([this](const std::string& s) { errors.push_back(s); });
    }
    // The sink holds this and is set through a free function, so it has to be cleared before the
    // fixture dies; a later report would otherwise push into a destroyed vector. GoogleTest calls
    // TearDown even after a fatal failure in SetUp or in the test body.
    void TearDown() override { SetImageErrorSink(nullptr); }

    Ref<Adapter> adapter;
    Ref<Device> device;
    std::vector<std::string> errors;
};

// An image of the kind and format whose every texel differs from its neighbours.
Image Pattern(ImageType type, ImageFormat format, uint32_t w, uint32_t h, uint32_t d, uint32_t levels)
{
    Image image;
    // A level count of 0 asks for the full mip chain, so the loops take the count from the image
    // and not from the argument. EXPECT is used because a fatal ASSERT needs a function that
    // returns void.
    EXPECT_TRUE(image.Create(type, format, w, h, d, levels));
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level)
            for (uint32_t slice = 0; slice < image.Depth(level); ++slice) {
                const uint32_t lw = image.Width(level), lh = image.Height(level);
                std::vector<Color4> px(size_t(lw) * lh);
                // The first two components follow the column and the row, the third tells faces
                // and slices apart, and the fourth cycles through 0, 1/3, 2/3 and 1. With at most
                // 6 faces or 4 slices in these tests the third stays below 1: face 5 gives 0.625.
                for (uint32_t y = 0; y < lh; ++y)
                    for (uint32_t x = 0; x < lw; ++x)
                        px[y * lw + x]
                            = { float(x) / lw, float(y) / lh, float(face + slice) / 8.0f, float((x + y) % 4) / 3.0f };
                // The slices of a level lie SlicePitchOf bytes apart, so each pass of the loop
                // writes one slice behind the previous one. A flat or cube image has a single
                // slice, and the offset is then 0.
                WritePixels(format, px, lw, lh, image.Data(face, level) + slice * image.SlicePitchOf(level),
                    image.RowPitchOf(level));
            }
    return image;
}

// A failed encoding is recorded as a test failure but does not stop the caller, which goes on with
// whatever bytes there are.
std::vector<uint8_t> Encode(const Image& image, ImageFileFormat format = ImageFileFormat::Dds)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeImageFile(image, format, bytes));
    return bytes;
}

// Height and depth take part only through DataSize. The sizes are compared before memcmp, since
// the length passed to it comes from a alone and must hold for b too.
bool SameBytes(const Image& a, const Image& b)
{
    if (a.Format() != b.Format() || a.Levels() != b.Levels() || a.Faces() != b.Faces() || a.Width() != b.Width())
        return false;
    for (uint32_t f = 0; f < a.Faces(); ++f)
        for (uint32_t l = 0; l < a.Levels(); ++l)
            if (a.DataSize(f, l) != b.DataSize(f, l) || std::memcmp(a.Data(f, l), b.Data(f, l), a.DataSize(f, l)))
                return false;
    return true;
}

// Keeps the size found in the file, where the default would round it up to powers of two: 6 by 3
// stays 6 by 3 instead of becoming 8 by 4. The level count and format keep the defaults of
// TextureLoad until the caller sets them.
TextureLoad FileSized()
{
    TextureLoad load;
    load.width = load.height = load.depth = kTexDefaultNonPow2;
    return load;
}

} // namespace

// DDS files of every kind keep their format and bytes through save and load on the device.
TEST_F(TextureServices, DdsRoundTripsThroughSaveAndLoad)
{
    testing_support::TempDir dir;
    // Where the last argument is 0 the image has all its levels: five for 16 by 16, three for the
    // 4 by 4 by 4 volume. The "v8u8" case covers a file with a single level.
    struct Case {
        const char* name;
        Image image;
    } cases[] = {
        { "argb", Pattern(ImageType::Texture, ImageFormat::A8R8G8B8, 16, 8, 1, 0) },
        { "dxt1", Pattern(ImageType::Texture, ImageFormat::DXT1, 16, 16, 1, 0) },
        { "dxt5", Pattern(ImageType::Texture, ImageFormat::DXT5, 8, 8, 1, 0) },
        { "v8u8", Pattern(ImageType::Texture, ImageFormat::V8U8, 8, 4, 1, 1) },
        { "cube", Pattern(ImageType::CubeTexture, ImageFormat::X8R8G8B8, 8, 8, 1, 0) },
        { "volume", Pattern(ImageType::VolumeTexture, ImageFormat::A8R8G8B8, 4, 4, 4, 0) },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Encode(c.image);
        Ref<BaseTexture> texture;
        TextureLoad load = FileSized();
        // Size, levels and format all come from the file, so the load has no reason to resample or
        // convert. The exact byte comparison at the end depends on that.
        load.mipLevels = kTexFromFile;
        load.format = FMT_FROM_FILE;
        ImageInfo info;
        // Each kind has its own loader and pointer type, but all end up as a BaseTexture, so that
        // one save call serves the three of them.
        if (c.image.Type() == ImageType::CubeTexture) {
            CubeTexture* t = nullptr;
            ASSERT_EQ(CreateCubeTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, &info, &t), GFX_OK);
            texture = Ref<BaseTexture>(t);
        } else if (c.image.Type() == ImageType::VolumeTexture) {
            VolumeTexture* t = nullptr;
            ASSERT_EQ(CreateVolumeTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, &info, &t), GFX_OK);
            texture = Ref<BaseTexture>(t);
        } else {
            Texture* t = nullptr;
            ASSERT_EQ(CreateTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, &info, &t), GFX_OK);
            texture = Ref<BaseTexture>(t);
        }
        EXPECT_EQ(info.format, c.image.Format());
        const std::string path = dir / (std::string(c.name) + ".dds");
        ASSERT_EQ(SaveTextureToFile(path.c_str(), ImageFileFormat::Dds, texture.get()), GFX_OK);
        const std::string saved = testing_support::ReadFile(path);
        Image back;
        // The saved file is decoded straight into an image, without a second trip through the
        // device; a difference therefore comes from the load or the save above.
        ASSERT_TRUE(DecodeImageFile(saved.data(), saved.size(), back));
        EXPECT_TRUE(SameBytes(c.image, back));
    }
    EXPECT_TRUE(errors.empty());
}

// Size, level and format arguments of the loaders.
TEST_F(TextureServices, LoaderArgumentsChooseSizeLevelsAndFormat)
{
    // Neither 6 nor 3 is a power of two, so rounding up shows in both dimensions. A BMP holds one
    // level, which is what kTexFromFile yields as the level count below.
    const std::vector<uint8_t> bmp
        = Encode(Pattern(ImageType::Texture, ImageFormat::X8R8G8B8, 6, 3, 1, 1), ImageFileFormat::Bmp);
    // The level counts follow from the chosen size. The default 8 by 4 gives 8x4, 4x2, 2x1 and
    // 1x1, hence 4; width 1 with the default height 4 gives 1x4, 1x2 and 1x1, hence 3. FMT_UNKNOWN
    // takes the format of the file.
    struct Case {
        uint32_t width, height, levels;
        Format format;
        uint32_t expectW, expectH, expectLevels;
        Format expectFormat;
    } cases[] = {
        { kTexDefault, kTexDefault, kTexDefault, FMT_UNKNOWN, 8, 4, 4, FMT_X8R8G8B8 }, // rounded up, full chain
        { 0, 0, 0, FMT_A8R8G8B8, 8, 4, 4, FMT_A8R8G8B8 },
        { kTexDefaultNonPow2, kTexDefaultNonPow2, 1, FMT_R5G6B5, 6, 3, 1, FMT_R5G6B5 },
        { kTexFromFile, kTexFromFile, kTexFromFile, FMT_DXT1, 6, 3, 1, FMT_DXT1 },
        { 1, 0, 0, FMT_UNKNOWN, 1, 4, 3, FMT_X8R8G8B8 }, // a zero dimension takes the default
        { 16, 16, 2, FMT_A4R4G4B4, 16, 16, 2, FMT_A4R4G4B4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " levels " << c.levels);
        TextureLoad load;
        load.width = c.width;
        load.height = c.height;
        load.mipLevels = c.levels;
        load.format = c.format;
        Ref<Texture> texture;
        ASSERT_EQ(CreateTextureFromMemory(device.get(), bmp.data(), bmp.size(), load, nullptr, texture.put()), GFX_OK);
        SurfaceDesc desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.width, c.expectW);
        EXPECT_EQ(desc.height, c.expectH);
        EXPECT_EQ(desc.format, c.expectFormat);
        EXPECT_EQ(texture->GetLevelCount(), c.expectLevels);
    }
}

// A smaller request of a DDS with mips uses the file's own smaller levels unchanged.
TEST_F(TextureServices, SmallerLoadTakesTheFilesOwnLevels)
{
    // The file holds levels of 32, 16, 8, 4, 2 and 1 texels a side. A load at 8 needs the last
    // four, so level l of the texture must equal level l + 2 of the file.
    const Image file = Pattern(ImageType::Texture, ImageFormat::DXT5, 32, 32, 1, 0);
    const std::vector<uint8_t> bytes = Encode(file);
    TextureLoad load;
    load.width = load.height = 8;
    load.mipLevels = 0;
    Ref<Texture> texture;
    ASSERT_EQ(CreateTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, nullptr, texture.put()), GFX_OK);
    Image back;
    ASSERT_TRUE(ReadTextureImage(texture.get(), back));
    ASSERT_EQ(back.Levels(), 4u);
    // The compressed bytes are compared and not the colours: a level scaled down from a larger one
    // would have to be compressed again, and this is meant to notice it.
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(std::memcmp(back.Data(0, l), file.Data(0, l + 2), back.DataSize(0, l)), 0) << l;
}

// The bad inputs are a DDS cut in half, bytes of no image format, a flat texture given to the cube
// loader and a path that does not exist. The four failures together must leave at least four
// reports.
TEST_F(TextureServices, DamagedFilesFailWithAReport)
{
    std::vector<uint8_t> truncated = Encode(Pattern(ImageType::Texture, ImageFormat::A8R8G8B8, 8, 8, 1, 0));
    // Half of the file still holds the whole DDS header but ends inside level 0, because the
    // texels of the chain alone take 256 + 64 + 16 + 4 = 340 bytes.
    truncated.resize(truncated.size() / 2);
    const std::string garbage = "not an image at all";
    const std::vector<uint8_t> flat = Encode(Pattern(ImageType::Texture, ImageFormat::A8R8G8B8, 8, 8, 1, 1));
    // Starting from a pointer that is not null shows that a failed load writes null to it. The
    // value is only compared, not followed.
    Texture* texture = reinterpret_cast<Texture*>(0x1);
    EXPECT_NE(CreateTextureFromMemory(device.get(), truncated.data(), truncated.size(), {}, nullptr, &texture), GFX_OK);
    EXPECT_EQ(texture, nullptr);
    EXPECT_NE(CreateTextureFromMemory(device.get(), garbage.data(), garbage.size(), {}, nullptr, &texture), GFX_OK);
    CubeTexture* cube = nullptr;
    EXPECT_NE(CreateCubeTextureFromMemory(device.get(), flat.data(), flat.size(), {}, nullptr, &cube), GFX_OK);
    EXPECT_EQ(cube, nullptr);
    EXPECT_NE(CreateTextureFromFile(device.get(), "no/such/file.dds", {}, nullptr, &texture), GFX_OK);
    EXPECT_GE(errors.size(), 4u);
}

TEST_F(TextureServices, FailedSaveIsReported)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, texture.put(), nullptr), GFX_OK);
    testing_support::TempDir dir;
    const std::string path = dir / "missing_folder/x.dds";
    EXPECT_EQ(SaveTextureToFile(path.c_str(), ImageFileFormat::Dds, texture.get()), GFX_E_FAIL);
    EXPECT_FALSE(errors.empty());

    // A save that fails half-way (a full disk: the temporary beside the file takes no bytes) keeps the
    // previous file, such as a cache, whole.
    if (!std::filesystem::exists("/dev/full"))
        return;
    const std::string cache = dir / "cache.dds";
    testing_support::WriteFile(cache, "previous");
    // The save writes to the path with ".new" added and fails there, since every write to
    // /dev/full reports a full disk. The cache file itself stays writable, so only the order of
    // steps inside the save protects it.
    std::filesystem::create_symlink("/dev/full", cache + ".new");
    // Drops the report of the missing folder, so that the check below sees the second failure
    // alone.
    errors.clear();
    EXPECT_EQ(SaveTextureToFile(cache.c_str(), ImageFileFormat::Dds, texture.get()), GFX_E_FAIL);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(testing_support::ReadFile(cache), "previous");
    // symlink_status asks about the link itself and not its target. The failed save has to remove
    // its temporary, or the retry below would write into /dev/full again.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cache + ".new")));
    EXPECT_EQ(SaveTextureToFile(cache.c_str(), ImageFileFormat::Dds, texture.get()), GFX_OK);
    EXPECT_NE(testing_support::ReadFile(cache), "previous");
}

// A render target is read back for saving: the BMP shows what was cleared into it.
TEST_F(TextureServices, SavesRenderTargetAsBmp)
{
    Ref<Surface> target;
    ASSERT_EQ(device->GetRenderTarget(0, target.put()), GFX_OK);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF336699u, 1.0f, 0), GFX_OK);
    testing_support::TempDir dir;
    const std::string path = dir / "shot.bmp";
    ASSERT_EQ(SaveSurfaceToFile(path.c_str(), ImageFileFormat::Bmp, target.get()), GFX_OK);
    const std::string bytes = testing_support::ReadFile(path);
    Image image;
    ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.Width(), 32u);
    EXPECT_EQ(image.Height(), 16u);
    // Texel (7, 5): 5 rows of 32 plus 7 is 167, times 4 bytes is offset 668. This takes rows to
    // follow each other without padding. The cleared 0xFF336699 then reads as 0x99, 0x66, 0x33.
    const uint8_t* p = image.Data(0, 0) + (5 * 32 + 7) * 4;
    EXPECT_EQ(p[0], 0x99);
    EXPECT_EQ(p[1], 0x66);
    EXPECT_EQ(p[2], 0x33);
}

// The same pair of surfaces is copied twice. The default filter shrinks the whole 4 by 4 source
// into the 2 by 2 target, while kFilterNone copies texel for texel and leaves out what does not
// fit.
TEST_F(TextureServices, SurfaceCopiesScaleOrCopyTheTopLeft)
{
    Ref<Texture> big, small;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_L8, POOL_MANAGED, big.put(), nullptr), GFX_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, small.put(), nullptr), GFX_OK);
    LockedRect lr;
    ASSERT_EQ(big->LockRect(0, &lr, nullptr, 0), GFX_OK);
    // The left half holds 100 plus the row and the right half 200 plus the row, so a result tells
    // which columns and rows went into it. Rows are stepped by pitch, which may be larger than the
    // width.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint8_t*>(lr.bits)[y * lr.pitch + x] = uint8_t(x < 2 ? 100 : 200) + uint8_t(y);
    big->UnlockRect(0);
    Ref<Surface> from, to;
    big->GetSurfaceLevel(0, from.put());
    small->GetSurfaceLevel(0, to.put());

    ASSERT_EQ(LoadSurfaceFromSurface(to.get(), nullptr, from.get(), nullptr, kTexDefault, 0), GFX_OK);
    ASSERT_EQ(small->LockRect(0, &lr, nullptr, LOCK_READONLY), GFX_OK);
    // The target has 4 bytes a texel, so p[0] and p[4] are the blue bytes of the first two texels.
    // A luminance value spreads equally over the three colours, and one of them is enough to
    // check.
    const uint8_t* p = static_cast<const uint8_t*>(lr.bits);
    EXPECT_NEAR(p[0], 100, 1); // mean of 100, 101, 100, 101 rounded
    EXPECT_NEAR(p[4], 200, 1);
    // Rows 2 and 3 hold 102 and 103 on the left, with a mean of 102.5; the tolerance of 1 accepts
    // rounding either way.
    EXPECT_NEAR(p[lr.pitch], 102, 1);
    small->UnlockRect(0);

    ASSERT_EQ(LoadSurfaceFromSurface(to.get(), nullptr, from.get(), nullptr, kFilterNone, 0), GFX_OK);
    ASSERT_EQ(small->LockRect(0, &lr, nullptr, LOCK_READONLY), GFX_OK);
    p = static_cast<const uint8_t*>(lr.bits);
    EXPECT_EQ(p[0], 100);
    // Unscaled, the second texel is column 1 of the source, still 100, where the scaled copy had
    // about 200.
    EXPECT_EQ(p[4], 100);
    EXPECT_EQ(p[lr.pitch + 4], 101);
    small->UnlockRect(0);
}

// Rows of 0, 0, 200, 200 shrink to 0 and 200 in level 1 and to their mean, 100, in level 2.
// Looking at the last level shows that the filter went down the whole chain.
TEST_F(TextureServices, FilterTextureRebuildsLowerLevels)
{
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, FMT_X8R8G8B8, POOL_MANAGED, texture.put(), nullptr), GFX_OK);
    LockedRect lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), GFX_OK);
    // Each row is set on its own, 4 texels of 4 bytes, because the pitch may exceed 16.
    for (int y = 0; y < 4; ++y)
        std::memset(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, y < 2 ? 0 : 200, 16);
    texture->UnlockRect(0);
    ASSERT_EQ(FilterTexture(texture.get(), 0, kTexDefault), GFX_OK);
    ASSERT_EQ(texture->LockRect(2, &lr, nullptr, LOCK_READONLY), GFX_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(lr.bits)[1], 100);
    texture->UnlockRect(2);
}

// The shapes: counts, outward normals, clockwise fronts, one indexed draw per subset.
TEST_F(TextureServices, ShapeMeshesFaceOutwardsAndDraw)
{
    // The box has 4 vertices for each of 6 sides. The cylinder has 8 slices by 8 stacks of two
    // triangles plus 8 for each cap, 144 in all. The sphere has 15 rings of 16 vertices plus two
    // poles, 242, and 480 triangles.
    struct Case {
        const char* name;
        uint32_t vertices, faces;
        Result (*make)(Device*, ShapeMesh**);
    } cases[] = {
        { "box", 24, 12, [](Device* d, ShapeMesh** m) { return CreateBoxMesh(d, 1, 1, 1, m); } },
        { "cylinder", 0, 8 * 8 * 2 + 16,
            [](Device* d, ShapeMesh** m) { return CreateCylinderMesh(d, 1, 1, 1, 8, 8, m); } },
        { "sphere", 16 * 15 + 2, 16 * 15 * 2,
            [](Device* d, ShapeMesh** m) { return CreateSphereMesh(d, 1, 16, 16, m); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeMesh* raw = nullptr;
        ASSERT_EQ(c.make(device.get(), &raw), GFX_OK);
        Ref<ShapeMesh> mesh(raw);
        // A count of 0 in the table means that the number of vertices is not checked, as for the
        // cylinder.
        if (c.vertices) {
            EXPECT_EQ(mesh->GetNumVertices(), c.vertices);
        }
        EXPECT_EQ(mesh->GetNumFaces(), c.faces);
        void* vb = nullptr;
        void* ib = nullptr;
        ASSERT_EQ(mesh->GetVertexBuffer()->Lock(0, 0, &vb, LOCK_READONLY), GFX_OK);
        ASSERT_EQ(mesh->GetIndexBuffer()->Lock(0, 0, &ib, LOCK_READONLY), GFX_OK);
        // A vertex is six floats, the position and then the normal, which is why the indices below
        // are multiplied by 6. The layout agrees with the FVF checked at the end.
        const float* v = static_cast<const float*>(vb);
        const uint16_t* idx = static_cast<const uint16_t*>(ib);
        for (uint32_t f = 0; f < mesh->GetNumFaces(); ++f) {
            const float* a = v + idx[f * 3] * 6;
            const float* b = v + idx[f * 3 + 1] * 6;
            const float* cc = v + idx[f * 3 + 2] * 6;
            // The cross product of two edges gives the side the winding faces. The shapes are
            // convex and centred on the origin, so the centre of a triangle, taken as a vector,
            // points outwards, and a positive dot product means that the front does too. In
            // left-handed axes that is a clockwise front.
            const float e1[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
            const float e2[3] = { cc[0] - a[0], cc[1] - a[1], cc[2] - a[2] };
            const float n[3]
                = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
            const float centre[3] = { (a[0] + b[0] + cc[0]) / 3, (a[1] + b[1] + cc[1]) / 3, (a[2] + b[2] + cc[2]) / 3 };
            ASSERT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f) << "face " << f;
            ASSERT_GT(a[3] * centre[0] + a[4] * centre[1] + a[5] * centre[2], 0.0f) << "normal of face " << f;
        }
        mesh->GetVertexBuffer()->Unlock();
        mesh->GetIndexBuffer()->Unlock();
        Recorder* recorder = GetRecorder(device.get());
        // Forgets the draws of the shapes before, so that the count below belongs to this mesh.
        // Subset 1 does not exist: asking for it must fail and add no draw.
        recorder->Clear();
        EXPECT_EQ(mesh->DrawSubset(0), GFX_OK);
        EXPECT_NE(mesh->DrawSubset(1), GFX_OK);
        ASSERT_EQ(recorder->DrawCount(), 1u);
        const RecordedDraw draw = recorder->Draws()[0];
        EXPECT_EQ(draw.primitiveCount, mesh->GetNumFaces());
        EXPECT_EQ(draw.fvf, uint32_t(FVF_XYZ | FVF_NORMAL));
    }
}

// The save preview: the back buffer scaled into a small 16-bit system-memory surface.
TEST_F(TextureServices, RenderTargetScalesIntoASmallerSurfaceOfAnotherFormat)
{
    Ref<Surface> target, preview;
    ASSERT_EQ(device->GetRenderTarget(0, target.put()), GFX_OK);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), GFX_OK);
    // Left, top, right, bottom: the right half of the back buffer turns blue over the red that the
    // first Clear put everywhere.
    const Rect right { 16, 0, 32, 16 };
    ASSERT_EQ(device->Clear(1, &right, CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), GFX_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, FMT_R5G6B5, POOL_SYSTEMMEM, preview.put(), nullptr), GFX_OK);
    ASSERT_EQ(LoadSurfaceFromSurface(preview.get(), nullptr, target.get(), nullptr, kTexDefault, 0), GFX_OK);
    LockedRect lr;
    ASSERT_EQ(preview->LockRect(&lr, nullptr, LOCK_READONLY), GFX_OK);
    // Each preview texel stands for 4 by 4 texels of the back buffer. Texel 1 covers x 4..7 and
    // texel 6 covers x 24..27, both well away from the seam at x 16, so that filtering does not
    // mix the colours.
    const uint16_t* row = static_cast<const uint16_t*>(lr.bits);
    EXPECT_EQ(row[1], 0xF800); // red half
    EXPECT_EQ(row[6], 0x001F); // blue half
    preview->UnlockRect();
}

// Texels of the colour key become transparent black; the others keep their colour.
TEST_F(TextureServices, ColourKeyMakesMatchingTexelsTransparent)
{
    Image image;
    ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::X8R8G8B8, 2, 1, 1, 1));
    const uint8_t texels[8] = { 0xFF, 0x00, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0xFF }; // magenta, then a colour
    std::memcpy(image.Data(0, 0), texels, 8);
    const std::vector<uint8_t> bmp = Encode(image, ImageFileFormat::Bmp);
    TextureLoad load = FileSized();
    load.mipLevels = 1;
    // The source has no alpha channel, so the texture needs a format with one to show which texels
    // were keyed out.
    load.format = FMT_A8R8G8B8;
    // The key includes an alpha of 0xFF. Texels of a source without alpha count as opaque, as the
    // second result shows, so magenta matches the key in full.
    load.colorKey = 0xFFFF00FFu;
    Ref<Texture> texture;
    ASSERT_EQ(CreateTextureFromMemory(device.get(), bmp.data(), bmp.size(), load, nullptr, texture.put()), GFX_OK);
    LockedRect lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, LOCK_READONLY), GFX_OK);
    uint32_t out[2];
    std::memcpy(out, lr.bits, 8);
    texture->UnlockRect(0);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0xFF302010u);
}

// The cube renderer targets each face in turn and filters a mip chain at the end.
TEST_F(TextureServices, CubeRendererFillsFacesAndTheirMips)
{
    Ref<CubeTexture> cube;
    ASSERT_EQ(
        device->CreateCubeTexture(8, 0, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, cube.put(), nullptr), GFX_OK);
    std::unique_ptr<CubeMapRenderer> renderer(
        CubeMapRenderer::Create(device.get(), 8, 0, FMT_X8R8G8B8, true, FMT_D24S8));
    ASSERT_TRUE(renderer);
    EXPECT_NE(renderer->Face(CUBEMAP_FACE_POSITIVE_X), GFX_OK); // not begun
    ASSERT_EQ(renderer->BeginCube(cube.get()), GFX_OK);
    for (uint32_t f = 0; f < 6; ++f) {
        ASSERT_EQ(renderer->Face(CubeFace(f)), GFX_OK);
        // Face f gets the blue value f * 30 + 10, from 10 to 160: different for each face and
        // within one byte.
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u | (f * 30u + 10u), 1.0f, 0);
    }
    ASSERT_EQ(renderer->End(), GFX_OK);
    // Levels are 8, 4, 2 and 1 texels a side. The loop does not clear level 3 itself, and
    // averaging a face of one colour keeps that colour, so finding it there shows that End
    // filtered the chain.
    Image image;
    ASSERT_TRUE(ReadTextureImage(cube.get(), image));
    ASSERT_EQ(image.Levels(), 4u);
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(image.Data(f, 3)[0], f * 30 + 10) << "face " << f;
}
