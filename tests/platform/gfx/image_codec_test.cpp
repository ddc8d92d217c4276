/*
 * Builds images in memory, encodes them, decodes the bytes again and compares the result, then
 * feeds the decoders damaged or cut-off files and expects a refusal together with a report. Images
 * are painted by Fill from the formula in Pattern, so their content depends only on position,
 * face, slice and level. Codecs that only copy stored bytes are compared byte for byte, while
 * lossy or format-changing paths are read back as Color4 and compared within a tolerance. Reports
 * go to one sink that ErrorCapture installs and removes, so a capture has to be alive before the
 * decode whose messages a test inspects. The remaining tests check mip filtering, normal maps,
 * format conversion and half floats on small hand-worked inputs.
 */
#include "platform/gfx/dds.h"
#include "platform/gfx/dxt.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/gfx/math/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// Collects the lines the texture services report, for the duration of a test.
struct ErrorCapture {
    // Grows by one entry per report. A capture that spans several decodes holds all their messages
    // in order.
    std::vector<std::string> lines;
    // The sink keeps a pointer to this object, so the capture must stay where it was built: a copy
    // would not receive lines, and its destructor would remove the sink early.
    ErrorCapture()
    {
        SetImageErrorSink([this](const std::string& s) { lines.push_back(s); });
    }
    // Runs before the vector is destroyed, so no report can reach a dead object. The sink is
    // cleared, not put back to an earlier one, so an inner capture would silence an outer one.
    ~ErrorCapture() { SetImageErrorSink(nullptr); }
};

// A smooth pattern with some alpha, so that every channel of a format carries something.
Color4 Pattern(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t salt = 0)
{
    // Red and green ramp from 0 towards 1 without reaching it, blue takes seven steps and alpha
    // five. Texel (2, 1) of an 8 x 4 level with salt 0 gives red 0.25, green 0.25, blue 3/6 and
    // alpha 2/4. The salt shifts blue alone.
    return { float(x) / float(w), float(y) / float(h), float((x + y + salt) % 7) / 6.0f,
        float((x * 3 + y) % 5) / 4.0f };
}

// Paints all faces, levels and slices in the image's own format. ASSERT_TRUE needs a void function
// and leaves only this one, so after a failed write the calling test still runs on.
void Fill(Image& image)
{
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level) {
            const uint32_t w = image.Width(level), h = image.Height(level);
            for (uint32_t slice = 0; slice < image.Depth(level); ++slice) {
                // The buffer is sized per level, because width and height shrink down the chain.
                std::vector<Color4> px(size_t(w) * h);
                // The salt differs between neighbouring faces, slices and levels, so a codec that
                // stores or loads them in the wrong order changes the blue channel.
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        px[y * w + x] = Pattern(x, y, w, h, face * 3 + slice + level);
                // The slices of a volume level follow one another in its data, so slice n starts n
                // slice pitches in. For 2D and cube images the loop runs once with offset 0.
                ASSERT_TRUE(WritePixels(image.Format(), px, w, h,
                    image.Data(face, level) + slice * image.SlicePitchOf(level), image.RowPitchOf(level)));
            }
        }
}

// Compares the stored bytes, not colours, so two images that look alike in different formats count
// as different.
bool SameBytes(const Image& a, const Image& b)
{
    // Shape is settled first, because the loops below take their bounds from the first image and
    // use them to index the second.
    if (a.Format() != b.Format() || a.Type() != b.Type() || a.Width() != b.Width() || a.Height() != b.Height()
        || a.Depth() != b.Depth() || a.Levels() != b.Levels())
        return false;
    for (uint32_t face = 0; face < a.Faces(); ++face)
        for (uint32_t level = 0; level < a.Levels(); ++level)
            if (a.DataSize(face, level) != b.DataSize(face, level)
                || std::memcmp(a.Data(face, level), b.Data(face, level), a.DataSize(face, level)) != 0)
                return false;
    return true;
}

// Overwrites four bytes in little-endian order whatever the host's order is: 0x12345678 becomes 78
// 56 34 12. The vector does not grow, so at + 4 must lie within it.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

// Returns a valid file for tests to damage. EXPECT is used because ASSERT cannot appear in a
// function that returns a value. With the defaults the chain is 8, 4, 2, 1: 85 texels of 4 bytes
// after the 128 bytes of magic and header, 468 bytes in all.
std::vector<uint8_t> SmallDds(ImageFormat format = ImageFormat::A8R8G8B8, uint32_t size = 8)
{
    Image image;
    EXPECT_TRUE(image.Create(ImageType::Texture, format, size, size, 1, 0));
    Fill(image);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeDds(image, bytes));
    return bytes;
}

} // namespace

// Every format the game stores survives save and load byte for byte (2D with a full chain).
TEST(DdsCodec, RoundTripsEveryFormat)
{
    const ImageFormat formats[] = {
        ImageFormat::A8R8G8B8,
        ImageFormat::X8R8G8B8,
        ImageFormat::R8G8B8,
        ImageFormat::R5G6B5,
        ImageFormat::X1R5G5B5,
        ImageFormat::A1R5G5B5,
        ImageFormat::A4R4G4B4,
        ImageFormat::L8,
        ImageFormat::A8,
        ImageFormat::A8L8,
        ImageFormat::V8U8,
        ImageFormat::G16R16,
        ImageFormat::A16B16G16R16,
        ImageFormat::A16B16G16R16F,
        ImageFormat::G16R16F,
        ImageFormat::R32F,
        ImageFormat::DXT1,
        ImageFormat::DXT3,
        ImageFormat::DXT5,
    };
    for (ImageFormat format : formats) {
        SCOPED_TRACE(FormatName(format));
        Image image;
        // A level count of 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1, 1x1. The last three are
        // smaller than a 4 x 4 block, which exercises part-used blocks in the DXT formats.
        ASSERT_TRUE(image.Create(ImageType::Texture, format, 16, 8, 1, 0));
        EXPECT_EQ(image.Levels(), 5u);
        Fill(image);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeDds(image, bytes));
        Image back;
        ImageInfo info;
        // Goes through the general entry point, so recognising the file type from its bytes is
        // covered too.
        ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), back, &info));
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds);
        EXPECT_EQ(info.format, format);
        // Exact equality holds even for DXT, since the lossy compression happened in Fill and the
        // file only has to carry the finished blocks.
        EXPECT_TRUE(SameBytes(image, back));
    }
}

TEST(DdsCodec, RoundTripsCubeAndVolume)
{
    Image cube;
    ASSERT_TRUE(cube.Create(ImageType::CubeTexture, ImageFormat::X8R8G8B8, 16, 16, 1, 0));
    Fill(cube);
    Image volume;
    // Depth halves along with the other sides: 8x4x4, 4x2x2, 2x1x1, 1x1x1.
    ASSERT_TRUE(volume.Create(ImageType::VolumeTexture, ImageFormat::A8R8G8B8, 8, 4, 4, 0));
    Fill(volume);
    for (const Image* image : { &cube, &volume }) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeDds(*image, bytes));
        ImageInfo info;
        // The header query has to agree with the image by itself, before the pixels are decoded.
        ASSERT_TRUE(GetImageInfoFromMemory(bytes.data(), bytes.size(), info));
        EXPECT_EQ(info.type, image->Type());
        EXPECT_EQ(info.depth, image->Depth());
        EXPECT_EQ(info.mipLevels, image->Levels());
        Image back;
        ASSERT_TRUE(DecodeDds(bytes.data(), bytes.size(), back));
        EXPECT_TRUE(SameBytes(*image, back));
    }
}

TEST(DdsCodec, RefusesDamagedFilesWithAReport)
{
    // The undamaged file the cases start from, so each refusal comes down to the bytes changed in
    // that case.
    const std::vector<uint8_t> good = SmallDds();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Patches one 32-bit field in a fresh copy. Offsets written as 4 + n are n bytes into the
    // header, which follows the 4-byte magic.
    auto damaged = [&](const char* name, size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        Put32(b, at, value);
        cases.push_back({ name, b });
    };
    damaged("wrong magic", 0, 0x12345678);
    damaged("wrong header size", 4, 100);
    damaged("zero width", 4 + 12, 0);
    damaged("oversized width", 4 + 12, 1u << 30);
    damaged("oversized height", 4 + 8, 0xFFFFFFFFu);
    damaged("mip count beyond the chain", 4 + 24, 40);
    // Changes the pixel-format flags to announce a four-character code and leaves the code field
    // itself as the uncompressed file stored it.
    damaged("unknown fourcc", 4 + 76, 0x4);
    // 60 bytes end inside the 128 bytes of magic and header.
    cases.push_back({ "truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 60) });
    // One byte short, so only the last texel of the 1 x 1 level is incomplete.
    cases.push_back({ "truncated data", std::vector<uint8_t>(good.begin(), good.end() - 1) });
    cases.push_back({ "empty", {} });
    {
        // A cube with only some faces.
        std::vector<uint8_t> b = good;
        // Marks the file as a cube map but flags a single face.
        Put32(b, 4 + 108, 0x200 | 0x400);
        cases.push_back({ "partial cube", b });
    }
    {
        // A volume whose depth makes the data far larger than the file.
        std::vector<uint8_t> b = good;
        // The header flags must announce a depth and the last field must mark a volume for the
        // 2000 to count. With one level the data would be 8 x 8 x 2000 x 4 = 512000 bytes, against
        // a file of 468.
        Put32(b, 4 + 4, 0x1007 | 0x800000);
        Put32(b, 4 + 20, 2000);
        Put32(b, 4 + 24, 1);
        Put32(b, 4 + 108, 0x200000);
        cases.push_back({ "volume depth beyond the data", b });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a report from an earlier one cannot satisfy the check
        // below.
        ErrorCapture errors;
        Image image;
        EXPECT_FALSE(DecodeImageFile(c.bytes.data(), c.bytes.size(), image));
        // A refused file must not leave a half-filled image behind.
        EXPECT_TRUE(image.Empty());
        EXPECT_FALSE(errors.lines.empty());
    }
}

TEST(DxtCodec, CompressedGradientStaysClose)
{
    for (ImageFormat format : { ImageFormat::DXT1, ImageFormat::DXT3, ImageFormat::DXT5 }) {
        SCOPED_TRACE(FormatName(format));
        const uint32_t w = 12, h = 8; // not a multiple of the block size in one direction
        std::vector<Color4> src(w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Colours on one line through colour space (what a block can hold), alpha on its own ramp.
                const float t = float(x + y) / float(w + h);
                // DXT1 has one bit of alpha at most, so a ramp could not survive it and alpha is
                // held at 1. The other two formats get one alpha value per row, from 0 to 0.875.
                src[y * w + x] = { t, 0.5f * t + 0.2f, 1.0f - t, format == ImageFormat::DXT1 ? 1.0f : y / float(h) };
            }
        // Sizes count blocks: 12 x 8 texels are 3 x 2 blocks, 48 bytes in DXT1 and 96 in DXT3 and
        // DXT5. The row pitch spans one row of blocks, not of texels.
        std::vector<uint8_t> blocks(SlicePitch(format, w, h));
        ASSERT_TRUE(WritePixels(format, src, w, h, blocks.data(), RowPitch(format, w)));
        std::vector<Color4> back;
        ASSERT_TRUE(ReadPixels(format, blocks.data(), RowPitch(format, w), w, h, back));
        for (size_t i = 0; i < src.size(); ++i) {
            // Within a block t spans 0.3 in steps of 0.05, and a block offers four colours about
            // 0.1 apart. The nearest is thus up to 0.05 off, and the rest of the 0.07 leaves room
            // for rounding the endpoints to 5:6:5.
            EXPECT_NEAR(back[i].r, src[i].r, 0.07f);
            EXPECT_NEAR(back[i].g, src[i].g, 0.07f);
            EXPECT_NEAR(back[i].b, src[i].b, 0.07f);
            EXPECT_NEAR(back[i].a, src[i].a, 0.07f);
        }
    }
}

TEST(DxtCodec, Dxt1KeepsCutOutTransparency)
{
    uint8_t rgba[64];
    // Opaque and transparent texels alternate, so one block has to hold both. DXT1 can do so only
    // in its three-colour mode, where the fourth index means transparent.
    for (int p = 0; p < 16; ++p) {
        rgba[p * 4] = 200, rgba[p * 4 + 1] = 40, rgba[p * 4 + 2] = 10;
        rgba[p * 4 + 3] = (p % 2) ? 0 : 255;
    }
    uint8_t block[8], out[64];
    EncodeDxtBlock(ImageFormat::DXT1, rgba, block);
    DecodeDxtBlock(ImageFormat::DXT1, block, out);
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(out[p * 4 + 3], rgba[p * 4 + 3]) << p;
        // A transparent DXT1 texel decodes to black, so colour is compared for the opaque ones
        // only. Five bits of red step by about 8, which sets the tolerance.
        if (rgba[p * 4 + 3]) {
            EXPECT_NEAR(out[p * 4], 200, 8);
        }
    }
}

TEST(BmpCodec, RoundTripsWithAndWithoutAlpha)
{
    for (ImageFormat format : { ImageFormat::X8R8G8B8, ImageFormat::A8R8G8B8 }) {
        Image image;
        ASSERT_TRUE(image.Create(ImageType::Texture, format, 5, 3, 1, 1)); // odd width: padded rows
        Fill(image);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageFile(image, ImageFileFormat::Bmp, bytes));
        Image back;
        ImageInfo info;
        ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), back, &info));
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Bmp);
        ASSERT_EQ(back.Width(), 5u);
        ASSERT_EQ(back.Height(), 3u);
        // Both sides are read as Color4, because the decoded image may have another format than
        // the source.
        std::vector<Color4> a, b;
        ReadPixels(format, image.Data(0, 0), image.RowPitchOf(0), 5, 3, a);
        ReadPixels(back.Format(), back.Data(0, 0), back.RowPitchOf(0), 5, 3, b);
        for (size_t i = 0; i < a.size(); ++i) {
            // 0.003 is less than one 8-bit step (1/255, about 0.0039), so 8-bit channels have to
            // match exactly.
            EXPECT_NEAR(a[i].r, b[i].r, 0.003f);
            EXPECT_NEAR(a[i].b, b[i].b, 0.003f);
            // X8R8G8B8 has no alpha to keep, so alpha is compared only where the source stores it.
            if (format == ImageFormat::A8R8G8B8) {
                EXPECT_NEAR(a[i].a, b[i].a, 0.003f);
            }
        }
    }
}

TEST(ImageFile, DecodesUncompressedTga)
{
    // 2 x 2, 32-bit, bottom-up rows: BGRA.
    std::vector<uint8_t> tga(18, 0);
    // Header fields in order: type 2 (uncompressed true colour), width 2, height 2, 32 bits per
    // pixel, and a descriptor of 8 alpha bits with the top-down bit clear.
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 8;
    const uint8_t pixels[] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 10, 20, 30, 0 };
    tga.insert(tga.end(), pixels, pixels + sizeof pixels);
    Image image;
    ImageInfo info;
    ASSERT_TRUE(DecodeImageFile(tga.data(), tga.size(), image, &info));
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Tga);
    ASSERT_EQ(image.Format(), ImageFormat::A8R8G8B8);
    const uint8_t* top = image.Data(0, 0); // top row = the file's second row
    // The third pixel in the file, red with alpha 128, must come first. Without the row flip the
    // first byte would be 255, from the blue pixel.
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[3], 128);
}

TEST(ImageFile, TgaAndBmpTooShortForTheirSizeAreRefusedBeforeDecoding)
{
    // Run-length grey TGA, 128 pixels wide: each row one packet of 128 repeats (2 bytes), the densest form.
    auto rleTga = [](uint16_t w, uint16_t h, size_t rowsPresent) {
        std::vector<uint8_t> tga(18, 0);
        tga[2] = 11;
        tga[12] = uint8_t(w), tga[13] = uint8_t(w >> 8);
        tga[14] = uint8_t(h), tga[15] = uint8_t(h >> 8);
        tga[16] = 8;
        for (size_t r = 0; r < rowsPresent; ++r) {
            // The set top bit marks a repeat packet and the low seven bits hold the count less
            // one, so 0xFF repeats the next byte 128 times.
            tga.push_back(0xFF);
            tga.push_back(uint8_t(r));
        }
        return tga;
    };
    // An uncompressed 1-bit BMP: 8 pixels a byte, rows of 4 bytes.
    auto bmp1 = [](int32_t w, int32_t h, size_t pixelBytes) {
        // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries of
        // 4 bytes. The pixel data starts right behind them, as the offset stored at byte 10 says.
        std::vector<uint8_t> b(62, 0);
        b[0] = 'B', b[1] = 'M';
        b[10] = 62;
        b[14] = 40;
        std::memcpy(&b[18], &w, 4);
        std::memcpy(&b[22], &h, 4);
        b[26] = 1, b[28] = 1;
        b[58] = b[59] = b[60] = 255; // palette entry 1 white
        b.resize(62 + pixelBytes, 0x55);
        return b;
    };
    ErrorCapture errors;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool decodes;
    };
    // A 2-byte packet gives 128 pixels, so a file can hold at most 64 pixels per byte. The limit
    // counts the whole file, header included: 18 x 64 = 1152, which admits 128 x 9 and refuses 128
    // x 10. The 1-bit bitmap of 4096 x 4096 would need 512 x 4096 bytes of rows.
    const Case cases[] = {
        { "dense tga, whole", rleTga(128, 300, 300), true },
        { "dense tga, one row", rleTga(128, 1, 1), true },
        { "tga header of 16384 x 16384 only", rleTga(16384, 16384, 0), false },
        { "tga 128 x 9: 1152 pixels in 18 bytes, at the limit", rleTga(128, 9, 0), true },
        { "tga 128 x 10: 1280 pixels in 18 bytes", rleTga(128, 10, 0), false },
        { "bmp 32 x 8, whole", bmp1(32, 8, 32), true },
        { "bmp 4096 x 4096, header only", bmp1(4096, 4096, 0), false },
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_EQ(DecodeImageFile(c.file.data(), c.file.size(), image), c.decodes) << c.what;
    }
    // The capture already holds reports from the loop. The count taken here shows that the last
    // line comes from the call below.
    const size_t before = errors.lines.size();
    Image image;
    const auto huge = rleTga(16384, 16384, 0);
    EXPECT_FALSE(DecodeImageFile(huge.data(), huge.size(), image));
    ASSERT_GT(errors.lines.size(), before);
    // The wording matters: it shows that the size check refused the file, not a decoder that ran
    // out of data.
    EXPECT_NE(errors.lines.back().find("too short"), std::string::npos) << errors.lines.back();
}

TEST(ImageFile, JpegHuffmanTablesOfMoreThan256CodesAreRefused)
{
    // SOI, then one DHT segment whose table lists `codes` codes (values cut off by the file's end).
    auto jpeg = [](int codes) {
        std::vector<uint8_t> j = { 0xFF, 0xD8, 0xFF, 0xC4 };
        // The length covers its own 2 bytes, one table id byte, 16 counts and the values. It must
        // be worked out before the loop below uses up the code count.
        const int length = 2 + 17 + codes;
        j.push_back(uint8_t(length >> 8));
        j.push_back(uint8_t(length));
        j.push_back(0x00);
        for (int i = 0; i < 16; ++i) {
            // A count is one byte, so large totals spread over several code lengths: 600 becomes
            // 255, 255, 90 and then zeros.
            const int n = std::min(codes, 255);
            j.push_back(uint8_t(n));
            codes -= n;
        }
        return j;
    };
    for (int codes : { 255, 256, 257, 600 }) {
        ErrorCapture errors;
        const std::vector<uint8_t> file = jpeg(codes);
        Image image;
        EXPECT_FALSE(DecodeImageFile(file.data(), file.size(), image)) << codes;
        ASSERT_FALSE(errors.lines.empty()) << codes;
        // All four files are refused, since the values are missing. Up to 256 codes the first
        // report must be about something else; above that it must name the Huffman table.
        EXPECT_EQ(errors.lines.front().find("Huffman") != std::string::npos, codes > 256)
            << codes << ": " << errors.lines.front();
    }
}

TEST(ImageFile, RefusesGarbage)
{
    ErrorCapture errors;
    // The leading "BM" is the bitmap signature, so the text gets past a check of the first two
    // bytes.
    const std::string garbage = "BM this is not a bitmap";
    Image image;
    EXPECT_FALSE(DecodeImageFile(garbage.data(), garbage.size(), image));
    EXPECT_FALSE(DecodeImageFile(nullptr, 0, image));
    // At least one report for each of the two calls, the second of which passes a null pointer
    // with size 0.
    EXPECT_GE(errors.lines.size(), 2u);
}

TEST(ImageOps, BoxMipsAverageTheirSources)
{
    Image image;
    ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::L8, 4, 2, 1, 0));
    const uint8_t level0[] = { 0, 100, 200, 0, 100, 200, 40, 40 };
    std::memcpy(image.Data(0, 0), level0, 8);
    // Create has already allocated the 4x2, 2x1 and 1x1 levels; this fills the lower two from
    // level 0.
    ASSERT_TRUE(GenerateMips(image));
    ASSERT_EQ(image.Levels(), 3u);
    EXPECT_EQ(image.Data(0, 1)[0], 100); // (0+100+100+200)/4
    EXPECT_EQ(image.Data(0, 1)[1], 70); // (200+0+40+40)/4
    // A level one row high averages only two texels: (100 + 70) / 2.
    EXPECT_EQ(image.Data(0, 2)[0], 85);
}

TEST(ImageOps, NormalMapOfFlatAndSlopedHeights)
{
    Image height, normals;
    ASSERT_TRUE(height.Create(ImageType::Texture, ImageFormat::X8R8G8B8, 8, 8, 1, 1));
    ASSERT_TRUE(normals.Create(ImageType::Texture, ImageFormat::X8R8G8B8, 8, 8, 1, 1));
    // Sets all bytes alike, so the red channel read as height is flat.
    std::memset(height.Data(0, 0), 90, height.DataSize(0, 0));
    ASSERT_TRUE(ComputeNormalMap(height, kChannelRed, 4.0f, normals));
    const uint8_t* n = normals.Data(0, 0);
    EXPECT_NEAR(n[2], 128, 1); // x in red
    EXPECT_NEAR(n[1], 128, 1); // y in green
    EXPECT_EQ(n[0], 255); // z in blue
    // Heights rising to the right (away from the wrapped edge) tilt the normal towards -x.
    uint8_t* h = height.Data(0, 0);
    // Red is the third byte of a texel. Each row climbs by 20 per texel, and rows are equal, so
    // there is no slope in y.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            h[(y * 8 + x) * 4 + 2] = uint8_t(x * 20);
    ASSERT_TRUE(ComputeNormalMap(height, kChannelRed, 4.0f, normals));
    const uint8_t* mid = normals.Data(0, 0) + (3 * 8 + 3) * 4;
    // A zero component is stored near 128, so a value below 110 is a clear lean to negative x.
    EXPECT_LT(mid[2], 110);
    EXPECT_NEAR(mid[1], 128, 1);
}

TEST(ImageOps, ConversionKeepsColoursWithinTheFormatsPrecision)
{
    Image src, converted, back;
    ASSERT_TRUE(src.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 8, 8, 1, 1));
    Fill(src);
    ASSERT_TRUE(ConvertImage(src, ImageFormat::A4R4G4B4, converted));
    ASSERT_TRUE(ConvertImage(converted, ImageFormat::A8R8G8B8, back));
    std::vector<Color4> a, b;
    ReadPixels(src.Format(), src.Data(0, 0), src.RowPitchOf(0), 8, 8, a);
    ReadPixels(back.Format(), back.Data(0, 0), back.RowPitchOf(0), 8, 8, b);
    for (size_t i = 0; i < a.size(); ++i) {
        // Four-bit levels lie 17 apart on the 8-bit scale, so rounding moves a value by at most
        // 8/255, just under 1/30.
        EXPECT_NEAR(a[i].r, b[i].r, 1.0f / 30);
        EXPECT_NEAR(a[i].a, b[i].a, 1.0f / 30);
    }
}

TEST(ImageOps, HalfFloatsConvertExactlyWhereRepresentable)
{
    // 65504 is the largest finite half, 2^-14 the smallest normal one and 2^-24 the smallest above
    // zero.
    for (float f : { 0.0f, 1.0f, -2.5f, 0.5f, 65504.0f, 6.103515625e-05f, 5.9604645e-08f })
        EXPECT_EQ(HalfToFloat(FloatToHalf(f)), f) << f;
    EXPECT_TRUE(std::isinf(HalfToFloat(FloatToHalf(1e9f))));
}

// Every truncation of a valid file of each format is refused or decoded, never read past its end.
TEST(ImageFile, EveryTruncationIsHandled)
{
    ErrorCapture errors;
    Image image;
    ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 6, 5, 1, 0));
    Fill(image);
    std::vector<std::vector<uint8_t>> files(2);
    ASSERT_TRUE(EncodeDds(image, files[0]));
    ASSERT_TRUE(EncodeBmp(image, files[1]));
    for (const std::vector<uint8_t>& file : files) {
        // Starts at an empty file and stops one byte short of the complete one.
        for (size_t n = 0; n < file.size(); ++n) {
            // A copy of exactly n bytes, so that reading past it is a real overrun.
            std::vector<uint8_t> part(file.begin(), file.begin() + ptrdiff_t(n));
            Image out;
            ImageInfo info;
            // Either outcome is accepted, but a decode that claims success must deliver an image.
            if (DecodeImageFile(part.data(), part.size(), out, &info)) {
                EXPECT_FALSE(out.Empty());
            }
        }
    }
    EXPECT_FALSE(errors.lines.empty());
}

TEST(ImageFile, RefusesOversizedDimensions)
{
    ErrorCapture errors;
    Image image;
    ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::X8R8G8B8, 4, 4, 1, 1));
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(EncodeBmp(image, bmp));
    // The width sits in bytes 18 to 21, low byte first: 100000 is written as A0 86 01 00. The
    // second value is the largest positive 32-bit width, where a row size computed in 32 bits
    // would overflow.
    for (uint32_t width : { 100000u, 0x7FFFFFFFu }) {
        std::vector<uint8_t> big = bmp;
        for (int i = 0; i < 4; ++i)
            big[18 + i] = uint8_t(width >> (8 * i));
        Image out;
        ImageInfo info;
        // The header query must refuse as well, so that a caller never sizes anything from such a
        // width.
        EXPECT_FALSE(GetImageInfoFromMemory(big.data(), big.size(), info)) << width;
        EXPECT_FALSE(DecodeImageFile(big.data(), big.size(), out)) << width;
    }
    EXPECT_FALSE(errors.lines.empty());
}
