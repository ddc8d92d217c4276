// Video playback into a texture.
#pragma once

// True while a video plays.
bool IsVideoPlaying();
