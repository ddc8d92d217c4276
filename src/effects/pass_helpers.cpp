// The screen and effect pass helpers: the full-screen quad, the clip-space quad buffer, texture rectangles,
// the Gaussian weight, the water bracket and the screen rectangle of a cube.
#include "effects/pass_helpers.h"

#include "core/app_window.h"
#include "core/config.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace gfx;

namespace {

// Water effect cells: parameters "World", "From", "WorldViewProj"; technique "Water1".
constexpr int kWaterWorld = 0, kWaterFrom = 1, kWaterWorldViewProj = 2, kWaterTechnique = 80;

// Gives the size of the top mip level, as floats because callers divide by it. On a null texture
// or a failed query the outputs are left untouched, so callers must check the result before using
// them.
bool LevelSize(Texture* texture, float& width, float& height)
{
    SurfaceDesc desc;
    if (!texture || texture->GetLevelDesc(0, &desc) != GFX_OK)
        return false;
    width = float(desc.width);
    height = float(desc.height);
    return true;
}

} // namespace

// The corners run top left, top right, bottom left, bottom right, the order a two-triangle strip
// needs. Positions are in pixels: a width of 1920 spans x from -0.5 to 1919.5.
void BuildFullScreenQuad(float width, float height, float u0, float v0, float u1, float v1, QuadCorner out[4])
{
    // The half-pixel shift puts texel centres on pixel centres.
    out[0] = { -0.5f, -0.5f, 0.5f, 1.0f, u0, v0 };
    out[1] = { width - 0.5f, -0.5f, 0.5f, 1.0f, u1, v0 };
    out[2] = { -0.5f, height - 0.5f, 0.5f, 1.0f, u0, v1 };
    out[3] = { width - 0.5f, height - 0.5f, 0.5f, 1.0f, u1, v1 };
}

// Sizes the quad from the render target bound at the time, so the target must be set before the
// call. Textures, shaders and blending are the caller's to set.
void DrawFullScreenQuad(float u0, float v0, float u1, float v1)
{
    Device* d = D3DDevice;
    if (!d)
        return;
    SurfaceDesc desc;
    Surface* target = nullptr;
    if (d->GetRenderTarget(0, &target) == GFX_OK && target) {
        target->GetDesc(&desc);
        // GetRenderTarget hands out a reference of its own; without this release the surface would
        // never be freed.
        target->Release();
    }
    QuadCorner quad[4];
    BuildFullScreenQuad(float(desc.width), float(desc.height), u0, v0, u1, v1, quad);
    // The quad is drawn with the sprite vertex format, so the two structs must keep the same
    // layout; this catches a difference in size.
    static_assert(sizeof(QuadCorner) == sizeof(SpriteVertex));
    // With the depth test always passing and depth writes off, the quad covers whatever is there
    // and leaves the depth buffer as it was.
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetFVF(kSpriteFvf);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(QuadCorner));
    // Depth states go to fixed values, not to those found on entry, and culling stays off after
    // the call.
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

// The corners go round the quad from the bottom left, which suits a triangle fan, not a strip.
// Clip space points up while v points down, so y = -1 gets the larger v. Width and height must not
// be zero.
void BuildQuadBufferVertices(uint32_t width, uint32_t height, float usedU, float usedV, QuadBufferVertex out[4])
{
    // Half a texel in texture units: 1024 by 512 gives about 0.00049 and 0.00098.
    const float du = 0.5f / float(width), dv = 0.5f / float(height);
    out[0] = { -1.0f, -1.0f, 0.0f, du, usedV + dv };
    out[1] = { -1.0f, 1.0f, 0.0f, du, dv };
    out[2] = { 1.0f, 1.0f, 0.0f, usedU + du, dv };
    out[3] = { 1.0f, -1.0f, 0.0f, usedU + du, usedV + dv };
}

// ScreenToTargetU and ScreenToTargetV are baked into the vertices, so they must be set before this
// call, and the buffer must be rebuilt when they or the size change. Being in the default pool, it
// also has to be released before a device reset and created again afterwards.
void CreateQuadBuffer(Device* device, VertexBuffer** buffer, float width, float height)
{
    if (!device || !buffer)
        return;
    if (device->CreateVertexBuffer(sizeof(QuadBufferVertex) * 4, USAGE_WRITEONLY, 0, POOL_DEFAULT, buffer, nullptr)
            != GFX_OK
        || !*buffer)
        return;
    void* data = nullptr;
    if ((*buffer)->Lock(0, 0, &data, 0) != GFX_OK || !data) {
        os::MessageBox("ERROR", "Couldn't lock quad buffer!");
        return;
    }
    QuadBufferVertex vertices[4];
    BuildQuadBufferVertices(uint32_t(width), uint32_t(height), ScreenToTargetU, ScreenToTargetV, vertices);
    std::memcpy(data, vertices, sizeof vertices);
    (*buffer)->Unlock();
}

// On a null or unreadable texture the rectangle keeps its old contents. Right and bottom are the
// full width and height, one past the last texel.
void GetLevelRect(Texture* texture, TextureRect* out)
{
    float w = 0.0f, h = 0.0f;
    if (!out || !LevelSize(texture, w, h))
        return;
    *out = { 0, 0, int32_t(w), int32_t(h) };
}

// Starts from the full 0 to 1 range, moves the edges in by the source rectangle's margins, then
// out by the destination's. For a source 256 wide with a rectangle from 64 to 192, left and right
// become 0.25 and 0.75; a destination 128 wide with a rectangle from 32 to 96 then moves them to 0
// and 1. A null rectangle means the whole texture and skips its step.
void MapRectCoords(
    Texture* src, const TextureRect* srcRect, Texture* dst, const TextureRect* dstRect, TexCoordRect* coords)
{
    if (!src || !dst || !coords)
        return;
    *coords = { 0.0f, 0.0f, 1.0f, 1.0f };
    float w = 0.0f, h = 0.0f;
    if (srcRect) {
        if (!LevelSize(src, w, h))
            return;
        coords->left += float(srcRect->left) / w;
        coords->top += float(srcRect->top) / h;
        coords->right -= (w - float(srcRect->right)) / w;
        coords->bottom -= (h - float(srcRect->bottom)) / h;
    }
    if (dstRect) {
        if (!LevelSize(dst, w, h))
            return;
        coords->left -= float(dstRect->left) / w;
        coords->top -= float(dstRect->top) / h;
        coords->right += (w - float(dstRect->right)) / w;
        coords->bottom += (h - float(dstRect->bottom)) / h;
    }
}

// The divisor is that of a one-dimensional Gaussian, so weights taken at unit steps along one axis
// add up to about 1. With rho 1, the centre gives about 0.399 and x = 1 about 0.242. Rho must not
// be zero.
float GaussianWeight(float x, float y, float rho)
{
    const long double r2 = static_cast<long double>(rho) * rho;
    const long double pi = 3.14159265358979323846264338327950288L;
    return float(std::exp(-(static_cast<long double>(x) * x + static_cast<long double>(y) * y) / (2.0L * r2))
        / std::sqrt(2.0L * pi * r2));
}

// Parameters and technique are set before the pass begins, so that it starts with them. Draws
// belong between this call and EndWaterEffectPass, which closes the pass and then the effect.
void BeginWaterEffectPass()
{
    Effect* fx = WaterEffectSet.Slot(0);
    if (!fx)
        return;
    // Our frame keeps no separate mirrored-view copy of the view: the current view is the one drawn.
    const Matrix worldView = BaseWorldMatrix * ViewMatrix;
    fx->SetMatrix(WaterEffectSet.Cell(0, kWaterWorld), BaseWorldMatrix);
    fx->SetValue(WaterEffectSet.Cell(0, kWaterFrom), CameraPosition, sizeof(float) * 3);
    const Matrix wvp = worldView * ProjectionMatrix;
    fx->SetValue(WaterEffectSet.Cell(0, kWaterWorldViewProj), &wvp, sizeof wvp);
    fx->SetTechnique(WaterEffectSet.Cell(0, kWaterTechnique));
    uint32_t passes = 0;
    fx->Begin(&passes, 1);
    fx->BeginPass(0);
}

void EndWaterEffectPass()
{
    // Makes the same test as the begin call, so without the effect both do nothing and the pair
    // still matches.
    if (Effect* fx = WaterEffectSet.Slot(0)) {
        fx->EndPass();
        fx->End();
    }
}

TextureRect ProjectBoxToScreenRect(const Matrix& viewProj, float screenWidth, float screenHeight, float nearDistance,
    const Vector3& centre, float halfSize)
{
    const TextureRect whole { 0, 0, int32_t(std::lround(screenWidth)), int32_t(std::lround(screenHeight)) };
    // The minimums start at the largest value and the maximums at zero, so the first corner
    // replaces them.
    uint32_t minX = std::numeric_limits<uint32_t>::max(), minY = minX, maxX = 0, maxY = 0;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the side on x, y and z: i = 5 is +x, -y, +z.
        const Vector3 corner { centre.x + ((i & 1) ? halfSize : -halfSize), centre.y + ((i & 2) ? halfSize : -halfSize),
            centre.z + ((i & 4) ? halfSize : -halfSize) };
        Vector4 p;
        // With a perspective projection w is the corner's depth from the camera, hence the
        // comparison with the near distance. The negated test also sends a w that is not a number
        // to the whole screen.
        Vec3Transform(&p, &corner, &viewProj);
        // A corner at or behind the near plane projects to no meaningful screen point (taking its x and y at
        // w = 1 cuts lights around the camera): the cube may then cover any part of the screen.
        if (!(p.w > nearDistance))
            return whole;
        // Maps -1..1 to pixels: 0.5 on a width of 1920 gives 1440, and in y, which is flipped, 0.5
        // on a height of 1080 gives 270. The clamp must come before the conversion to unsigned,
        // where a negative value would turn huge. A cube wholly off to one side collapses to a
        // rectangle of no width or height at that edge.
        const float sx = std::clamp((p.x / p.w + 1.0f) * 0.5f * screenWidth, 0.0f, screenWidth);
        const float sy = std::clamp((1.0f - p.y / p.w) * 0.5f * screenHeight, 0.0f, screenHeight);
        const uint32_t ix = uint32_t(std::lround(sx)), iy = uint32_t(std::lround(sy));
        minX = std::min(minX, ix);
        minY = std::min(minY, iy);
        maxX = std::max(maxX, ix);
        maxY = std::max(maxY, iy);
    }
    return { int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY) };
}

// Uses the current camera and screen size, so the view and projection must already be those of the
// pass. A negative ZNear is raised to 0, since otherwise corners behind the camera could pass the
// depth test.
void ProjectBoxToScreenRect(TextureRect* out, const Vector3& centre, float halfSize)
{
    if (!out)
        return;
    *out = ProjectBoxToScreenRect(
        ViewMatrix * ProjectionMatrix, ScreenWidth, ScreenHeight, std::max(ZNear, 0.0f), centre, halfSize);
}
