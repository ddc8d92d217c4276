/*
 * Answers size questions about formats, primitives and vertices with plain switches and
 * arithmetic; nothing here keeps state, so calls may come in any order. Texture sizes build on
 * each other: FormatLevelBytes multiplies the row size from FormatPitch, which asks
 * IsBlockCompressed and then uses either FormatBlockBytes or FormatBytesPerPixel. A value with no
 * known size gives 0 rather than an error, and that 0 carries through the products, so callers
 * must test for it before dividing.
 */
#include "platform/gfx/gfx_types.h"

namespace gfx {

uint32_t FormatBytesPerPixel(Format format)
{
    switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8:
    case FMT_G16R16:
    case FMT_A2R10G10B10:
    case FMT_A2B10G10R10:
    case FMT_G16R16F:
    case FMT_R32F:
    case FMT_X8L8V8U8:
    case FMT_Q8W8V8U8:
    case FMT_V16U16:
    case FMT_A2W10V10U10:
    case FMT_D32:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_D24FS8:
    case FMT_D32F_LOCKABLE:
    case FMT_DF24:
    case FMT_INTZ:
    case FMT_INDEX32:
        return 4;
    case FMT_R8G8B8:
        return 3;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
    case FMT_A8R3G3B2:
    case FMT_A8L8:
    case FMT_A8P8:
    case FMT_V8U8:
    case FMT_L6V5U5:
    case FMT_L16:
    case FMT_R16F:
    case FMT_D16:
    case FMT_D16_LOCKABLE:
    case FMT_D15S1:
    case FMT_DF16:
    case FMT_INDEX16:
        return 2;
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
    case FMT_A4L4:
        return 1;
    case FMT_A16B16G16R16:
    case FMT_A16B16G16R16F:
    case FMT_Q16W16V16U16:
    case FMT_G32R32F:
        return 8;
    case FMT_A32B32G32R32F:
        return 16;
    // DXT formats land here too, along with FMT_UNKNOWN, FMT_VERTEXDATA, FMT_NULL and
    // FMT_FROM_FILE, so a 0 does not by itself mean the format is invalid.
    default:
        return 0;
    }
}

bool IsBlockCompressed(Format format)
{
    return format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 || format == FMT_DXT5;
}

uint32_t FormatBlockBytes(Format format)
{
    if (format == FMT_DXT1)
        return 8;
    return IsBlockCompressed(format) ? 16 : 0;
}

bool IsDepthFormat(Format format)
{
    switch (format) {
    case FMT_D16_LOCKABLE:
    case FMT_D32:
    case FMT_D15S1:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_D16:
    case FMT_D32F_LOCKABLE:
    case FMT_D24FS8:
    case FMT_DF24:
    case FMT_DF16:
    case FMT_INTZ:
        return true;
    default:
        return false;
    }
}

uint32_t FormatPitch(Format format, uint32_t width)
{
    // Partial blocks round up: a DXT1 row 10 pixels wide is (10 + 3) / 4 = 3 blocks, 24 bytes.
    if (IsBlockCompressed(format))
        return ((width + 3) / 4) * FormatBlockBytes(format);
    return width * FormatBytesPerPixel(format);
}

uint32_t FormatLevelBytes(Format format, uint32_t width, uint32_t height)
{
    // Height rounds up the same way, so a 1x1 DXT5 level still takes one whole 16-byte block.
    if (IsBlockCompressed(format))
        return FormatPitch(format, width) * ((height + 3) / 4);
    return FormatPitch(format, width) * height;
}

uint32_t VertexCountOf(PrimitiveType type, uint32_t primitiveCount)
{
    // Without this test strips and fans would answer 1 or 2 vertices for an empty draw.
    if (primitiveCount == 0)
        return 0;
    switch (type) {
    case PT_POINTLIST:
        return primitiveCount;
    case PT_LINELIST:
        return primitiveCount * 2;
    case PT_LINESTRIP:
        return primitiveCount + 1;
    case PT_TRIANGLELIST:
        return primitiveCount * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN:
        return primitiveCount + 2;
    default:
        return 0;
    }
}

uint32_t FvfVertexSize(uint32_t fvf)
{
    uint32_t size = 0;
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
        size = 12;
        break;
    case FVF_XYZRHW:
        size = 16;
        break;
    case FVF_XYZW:
        size = 16;
        break;
    case FVF_XYZB1:
        size = 16;
        break;
    case FVF_XYZB2:
        size = 20;
        break;
    case FVF_XYZB3:
        size = 24;
        break;
    case FVF_XYZB4:
        size = 28;
        break;
    case FVF_XYZB5:
        size = 32;
        break;
    case 0:
        size = 0;
        break;
    // Masked values with no case, such as 0x4004, leave here before the other fields are added.
    default:
        return 0;
    }
    if (fvf & FVF_NORMAL)
        size += 12;
    if (fvf & FVF_PSIZE)
        size += 4;
    if (fvf & FVF_DIFFUSE)
        size += 4;
    if (fvf & FVF_SPECULAR)
        size += 4;
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but there are size codes for 8 sets only; an index of 8
    // would shift by 32, which is undefined.
    for (uint32_t s = 0; s < sets && s < 8; ++s) {
        // The codes are not the float counts: 0 is two floats, 1 three, 2 four and 3 one. FVF_XYZ
        // | FVF_NORMAL | FVF_TEX1 adds up to 12 + 12 + 8 = 32 bytes.
        switch ((fvf >> (s * 2 + 16)) & 3) {
        case 0:
            size += 8;
            break;
        case 1:
            size += 12;
            break;
        case 2:
            size += 16;
            break;
        case 3:
            size += 4;
            break;
        }
    }
    return size;
}

uint32_t DeclTypeSize(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
        return 4;
    case DECLTYPE_FLOAT2:
        return 8;
    case DECLTYPE_FLOAT3:
        return 12;
    case DECLTYPE_FLOAT4:
        return 16;
    case DECLTYPE_D3DCOLOR:
    case DECLTYPE_UBYTE4:
    case DECLTYPE_UBYTE4N:
    case DECLTYPE_SHORT2:
    case DECLTYPE_SHORT2N:
    case DECLTYPE_USHORT2N:
    case DECLTYPE_UDEC3:
    case DECLTYPE_DEC3N:
    case DECLTYPE_FLOAT16_2:
        return 4;
    case DECLTYPE_SHORT4:
    case DECLTYPE_SHORT4N:
    case DECLTYPE_USHORT4N:
    case DECLTYPE_FLOAT16_4:
        return 8;
    default:
        return 0;
    }
}

} // namespace gfx
