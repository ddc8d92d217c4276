/*
 * Turns the bytes of an image file into an Image or a description of it, and writes an Image back
 * as DDS or BMP bytes. The leading bytes choose the path: DDS input goes to the DDS reader, the
 * rest to stb_image, which is compiled in here as static functions. Decoding first runs the same
 * checks as the info query, so stb_image is asked for pixels only after the file has passed the
 * size, Huffman table and dimension tests.
 */
#include "platform/gfx/image_file.h"

#include "platform/gfx/dds.h"

#include <algorithm>
#include <climits>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PSD
#define STBI_NO_GIF
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_FAILURE_USERMSG
// Equal to kMaxImageDimension, so the decoder and the check in GetImageInfoFromMemory refuse the
// same sizes; change the two together.
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gfx {
namespace {

// Tests the length before reading the leading bytes. Tga is the answer for whatever matches no
// signature, so it does not mean that the data was recognised.
ImageFileFormat SniffFormat(const uint8_t* p, size_t size)
{
    if (size >= 4 && IsDds(p, size))
        return ImageFileFormat::Dds;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return ImageFileFormat::Bmp;
    if (size >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
        return ImageFileFormat::Png;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return ImageFileFormat::Jpg;
    // TGA has no magic; stb_image tests its header fields.
    return ImageFileFormat::Tga;
}

// stb_image takes the length as an int, so the int(size) casts below are valid only after this
// test has passed.
bool FitsStb(size_t size)
{
    if (size > size_t(INT_MAX)) {
        ReportImageError("image file too large (" + std::to_string(size) + " bytes)");
        return false;
    }
    return true;
}

// False when a Huffman table segment of a JPEG lists more than 256 codes: the decoder would write past its
// table for such a file instead of refusing it. Walks every marker segment, skipping entropy-coded data.
bool JpegHuffmanTablesFit(const uint8_t* p, size_t size)
{
    // Starts behind the two-byte start marker. The loop condition keeps four bytes readable,
    // enough for a marker and its length.
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (p[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = p[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // These codes have no length field: 0x00 marks a stuffed 0xFF data byte, the others stand
        // alone. Reading a length after them would throw the walk off.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9)
            return true;
        // Big-endian, and the count includes its own two bytes, hence the step of 2 + length from
        // one marker to the next.
        const size_t length = size_t(p[pos + 2]) << 8 | p[pos + 3];
        if (length < 2)
            return true; // left to the decoder to refuse
        if (marker == 0xC4) {
            // Tables run to the segment's stated end; the decoder reads bytes past the file's end as zeros.
            auto at = [p, size](size_t i) { return i < size ? p[i] : uint8_t(0); };
            // One segment may hold several tables. Each has an id byte, 16 counts and then one
            // byte per code, so a table with 12 codes takes 17 + 12 = 29 bytes.
            for (size_t q = pos + 4; q < pos + 2 + length;) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i)
                    codes += at(q + i);
                if (codes > 256)
                    return false;
                q += 17 + codes;
            }
        }
        pos += 2 + length;
    }
    return true;
}

} // namespace

bool GetImageInfoFromMemory(const void* data, size_t size, ImageInfo& info)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) {
        ReportImageError("image file empty");
        return false;
    }
    const ImageFileFormat fileFormat = SniffFormat(p, size);
    if (fileFormat == ImageFileFormat::Dds)
        return ReadDdsInfo(p, size, info);
    if (!FitsStb(size))
        return false;
    if (fileFormat == ImageFileFormat::Jpg && !JpegHuffmanTablesFit(p, size)) {
        ReportImageError("image file damaged: a Huffman table lists more than 256 codes");
        return false;
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(p, int(size), &w, &h, &comp)) {
        ReportImageError(std::string("image file not recognised: ") + stbi_failure_reason());
        return false;
    }
    if (w <= 0 || h <= 0 || uint32_t(w) > kMaxImageDimension || uint32_t(h) > kMaxImageDimension) {
        ReportImageError("image file has bad dimensions " + std::to_string(w) + " x " + std::to_string(h));
        return false;
    }
    // The decoder reads zeros past the end of a file, so a tiny damaged header could make it fill a huge image.
    // Each pixel of an uncompressed BMP takes at least one bit, and a run-length TGA packet of at most 128
    // pixels at least two bytes: a file too short for its dimensions is refused before decoding.
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    // A 1000 x 1000 image, for instance, needs at least 125000 bytes as BMP and 15625 as TGA.
    if ((fileFormat == ImageFileFormat::Bmp && pixels > uint64_t(size) * 8)
        || (fileFormat == ImageFileFormat::Tga && pixels > uint64_t(size) * 64)) {
        ReportImageError("image file too short for its dimensions " + std::to_string(w) + " x " + std::to_string(h));
        return false;
    }
    info = {};
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    info.fileFormat = fileFormat;
    // Two components are grey with alpha, so they count as an alpha format just like four.
    info.format = (comp == 2 || comp == 4) ? ImageFormat::A8R8G8B8 : comp == 1 ? ImageFormat::L8 : ImageFormat::R8G8B8;
    if (fileFormat == ImageFileFormat::Bmp && comp == 4)
        info.format = ImageFormat::A8R8G8B8;
    return true;
}

// infoOut describes the file, not the decoded image: a grey PNG reports L8 while out holds
// X8R8G8B8. For input other than DDS, out is replaced at the very end, so a failure leaves it as
// it was.
bool DecodeImageFile(const void* data, size_t size, Image& out, ImageInfo* infoOut)
{
    ImageInfo info;
    if (!GetImageInfoFromMemory(data, size, info))
        return false;
    if (info.fileFormat == ImageFileFormat::Dds) {
        if (!DecodeDds(data, size, out))
            return false;
        if (infoOut)
            *infoOut = info;
        return true;
    }
    int w = 0, h = 0, comp = 0;
    // The 4 asks for RGBA output whatever the file holds, while comp still receives the file's own
    // component count, which decides about alpha below.
    stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &w, &h, &comp, 4);
    if (!pixels) {
        ReportImageError(std::string("image file damaged: ") + stbi_failure_reason());
        return false;
    }
    const bool alpha = comp == 2 || comp == 4;
    Image image;
    if (!image.Create(ImageType::Texture, alpha ? ImageFormat::A8R8G8B8 : ImageFormat::X8R8G8B8, uint32_t(w),
            uint32_t(h), 1, 1)) {
        stbi_image_free(pixels);
        ReportImageError("image file has bad dimensions");
        return false;
    }
    uint8_t* dst = image.Data(0, 0);
    const size_t count = size_t(w) * size_t(h);
    // stb_image delivers R, G, B, A bytes and the image stores B, G, R, A, so red and blue change
    // places. The flat index counts on rows without padding.
    for (size_t i = 0; i < count; ++i) {
        dst[i * 4] = pixels[i * 4 + 2];
        dst[i * 4 + 1] = pixels[i * 4 + 1];
        dst[i * 4 + 2] = pixels[i * 4];
        dst[i * 4 + 3] = alpha ? pixels[i * 4 + 3] : 255;
    }
    stbi_image_free(pixels);
    out = std::move(image);
    if (infoOut)
        *infoOut = info;
    return true;
}

// Goes through float pixels, so a format that ReadPixels can read can be written. out is left
// alone until the pixels have been read.
bool EncodeBmp(const Image& image, std::vector<uint8_t>& out, uint32_t face)
{
    if (image.Empty() || face >= image.Faces())
        return false;
    const uint32_t w = image.Width(), h = image.Height();
    std::vector<Color4> pixels;
    if (!ReadPixels(image.Format(), image.Data(face, 0), image.RowPitchOf(0), w, h, pixels))
        return false;
    const bool alpha = FormatHasAlpha(image.Format());
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    // BMP rows end on a 4-byte boundary: 5 pixels of 3 bytes give 15, padded to 16. The padding
    // keeps the zeros of the assign below.
    const uint32_t rowBytes = (w * bytesPerPixel + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * h;
    const uint32_t offset = 14 + 40;
    out.assign(offset + size_t(imageBytes), 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, offset + imageBytes);
    put32(10, offset);
    put32(14, 40);
    put32(18, w);
    put32(22, h); // positive height: rows bottom-up
    put16(26, 1);
    put16(28, bytesPerPixel * 8);
    put32(30, 0); // uncompressed
    put32(34, imageBytes);
    put32(38, 2835);
    put32(42, 2835);
    auto byte = [](float f) { return uint8_t(f <= 0.0f ? 0 : f >= 1.0f ? 255 : int(f * 255.0f + 0.5f)); };
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + offset + size_t(h - 1 - y) * rowBytes;
        for (uint32_t x = 0; x < w; ++x) {
            const Color4& c = pixels[size_t(y) * w + x];
            row[x * bytesPerPixel] = byte(c.b);
            row[x * bytesPerPixel + 1] = byte(c.g);
            row[x * bytesPerPixel + 2] = byte(c.r);
            if (alpha)
                row[x * bytesPerPixel + 3] = byte(c.a);
        }
    }
    return true;
}

// A false from an encoder is passed on as it is; a line is reported here only for a format without
// a writer.
bool EncodeImageFile(const Image& image, ImageFileFormat fileFormat, std::vector<uint8_t>& out)
{
    switch (fileFormat) {
    case ImageFileFormat::Dds:
        return EncodeDds(image, out);
    case ImageFileFormat::Bmp:
        return EncodeBmp(image, out);
    default:
        ReportImageError("image file format " + std::to_string(uint32_t(fileFormat)) + " cannot be written");
        return false;
    }
}

} // namespace gfx
