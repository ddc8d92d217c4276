// Video playback into a texture.
#pragma once

#include <cstdint>
#include <cstdio>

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

// The AVI textures' section of a saved game: the record count, the record size (524) and each record in its
// fixed layout. False when the file cannot be written.
bool SaveAviTextures(std::FILE* file);
// Reads that section and gives the open textures of the same name and mode their saved clock and frame, so
// that their animation goes on where it was. False (logged) for a damaged section; nothing is changed then.
bool LoadAviTextures(std::FILE* file);
// Opens the AVI textures of the main hero's per-weapon models again (their meshes outlive the level load
// that releases every AVI texture).
void ReopenHeroModelAviTextures();
