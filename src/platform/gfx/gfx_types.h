/*
 * Gives the renderer and the graphics device one shared vocabulary in the numbering of Direct3D 9:
 * result codes, state identifiers with their values, vertex layout codes, capability bits and the
 * structures passed between them. State identifiers are small integers meant to index tables whose
 * sizes stand beside them, and state values are 32-bit words, with floats passing through
 * FloatBits and BitsFloat. Descriptions and settings are plain structures that own nothing they
 * point to. The numbers are a contract with existing data, so an enumerator may be added but must
 * not be renumbered.
 */
#pragma once
// Value types and constants of the graphics device. Every number equals the one the renderer's
// data and code were written against (render states, formats, FVF bits, result codes ...), so
// tables written in those layouts work unchanged.

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

namespace gfx {

// ---- result codes -------------------------------------------------------------------------
using Result = int32_t;
constexpr Result GFX_OK = 0;
// Positive, so Succeeded accepts it; code that waits for query data has to compare with GFX_OK
// instead.
constexpr Result GFX_S_FALSE = 1; // "not yet" (query data not ready)
// The codes from here on have the top bit set, which the cast to int32_t turns into a negative
// number; that sign is what Failed tests.
constexpr Result GFXERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u);
constexpr Result GFXERR_UNSUPPORTEDCOLOROPERATION = int32_t(0x88760819u);
constexpr Result GFXERR_DRIVERINTERNALERROR = int32_t(0x88760827u);
constexpr Result GFXERR_NOTFOUND = int32_t(0x88760866u);
constexpr Result GFXERR_MOREDATA = int32_t(0x88760867u);
constexpr Result GFXERR_DEVICELOST = int32_t(0x88760868u);
constexpr Result GFXERR_DEVICENOTRESET = int32_t(0x88760869u);
constexpr Result GFXERR_NOTAVAILABLE = int32_t(0x8876086Au);
constexpr Result GFXERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu);
constexpr Result GFXERR_INVALIDCALL = int32_t(0x8876086Cu);
constexpr Result GFXERR_WASSTILLDRAWING = int32_t(0x8876021Cu);
constexpr Result GFX_E_FAIL = int32_t(0x80004005u);
constexpr Result GFX_E_NOTIMPL = int32_t(0x80004001u);
constexpr Result GFX_E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr Result GFX_E_INVALIDARG = int32_t(0x80070057u);
// Looks at the sign alone, so a nonzero result can still be a success.
inline bool Succeeded(Result r)
{
    return r >= 0;
}
inline bool Failed(Result r)
{
    return r < 0;
}

// ---- formats ------------------------------------------------------------------------------
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // The first character goes into the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844. The
    // inner uint8_t casts stop a negative char from spreading its sign bits over the other bytes.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16)
        | (uint32_t(uint8_t(d)) << 24);
}

// Small numbers and four-character codes share this enum, so its values are sparse: look a format
// up with a switch, not with an array index. Channel names run from the highest bits to the
// lowest, which puts blue first in memory for FMT_A8R8G8B8 on a little-endian machine.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_A8 = 28,
    FMT_A8R3G3B2 = 29,
    FMT_X4R4G4B4 = 30,
    FMT_A2B10G10R10 = 31,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_G16R16 = 34,
    FMT_A2R10G10B10 = 35,
    FMT_A16B16G16R16 = 36,
    FMT_A8P8 = 40,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_A4L4 = 52,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_X8L8V8U8 = 62,
    FMT_Q8W8V8U8 = 63,
    FMT_V16U16 = 64,
    FMT_A2W10V10U10 = 67,
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_L16 = 81,
    FMT_D32F_LOCKABLE = 82,
    FMT_D24FS8 = 83,
    // Marks a buffer of vertices, whose element size depends on the vertex layout;
    // FormatBytesPerPixel therefore gives 0 for it.
    FMT_VERTEXDATA = 100,
    // The two index formats do have a size in FormatBytesPerPixel, 2 and 4 bytes, which serves as
    // the index stride.
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_Q16W16V16U16 = 110,
    FMT_R16F = 111,
    FMT_G16R16F = 112,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    FMT_G32R32F = 115,
    FMT_A32B32G32R32F = 116,
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    FMT_DF24 = MakeFourCC('D', 'F', '2', '4'), // sampled depth texture (vendor format)
    FMT_DF16 = MakeFourCC('D', 'F', '1', '6'),
    FMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    FMT_NULL = MakeFourCC('N', 'U', 'L', 'L'), // colour target without memory
    FMT_FROM_FILE = 0xFFFFFFFDu, // (-3) texture loaders: keep the file's format
};

// Bytes per pixel of an uncompressed format, 0 for block-compressed and unknown ones.
uint32_t FormatBytesPerPixel(Format format);
// True for DXT1..DXT5.
bool IsBlockCompressed(Format format);
// Bytes of one 4x4 block (8 or 16) of a block-compressed format, 0 otherwise.
uint32_t FormatBlockBytes(Format format);
// True for depth(-stencil) formats, including the vendor depth textures.
bool IsDepthFormat(Format format);
// Bytes of one row of a level `width` pixels wide (a row of blocks for DXT formats).
uint32_t FormatPitch(Format format, uint32_t width);
// Bytes of a whole level of that size (rows of blocks for DXT formats).
uint32_t FormatLevelBytes(Format format, uint32_t width, uint32_t height);

enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

// Bits to be combined with |. The result of that is an integer and no longer a Usage, which is why
// the description structures keep usage in a uint32_t.
enum Usage : uint32_t {
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_SOFTWAREPROCESSING = 0x10,
    USAGE_DONOTCLIP = 0x20,
    USAGE_POINTS = 0x40,
    USAGE_DYNAMIC = 0x200,
    USAGE_AUTOGENMIPMAP = 0x400,
    USAGE_QUERY_LEGACYBUMPMAP = 0x8000,
    USAGE_QUERY_SRGBREAD = 0x10000,
    USAGE_QUERY_FILTER = 0x20000,
    USAGE_QUERY_SRGBWRITE = 0x40000,
    USAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000,
    USAGE_QUERY_VERTEXTEXTURE = 0x100000,
    USAGE_QUERY_WRAPANDMIP = 0x200000,
};

// Bits to be combined with |. With LOCK_NOOVERWRITE the caller promises to leave data already used
// by pending draws alone, while LOCK_DISCARD gives up the old contents altogether.
enum LockFlags : uint32_t {
    LOCK_READONLY = 0x10,
    LOCK_NOSYSLOCK = 0x800,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
    LOCK_DONOTWAIT = 0x4000,
    LOCK_NO_DIRTY_UPDATE = 0x8000,
};

enum ResourceType : uint32_t {
    RTYPE_SURFACE = 1,
    RTYPE_VOLUME = 2,
    RTYPE_TEXTURE = 3,
    RTYPE_VOLUMETEXTURE = 4,
    RTYPE_CUBETEXTURE = 5,
    RTYPE_VERTEXBUFFER = 6,
    RTYPE_INDEXBUFFER = 7,
};

// Faces come in pairs per axis: face / 2 is the axis and an odd face is the negative side, so
// CUBEMAP_FACE_NEGATIVE_Y = 3 gives axis 1, negative.
enum CubeFace : uint32_t {
    CUBEMAP_FACE_POSITIVE_X = 0,
    CUBEMAP_FACE_NEGATIVE_X = 1,
    CUBEMAP_FACE_POSITIVE_Y = 2,
    CUBEMAP_FACE_NEGATIVE_Y = 3,
    CUBEMAP_FACE_POSITIVE_Z = 4,
    CUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum MultiSampleType : uint32_t { MULTISAMPLE_NONE = 0, MULTISAMPLE_NONMASKABLE = 1 }; // 2..16 = sample count

// ---- render states ------------------------------------------------------------------------
enum RenderStateType : uint32_t {
    // These values are indices into a table of kRenderStateCount words; the numbering has gaps, so
    // a loop over the whole range also meets numbers without a state.
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36, // float bits
    RS_FOGEND = 37, // float bits
    RS_FOGDENSITY = 38, // float bits
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154, // float bits
    RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156,
    RS_POINTSCALEENABLE = 157,
    RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_POINTSIZE_MAX = 166,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    RS_TWEENFACTOR = 170, // float bits
    RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175, // float bits
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_TWOSIDEDSTENCILMODE = 185,
    // The second stencil set, for counter-clockwise triangles while RS_TWOSIDEDSTENCILMODE is on.
    // Reference value and masks have no counterpart here, so both windings share RS_STENCILREF,
    // RS_STENCILMASK and RS_STENCILWRITEMASK.
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    // Write masks of render targets 1 to 3. Target 0 uses RS_COLORWRITEENABLE = 168, so the state
    // for target n is 189 + n only from n = 1 on.
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194,
    RS_DEPTHBIAS = 195, // float bits
    // While this is off, the alpha channel follows the colour blend states and the three states
    // below have no effect.
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
// The highest state listed is 209; a new one of 256 or more would index past the table.
constexpr uint32_t kRenderStateCount = 256; // size of the state table (all values above fit)

enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
// From here to StencilOp the enums start at 1, so a state table filled with zeros holds no legal
// value for them and needs real defaults written first.
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
// Names the winding that is thrown away, not the one that is kept.
enum CullMode : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
// Value minus 1 is a three-bit set of accepted outcomes: 1 for less, 2 for equal, 4 for greater.
// CMP_NOTEQUAL = 6 gives 5, less or greater; CMP_ALWAYS = 8 gives 7, all three.
enum CmpFunc : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    BLEND_BOTHSRCALPHA = 12,
    BLEND_BOTHINVSRCALPHA = 13,
    BLEND_BLENDFACTOR = 14,
    BLEND_INVBLENDFACTOR = 15,
};
// BLENDOP_SUBTRACT is source minus destination and BLENDOP_REVSUBTRACT is destination minus
// source, so swapping them changes the picture.
enum BlendOp : uint32_t {
    BLENDOP_ADD = 1,
    BLENDOP_SUBTRACT = 2,
    BLENDOP_REVSUBTRACT = 3,
    BLENDOP_MIN = 4,
    BLENDOP_MAX = 5
};
// The SAT forms stop at the limits and the plain ones wrap: with an 8-bit stencil, 255 stays 255
// under STENCILOP_INCRSAT and becomes 0 under STENCILOP_INCR.
enum StencilOp : uint32_t {
    STENCILOP_KEEP = 1,
    STENCILOP_ZERO = 2,
    STENCILOP_REPLACE = 3,
    STENCILOP_INCRSAT = 4,
    STENCILOP_DECRSAT = 5,
    STENCILOP_INVERT = 6,
    STENCILOP_INCR = 7,
    STENCILOP_DECR = 8,
};
// Shared by RS_FOGTABLEMODE (fog per pixel) and RS_FOGVERTEXMODE (fog per vertex).
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
// Despite the name these are separate values, not bits: VBF_3WEIGHTS is not a mix of the two
// before it. The last matrix gets 1 minus the sum of the weights, so n weights blend n + 1
// matrices, and VBF_3WEIGHTS uses the four from TS_WORLD to TS_WORLD3.
enum VertexBlendFlags : uint32_t {
    VBF_DISABLE = 0,
    VBF_1WEIGHTS = 1,
    VBF_2WEIGHTS = 2,
    VBF_3WEIGHTS = 3,
    VBF_TWEENING = 255,
    VBF_0WEIGHTS = 256,
};
// One bit per channel; 0xF writes the whole pixel and 0 leaves colour untouched.
enum ColorWriteBits : uint32_t {
    COLORWRITE_RED = 1,
    COLORWRITE_GREEN = 2,
    COLORWRITE_BLUE = 4,
    COLORWRITE_ALPHA = 8,
};

// ---- texture stage states -----------------------------------------------------------------
enum TextureStageStateType : uint32_t {
    // Indices into a table of kTextureStageStateCount words for one stage; 0 and the numbers in
    // the gaps name no state.
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7, // float bits
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    TSS_CONSTANT = 32,
};
// Highest state plus one: TSS_CONSTANT = 32 needs 33 entries. Raise it together with any higher
// state.
constexpr uint32_t kTextureStageStateCount = 33;
// Matches the eight texture matrices TS_TEXTURE0 to TS_TEXTURE7 and the eight coordinate sets of a
// flexible vertex format.
constexpr uint32_t kMaxTextureStages = 8;

enum TextureOp : uint32_t {
    // As a colour operation this ends the chain: the stage and those after it do nothing.
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_PREMODULATE = 17,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_MODULATECOLOR_ADDALPHA = 19,
    TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
    TOP_DOTPRODUCT3 = 24,
    // This operation and TOP_LERP take a third input, from TSS_COLORARG0 or TSS_ALPHAARG0; the
    // lerp uses it as the weight between the other two.
    TOP_MULTIPLYADD = 25,
    TOP_LERP = 26,
};

// Texture stage arguments: a selector in the low bits plus modifier bits.
enum TextureArg : uint32_t {
    // Mask before comparing selectors: TA_TEXTURE | TA_COMPLEMENT is 0x12, whose low four bits
    // give 2, the texture, while 0x10 asks for one minus its value.
    TA_SELECTMASK = 0x0F,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_TEMP = 5,
    TA_CONSTANT = 6,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

// A count from 0 to 4 with TTFF_PROJECTED as a separate bit on top. TTFF_COUNT3 | TTFF_PROJECTED
// is 259, so strip 256 before using the count.
enum TextureTransformFlags : uint32_t {
    TTFF_DISABLE = 0,
    TTFF_COUNT1 = 1,
    TTFF_COUNT2 = 2,
    TTFF_COUNT3 = 3,
    TTFF_COUNT4 = 4,
    TTFF_PROJECTED = 256,
};

// Values of TSS_TEXCOORDINDEX above the coordinate set index.
enum TexCoordGen : uint32_t {
    // The low 16 bits keep the coordinate set index and the bits above choose the generator:
    // 0x20001 is camera-space position together with set 1.
    TCI_PASSTHRU = 0,
    TCI_CAMERASPACENORMAL = 0x10000,
    TCI_CAMERASPACEPOSITION = 0x20000,
    TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    TCI_SPHEREMAP = 0x40000,
};

// ---- sampler states -----------------------------------------------------------------------
enum SamplerStateType : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8, // float bits
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};
// Highest state plus one, as SAMP_DMAPOFFSET is 13; entry 0 belongs to no state.
constexpr uint32_t kSamplerStateCount = 14;
constexpr uint32_t kMaxSamplers = 8;
// Sampler slots of the vertex stage: SetTexture/SetSamplerState accept these as well.
constexpr uint32_t kVertexSampler0 = 257;
// Valid vertex slots run from 257 to 260. Subtract kVertexSampler0 before indexing an array; the
// numbers cannot collide with pixel slots 0 to 7.
constexpr uint32_t kMaxVertexSamplers = 4;

// There is no mode 0, so a cleared sampler table needs an address mode written for each axis.
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5,
};
// The numbers 4 and 5 are unassigned, so a lookup array by filter needs holes. TEXF_NONE as the
// mip filter turns mipmapping off.
enum TextureFilter : uint32_t {
    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
    TEXF_PYRAMIDALQUAD = 6,
    TEXF_GAUSSIANQUAD = 7,
};

// ---- transforms ---------------------------------------------------------------------------
enum TransformStateType : uint32_t {
    // Sparse identifiers in three groups: view and projection, one texture matrix per stage
    // (TS_TEXTURE0 + stage), and world matrices from 256 up. Storage needs a mapping for each
    // group rather than one flat small array.
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_TEXTURE0 = 16,
    TS_TEXTURE1 = 17,
    TS_TEXTURE2 = 18,
    TS_TEXTURE3 = 19,
    TS_TEXTURE4 = 20,
    TS_TEXTURE5 = 21,
    TS_TEXTURE6 = 22,
    TS_TEXTURE7 = 23,
    TS_WORLD = 256, // TS_WORLD + n: world matrix n of vertex blending (n < 4 kept)
    TS_WORLD1 = 257,
    TS_WORLD2 = 258,
    TS_WORLD3 = 259,
};

// ---- primitives and vertex formats --------------------------------------------------------
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};
// Vertices needed for `primitiveCount` primitives of that type (0 for an unknown type).
uint32_t VertexCountOf(PrimitiveType type, uint32_t primitiveCount);

// The position part is a code inside FVF_POSITION_MASK, not a set of flags. FVF_XYZB1 = 0x006
// contains the bits of both FVF_XYZ and FVF_XYZRHW, so mask first and compare the whole value;
// testing one bit gives wrong matches.
enum FvfBits : uint32_t {
    FVF_POSITION_MASK = 0x400E,
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004, // pre-transformed: screen pixels, z, 1/w
    FVF_XYZB1 = 0x006,
    FVF_XYZB2 = 0x008,
    FVF_XYZB3 = 0x00A,
    FVF_XYZB4 = 0x00C,
    FVF_XYZB5 = 0x00E,
    // Reuses the FVF_XYZ bit and adds 0x4000, which is why the position mask reaches beyond the
    // low nibble.
    FVF_XYZW = 0x4002,
    FVF_NORMAL = 0x010,
    FVF_PSIZE = 0x020,
    FVF_DIFFUSE = 0x040, // packed ARGB colour (blue in the lowest byte)
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    // A shift distance, not a flag: its value 8 equals FVF_XYZB2, so it must not be combined into
    // a format. The set count is (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, giving 2 for
    // FVF_TEX2.
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_TEX0 = 0x000,
    FVF_TEX1 = 0x100,
    FVF_TEX2 = 0x200,
    FVF_TEX3 = 0x300,
    FVF_TEX4 = 0x400,
    FVF_TEX5 = 0x500,
    FVF_TEX6 = 0x600,
    FVF_TEX7 = 0x700,
    FVF_TEX8 = 0x800,
    // This bit and FVF_LASTBETA_D3DCOLOR reinterpret the last blend value as four packed bytes; it
    // stays 4 bytes wide, so FvfVertexSize ignores them.
    FVF_LASTBETA_UBYTE4 = 0x1000,
    FVF_LASTBETA_D3DCOLOR = 0x8000,
};
// Coordinate-set sizes (two bits per set above bit 16); size 2 is the zero default.
constexpr uint32_t FvfTexCoordSize1(uint32_t set)
{
    // Code 3 means a single float. For set 1 the result is 3 << 18 = 0xC0000. Here and in the two
    // shifting helpers below, set must stay within 0 to 7, because set 8 would shift by 32.
    return 3u << (set * 2 + 16);
}
// Takes no notice of the set, since code 0 is zero bits wherever it is placed.
constexpr uint32_t FvfTexCoordSize2(uint32_t)
{
    return 0u;
}
constexpr uint32_t FvfTexCoordSize3(uint32_t set)
{
    // Code 1 means three floats, so set 0 gives 0x10000.
    return 1u << (set * 2 + 16);
}
constexpr uint32_t FvfTexCoordSize4(uint32_t set)
{
    // Code 2 means four floats; OR the result into the format next to the matching FVF_TEXn count,
    // as sizes of sets beyond that count are ignored.
    return 2u << (set * 2 + 16);
}
// Bytes of one vertex of a flexible vertex format (0 for an invalid position type).
uint32_t FvfVertexSize(uint32_t fvf);

// The number in a name is the component count, and a final N marks integers that are normalized
// when read. DECLTYPE_FLOAT1 is 0, so a zeroed element looks like a real one and cannot mark the
// end of a list.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4, // packed ARGB read as (r, g, b, a) in 0..1
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UDEC3 = 13,
    DECLTYPE_DEC3N = 14,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};
// Bytes of one element of that type (0 for UNUSED or unknown).
uint32_t DeclTypeSize(uint8_t type);
enum DeclMethod : uint8_t { DECLMETHOD_DEFAULT = 0 };
// Usage and usageIndex together tie an element to a shader input: DECLUSAGE_TEXCOORD with index 1
// is the second coordinate set.
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    // Position that is already transformed, the declaration counterpart of FVF_XYZRHW.
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
};

// One element of a vertex declaration; a list ends with kDeclEnd.
struct VertexElement {
    // Number of the vertex stream the element is read from; 0xFF is reserved for the end mark.
    uint16_t stream;
    // Byte distance from the start of a vertex within its own stream, not across streams.
    uint16_t offset;
    uint8_t type; // DeclType
    uint8_t method; // DeclMethod
    uint8_t usage; // DeclUsage
    uint8_t usageIndex;
};
// Recognised by stream 0xFF, far above kMaxStreams. A list of two elements therefore takes three
// entries, and a walk without this mark would run off the array.
constexpr VertexElement kDeclEnd = { 0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0 };
constexpr uint32_t kMaxVertexElements = 64;
constexpr uint32_t kMaxStreams = 4;

// Stream frequency settings of SetStreamSourceFreq (instancing).
constexpr uint32_t kStreamSourceIndexedData = 1u << 30;
// The setting sits in the top two bits and a count in the bits below: kStreamSourceIndexedData |
// 50 asks for 50 instances, and kStreamSourceInstanceData | 1 advances that stream once per
// instance. The u suffix matters, as this value uses bit 31.
constexpr uint32_t kStreamSourceInstanceData = 2u << 30;

// ---- clears, queries, present -------------------------------------------------------------
enum ClearFlags : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// Event queries are only ended, while occlusion queries count the samples drawn between a begin
// and an end.
enum QueryType : uint32_t {
    QUERYTYPE_VCACHE = 4,
    QUERYTYPE_RESOURCEMANAGER = 5,
    QUERYTYPE_VERTEXSTATS = 6,
    QUERYTYPE_EVENT = 8,
    QUERYTYPE_OCCLUSION = 9,
};
// Note the order: the end is bit 1 and the begin is bit 2.
enum IssueFlags : uint32_t { ISSUE_END = 1, ISSUE_BEGIN = 2 };
// Pushes queued commands to the GPU while polling; without it a loop waiting on GFX_S_FALSE may
// wait for work that was never submitted.
enum GetDataFlags : uint32_t { GETDATA_FLUSH = 1 };

enum DeviceType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3, DEVTYPE_NULLREF = 4 };
enum CreateFlags : uint32_t {
    CREATE_FPU_PRESERVE = 0x2,
    CREATE_MULTITHREADED = 0x4,
    CREATE_PUREDEVICE = 0x10,
    CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    CREATE_MIXED_VERTEXPROCESSING = 0x80,
};
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
constexpr uint32_t PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t PRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
// Presenting without waiting for vertical sync is this top bit, not 0; PRESENT_INTERVAL_DEFAULT
// still syncs.
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
enum BackBufferType : uint32_t { BACKBUFFER_TYPE_MONO = 0 };
constexpr uint32_t SGR_NO_CALIBRATION = 0;

// ---- lights -------------------------------------------------------------------------------
enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

// ---- capability bits (the ones the renderer tests) ----------------------------------------
constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
// Bits are only unique within a prefix: 0x100 is PTEXTURECAPS_NONPOW2CONDITIONAL,
// RASTERCAPS_FOGTABLE and STENCILCAPS_TWOSIDED alike. Test each group against its own Caps field:
// VTXPCAPS with vertexProcessingCaps, PTEXTURECAPS with textureCaps, RASTERCAPS with rasterCaps,
// PMISCCAPS with primitiveMiscCaps.
constexpr uint32_t VTXPCAPS_TEXGEN = 0x1;
constexpr uint32_t VTXPCAPS_DIRECTIONALLIGHTS = 0x8;
constexpr uint32_t VTXPCAPS_POSITIONALLIGHTS = 0x10;
constexpr uint32_t VTXPCAPS_TWEENING = 0x40;
constexpr uint32_t PTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t PTEXTURECAPS_ALPHA = 0x4;
// Read together with PTEXTURECAPS_POW2: both set means other sizes work under restrictions, POW2
// alone means they do not.
constexpr uint32_t PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t PTEXTURECAPS_PROJECTED = 0x400;
constexpr uint32_t PTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t PTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr uint32_t PTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t PTEXTURECAPS_MIPCUBEMAP = 0x10000;
constexpr uint32_t RASTERCAPS_SCISSORTEST = 0x1000000;
constexpr uint32_t RASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
constexpr uint32_t RASTERCAPS_DEPTHBIAS = 0x4000000;
constexpr uint32_t RASTERCAPS_ANISOTROPY = 0x20000;
constexpr uint32_t RASTERCAPS_FOGTABLE = 0x100;
constexpr uint32_t RASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t PMISCCAPS_COLORWRITEENABLE = 0x80;
constexpr uint32_t PMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr uint32_t PMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
constexpr uint32_t PMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
constexpr uint32_t PMISCCAPS_CULLNONE = 0x10;
constexpr uint32_t PMISCCAPS_CULLCW = 0x20;
constexpr uint32_t PMISCCAPS_CULLCCW = 0x40;
constexpr uint32_t CAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr uint32_t CAPS2_FULLSCREENGAMMA = 0x20000;
constexpr uint32_t STENCILCAPS_TWOSIDED = 0x100;

// Version 3.0 becomes 0xFFFE0300. Major sits above minor, so codes of one stage compare correctly
// with < and >=, as long as minor stays below 256.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}
// Version 2.0 becomes 0xFFFF0200. The upper half differs from the vertex code, so comparing
// versions across the two stages is meaningless.
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}

// ---- plain structures ---------------------------------------------------------------------
// Packed ARGB colour, blue in the lowest byte.
using Color = uint32_t;
// Channels are cut to 8 bits, not clamped: 256 becomes 0, so clamp beforehand. ColorArgb(255, 128,
// 0, 0) gives 0xFF800000.
constexpr Color ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// Fills alpha with 0xFF, so the colour is opaque where alpha is used.
constexpr Color ColorXrgb(uint32_t r, uint32_t g, uint32_t b)
{
    return ColorArgb(0xFF, r, g, b);
}

// Float bits for the states and stage states that carry floats.
inline uint32_t FloatBits(float f)
{
    // Copies the bits without converting the number: 1.0f becomes 0x3F800000, whereas a cast would
    // give 1. Using memcpy also avoids the undefined behaviour of reading a float through an
    // integer pointer.
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
// Inverse of FloatBits, for reading such a state back out of its table.
inline float BitsFloat(uint32_t u)
{
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

// Width is right - left, and the default is an empty rectangle. Coordinates are signed, unlike
// those of Box.
struct Rect { // right and bottom exclusive
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A single slice needs front = 0 and back = 1; the default back = 0 describes no depth at all.
struct Box { // right, bottom and back exclusive
    uint32_t left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

// The power is the specular exponent: higher values give a smaller, sharper highlight.
struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0.0f;
};

// The type decides which fields count: directional lights use direction, point lights position,
// range and attenuation, and spot lights add the cone angles theta (inner) and phi (outer). The
// attenuation terms form a divisor and start at 0, so a point or spot light needs at least one of
// them set.
struct Light {
    uint32_t type = LIGHT_DIRECTIONAL; // LightType
    ColorValue diffuse, specular, ambient;
    float position[3] = { 0, 0, 0 };
    float direction[3] = { 0, 0, 1 };
    float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
};
constexpr uint32_t kMaxLights = 8;
constexpr uint32_t kMaxClipPlanes = 6;
// Target 0 plus the three that have their own RS_COLORWRITEENABLE1 to RS_COLORWRITEENABLE3 state.
constexpr uint32_t kMaxRenderTargets = 4;
constexpr uint32_t kMaxVertexShaderConstants = 256; // float4 registers
constexpr uint32_t kMaxPixelShaderConstants = 224;
constexpr uint32_t kMaxVertexShaderBoolConstants = 16;

// Row y starts at bits + y * pitch, counted in bytes; for DXT use y / 4. Step by pitch rather than
// by a computed row size, since rows may be padded.
struct LockedRect {
    int32_t pitch = 0; // bytes from one row (one row of blocks for DXT) to the next
    void* bits = nullptr;
};

// The texel row y of slice z starts at bits + z * slicePitch + y * rowPitch, both in bytes.
struct LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

struct SurfaceDesc {
    Format format = FMT_UNKNOWN;
    ResourceType type = RTYPE_SURFACE;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    MultiSampleType multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct VolumeDesc {
    Format format = FMT_UNKNOWN;
    ResourceType type = RTYPE_VOLUME;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t width = 0, height = 0, depth = 0;
};

// An fvf of 0 means no flexible format is attached. FvfVertexSize gives 0 for it, so check before
// dividing size by the vertex size.
struct VertexBufferDesc {
    Format format = FMT_VERTEXDATA;
    ResourceType type = RTYPE_VERTEXBUFFER;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

// Size counts bytes, not indices: 300 bytes hold 150 entries of FMT_INDEX16 but 75 of FMT_INDEX32.
struct IndexBufferDesc {
    Format format = FMT_INDEX16;
    ResourceType type = RTYPE_INDEXBUFFER;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t size = 0;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = FMT_UNKNOWN;
};

// One entry per 8-bit input level, with 16-bit outputs. The arrays have no initializers, so a
// local ramp holds garbage until filled; i * 257 gives the identity, reaching 65535 at 255.
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// Opaque native window: an SDL window made with OpenGL support, or null (the device then makes
// its own window from the back-buffer size).
using WindowHandle = void*;

// The defaults describe a windowed, single back-buffer setup with a depth buffer.
struct PresentParameters {
    uint32_t backBufferWidth = 0; // 0 in windowed mode: the window's client size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = FMT_A8R8G8B8;
    uint32_t backBufferCount = 1;
    MultiSampleType multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SWAPEFFECT_DISCARD;
    WindowHandle deviceWindow = nullptr;
    bool windowed = true;
    // While this is false, autoDepthStencilFormat is not used and the caller supplies its own
    // depth surface.
    bool enableAutoDepthStencil = true;
    Format autoDepthStencilFormat = FMT_D24S8;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = PRESENT_INTERVAL_DEFAULT;
};

// Fixed buffers that include the terminator, so driver holds at most 511 characters; they start
// zeroed and therefore read as empty strings.
struct AdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint32_t vendorId = 0, deviceId = 0;
};

// Starts with no capability and every limit at 0, so an unfilled structure reads as a device that
// supports nothing.
struct Caps {
    DeviceType deviceType = DEVTYPE_HAL;
    uint32_t adapterOrdinal = 0;
    uint32_t caps2 = 0;
    uint32_t devCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t stencilCaps = 0;
    uint32_t vertexProcessingCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0, maxVolumeExtent = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxUserClipPlanes = 0;
    uint32_t maxVertexBlendMatrices = 0;
    float maxPointSize = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxStreams = 0;
    uint32_t maxStreamStride = 0;
    // Compare with VertexShaderVersion(major, minor). The default 0 is below any such code, so the
    // usual >= test fails until this is filled.
    uint32_t vertexShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
    uint32_t pixelShaderVersion = 0;
    uint32_t numSimultaneousRTs = 0;
    uint32_t vertexTextureFilterCaps = 0;
};

} // namespace gfx
