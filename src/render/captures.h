// Screenshots, recorded movie frames and cube-map captures: rendered images written to files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

// File name of the next movie frame ("sshoots/move000000.bmp" until txt/video.txt says otherwise).
extern char MovieFramePattern[512];
// Numbers of the next screenshot, movie frame and cube shot (never reset during a run).
extern int32_t ScreenshotNumber;
extern int32_t MovieFrameNumber;
extern int32_t CubeShotNumber;
// 1 while a cube shot or an environment cube is rendered.
extern int32_t CaptureActive;
// 1 while BuildCubeTex renders (the map scene leaves out its dynamic part).
extern int32_t EnvCubeBuildActive;

// Reads the first line of "txt/video.txt" (disk) into MovieFramePattern; a missing file keeps the pattern.
void LoadMovieFramePattern();
// Saves render target 0 as the next free "sshoots/shotNNNNNN.bmp" below the user data folder (created).
// False, with a log line, when the file could not be written.
bool TakeScreenshot();
// Saves render target 0 under MovieFramePattern with the frame number in its last six characters before the
// first "." and ".bmp" after them. False (number unchanged) for a pattern without room for the number;
// false with a log line when the file could not be written.
bool SaveMovieFrame();

// Name of the next cube shot: "sshoots/cube" and the first free number ("%6.6d.dds"); the number advances.
std::string NextCubeShotName();
// Saves a rendered cube as DDS and reads it back as a one-level DXT1 cube into the first free EnvCubeTextures
// entry. Its index, or -1 with a log line when the file could not be written or read back or no entry is free.
int32_t StoreCapturedCube(gfx::CubeTexture* cube, const std::string& fileName);
