/*
 * Stores images as one byte buffer per face and mip level, and converts, shrinks and derives them
 * by way of a common float pixel, Color4. ReadPixels turns a slice of any format in the
 * kImageFormats table into a Color4 array and WritePixels packs such an array back, so
 * ConvertImage, GenerateMips and ComputeNormalMap hold no format-specific code. Image::Create must
 * succeed before there is data to work on, and buffer sizes and addresses both come from the
 * RowPitch and SlicePitch rules. These functions signal failure by their return value. The error
 * sink at the end is separate state shared between threads and guarded by its own mutex.
 */
#include "platform/gfx/image.h"

#include "platform/gfx/dxt.h"
#include "platform/gfx/math/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// Dividing by the largest code, not by the number of codes, makes the top code exactly 1: 31 of 31
// gives 1, 16 of 31 gives about 0.516.
float Unorm(uint32_t v, uint32_t max)
{
    return float(v) / float(max);
}
uint32_t ToUnorm(float f, uint32_t max)
{
    // Clamping comes first because converting a negative or too large float to an unsigned integer
    // is undefined. Adding 0.5 then rounds to the nearest code: 0.5 with max 255 is 127.5 + 0.5 =
    // 128.
    f = std::clamp(f, 0.0f, 1.0f);
    return uint32_t(f * float(max) + 0.5f);
}
float Snorm8(uint8_t v)
{
    // A signed byte reaches -128, and -128 / 127 is just below -1, so the lower bound makes -128
    // and -127 both read as -1.
    return std::max(-1.0f, float(int8_t(v)) / 127.0f);
}
uint8_t ToSnorm8(float f)
{
    // Scaling by 127 keeps zero exact and the range symmetric: -1 becomes -127 and the code -128
    // is not produced. lround rounds halves away from zero, so 0.5 (63.5) becomes 64.
    return uint8_t(int8_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 127.0f)));
}

uint16_t Get16(const uint8_t* p)
{
    // Built from single bytes, low byte first, so p needs no alignment and the result does not
    // depend on the byte order of the host.
    return uint16_t(p[0] | (p[1] << 8));
}
// Keeps only the low 16 bits of v; callers pass fields already limited to their width.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
float GetF32(const uint8_t* p)
{
    float f;
    // memcpy instead of a pointer cast, since p may be unaligned and reading bytes through a float
    // pointer breaks the aliasing rules.
    std::memcpy(&f, p, 4);
    return f;
}
void PutF32(uint8_t* p, float f)
{
    std::memcpy(p, &f, 4);
}

// Decodes one uncompressed pixel; p must have FormatUnitBytes(format) readable bytes. Block
// formats have no case here and would yield a default Color4, so ReadPixels handles them before it
// gets this far.
Color4 ReadPixel(ImageFormat format, const uint8_t* p)
{
    Color4 c;
    switch (format) {
    case ImageFormat::R8G8B8:
        c = { Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255), 1 };
        break;
    case ImageFormat::A8R8G8B8:
        // The format name lists channels from the highest bits down, while memory starts with the
        // lowest byte. The bytes 20 40 80 FF (hex) are therefore blue, green, red, alpha, giving r
        // = 128 / 255.
        c = { Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255), Unorm(p[3], 255) };
        break;
    case ImageFormat::X8R8G8B8:
        c = { Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255), 1 };
        break;
    case ImageFormat::A8B8G8R8:
        c = { Unorm(p[0], 255), Unorm(p[1], 255), Unorm(p[2], 255), Unorm(p[3], 255) };
        break;
    case ImageFormat::X8B8G8R8:
        c = { Unorm(p[0], 255), Unorm(p[1], 255), Unorm(p[2], 255), 1 };
        break;
    case ImageFormat::R5G6B5: {
        // Red sits in the top 5 bits, green in the middle 6 and blue in the low 5. For 0xFC00 that
        // is red 31, green 32, blue 0, or about (1, 0.508, 0).
        const uint32_t v = Get16(p);
        c = { Unorm((v >> 11) & 31, 31), Unorm((v >> 5) & 63, 63), Unorm(v & 31, 31), 1 };
        break;
    }
    case ImageFormat::X1R5G5B5:
    case ImageFormat::A1R5G5B5: {
        const uint32_t v = Get16(p);
        // After the shift by 15 only the top bit is left, so alpha is exactly 0 or 1. The X
        // variant ignores that bit and reads as opaque.
        c = { Unorm((v >> 10) & 31, 31), Unorm((v >> 5) & 31, 31), Unorm(v & 31, 31),
            format == ImageFormat::A1R5G5B5 ? float(v >> 15) : 1.0f };
        break;
    }
    case ImageFormat::A4R4G4B4: {
        const uint32_t v = Get16(p);
        c = { Unorm((v >> 8) & 15, 15), Unorm((v >> 4) & 15, 15), Unorm(v & 15, 15), Unorm(v >> 12, 15) };
        break;
    }
    case ImageFormat::A8:
        c = { 0, 0, 0, Unorm(p[0], 255) };
        break;
    case ImageFormat::L8:
        // Luminance is copied to all three colour channels; alpha is not stored, so it keeps the
        // default of Color4.
        c.r = c.g = c.b = Unorm(p[0], 255);
        break;
    case ImageFormat::A8L8:
        c.r = c.g = c.b = Unorm(p[0], 255);
        c.a = Unorm(p[1], 255);
        break;
    case ImageFormat::L16:
        c.r = c.g = c.b = Unorm(Get16(p), 65535);
        break;
    case ImageFormat::V8U8:
        // The two signed channels land in r and g with a range of -1 to 1, unlike the 0 to 1 of
        // the unsigned formats.
        c = { Snorm8(p[0]), Snorm8(p[1]), 1, 1 };
        break;
    case ImageFormat::G16R16:
        c = { Unorm(Get16(p), 65535), Unorm(Get16(p + 2), 65535), 1, 1 };
        break;
    case ImageFormat::A16B16G16R16:
        c = { Unorm(Get16(p), 65535), Unorm(Get16(p + 2), 65535), Unorm(Get16(p + 4), 65535),
            Unorm(Get16(p + 6), 65535) };
        break;
    case ImageFormat::R16F:
        // In the one- and two-channel float formats, the channels without storage read as 1, not
        // 0.
        c = { HalfToFloat(Get16(p)), 1, 1, 1 };
        break;
    case ImageFormat::G16R16F:
        c = { HalfToFloat(Get16(p)), HalfToFloat(Get16(p + 2)), 1, 1 };
        break;
    case ImageFormat::A16B16G16R16F:
        c = { HalfToFloat(Get16(p)), HalfToFloat(Get16(p + 2)), HalfToFloat(Get16(p + 4)), HalfToFloat(Get16(p + 6)) };
        break;
    case ImageFormat::R32F:
        c = { GetF32(p), 1, 1, 1 };
        break;
    case ImageFormat::G32R32F:
        c = { GetF32(p), GetF32(p + 4), 1, 1 };
        break;
    case ImageFormat::A32B32G32R32F:
        c = { GetF32(p), GetF32(p + 4), GetF32(p + 8), GetF32(p + 12) };
        break;
    default:
        break;
    }
    return c;
}

// Counterpart of ReadPixel: writes FormatUnitBytes(format) bytes at p and drops channels the
// format cannot hold. Normalized formats clamp to their range, whereas the 32-bit float formats
// store values outside 0 to 1 unchanged. Block formats write nothing here; WritePixels encodes
// them.
void WritePixel(ImageFormat format, const Color4& c, uint8_t* p)
{
    switch (format) {
    case ImageFormat::R8G8B8:
        p[0] = uint8_t(ToUnorm(c.b, 255)), p[1] = uint8_t(ToUnorm(c.g, 255)), p[2] = uint8_t(ToUnorm(c.r, 255));
        break;
    case ImageFormat::A8R8G8B8:
    case ImageFormat::X8R8G8B8:
        p[0] = uint8_t(ToUnorm(c.b, 255)), p[1] = uint8_t(ToUnorm(c.g, 255)), p[2] = uint8_t(ToUnorm(c.r, 255));
        // The unused byte of the X variant is set to 255, so the same bytes read as the A variant
        // come out opaque.
        p[3] = format == ImageFormat::A8R8G8B8 ? uint8_t(ToUnorm(c.a, 255)) : 255;
        break;
    case ImageFormat::A8B8G8R8:
    case ImageFormat::X8B8G8R8:
        p[0] = uint8_t(ToUnorm(c.r, 255)), p[1] = uint8_t(ToUnorm(c.g, 255)), p[2] = uint8_t(ToUnorm(c.b, 255));
        p[3] = format == ImageFormat::A8B8G8R8 ? uint8_t(ToUnorm(c.a, 255)) : 255;
        break;
    case ImageFormat::R5G6B5:
        Put16(p, ToUnorm(c.r, 31) << 11 | ToUnorm(c.g, 63) << 5 | ToUnorm(c.b, 31));
        break;
    case ImageFormat::X1R5G5B5:
    case ImageFormat::A1R5G5B5: {
        // One bit of alpha is a threshold: 0.5 and above is opaque, below is transparent. The X
        // variant sets the bit regardless of c.a.
        const uint32_t a = format == ImageFormat::A1R5G5B5 ? (c.a >= 0.5f ? 1u : 0u) : 1u;
        Put16(p, a << 15 | ToUnorm(c.r, 31) << 10 | ToUnorm(c.g, 31) << 5 | ToUnorm(c.b, 31));
        break;
    }
    case ImageFormat::A4R4G4B4:
        Put16(p, ToUnorm(c.a, 15) << 12 | ToUnorm(c.r, 15) << 8 | ToUnorm(c.g, 15) << 4 | ToUnorm(c.b, 15));
        break;
    case ImageFormat::A8:
        p[0] = uint8_t(ToUnorm(c.a, 255));
        break;
    case ImageFormat::L8:
    case ImageFormat::A8L8: {
        // Luminance from the colour (the same weights as the texture library: 0.2125, 0.7154, 0.0721).
        const float l = c.r * 0.2125f + c.g * 0.7154f + c.b * 0.0721f;
        // The three weights add up to 1, so a grey pixel keeps its brightness: white (1, 1, 1) is
        // stored as 255.
        p[0] = uint8_t(ToUnorm(l, 255));
        if (format == ImageFormat::A8L8)
            p[1] = uint8_t(ToUnorm(c.a, 255));
        break;
    }
    case ImageFormat::L16:
        Put16(p, ToUnorm(c.r * 0.2125f + c.g * 0.7154f + c.b * 0.0721f, 65535));
        break;
    case ImageFormat::V8U8:
        p[0] = ToSnorm8(c.r), p[1] = ToSnorm8(c.g);
        break;
    case ImageFormat::G16R16:
        Put16(p, ToUnorm(c.r, 65535)), Put16(p + 2, ToUnorm(c.g, 65535));
        break;
    case ImageFormat::A16B16G16R16:
        Put16(p, ToUnorm(c.r, 65535)), Put16(p + 2, ToUnorm(c.g, 65535));
        Put16(p + 4, ToUnorm(c.b, 65535)), Put16(p + 6, ToUnorm(c.a, 65535));
        break;
    case ImageFormat::R16F:
        Put16(p, FloatToHalf(c.r));
        break;
    case ImageFormat::G16R16F:
        Put16(p, FloatToHalf(c.r)), Put16(p + 2, FloatToHalf(c.g));
        break;
    case ImageFormat::A16B16G16R16F:
        Put16(p, FloatToHalf(c.r)), Put16(p + 2, FloatToHalf(c.g));
        Put16(p + 4, FloatToHalf(c.b)), Put16(p + 6, FloatToHalf(c.a));
        break;
    case ImageFormat::R32F:
        PutF32(p, c.r);
        break;
    case ImageFormat::G32R32F:
        PutF32(p, c.r), PutF32(p + 4, c.g);
        break;
    case ImageFormat::A32B32G32R32F:
        PutF32(p, c.r), PutF32(p + 4, c.g), PutF32(p + 8, c.b), PutF32(p + 12, c.a);
        break;
    default:
        break;
    }
}

} // namespace

namespace {

// One row of the table below. A format counts as known exactly when it has a row there, so a new
// format needs one besides its cases in ReadPixel and WritePixel or its block codec.
struct NamedImageFormat {
    ImageFormat format;
    const char* name;
};

// Every format an image can hold; sizes come from the device format of the same value.
constexpr NamedImageFormat kImageFormats[] = {
    { ImageFormat::R8G8B8, "R8G8B8" },
    { ImageFormat::A8R8G8B8, "A8R8G8B8" },
    { ImageFormat::X8R8G8B8, "X8R8G8B8" },
    { ImageFormat::R5G6B5, "R5G6B5" },
    { ImageFormat::X1R5G5B5, "X1R5G5B5" },
    { ImageFormat::A1R5G5B5, "A1R5G5B5" },
    { ImageFormat::A4R4G4B4, "A4R4G4B4" },
    { ImageFormat::A8, "A8" },
    { ImageFormat::A8B8G8R8, "A8B8G8R8" },
    { ImageFormat::X8B8G8R8, "X8B8G8R8" },
    { ImageFormat::G16R16, "G16R16" },
    { ImageFormat::A16B16G16R16, "A16B16G16R16" },
    { ImageFormat::L8, "L8" },
    { ImageFormat::A8L8, "A8L8" },
    { ImageFormat::V8U8, "V8U8" },
    { ImageFormat::L16, "L16" },
    { ImageFormat::R16F, "R16F" },
    { ImageFormat::G16R16F, "G16R16F" },
    { ImageFormat::A16B16G16R16F, "A16B16G16R16F" },
    { ImageFormat::R32F, "R32F" },
    { ImageFormat::G32R32F, "G32R32F" },
    { ImageFormat::A32B32G32R32F, "A32B32G32R32F" },
    { ImageFormat::DXT1, "DXT1" },
    { ImageFormat::DXT2, "DXT2" },
    { ImageFormat::DXT3, "DXT3" },
    { ImageFormat::DXT4, "DXT4" },
    { ImageFormat::DXT5, "DXT5" },
};

// Returns null for a format without a row, which callers use as the test for an unknown format.
// The pointer refers to the static table and needs no freeing.
const NamedImageFormat* FindImageFormat(ImageFormat format)
{
    for (const NamedImageFormat& entry : kImageFormats)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

} // namespace

bool IsBlockCompressed(ImageFormat format)
{
    // Not recursive: the argument is a device Format, so this picks the overload for that type.
    return IsBlockCompressed(ToDeviceFormat(format));
}

// Size of the smallest addressable unit: one pixel, or one 4x4 block for block formats. Unknown
// formats give 0 before any device lookup, which in turn makes their row and slice pitches 0.
uint32_t FormatUnitBytes(ImageFormat format)
{
    if (!FindImageFormat(format))
        return 0;
    const Format device = ToDeviceFormat(format);
    return IsBlockCompressed(device) ? FormatBlockBytes(device) : FormatBytesPerPixel(device);
}

bool IsKnownFormat(ImageFormat format)
{
    return FindImageFormat(format) != nullptr;
}

// Tells whether the format can store alpha, not whether an image uses it. DXT1 counts because its
// blocks can mark texels as transparent; the X formats do not, as their spare bits carry nothing.
bool FormatHasAlpha(ImageFormat format)
{
    switch (format) {
    case ImageFormat::A8R8G8B8:
    case ImageFormat::A8B8G8R8:
    case ImageFormat::A1R5G5B5:
    case ImageFormat::A4R4G4B4:
    case ImageFormat::A8:
    case ImageFormat::A8L8:
    case ImageFormat::A16B16G16R16:
    case ImageFormat::A16B16G16R16F:
    case ImageFormat::A32B32G32R32F:
    case ImageFormat::DXT1:
    case ImageFormat::DXT2:
    case ImageFormat::DXT3:
    case ImageFormat::DXT4:
    case ImageFormat::DXT5:
        return true;
    default:
        return false;
    }
}

// The result is a string literal and never null, so it can go straight into a message.
const char* FormatName(ImageFormat format)
{
    const NamedImageFormat* entry = FindImageFormat(format);
    return entry ? entry->name : "unknown";
}

// For block formats this is the size of a row of blocks, which covers four pixel rows. Width is
// rounded up to whole blocks: 5 pixels need (5 + 3) / 4 = 2 blocks, and a mip 1 pixel wide still
// takes one.
size_t RowPitch(ImageFormat format, uint32_t width)
{
    if (IsBlockCompressed(format))
        return size_t((width + 3) / 4) * FormatUnitBytes(format);
    return size_t(width) * FormatUnitBytes(format);
}

size_t SlicePitch(ImageFormat format, uint32_t width, uint32_t height)
{
    // Must round the same way as RowPitch does for width: a height of 5 is 2 block rows, but 5
    // rows in an uncompressed format.
    const size_t rows = IsBlockCompressed(format) ? (height + 3) / 4 : height;
    return RowPitch(format, width) * rows;
}

uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // The largest dimension decides, since the smaller ones stay at 1 once they get there. A size
    // of 5 goes 5, 2, 1 and gives 3 levels; 256 x 64 gives 9. The 1u entry makes all-zero sizes
    // return 1.
    uint32_t size = std::max({ width, height, depth, 1u }), levels = 1;
    while (size > 1)
        size >>= 1, ++levels;
    return levels;
}

// Allocates zero-filled storage for every face and level. A levels value of 0, or one beyond the
// full chain, means the full chain. The old content is dropped before the arguments are checked,
// so a failed call leaves the image empty, not unchanged.
bool Image::Create(ImageType type, ImageFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels)
{
    Clear();
    if (!IsKnownFormat(format) || width == 0 || height == 0 || depth == 0 || width > kMaxImageDimension
        || height > kMaxImageDimension || depth > kMaxVolumeDepth)
        return false;
    // Only volumes have depth, and cube faces must be square.
    if (type != ImageType::VolumeTexture && depth != 1)
        return false;
    if (type == ImageType::CubeTexture && width != height)
        return false;
    const uint32_t full = FullMipCount(width, height, depth);
    if (levels == 0 || levels > full)
        levels = full;
    // The members are set before allocating because Faces(), SlicePitchOf() and Depth() below take
    // their sizes from the image itself.
    m_type = type;
    m_format = format;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_levels = levels;
    // All levels of face 0 come first, then those of face 1, and so on; Data and DataSize use the
    // same index. With 4 levels, face 2 level 1 is entry 2 * 4 + 1 = 9. Each entry holds all depth
    // slices of its level back to back.
    m_subresources.resize(size_t(Faces()) * levels);
    for (uint32_t face = 0; face < Faces(); ++face)
        for (uint32_t level = 0; level < levels; ++level)
            m_subresources[face * levels + level].assign(SlicePitchOf(level) * Depth(level), 0);
    return true;
}

void Image::Clear()
{
    m_subresources.clear();
    m_width = m_height = m_depth = m_levels = 0;
    m_format = ImageFormat::Unknown;
    m_type = ImageType::Texture;
}

// Points at slice 0; slice n starts n * SlicePitchOf(level) bytes further on. Out-of-range indices
// or an empty image give null. Create and Clear discard the buffers, so a pointer must not be kept
// across them.
uint8_t* Image::Data(uint32_t face, uint32_t level)
{
    if (face >= Faces() || level >= m_levels || m_subresources.empty())
        return nullptr;
    return m_subresources[face * m_levels + level].data();
}

const uint8_t* Image::Data(uint32_t face, uint32_t level) const
{
    // Casting const away is sound here because the other overload only looks up the address and
    // changes nothing.
    return const_cast<Image*>(this)->Data(face, level);
}

// Counts all depth slices of the level, not just one.
size_t Image::DataSize(uint32_t face, uint32_t level) const
{
    if (face >= Faces() || level >= m_levels || m_subresources.empty())
        return 0;
    return m_subresources[face * m_levels + level].size();
}

// Decodes one slice into width * height pixels, row by row without padding. rowPitch is the byte
// distance between pixel rows, or between block rows for block formats. On failure out is left
// untouched. The size of data is not passed in, so the caller must make sure it covers the whole
// slice.
bool ReadPixels(
    ImageFormat format, const uint8_t* data, size_t rowPitch, uint32_t width, uint32_t height, std::vector<Color4>& out)
{
    if (!IsKnownFormat(format) || !data)
        return false;
    out.assign(size_t(width) * height, Color4 {});
    if (IsBlockCompressed(format)) {
        // Compressed data is decoded to 8-bit RGBA first, so its channels arrive in steps of
        // 1/255.
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        DecodeDxtImage(format, data, rowPitch, width, height, rgba.data());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = { Unorm(rgba[i * 4], 255), Unorm(rgba[i * 4 + 1], 255), Unorm(rgba[i * 4 + 2], 255),
                Unorm(rgba[i * 4 + 3], 255) };
        return true;
    }
    const uint32_t bytes = FormatUnitBytes(format);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            out[size_t(y) * width + x] = ReadPixel(format, data + y * rowPitch + size_t(x) * bytes);
    return true;
}

// Encodes one slice, the reverse of ReadPixels with the same meaning of rowPitch. pixels may be
// longer than needed but not shorter, and data must already have room for the slice, as nothing is
// allocated here.
bool WritePixels(ImageFormat format, const std::vector<Color4>& pixels, uint32_t width, uint32_t height, uint8_t* data,
    size_t rowPitch)
{
    if (!IsKnownFormat(format) || !data || pixels.size() < size_t(width) * height)
        return false;
    if (IsBlockCompressed(format)) {
        const uint32_t unit = FormatUnitBytes(format);
        // One 4x4 block of 16 texels with 4 bytes each, in row order: p % 4 is the column and p /
        // 4 the row.
        uint8_t rgba[64];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                for (uint32_t p = 0; p < 16; ++p) {
                    // Texels past the edge repeat the last row or column.
                    const uint32_t x = std::min(bx * 4 + p % 4, width - 1), y = std::min(by * 4 + p / 4, height - 1);
                    // With a width of 5, the second block spans columns 4 to 7, and the clamp
                    // makes all of them read column 4. Padding with real edge colours keeps
                    // foreign values out of the block's encoding.
                    const Color4& c = pixels[size_t(y) * width + x];
                    rgba[p * 4] = uint8_t(ToUnorm(c.r, 255));
                    rgba[p * 4 + 1] = uint8_t(ToUnorm(c.g, 255));
                    rgba[p * 4 + 2] = uint8_t(ToUnorm(c.b, 255));
                    rgba[p * 4 + 3] = uint8_t(ToUnorm(c.a, 255));
                }
                EncodeDxtBlock(format, rgba, data + by * rowPitch + bx * unit);
            }
        }
        return true;
    }
    const uint32_t bytes = FormatUnitBytes(format);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            WritePixel(format, pixels[size_t(y) * width + x], data + y * rowPitch + size_t(x) * bytes);
    return true;
}

// Resizes one slice. dst is resized before src is read, so the two must be different vectors.
// Source sizes must not be zero.
void ScalePixels(const std::vector<Color4>& src, uint32_t srcWidth, uint32_t srcHeight, std::vector<Color4>& dst,
    uint32_t dstWidth, uint32_t dstHeight, uint32_t filter)
{
    // Only the low 16 bits select the filter; higher bits are ignored. Any kind other than none or
    // point ends up in the averaging code at the bottom.
    const uint32_t kind = filter == kFilterDefault ? kFilterBox : (filter & 0xFFFF);
    dst.resize(size_t(dstWidth) * dstHeight);
    // Equal sizes are a plain copy whatever the filter, so no rounding creeps in.
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        dst = src;
        return;
    }
    if (kind == kFilterNone) {
        // Without filtering the overlapping top-left rectangle is copied; the rest is left as it was.
        for (uint32_t y = 0; y < std::min(srcHeight, dstHeight); ++y)
            for (uint32_t x = 0; x < std::min(srcWidth, dstWidth); ++x)
                dst[size_t(y) * dstWidth + x] = src[size_t(y) * srcWidth + x];
        return;
    }
    if (kind == kFilterPoint) {
        // Picks the source pixel at the scaled-down index: going from 4 to 2 takes columns 0 and
        // 2, from 2 to 4 takes 0, 0, 1, 1. The product is formed in 64 bits so that it cannot
        // overflow, and it rounds down, which keeps the index inside the source.
        for (uint32_t y = 0; y < dstHeight; ++y)
            for (uint32_t x = 0; x < dstWidth; ++x)
                dst[size_t(y) * dstWidth + x]
                    = src[size_t(uint64_t(y) * srcHeight / dstHeight) * srcWidth + uint64_t(x) * srcWidth / dstWidth];
        return;
    }
    // Area average: each target pixel takes the mean of the source area it covers (exact box for halving),
    // falling back to bilinear sampling when enlarging.
    const float sx = float(srcWidth) / float(dstWidth), sy = float(srcHeight) / float(dstHeight);
    for (uint32_t y = 0; y < dstHeight; ++y) {
        for (uint32_t x = 0; x < dstWidth; ++x) {
            Color4 sum { 0, 0, 0, 0 };
            // Both axes must shrink or stay equal for the average. If either one grows, bilinear
            // sampling is used for both.
            if (sx >= 1.0f && sy >= 1.0f) {
                // Source ranges of neighbouring targets meet without overlap: from 5 to 2 columns,
                // sx is 2.5, so target 0 averages columns 0 and 1 and target 1 averages 2 to 4.
                // Pixels are taken whole, not by fraction. The max keeps at least one column, so n
                // below is not zero.
                const uint32_t x0 = uint32_t(x * sx), x1 = std::max(x0 + 1, std::min(srcWidth, uint32_t((x + 1) * sx)));
                const uint32_t y0 = uint32_t(y * sy),
                               y1 = std::max(y0 + 1, std::min(srcHeight, uint32_t((y + 1) * sy)));
                for (uint32_t yy = y0; yy < y1; ++yy)
                    for (uint32_t xx = x0; xx < x1; ++xx) {
                        const Color4& c = src[size_t(yy) * srcWidth + xx];
                        sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += c.a;
                    }
                const float n = float((x1 - x0) * (y1 - y0));
                sum.r /= n, sum.g /= n, sum.b /= n, sum.a /= n;
            } else {
                // The half-pixel shifts line up pixel centres instead of corners. From 2 to 4
                // columns the positions are -0.25, 0.25, 0.75 and 1.25; the clamp turns the outer
                // two into 0 and 1, so borders repeat the edge pixel.
                const float fx = std::clamp((x + 0.5f) * sx - 0.5f, 0.0f, float(srcWidth - 1));
                const float fy = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, float(srcHeight - 1));
                const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
                // On the last column or row the second sample is the same as the first, which
                // avoids reading past the end.
                const uint32_t x1 = std::min(x0 + 1, srcWidth - 1), y1 = std::min(y0 + 1, srcHeight - 1);
                const float tx = fx - float(x0), ty = fy - float(y0);
                auto at = [&](uint32_t xx, uint32_t yy) -> const Color4& { return src[size_t(yy) * srcWidth + xx]; };
                auto mix = [](const Color4& a, const Color4& b, float t) {
                    return Color4 { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                        a.a + (b.a - a.a) * t };
                };
                // Blends along x in both rows first, then between the two results along y.
                sum = mix(mix(at(x0, y0), at(x1, y0), tx), mix(at(x0, y1), at(x1, y1), tx), ty);
            }
            dst[size_t(y) * dstWidth + x] = sum;
        }
    }
}

// Keeps type, size and level count and changes only the format. Each slice passes through Color4,
// so precision and channels the target lacks are lost.
bool ConvertImage(const Image& src, ImageFormat format, Image& out)
{
    Image result;
    if (src.Empty() || !result.Create(src.Type(), format, src.Width(), src.Height(), src.Depth(), src.Levels()))
        return false;
    std::vector<Color4> pixels;
    for (uint32_t face = 0; face < src.Faces(); ++face) {
        for (uint32_t level = 0; level < src.Levels(); ++level) {
            const uint32_t w = src.Width(level), h = src.Height(level);
            for (uint32_t slice = 0; slice < src.Depth(level); ++slice) {
                // Slices of a level lie SlicePitchOf(level) apart, and that distance differs
                // between source and result because it depends on the format.
                if (!ReadPixels(src.Format(), src.Data(face, level) + slice * src.SlicePitchOf(level),
                        src.RowPitchOf(level), w, h, pixels)
                    || !WritePixels(format, pixels, w, h, result.Data(face, level) + slice * result.SlicePitchOf(level),
                        result.RowPitchOf(level)))
                    return false;
            }
        }
    }
    // The result is handed over only once complete, so a failure leaves out unchanged and out may
    // be the same image as src.
    out = std::move(result);
    return true;
}

// Refills every level above 0 from the one before it, so levels must be built in ascending order
// and level 0 is the only input. An image with a single level succeeds without change. A failure
// midway leaves the levels written so far in place.
bool GenerateMips(Image& image, uint32_t filter)
{
    if (image.Empty())
        return false;
    std::vector<Color4> previous, current;
    for (uint32_t face = 0; face < image.Faces(); ++face) {
        for (uint32_t level = 1; level < image.Levels(); ++level) {
            const uint32_t pw = image.Width(level - 1), ph = image.Height(level - 1), pd = image.Depth(level - 1);
            const uint32_t w = image.Width(level), h = image.Height(level), d = image.Depth(level);
            for (uint32_t slice = 0; slice < d; ++slice) {
                // Volumes average the two source slices of each target slice.
                std::vector<Color4> merged;
                // Target slice 1 takes source slices 2 and 3. The clamp covers a source of depth
                // 1, as in flat and cube textures, where both indices become 0.
                const uint32_t first = std::min(slice * 2, pd - 1), second = std::min(slice * 2 + 1, pd - 1);
                for (uint32_t s : { first, second }) {
                    if (!ReadPixels(image.Format(), image.Data(face, level - 1) + s * image.SlicePitchOf(level - 1),
                            image.RowPitchOf(level - 1), pw, ph, previous))
                        return false;
                    // The first pass stores its slice and the second averages into it. When both
                    // indices are the same, the second pass does nothing and the slice stays as it
                    // is.
                    if (merged.empty()) {
                        merged = previous;
                    } else if (s != first) {
                        for (size_t i = 0; i < merged.size(); ++i) {
                            merged[i].r = (merged[i].r + previous[i].r) * 0.5f;
                            merged[i].g = (merged[i].g + previous[i].g) * 0.5f;
                            merged[i].b = (merged[i].b + previous[i].b) * 0.5f;
                            merged[i].a = (merged[i].a + previous[i].a) * 0.5f;
                        }
                    }
                }
                // Depth is already halved at this point, so only width and height are left to
                // scale. A 1 x 1 x 4 volume keeps its 1 x 1 slices, which are then just copied.
                ScalePixels(merged, pw, ph, current, w, h, filter == kFilterDefault ? kFilterBox : filter);
                if (!WritePixels(image.Format(), current, w, h,
                        image.Data(face, level) + slice * image.SlicePitchOf(level), image.RowPitchOf(level)))
                    return false;
            }
        }
    }
    return true;
}

// Treats one channel of src as heights and writes the surface normals to out, which must already
// exist with the same width and height. Only the first slice of face 0, level 0 is read and
// written; further levels of out need GenerateMips afterwards. A larger amplitude makes slopes
// steeper.
bool ComputeNormalMap(const Image& src, uint32_t channel, float amplitude, Image& out)
{
    if (src.Empty() || out.Empty() || out.Width() != src.Width() || out.Height() != src.Height())
        return false;
    const uint32_t w = src.Width(), h = src.Height();
    std::vector<Color4> pixels;
    if (!ReadPixels(src.Format(), src.Data(0, 0), src.RowPitchOf(0), w, h, pixels))
        return false;
    std::vector<float> height(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Color4& c = pixels[i];
        switch (channel) {
        case kChannelGreen:
            height[i] = c.g;
            break;
        case kChannelBlue:
            height[i] = c.b;
            break;
        case kChannelAlpha:
            height[i] = c.a;
            break;
        case kChannelLuminance:
            height[i] = c.r * 0.2125f + c.g * 0.7154f + c.b * 0.0721f;
            break;
        // Any channel value not listed above means red.
        default:
            height[i] = c.r;
            break;
        }
    }
    // Coordinates wrap around, so the map tiles without a seam: the left neighbour of column 0 is
    // column w - 1. Callers pass x + w - 1 instead of x - 1 because the unsigned value would
    // otherwise wrap below zero.
    auto at = [&](uint32_t x, uint32_t y) { return height[size_t((y + h) % h) * w + (x + w) % w]; };
    std::vector<Color4> normals(pixels.size());
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Central differences; x grows to the right and y downwards, so a slope rising to the right
            // tilts the normal to the left.
            const float dx = (at(x + 1, y) - at(x + w - 1, y)) * 0.5f * amplitude;
            const float dy = (at(x, y + 1) - at(x, y + h - 1)) * 0.5f * amplitude;
            // With neighbours 0.25 and 0.75 and amplitude 2, dx is 0.5 and the raw normal (-0.5,
            // 0, 1). Its length of 1.118 scales it to about (-0.447, 0, 0.894). As nz starts at 1,
            // the length is at least 1 and the division cannot be by zero.
            float nx = -dx, ny = -dy, nz = 1.0f;
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= length, ny /= length, nz /= length;
            // Maps each component from -1..1 to 0..1 for storage, so a flat area becomes (0.5,
            // 0.5, 1) and the example above about (0.276, 0.5, 0.947).
            normals[size_t(y) * w + x] = { nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f, 1.0f };
        }
    }
    return WritePixels(out.Format(), normals, w, h, out.Data(0, 0), out.RowPitchOf(0));
}

} // namespace gfx

#include "platform/os/log_sink.h"

#include <mutex>

namespace gfx {
namespace {
// Guards g_sink, which may be replaced on one thread while another reports an error.
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;
} // namespace

// Replaces the sink for the whole process; an empty function brings back the log output. A report
// already under way on another thread may still call the old sink after this returns, so whatever
// that sink captured must live long enough.
void SetImageErrorSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

// Sends text to the sink, or to the log if none is set. The log call passes text as an argument to
// "%s", so percent signs in it are printed as they are.
void ReportImageError(const std::string& text)
{
    std::function<void(const std::string&)> sink;
    {
        // The sink is copied under the lock but called after its release. A sink may therefore
        // call SetImageErrorSink or report an error itself without blocking on this non-recursive
        // mutex, and a slow one does not hold up other threads.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        OS_LOG_ERROR("%s", text.c_str());
}

} // namespace gfx
