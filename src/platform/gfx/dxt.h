// Block compression of the DXT1/DXT3/DXT5 formats (4x4 pixel blocks, RGBA bytes in row order).
#pragma once

#include "platform/gfx/image.h"

#include <cstdint>

namespace gfx {

// Decodes one block of a DXT format into 16 RGBA pixels (64 bytes). DXT2/DXT4 decode like DXT3/DXT5.
void DecodeDxtBlock(ImageFormat format, const uint8_t* block, uint8_t* rgba);
// Encodes 16 RGBA pixels into one block. DXT1 uses its transparent colour where alpha is below 128.
void EncodeDxtBlock(ImageFormat format, const uint8_t* rgba, uint8_t* block);

} // namespace gfx
