// What the level load asks of the renderer core.
#pragma once

// Closes and deletes every AVI-animated texture.
void ReleaseAviTextures();
// Sets the mip-map debug texture to none (-1).
void ResetMipmapDebugTexture();
