// Video playback into a texture.
#pragma once

#include <cstdint>

// True while a video plays.
bool IsVideoPlaying();

// An AVI texture of the file opened with the mode; its index or -1.
int32_t CreateAviTexture(const char* fileName, int32_t mode, bool pinned);
// Decodes the next frames of the AVI textures drawn this frame.
void DecodeUsedAviTextures();

// Per-frame bookkeeping of the AVI textures: before the 2D layer, and the flags cleared after Present.
void ResetAviTexturesFrame();
void ClearAviTextureFrameFlags();
// Draws the playing video's current frame over the screen.
void DrawVideoFrame();

// Restarts the frame updates of an AVI texture; nothing while AVI textures are not built.
void RestartAviTexture(int32_t index);
