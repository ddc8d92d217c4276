// What the trigger actions ask of the renderer core: the subtitled videos and a mesh's material-part table.
#pragma once

#include <cstdint>

// Plays "video/NN.avi" with its subtitle file "video/NN.txt" (none when missing); always false.
bool PlayVideoWithSubtitles(int32_t video);
// Sets a byte of entry `part` (0..63) of mesh `mesh`'s material-part table; false for a bad mesh or part.
bool SetMeshMaterialPartByte(int32_t mesh, int32_t part, uint8_t value);
