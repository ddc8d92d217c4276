// CPU images of the texture services: one pixel format, mip levels, cube faces or volume slices,
// with the pixel-format conversion, mip filtering, scaling and normal-map computation the renderer needs.
// Nothing here touches a device; every function is safe from any thread on its own arguments.
#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gfx {

// Pixel formats of images: the subset of the device formats that images hold, with the same values.
enum class ImageFormat : uint32_t {
    Unknown = FMT_UNKNOWN,
    R8G8B8 = FMT_R8G8B8,
    A8R8G8B8 = FMT_A8R8G8B8,
    X8R8G8B8 = FMT_X8R8G8B8,
    R5G6B5 = FMT_R5G6B5,
    X1R5G5B5 = FMT_X1R5G5B5,
    A1R5G5B5 = FMT_A1R5G5B5,
    A4R4G4B4 = FMT_A4R4G4B4,
    A8 = FMT_A8,
    A8B8G8R8 = FMT_A8B8G8R8,
    X8B8G8R8 = FMT_X8B8G8R8,
    G16R16 = FMT_G16R16,
    A16B16G16R16 = FMT_A16B16G16R16,
    L8 = FMT_L8,
    A8L8 = FMT_A8L8,
    V8U8 = FMT_V8U8,
    L16 = FMT_L16,
    R16F = FMT_R16F,
    G16R16F = FMT_G16R16F,
    A16B16G16R16F = FMT_A16B16G16R16F,
    R32F = FMT_R32F,
    G32R32F = FMT_G32R32F,
    A32B32G32R32F = FMT_A32B32G32R32F,
    DXT1 = FMT_DXT1,
    DXT2 = FMT_DXT2,
    DXT3 = FMT_DXT3,
    DXT4 = FMT_DXT4,
    DXT5 = FMT_DXT5,
};

// Resource kinds, numbered as the device's resource types.
enum class ImageType : uint32_t { Texture = 3, VolumeTexture = 4, CubeTexture = 5 };

// File formats, numbered as the texture library's file-format values.
enum class ImageFileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Unknown = 0xFFFFFFFFu };

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    ImageFormat format = ImageFormat::Unknown;
    ImageType type = ImageType::Texture;
    ImageFileFormat fileFormat = ImageFileFormat::Unknown;
};

// Limits for images read from files: anything larger is refused as damaged.
constexpr uint32_t kMaxImageDimension = 16384;
constexpr uint32_t kMaxVolumeDepth = 2048;

// One colour in floats; unsigned formats read to 0..1, signed ones (V8U8) to -1..1.
struct Color4 {
    float r = 0, g = 0, b = 0, a = 1;
};

// The device format of the same value.
constexpr Format ToDeviceFormat(ImageFormat format)
{
    return Format(uint32_t(format));
}

bool IsKnownFormat(ImageFormat format);
bool IsBlockCompressed(ImageFormat format);
bool FormatHasAlpha(ImageFormat format);
// Bytes per pixel, or for block formats bytes per 4x4 block; 0 for unknown formats.
uint32_t FormatUnitBytes(ImageFormat format);
// Bytes of one row (of blocks, for block formats) and of one 2D slice of a level.
size_t RowPitch(ImageFormat format, uint32_t width);
size_t SlicePitch(ImageFormat format, uint32_t width, uint32_t height);
const char* FormatName(ImageFormat format);
// Levels of a full chain down to 1x1(x1).
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

// An image: faces (6 for cubes, else 1) x levels subresources, each holding all depth slices of its level.
class Image {
public:
    // Allocates zeroed storage; false (and an empty image) for an unknown format, a zero or oversized size.
    bool Create(ImageType type, ImageFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels);
    void Clear();
    bool Empty() const { return m_subresources.empty(); }

    ImageType Type() const { return m_type; }
    ImageFormat Format() const { return m_format; }
    uint32_t Width(uint32_t level = 0) const { return Mip(m_width, level); }
    uint32_t Height(uint32_t level = 0) const { return Mip(m_height, level); }
    uint32_t Depth(uint32_t level = 0) const { return Mip(m_depth, level); }
    uint32_t Levels() const { return m_levels; }
    uint32_t Faces() const { return m_type == ImageType::CubeTexture ? 6u : 1u; }
    size_t RowPitchOf(uint32_t level) const { return RowPitch(m_format, Width(level)); }
    size_t SlicePitchOf(uint32_t level) const { return SlicePitch(m_format, Width(level), Height(level)); }

    // Storage of one face's level (all its slices); null when out of range.
    uint8_t* Data(uint32_t face, uint32_t level);
    const uint8_t* Data(uint32_t face, uint32_t level) const;
    size_t DataSize(uint32_t face, uint32_t level) const;

    static uint32_t Mip(uint32_t size, uint32_t level)
    {
        return level >= 32 || (size >> level) == 0 ? 1u : size >> level;
    }

private:
    ImageType m_type = ImageType::Texture;
    ImageFormat m_format = ImageFormat::Unknown;
    uint32_t m_width = 0, m_height = 0, m_depth = 0, m_levels = 0;
    std::vector<std::vector<uint8_t>> m_subresources;
};

// Reads a width x height 2D surface of the format (rows rowPitch bytes apart) into RGBA floats.
bool ReadPixels(ImageFormat format, const uint8_t* data, size_t rowPitch, uint32_t width, uint32_t height,
    std::vector<Color4>& out);
// Writes RGBA floats into a surface of the format; block formats are compressed.
bool WritePixels(ImageFormat format, const std::vector<Color4>& pixels, uint32_t width, uint32_t height, uint8_t* data,
    size_t rowPitch);

// Texture-library filter values (low bits: the filter; high bits: mirror and dither flags).
enum ImageFilter : uint32_t {
    kFilterNone = 1,
    kFilterPoint = 2,
    kFilterLinear = 3,
    kFilterTriangle = 4,
    kFilterBox = 5,
    kFilterDefault = 0xFFFFFFFFu,
};

// Scales RGBA pixels to a new size with the filter (none: top-left copy, the rest left as is; point; linear; box).
void ScalePixels(const std::vector<Color4>& src, uint32_t srcWidth, uint32_t srcHeight, std::vector<Color4>& dst,
    uint32_t dstWidth, uint32_t dstHeight, uint32_t filter);

// Copies (with conversion and scaling) one face/level of src into a new image of the format.
bool ConvertImage(const Image& src, ImageFormat format, Image& out);
// Rebuilds levels 1.. of every face from level 0 (box filter; volumes filter their slices too).
bool GenerateMips(Image& image, uint32_t filter = kFilterDefault);

// Height-map channels of the normal-map computation.
enum NormalMapChannel : uint32_t {
    kChannelRed = 1,
    kChannelBlue = 2,
    kChannelGreen = 4,
    kChannelAlpha = 8,
    kChannelLuminance = 16
};

// Computes a normal map (x in red, y in green, z in blue, alpha 1) into level 0 of out, which keeps its format;
// heights come from the channel of src's level 0 scaled by amplitude; neighbours wrap at the edges.
bool ComputeNormalMap(const Image& src, uint32_t channel, float amplitude, Image& out);

} // namespace gfx

namespace gfx {

// Where the texture services report damaged or unsupported input (one line each): the engine's log,
// or the sink while one is set (tests).
void SetImageErrorSink(std::function<void(const std::string&)> sink);
void ReportImageError(const std::string& text);

} // namespace gfx
