// DDS files: 2D textures, cube maps and volumes with their mip chains, in the plain and DXT formats.
#pragma once

#include "platform/gfx/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

bool IsDds(const void* data, size_t size);
// Header only. False (with a reported line) for a damaged or unsupported header.
bool ReadDdsInfo(const void* data, size_t size, ImageInfo& info);
// The whole file. False (with a reported line) for damaged, truncated or unsupported files.
bool DecodeDds(const void* data, size_t size, Image& out);
// Writes every face, level and slice of the image. False for an empty image or an unknown format.
bool EncodeDds(const Image& image, std::vector<uint8_t>& out);

} // namespace gfx
