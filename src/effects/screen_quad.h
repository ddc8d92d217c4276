// The one full-screen quad of the shader renderer: four pre-transformed vertices with the texture
// coordinates of the screen, the far-plane ray of each corner (world orientation) and the noise tiling.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

struct ScreenQuadVertex {
    float x, y, z, rhw;
    float u, v;
    float ray[3];
    float s, t;
};
static_assert(sizeof(ScreenQuadVertex) == 44);

// XYZRHW | TEX3 with a three-component second set.
constexpr uint32_t kScreenQuadFvf = 0x40304;

// The shared quad: the device objects' pass quad (PassQuadBuffer).
extern gfx::VertexBuffer*& ScreenQuad;

// Makes the buffer when the device objects have not (false when it cannot be made); the release lets go of
// such a buffer only, the device objects releasing their own.
bool CreateScreenQuad();
void ReleaseScreenQuad();
// What the quad's corners depend on: the target and screen sizes and the camera.
struct ScreenQuadInputs {
    float targetWidth = 0.0f, targetHeight = 0.0f;
    float screenWidth = 0.0f, screenHeight = 0.0f;
    float fov = 70.0f, aspect = 1.0f, zfar = 1.0f;
    gfx::Matrix inverseViewRotation = gfx::Matrix::Identity();
};

// The four vertices: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
void BuildScreenQuad(const ScreenQuadInputs& in, ScreenQuadVertex out[4]);
// The same for a target of width x height under the current camera.
void BuildScreenQuad(ScreenQuadVertex out[4], float width, float height);
// Refills the buffer for the render target size; makes it first when missing.
void FillScreenQuad();
// Binds the quad with its vertex format and draws it as a fan of two triangles.
void DrawScreenQuad(gfx::Device* device);
