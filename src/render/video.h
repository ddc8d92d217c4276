// Video playback into a texture.
#pragma once

#include <cstdint>

namespace gfx {
class Texture;
}

// True while a video plays.
bool IsVideoPlaying();

// An AVI texture of the file opened with the mode; its index or -1.
int32_t CreateAviTexture(const char* fileName, int32_t mode, bool pinned);
// Decodes the next frames of the AVI textures drawn this frame.
void DecodeUsedAviTextures();

// Per-frame bookkeeping of the AVI textures: before the 2D layer, and the flags cleared after Present.
void ResetAviTexturesFrame();
void ClearAviTextureFrameFlags();
// Decodes the frames that are due and draws the playing video's current frame over the screen.
void DrawVideoFrame();

// AVI texture `index` updated for this frame (AviTexture::Update) and its texture; null for -1 or a closed one.
gfx::Texture* UpdateAviTexture(int32_t index);
// The clock of an AVI texture restarts at its next update.
void RestartAviTexture(int32_t index);
