// Bridges between the texture and effect loaders and the file system: each opens the named file through
// GetFileSystem() (resource packs or disk), hands the bytes to the in-memory loader and closes the file.
// Also the file-existence test of the texture tables, the shader front end and the default samplers.
// Stateless; safe from the main thread and the load thread.
#pragma once

#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "render/resource_paths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Texture from a data file (arguments as the in-memory loader takes them); always made on D3DDevice.
// *outTexture is cleared first; on a missing file the start-up log gets two lines and it stays null.
void ResD3DXCreateTextureFromFileExA(gfx::Device* device, const char* fileName, uint32_t width, uint32_t height,
    uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
    gfx::Color colorKey, gfx::ImageInfo* srcInfo, void* palette, gfx::Texture** outTexture);
// As above with the file's size shifted right by sizeShift (1..3); *outTexture is not cleared and a
// missing file is not logged.
void ResD3DXCreateTextureFromFileExScaled(gfx::Device* device, const char* fileName, uint32_t width, uint32_t height,
    uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
    gfx::Color colorKey, gfx::ImageInfo* srcInfo, void* palette, gfx::Texture** outTexture, int32_t sizeShift);
// Cube map from a data file; a missing file writes two start-up log lines and leaves *outCubeTexture.
void ResD3DXCreateCubeTextureFromFileEx(gfx::Device* device, const char* fileName, uint32_t size, uint32_t mipLevels,
    uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
    gfx::ImageInfo* srcInfo, void* palette, gfx::CubeTexture** outCubeTexture);
void ResCreateCubeTexture(gfx::Device* device, const char* fileName, uint32_t size, uint32_t mipLevels, uint32_t usage,
    gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
    gfx::ImageInfo* srcInfo, void* palette, gfx::CubeTexture** outCubeTexture);
// Volume texture from a data file (the volume counterpart of the 2D loader; logs as the 2D loader does).
void ResCreateVolumeTexture(gfx::Device* device, const char* fileName, uint32_t mipLevels, gfx::Format format,
    gfx::Pool pool, gfx::VolumeTexture** outTexture);

// Effect from a data file's source text with the macros; a missing file is not logged and leaves *outEffect;
// compile errors are not collected here (the caller tests the result).
void ResD3DXCreateEffectFromFile(gfx::ProgramDevice* device, const char* fileName,
    const std::vector<gfx::EffectMacro>* defines, void* include, uint32_t flags, void* pool,
    std::unique_ptr<gfx::Effect>* outEffect);

// With packs in use: the file system's answer (packs, disk, its list of missing names); else a disk test.
bool ResFileExists(const char* fileName);

// Shader front end: reads a shader program file from disk (never from packs) into *outShader, the macros
// first as "#define" lines. Writes "CreateShader" and the name to the start-up log, and "File not found"
// and the name when the file cannot be opened (the outputs are then untouched). GFX_OK or GFXERR_NOTFOUND.
gfx::Result CreateShader(const char* fileName, const std::vector<gfx::EffectMacro>* defines, void* include,
    uint32_t flags, std::string* outShader, std::string* outErrors);

// Default sampler states of stages 0, 1 and 7 from the texture-filter option.
void SetDefaultSamplerStates();
