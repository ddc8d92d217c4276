// Block compression of the DXT1/DXT3/DXT5 formats (4x4 pixel blocks, RGBA bytes in row order).
#pragma once

#include "platform/gfx/image.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

// Decodes one block of a DXT format into 16 RGBA pixels (64 bytes). DXT2/DXT4 decode like DXT3/DXT5.
void DecodeDxtBlock(ImageFormat format, const uint8_t* block, uint8_t* rgba);
// Decodes a whole image of blocks (rowPitch bytes from one row of blocks to the next) into width x height RGBA
// pixels in row order; the pixels of edge blocks past the image are dropped.
void DecodeDxtImage(
    ImageFormat format, const uint8_t* blocks, size_t rowPitch, uint32_t width, uint32_t height, uint8_t* rgba);
// Encodes 16 RGBA pixels into one block. DXT1 uses its transparent colour where alpha is below 128.
void EncodeDxtBlock(ImageFormat format, const uint8_t* rgba, uint8_t* block);

} // namespace gfx
