/*
 * Checks the helpers that turn format flags, surface formats and primitive types into byte sizes
 * and vertex counts against constants worked out by hand, with no device involved.
 */
#include "platform/gfx/gfx_types.h"

#include <gtest/gtest.h>

using namespace gfx;

TEST(GfxFormats, SizesOfVertexFormatsAndLevels)
{
    struct Case {
        uint32_t fvf;
        uint32_t size;
    } cases[] = {
        { FVF_XYZRHW | FVF_TEX1, 24 }, { FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1, 28 }, { FVF_XYZ | FVF_DIFFUSE, 16 },
        { FVF_XYZ, 12 }, { FVF_XYZ | FVF_NORMAL | FVF_TEX1, 32 }, { FVF_XYZ | FVF_TEX2 | FvfTexCoordSize3(1), 32 },
        { 0x0001, 0 }, // reserved bit only: no position, nothing else
    };
    for (const Case& c : cases)
        EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;

    EXPECT_EQ(FormatLevelBytes(FMT_DXT1, 4, 4), 8u);
    // A level smaller than a block still takes a whole 4x4 one, 16 bytes here; 8x4 takes two.
    EXPECT_EQ(FormatLevelBytes(FMT_DXT5, 2, 2), 16u); // one partial block
    EXPECT_EQ(FormatLevelBytes(FMT_DXT5, 8, 4), 32u);
    EXPECT_EQ(FormatPitch(FMT_A8R8G8B8, 3), 12u);
    EXPECT_EQ(FormatPitch(FMT_R5G6B5, 3), 6u);
    EXPECT_EQ(uint32_t(FMT_DXT1), 0x31545844u);
    EXPECT_EQ(VertexCountOf(PT_TRIANGLEFAN, 2), 4u);
    EXPECT_EQ(VertexCountOf(PT_LINELIST, 3), 6u);
    // An unknown type yields zero vertices.
    EXPECT_EQ(VertexCountOf(PrimitiveType(99), 3), 0u);
}
