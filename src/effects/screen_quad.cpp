// The full-screen quad of the deferred passes.
#include "effects/screen_quad.h"

#include "core/app_window.h"
#include "core/config.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/device_objects.h"

#include <cmath>
#include <cstring>

using namespace gfx;

// The device objects make the pass quad; the scene pass and the lighting passes share it.
VertexBuffer*& ScreenQuad = PassQuadBuffer;

namespace {
// Set while the buffer in use is one made here (without the device objects), so that only that one is released.
bool MadeHere = false;
} // namespace

// An existing buffer counts as success and leaves MadeHere alone, so ownership stays with whoever
// made it. A buffer made here takes 4 * 44 = 176 bytes in the default pool, so it must be released
// before a device reset.
bool CreateScreenQuad()
{
    if (ScreenQuad)
        return true;
    if (!D3DDevice)
        return false;
    MadeHere = Succeeded(D3DDevice->CreateVertexBuffer(sizeof(ScreenQuadVertex) * 4, USAGE_DYNAMIC | USAGE_WRITEONLY,
                   kScreenQuadFvf, POOL_DEFAULT, &ScreenQuad, nullptr))
        && ScreenQuad;
    return MadeHere;
}

void ReleaseScreenQuad()
{
    if (!MadeHere)
        return;
    if (ScreenQuad)
        ScreenQuad->Release();
    // ScreenQuad is a reference to PassQuadBuffer, so this clears that pointer too and the next
    // FillScreenQuad makes a new buffer.
    ScreenQuad = nullptr;
    MadeHere = false;
}

void BuildScreenQuad(const ScreenQuadInputs& in, ScreenQuadVertex out[4])
{
    // The field of view is vertical and in degrees. With 90 degrees, a far distance of 1000 and an
    // aspect of 1.5, y is 1000 and x is 1500.
    const float y = std::tan(in.fov * 0.017453292f * 0.5f) * in.zfar;
    const float x = in.aspect * y;
    const float corners[4][3] = { { -x, -y, in.zfar }, { -x, y, in.zfar }, { x, y, in.zfar }, { x, -y, in.zfar } };
    for (int i = 0; i < 4; ++i) {
        ScreenQuadVertex& v = out[i];
        const bool right = i >= 2;
        const bool bottom = i == 0 || i == 3;
        // Screen y grows downwards while view y grows upwards, so the corners with negative view y
        // get the large pixel y.
        v.x = right ? in.targetWidth - 0.5f : -0.5f;
        v.y = bottom ? in.targetHeight - 0.5f : -0.5f;
        v.z = 0.0001f;
        // Equal rhw on all four vertices makes the interpolation linear across the screen.
        v.rhw = 0.0001f;
        v.u = right ? 1.0f : 0.0f;
        v.v = bottom ? 1.0f : 0.0f;
        Vector3 corner { corners[i][0], corners[i][1], corners[i][2] };
        Vector3 ray;
        Vec3TransformCoord(&ray, &corner, &in.inverseViewRotation);
        v.ray[0] = ray.x;
        v.ray[1] = ray.y;
        v.ray[2] = ray.z;
        // One tile covers 64 pixels: a width of 1280 gives s = 20 at the right edge.
        v.s = v.u * in.screenWidth / 64.0f;
        v.t = v.v * in.screenHeight / 64.0f;
    }
}

void BuildScreenQuad(ScreenQuadVertex out[4], float width, float height)
{
    ScreenQuadInputs in;
    in.targetWidth = width;
    in.targetHeight = height;
    in.screenWidth = ScreenWidth;
    in.screenHeight = ScreenHeight;
    in.fov = Fov;
    in.aspect = Aspect;
    in.zfar = ZFar;
    in.inverseViewRotation = InverseViewRotation;
    BuildScreenQuad(in, out);
}

void FillScreenQuad()
{
    if (!CreateScreenQuad())
        return;
    ScreenQuadVertex vertices[4];
    BuildScreenQuad(vertices, RenderTargetWidth, RenderTargetHeight);
    void* data = nullptr;
    // If the lock fails, the buffer keeps its earlier vertices.
    if (Failed(ScreenQuad->Lock(0, sizeof vertices, &data, VertexBufferLockFlags)) || !data)
        return;
    std::memcpy(data, vertices, sizeof vertices);
    ScreenQuad->Unlock();
}

void DrawScreenQuad(Device* device)
{
    if (!device || !ScreenQuad)
        return;
    device->SetVertexDeclaration(nullptr);
    device->SetFVF(kScreenQuadFvf);
    device->SetStreamSource(0, ScreenQuad, 0, sizeof(ScreenQuadVertex));
    device->DrawPrimitive(PT_TRIANGLEFAN, 0, 2);
}
