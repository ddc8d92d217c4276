// Texture services on the device: textures, cube maps and volumes from image files in memory or on disk,
// saving textures and surfaces as DDS or BMP, copying between surfaces with scaling and conversion,
// mip filtering and normal maps. Every function reads and writes resources through their CPU copies
// (Lock/Unlock), so it may run on any thread; reading a render target needs the render thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/image.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

// Size and level arguments of the loaders.
constexpr uint32_t kTexDefault = 0xFFFFFFFFu; // size: the file's, rounded up to a power of two; levels: full chain
constexpr uint32_t kTexDefaultNonPow2 = 0xFFFFFFFEu; // size: the file's, as it is
constexpr uint32_t kTexFromFile = 0xFFFFFFFDu; // size or levels: exactly the file's
// Filter flags beyond the filter kinds of image.h (kFilterNone .. kFilterBox).
constexpr uint32_t kFilterMirrorU = 0x10000, kFilterMirrorV = 0x20000, kFilterMirrorW = 0x40000,
                   kFilterDither = 0x80000;

// The full set of loader arguments, as the renderer passes them.
struct TextureLoad {
    uint32_t width = kTexDefault;
    uint32_t height = kTexDefault;
    uint32_t depth = kTexDefault; // volumes
    uint32_t mipLevels = kTexDefault;
    uint32_t usage = 0;
    Format format = FMT_UNKNOWN; // FMT_UNKNOWN: the file's format where the device can hold it; FMT_FROM_FILE: exactly
    Pool pool = POOL_MANAGED;
    uint32_t filter = kTexDefault;
    uint32_t mipFilter = kTexDefault;
    Color colorKey = 0; // pixels of this ARGB value become transparent black; 0 = no key
};

// The file's size, levels, format and kind. GFX_OK, or GFXERR_INVALIDCALL (reported) for damaged data.
Result GetImageInfoFromMemory(const void* data, size_t size, ImageInfo* info);

// A texture from an image file in memory. On failure *texture stays null and the reason is reported.
Result CreateTextureFromMemory(
    Device* device, const void* data, size_t size, const TextureLoad& load, ImageInfo* sourceInfo, Texture** texture);
// A cube map from a cube DDS in memory (size = load.width).
Result CreateCubeTextureFromMemory(Device* device, const void* data, size_t size, const TextureLoad& load,
    ImageInfo* sourceInfo, CubeTexture** texture);
// A volume texture from a volume DDS in memory.
Result CreateVolumeTextureFromMemory(Device* device, const void* data, size_t size, const TextureLoad& load,
    ImageInfo* sourceInfo, VolumeTexture** texture);
// The same from a data file on disk (the path layer resolves the name).
Result CreateTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, Texture** texture);
Result CreateCubeTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, CubeTexture** texture);
Result CreateVolumeTextureFromFile(
    Device* device, const char* path, const TextureLoad& load, ImageInfo* sourceInfo, VolumeTexture** texture);

// Writes a texture (2D, cube or volume; DDS: every level and face; BMP: level 0) to a file.
// GFX_OK only when the whole file was written; a failed write answers GFX_E_FAIL and is reported.
Result SaveTextureToFile(const char* path, ImageFileFormat fileFormat, BaseTexture* texture);
// Writes a surface (or the rectangle of it) to a file; render targets are read back first.
Result SaveSurfaceToFile(const char* path, ImageFileFormat fileFormat, Surface* surface, const Rect* rect = nullptr);
// Encodes a texture or surface into memory instead of a file.
Result SaveTextureToMemory(std::vector<uint8_t>& out, ImageFileFormat fileFormat, BaseTexture* texture);

// Copies source (or its rectangle) into dest (or its rectangle), converting the format and scaling with the filter
// (kFilterNone: no scaling, the overlapping top-left part is copied).
Result LoadSurfaceFromSurface(
    Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t filter, Color colorKey);
// Rebuilds the levels below sourceLevel from it.
Result FilterTexture(BaseTexture* texture, uint32_t sourceLevel, uint32_t filter);
// Writes into level 0 of dest the normal map of level 0 of source (channel: kChannelRed ...; flags: none known).
Result ComputeNormalMap(Texture* dest, Texture* source, uint32_t flags, uint32_t channel, float amplitude);

// Reads every level and face of a texture into an image (for tests and the savers).
bool ReadTextureImage(BaseTexture* texture, Image& out);
// Writes an image of the texture's kind, size and level count into it, converting the format.
bool WriteTextureImage(BaseTexture* texture, const Image& image);

} // namespace gfx

namespace gfx {

// Renders the six faces of a cube map: each Face() makes that face (level 0) render target 0 with the
// renderer's own depth-stencil buffer; End() puts the previous target and depth buffer back and, for a
// cube with a mip chain, filters the lower levels. Render thread only.
class CubeMapRenderer {
public:
    ~CubeMapRenderer();
    // Null and a reported line when the depth buffer cannot be made.
    static CubeMapRenderer* Create(
        Device* device, uint32_t edge, uint32_t mipLevels, Format format, bool depthStencil, Format depthStencilFormat);
    Result BeginCube(CubeTexture* cube);
    Result Face(CubeFace face);
    Result End();

private:
    CubeMapRenderer() = default;
    Ref<Device> m_device;
    Ref<Surface> m_depth;
    Ref<Surface> m_savedTarget;
    Ref<Surface> m_savedDepth;
    Ref<CubeTexture> m_cube;
    uint32_t m_edge = 0;
    bool m_inScene = false;
};

} // namespace gfx
