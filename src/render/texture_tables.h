// The three texture tables: model textures (meshes, sprites, HUD, menus, effects), map textures and
// environment cube maps. Each is filled by a find-or-load by name and addressed by int index.
// The tables are guarded by one lock, so the load thread may fill them while the main thread binds.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int kMdlTextureSlots = 1024;
constexpr int kMapTextureSlots = 1024;
constexpr int kEnvCubeTextureSlots = 256;
constexpr int kInterfaceTextureSlots = 20;
constexpr int kMaxMdlTextureCount = 1023;
// Idle time (game seconds) after which a lazily loaded texture may be released.
constexpr float kLazyTextureIdleSeconds = 30.0f;

// mipLevels values of CreateMdlTexture beyond plain level counts.
constexpr uint32_t kMipLevelsRenderTarget = 0xFFFFFFFFu; // -1
constexpr uint32_t kMipLevelsDetail = 100;
constexpr uint32_t kMipLevelsBumpDifference = 101;

struct RenderTargetTexture {
    int32_t slot = -1;
    int32_t width = 0;
    int32_t height = 0;
    gfx::Surface* surface = nullptr; // level 0 of the slot's texture, one reference
    bool active = false; // this surface is render target 0 now (GUI drawing)
    gfx::Surface* previous = nullptr; // render target 0 before activation, one reference while active
};
// Render-target model textures, re-created by the device-object handling after a reset. Owns its records;
// emptied only at shut-down (ReleaseRenderTargetTextures), since GUI elements keep pointers to them.
extern std::vector<std::unique_ptr<RenderTargetTexture>> RenderTargetTextures;

struct MdlTexture {
    gfx::Texture* texture = nullptr; // owned; none when the slot is empty
    char name[256] = {}; // lookup key
    int32_t frameCount = 0; // first slot of a request: slots filled; following frames: 0
    uint8_t kind = 0; // 0 plain, 1 normal map computed from a height map
    uint32_t averageColor = 0;
    bool lazy = false;
    int32_t lazyFormat = 0;
    uint8_t lazyMipLevels = 0;
    bool loaded = false;
    float lastUse = 0.0f;
    bool pinned = false;
    bool renderTarget = false;
    RenderTargetTexture* renderTargetRecord = nullptr;
};
using MapTexture = MdlTexture; // only texture, name and loaded are used

struct EnvCubeTexture {
    gfx::CubeTexture* texture = nullptr;
    char name[128] = {};
};

extern MdlTexture MdlTextures[kMdlTextureSlots];
extern int32_t MdlTextureCount;
extern MapTexture* MapTextures[kMapTextureSlots];
extern EnvCubeTexture EnvCubeTextures[kEnvCubeTextureSlots];
extern int32_t InterfaceTextures[kInterfaceTextureSlots];
// "textures/eff/gray.bmp", loaded by the scene set-up; detail textures fade to it.
extern gfx::Texture* GrayTexture;
// Model-texture slots of "textures/mip_map0.dds", "mip_map1.dds" and "mip_map2.dds"; -1 until asked for.
extern int32_t MipDebugTextures[3];

// Find-or-load; index of the first slot or -1 (failures go to the start-up log). See the mipLevels constants.
[[nodiscard]] int32_t CreateMdlTexture(const char* fileName, uint8_t kind, float amplitude, uint32_t mipLevels,
    gfx::Format format, bool copyAlpha, bool lazy, uint8_t sizeShift, bool pinned);
// Binds slot index to the sampler stage, loading a lazy slot first. Invalid indices are logged and bind nothing.
void SetMdlTexture(uint32_t stage, int32_t index);
// -1 and pinned slots: nothing.
void ReleaseMdlTexture(int32_t index);
// Releases the texture of the lazy slot idle longest, when idle more than 30 s (one per call).
void EvictOldestMdlTexture();
// Find-or-load of a map texture; index or -1. The three unnamed arguments are ignored.
[[nodiscard]] int32_t CreateMapTexture(
    const char* fileName, gfx::Format format, uint32_t, uint32_t, uint32_t, bool dropTopMips, bool reloadScaled);
void SetMapTexture(uint32_t stage, int32_t index);
// Find-or-load of an environment cube map; index or -1.
[[nodiscard]] int32_t CreateEnvCubeTexture(const char* fileName, uint32_t mipLevels);
// Forgets the map and cube tables without releasing anything (start-up).
void ClearTextureTables();
// Level change: empties the map and cube tables and every unpinned model slot; returns the new MdlTextureCount.
int32_t ReleaseAllTextures();
// Binds the mip-level debug texture matching the texture's height at stage 0.
void SetMipDebugTexture(gfx::Texture* texture);
// Twice the average colour of the last (or, limited, level 2) mip level, channels clamped to 255; alpha 255.
// 0xFFFFFFFF for a null texture.
uint32_t ComputeTextureAverageColor(gfx::Texture* texture, bool limitLevel);

// Checked access for code that keeps indices: null for out-of-range indices.
[[nodiscard]] MdlTexture* GetMdlTexture(int32_t index);
[[nodiscard]] MapTexture* GetMapTexture(int32_t index);

// Bump-difference encoding of 4-byte pixels (byte 0 = height; rows srcPitch bytes apart, width x height):
// du = h(x, y) - h(x + 1, y), dv = h(x, y) - h(x, y + 1), wrapping bytes. The right neighbour of a row's last
// pixel is the first pixel of the next row; the last row has dv 0 and the very last pixel du 0.
// V8U8 output writes du, dv; otherwise du, dv, 0, 0.
void EncodeBumpDifference(
    const uint8_t* src, size_t srcPitch, uint32_t width, uint32_t height, bool v8u8, uint8_t* dst, size_t dstPitch);

// Puts a cube texture (the caller's reference passes to the table) into the first EnvCubeTextures entry
// without a texture, with an empty name. Its index, or -1 (the texture released) when every entry is used.
[[nodiscard]] int32_t StoreEnvCubeTexture(gfx::CubeTexture* texture);
