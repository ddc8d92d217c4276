// Video playback into a texture.
#pragma once

// True while a video plays.
bool IsVideoPlaying();
// Decodes the next frames of the AVI textures drawn this frame.
void DecodeUsedAviTextures();
