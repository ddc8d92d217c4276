// The batch texture tools: the map cleaning pass deletes the texture files derived from the materials of
// every map under "maps"; the converter turns every BMP file below a folder into a compressed DDS texture
// (".ddc"). Both work on the current folder's data tree.
#pragma once

#include <cstdint>
#include <string>

namespace gfx {
class Device;
}

namespace devtools {

// Loads every map below "maps" in turn and deletes the derived ".dds", ".ddc" and ".bmp" files of its used
// materials (the texture path's first letter replaced by "d"). Files outside the current folder are never
// touched. Returns the number of files deleted.
int CleanMapTextures();

// Converts every BMP below the folder of `chosen` (a file or a folder) into a ".ddc" beside it in the format
// (a Direct3D format number), writes "files.txt" in the current folder and deletes each BMP once its ".ddc"
// is written; a BMP that fails to load or save, or that has a ".ddc" already, is kept. Returns the number of
// textures written, -1 when "files.txt" cannot be created.
int ConvertTextures(int32_t format, const std::string& chosen, gfx::Device* device);

} // namespace devtools
