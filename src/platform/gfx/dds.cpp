/*
 * Translates between DDS byte streams and the Image class. ParseHeader is the shared gate for
 * reading: it checks the header and fills an ImageInfo, which ReadDdsInfo returns as it is and
 * DecodeDds uses to size the payload before allocating and copying. EncodeDds works the other way,
 * writing a zeroed header field by field and then appending the pixel data. Both directions rely
 * on the same mask table and FourCC list, so a format added there becomes readable and writable
 * together. Pixels are copied unconverted, face by face and, within a face, from the largest level
 * down.
 */
#include "platform/gfx/dds.h"

#include <cstring>
#include <string>

namespace gfx {
namespace {

constexpr uint32_t kMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
// 128 bytes: the 4-byte magic plus the 124-byte header. Pixel data starts at this offset.
constexpr size_t kFileHeaderBytes = 4 + kHeaderSize;

// Header flags.
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000, kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000, kFlagDepth = 0x800000;
// Pixel-format flags.
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCc = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000,
                   kPfBumpDuDv = 0x80000;
// Caps.
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

uint32_t Get32(const uint8_t* p)
{
    // Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
    // matters. Each byte is widened to unsigned first, because shifting a promoted int left by 24
    // could reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Stores v least significant byte first, so 124 becomes 7C 00 00 00. It overwrites and never grows
// the vector: out must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// One row ties a format to its on-disk description. ParseHeader searches by description and
// EncodeDds by format, so each row must be unique in both respects. Luminance formats keep their
// mask in r.
struct PixelFormatMasks {
    ImageFormat format;
    uint32_t flags; // kPfRgb, kPfLuminance, kPfAlpha or kPfBumpDuDv (alpha-pixel flag added when a has bits)
    uint32_t bits, r, g, b, a;
};

// Formats that DDS files describe by channel masks.
constexpr PixelFormatMasks kMaskFormats[] = {
    { ImageFormat::A8R8G8B8, kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000 },
    { ImageFormat::X8R8G8B8, kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0 },
    { ImageFormat::A8B8G8R8, kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000 },
    { ImageFormat::X8B8G8R8, kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0 },
    { ImageFormat::G16R16, kPfRgb, 32, 0xFFFF, 0xFFFF0000, 0, 0 },
    { ImageFormat::R8G8B8, kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0 },
    { ImageFormat::R5G6B5, kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0 },
    { ImageFormat::A1R5G5B5, kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0x8000 },
    { ImageFormat::X1R5G5B5, kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0 },
    { ImageFormat::A4R4G4B4, kPfRgb, 16, 0xF00, 0xF0, 0xF, 0xF000 },
    { ImageFormat::L8, kPfLuminance, 8, 0xFF, 0, 0, 0 },
    { ImageFormat::A8L8, kPfLuminance, 16, 0xFF, 0, 0, 0xFF00 },
    { ImageFormat::L16, kPfLuminance, 16, 0xFFFF, 0, 0, 0 },
    { ImageFormat::A8, kPfAlpha, 8, 0, 0, 0, 0xFF },
    { ImageFormat::V8U8, kPfBumpDuDv, 16, 0xFF, 0xFF00, 0, 0 },
};

// Formats stored as a FourCC code (the DXT names, or the format number itself for the 16-bit and float ones).
bool IsFourCcFormat(ImageFormat format)
{
    switch (format) {
    case ImageFormat::DXT1:
    case ImageFormat::DXT2:
    case ImageFormat::DXT3:
    case ImageFormat::DXT4:
    case ImageFormat::DXT5:
    case ImageFormat::A16B16G16R16:
    case ImageFormat::R16F:
    case ImageFormat::G16R16F:
    case ImageFormat::A16B16G16R16F:
    case ImageFormat::R32F:
    case ImageFormat::G32R32F:
    case ImageFormat::A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

// The header fields the parser needs, already in host byte order. The pitch field is absent
// because row sizes are computed from the format and dimensions instead.
struct Header {
    uint32_t flags, height, width, depth, mipCount;
    uint32_t pfFlags, fourCc, bits, rMask, gMask, bMask, aMask;
    uint32_t caps, caps2;
};

// Validates from the outside in: magic, length, structure sizes, pixel format, kind, dimensions,
// then mip count. It looks at the header alone and does not check that pixel data follows. A late
// failure leaves info partly filled, so callers may use it only when the result is true.
bool ParseHeader(const uint8_t* bytes, size_t size, Header& h, ImageInfo& info)
{
    if (!bytes || size < 4 || Get32(bytes) != kMagic) {
        ReportImageError("DDS: not a DDS file (wrong magic)");
        return false;
    }
    if (size < kFileHeaderBytes) {
        ReportImageError("DDS: file truncated in its header (" + std::to_string(size) + " bytes)");
        return false;
    }
    const uint8_t* p = bytes + 4;
    // Offsets from here on count from p, just after the magic. The pixel-format block begins at 72
    // with its own size field and ends where caps begins, at 104.
    if (Get32(p) != kHeaderSize || Get32(p + 72) != kPixelFormatSize) {
        ReportImageError("DDS: damaged header (wrong header or pixel-format size)");
        return false;
    }
    h.flags = Get32(p + 4);
    h.height = Get32(p + 8);
    h.width = Get32(p + 12);
    h.depth = Get32(p + 20);
    h.mipCount = Get32(p + 24);
    h.pfFlags = Get32(p + 76);
    h.fourCc = Get32(p + 80);
    h.bits = Get32(p + 84);
    h.rMask = Get32(p + 88);
    h.gMask = Get32(p + 92);
    h.bMask = Get32(p + 96);
    h.aMask = Get32(p + 100);
    h.caps = Get32(p + 104);
    h.caps2 = Get32(p + 108);

    ImageFormat format = ImageFormat::Unknown;
    if (h.pfFlags & kPfFourCc) {
        // The ImageFormat values of these formats are the file codes themselves, so renumbering
        // the enum would change the file format. The cast may yield a value that names no format,
        // hence the check before it is accepted.
        const auto candidate = ImageFormat(h.fourCc);
        if (IsFourCcFormat(candidate))
            format = candidate;
    } else {
        for (const PixelFormatMasks& m : kMaskFormats) {
            const uint32_t kind = h.pfFlags & (kPfRgb | kPfLuminance | kPfAlpha | kPfBumpDuDv);
            // The alpha mask counts only if a flag announces alpha. A 32-bit RGB file with aMask
            // 0xFF000000 but flags 0x40 gets alpha 0 here and matches X8R8G8B8; with flags 0x41 it
            // matches A8R8G8B8.
            const uint32_t alpha = (h.pfFlags & (kPfAlphaPixels | kPfAlpha)) ? h.aMask : 0;
            if (kind == m.flags && h.bits == m.bits && h.rMask == m.r && h.gMask == m.g && h.bMask == m.b
                && alpha == m.a) {
                format = m.format;
                break;
            }
        }
    }
    if (format == ImageFormat::Unknown) {
        char text[160];
        std::snprintf(text, sizeof text, "DDS: unsupported pixel format (flags 0x%x, fourcc 0x%x, %u bits)", h.pfFlags,
            h.fourCc, h.bits);
        ReportImageError(text);
        return false;
    }

    info.fileFormat = ImageFileFormat::Dds;
    info.format = format;
    info.width = h.width;
    info.height = h.height;
    info.type = ImageType::Texture;
    info.depth = 1;
    // The cube bit wins over the volume bit. A volume needs its caps bit, the depth flag and a
    // nonzero depth together; otherwise the file is read as a 2D texture of depth 1.
    if (h.caps2 & kCaps2CubeMap) {
        info.type = ImageType::CubeTexture;
        if ((h.caps2 & kCaps2AllFaces) != kCaps2AllFaces) {
            ReportImageError("DDS: cube map without all six faces is not supported");
            return false;
        }
    } else if ((h.caps2 & kCaps2Volume) && (h.flags & kFlagDepth) && h.depth > 0) {
        info.type = ImageType::VolumeTexture;
        info.depth = h.depth;
    }
    // These limits also bound the size sums in DecodeDds, so they must be checked before any level
    // size is computed.
    if (info.width == 0 || info.height == 0 || info.width > kMaxImageDimension || info.height > kMaxImageDimension
        || info.depth > kMaxVolumeDepth) {
        ReportImageError("DDS: bad dimensions " + std::to_string(info.width) + " x " + std::to_string(info.height)
            + " x " + std::to_string(info.depth));
        return false;
    }
    if (info.type == ImageType::CubeTexture && info.width != info.height) {
        ReportImageError("DDS: cube map faces are not square");
        return false;
    }
    const uint32_t full = FullMipCount(info.width, info.height, info.depth);
    // Without the flag, or with a count of 0, the file has just its top level. The comparison with
    // the full chain below keeps a damaged count from driving the level loops.
    info.mipLevels = (h.flags & kFlagMipCount) && h.mipCount > 0 ? h.mipCount : 1;
    if (info.mipLevels > full) {
        ReportImageError("DDS: mip count " + std::to_string(info.mipLevels) + " exceeds the " + std::to_string(full)
            + " levels of its size");
        return false;
    }
    return true;
}

} // namespace

bool IsDds(const void* data, size_t size)
{
    return data && size >= 4 && Get32(static_cast<const uint8_t*>(data)) == kMagic;
}

bool ReadDdsInfo(const void* data, size_t size, ImageInfo& info)
{
    Header h {};
    return ParseHeader(static_cast<const uint8_t*>(data), size, h, info);
}

// Builds the result in a local image and moves it into out at the end, so out keeps its old
// content on every failure.
bool DecodeDds(const void* data, size_t size, Image& out)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    Header h {};
    ImageInfo info;
    if (!ParseHeader(bytes, size, h, info))
        return false;
    // The payload size is checked before anything is allocated.
    uint64_t needed = 0;
    // Each face carries a complete mip chain of the same size, so one chain is summed and then
    // multiplied by the face count.
    const uint32_t faces = info.type == ImageType::CubeTexture ? 6 : 1;
    for (uint32_t level = 0; level < info.mipLevels; ++level)
        needed += uint64_t(SlicePitch(info.format, Image::Mip(info.width, level), Image::Mip(info.height, level)))
            * Image::Mip(info.depth, level);
    needed *= faces;
    // The subtraction cannot wrap, since ParseHeader has already refused anything shorter than the
    // header. Surplus bytes after the payload are accepted and ignored.
    if (needed > size - kFileHeaderBytes) {
        ReportImageError("DDS: file truncated (" + std::to_string(size - kFileHeaderBytes) + " bytes of data, "
            + std::to_string(needed) + " needed)");
        return false;
    }
    Image image;
    if (!image.Create(info.type, info.format, info.width, info.height, info.depth, info.mipLevels)) {
        ReportImageError("DDS: cannot hold an image of that size");
        return false;
    }
    // The copies have no bounds check of their own. They stay inside the input because the sizes
    // Image reports must add up to the total computed above.
    size_t at = kFileHeaderBytes;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < info.mipLevels; ++level) {
            const size_t n = image.DataSize(face, level);
            std::memcpy(image.Data(face, level), bytes + at, n);
            at += n;
        }
    }
    out = std::move(image);
    return true;
}

// Writes what ParseHeader expects to find, so the kind, format and level count survive a round
// trip. The content of out counts only when the result is true.
bool EncodeDds(const Image& image, std::vector<uint8_t>& out)
{
    if (image.Empty() || !IsKnownFormat(image.Format()))
        return false;
    const ImageFormat format = image.Format();
    // Zero-filling covers the reserved fields and whatever is not set below, and gives Put32 the
    // room it requires.
    out.assign(kFileHeaderBytes, 0);
    Put32(out, 0, kMagic);
    const size_t h = 4;
    uint32_t flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
    // The field at offset 16 has two meanings, chosen by this flag: the byte size of the whole top
    // level for block-compressed formats, the bytes per row for the others.
    flags |= IsBlockCompressed(format) ? kFlagLinearSize : kFlagPitch;
    if (image.Levels() > 1)
        flags |= kFlagMipCount;
    // ParseHeader ignores the depth field unless this flag is set.
    if (image.Type() == ImageType::VolumeTexture)
        flags |= kFlagDepth;
    Put32(out, h, kHeaderSize);
    Put32(out, h + 4, flags);
    Put32(out, h + 8, image.Height());
    Put32(out, h + 12, image.Width());
    Put32(out, h + 16, uint32_t(IsBlockCompressed(format) ? image.SlicePitchOf(0) : image.RowPitchOf(0)));
    Put32(out, h + 20, image.Type() == ImageType::VolumeTexture ? image.Depth() : 0);
    Put32(out, h + 24, image.Levels());
    Put32(out, h + 72, kPixelFormatSize);
    if (IsFourCcFormat(format)) {
        Put32(out, h + 76, kPfFourCc);
        Put32(out, h + 80, uint32_t(format));
    } else {
        const PixelFormatMasks* masks = nullptr;
        for (const PixelFormatMasks& m : kMaskFormats)
            if (m.format == format)
                masks = &m;
        // A format in neither the FourCC list nor the mask table has no on-disk description here
        // and is refused.
        if (!masks)
            return false;
        // A8R8G8B8 gets 0x40 | 0x1 = 0x41, while A8 stays at 0x2 because its own flag already
        // announces the alpha mask.
        Put32(out, h + 76, masks->flags | (masks->a && masks->flags != kPfAlpha ? kPfAlphaPixels : 0));
        Put32(out, h + 84, masks->bits);
        Put32(out, h + 88, masks->r);
        Put32(out, h + 92, masks->g);
        Put32(out, h + 96, masks->b);
        Put32(out, h + 100, masks->a);
    }
    uint32_t caps = kCapsTexture;
    if (image.Levels() > 1)
        caps |= kCapsComplex | kCapsMipMap;
    uint32_t caps2 = 0;
    // A cube is always written with all six face bits, which ParseHeader insists on.
    if (image.Type() == ImageType::CubeTexture)
        caps |= kCapsComplex, caps2 = kCaps2CubeMap | kCaps2AllFaces;
    if (image.Type() == ImageType::VolumeTexture)
        caps |= kCapsComplex, caps2 = kCaps2Volume;
    Put32(out, h + 104, caps);
    Put32(out, h + 108, caps2);
    // The same face-then-level order as in DecodeDds; changing one loop means changing the other.
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level)
            out.insert(out.end(), image.Data(face, level), image.Data(face, level) + image.DataSize(face, level));
    return true;
}

} // namespace gfx
