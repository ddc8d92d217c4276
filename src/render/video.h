// Video playback into a texture.
#pragma once

#include <cstdint>

// True while a video plays.
bool IsVideoPlaying();

// An AVI texture of the file opened with the mode; its index or -1.
int32_t CreateAviTexture(const char* fileName, int32_t mode, bool pinned);
// Decodes the next frames of the AVI textures drawn this frame.
void DecodeUsedAviTextures();
