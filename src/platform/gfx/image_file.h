// Image files in memory: DDS, BMP, TGA, PNG and JPG in; DDS and BMP out.
#pragma once

#include "platform/gfx/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

// Size, levels, format, kind and file format of an image file. False (with a reported line) for damaged input.
bool GetImageInfoFromMemory(const void* data, size_t size, ImageInfo& info);
// Decodes a whole file: DDS keeps its own format, levels and kind; the other formats give one level of
// A8R8G8B8 (files with alpha) or X8R8G8B8. False (with a reported line) for damaged input.
bool DecodeImageFile(const void* data, size_t size, Image& out, ImageInfo* info = nullptr);
// Writes one face's level 0 as BMP: 32-bit when the format has alpha, else 24-bit; bottom-up rows.
bool EncodeBmp(const Image& image, std::vector<uint8_t>& out, uint32_t face = 0);
// DDS writes the whole image; BMP the first face's level 0. False for other file formats.
bool EncodeImageFile(const Image& image, ImageFileFormat fileFormat, std::vector<uint8_t>& out);

} // namespace gfx
