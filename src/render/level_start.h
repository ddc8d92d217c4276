// What the level load asks of the renderer core.
#pragma once

// Closes and deletes every AVI-animated texture.
void ReleaseAviTextures();
