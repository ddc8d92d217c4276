// Screenshots, recorded movie frames and cube-map captures: rendered images written to files.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <string>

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

// The render-target texture of a shader-renderer cube capture (the entry after FrameTarget in its bank):
// RenderTargetWidth x RenderTargetHeight, A8R8G8B8. None outside such a capture.
extern gfx::Texture*& CaptureTarget;
// Renders the six faces around the camera eye into a 256 x 256 cube with the renderer in use and saves it as
// the next cube shot ("sshoots/cubeNNNNNN.dds" below the working folder, which is not created). The camera,
// view, projection, fov, render targets and (shader renderer) HdrMode are put back. False, with a log line,
// when the cube or the cube renderer cannot be made (nothing is drawn) or the file cannot be written.
// Main thread, after Present.
bool SaveCubeMapShot();
// Renders the cube around position into the first free EnvCubeTextures entry, through the file
// "saves/cubetemp.dds" (legacy renderer) or SaveRoot + "cubetemp.dds" (shader renderer). The entry's index;
// -1 with a log line when the cube cannot be made (nothing is drawn), there is no profile folder, the file
// cannot be written or read back, or every entry is in use. Never releases an older entry.
// Main thread or the load thread.
int32_t BuildCubeTex(const gfx::Vector3& position);
// Tests only: called right after every map scene that a cube capture draws, with the face (0..5).
void SetCubeCaptureObserverForTests(void (*observer)(int face));
