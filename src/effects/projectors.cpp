/*
 * Builds, culls and draws the level's light cones, working directly on the byte records in
 * SceneProjectors. Record checks the index and the record's size, and the small readers and
 * writers rely on that check. BuildProjectorShaft has to run before either draw: it stores the
 * world box that both passes cull with and, for crossed slices, also the matrix, the counts and
 * the buffer in ShaftBuffers. DrawProjectorShafts then uses fixed-function projective texturing
 * and advances the texture's spin in the record, while DrawLightBeams passes the record's fields
 * to an effect.
 */
#include "effects/projectors.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/light_pass.h"
#include "effects/scene_effects_tables.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "world/culling.h"
#include "world/map_visibility.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace gfx;
namespace pf = projector_field;

namespace {

constexpr float kDegrees = 0.017453292f;
// A box starts inside out, its minimum at +10000000 and its maximum at -10000000, so the first
// point given to Widen replaces both. Coordinates have to stay within that range for this to work.
constexpr float kBoxStart = 10000000.0f;

// Shaft vertex buffers by projector index.
std::vector<VertexBuffer*> ShaftBuffers;

// Gives null for a negative index, one past the end or a record shorter than kProjectorRecordSize,
// so callers test the pointer once and then use the field offsets unchecked. The pointer refers to
// the stored record itself, so writes through it persist.
std::vector<uint8_t>* Record(int32_t index)
{
    if (index < 0 || size_t(index) >= SceneProjectors.size())
        return nullptr;
    std::vector<uint8_t>& r = SceneProjectors[size_t(index)].record;
    return r.size() >= size_t(kProjectorRecordSize) ? &r : nullptr;
}

// Copying the bytes avoids any demand on the alignment of the record's storage. The offset isn't
// checked here.
template <class T> T Get(const std::vector<uint8_t>& r, size_t offset)
{
    T value {};
    std::memcpy(&value, r.data() + offset, sizeof(T));
    return value;
}

// T is deduced from the argument, so the type of the value decides how many bytes are overwritten.
// Pass exactly the field's type: a double given for a float field would also overwrite the next
// four bytes.
template <class T> void Put(std::vector<uint8_t>& r, size_t offset, T value)
{
    std::memcpy(r.data() + offset, &value, sizeof(T));
}

Vector3 GetVector(const std::vector<uint8_t>& r, size_t offset)
{
    return { Get<float>(r, offset), Get<float>(r, offset + 4), Get<float>(r, offset + 8) };
}

void PutVector(std::vector<uint8_t>& r, size_t offset, const Vector3& v)
{
    Put(r, offset, v.x);
    Put(r, offset + 4, v.y);
    Put(r, offset + 8, v.z);
}

// Roll about z, then pitch about x, then yaw about y (row vectors).
Matrix Orientation(const std::vector<uint8_t>& r)
{
    Matrix z, x, y;
    MatrixRotationZ(&z, Get<float>(r, pf::kRoll) * kDegrees);
    MatrixRotationX(&x, Get<float>(r, pf::kPitch) * kDegrees);
    MatrixRotationY(&y, Get<float>(r, pf::kYaw) * kDegrees);
    return z * x * y;
}

// Takes radians, unlike Orientation, which converts from degrees. The order is the same: z, then
// x, then y.
Matrix AngleSet(const Vector3& angles)
{
    Matrix x, y, z;
    MatrixRotationX(&x, angles.x);
    MatrixRotationY(&y, angles.y);
    MatrixRotationZ(&z, angles.z);
    return z * x * y;
}

// The result has unit length, because a pure rotation is applied to a unit vector. With pitch and
// roll at 0 the yaw has no effect, as it turns the downward vector about itself.
Vector3 Axis(const std::vector<uint8_t>& r)
{
    const Matrix turn = Orientation(r);
    const Vector3 down { 0.0f, -1.0f, 0.0f };
    Vector3 axis;
    Vec3TransformNormal(&axis, &down, &turn);
    return axis;
}

// The up vector of the projector's view: z when the axis is exactly vertical.
Vector3 ViewUp(const Vector3& eye, const Vector3& target)
{
    // A look-at matrix takes the cross product of the up vector and the view direction, which is
    // zero when both are vertical. An unturned projector points straight down and so lands in this
    // case.
    if (eye.x == target.x && eye.z == target.z)
        return eye.y > target.y ? Vector3 { 0.0f, 0.0f, 1.0f } : Vector3 { 0.0f, 0.0f, -1.0f };
    return { 0.0f, 1.0f, 0.0f };
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void Widen(Vector3& mn, Vector3& mx, const Vector3& p)
{
    mn = { std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z) };
    mx = { std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z) };
}

bool InView(const std::vector<uint8_t>& r)
{
    const Vector3 mn = GetVector(r, pf::kBoxMin), mx = GetVector(r, pf::kBoxMax);
    const float minimum[3] = { mn.x, mn.y, mn.z }, maximum[3] = { mx.x, mx.y, mx.z };
    // A nonzero result counts as in view here, whatever the function's name suggests. The maximum
    // corner is passed before the minimum.
    return ViewCullFrustum.TestBoxOccluded(maximum, minimum) != 0;
}

// The test for a zero slice count also protects DrawLightBeams, which divides the beam length by
// that count and subtracts 1 from it unsigned.
bool Drawable(const std::vector<uint8_t>& r)
{
    return r[0] && r[1] && Get<uint32_t>(r, pf::kSlices) != 0;
}

void ProjVector(Effect* e, const char* name, const Vector4& v)
{
    e->SetVector(e->GetParameterByName(name), v);
}

void ProjMatrix(Effect* e, const char* name, const Matrix& m)
{
    e->SetMatrix(e->GetParameterByName(name), m);
}

// Drops the alpha byte and puts the caller's value in w instead. For example 0x80FF8000 with w =
// 20 gives (1, 0.502, 0, 20).
Vector4 ColourParam(uint32_t argb, float w)
{
    return { float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f, w };
}

void ShaftBlend(Device* d, uint8_t mode)
{
    // Source and destination factors by blend mode. Mode 0 is ordinary alpha blending, mode 1
    // adds, mode 2 multiplies the picture by the shaft's colour, and mode 3 does so at double
    // strength, since both terms yield source times destination.
    static constexpr uint32_t kBlends[6][2] = { { BLEND_SRCALPHA, BLEND_INVSRCALPHA }, { BLEND_ONE, BLEND_ONE },
        { BLEND_ZERO, BLEND_SRCCOLOR }, { BLEND_DESTCOLOR, BLEND_SRCCOLOR }, { BLEND_ZERO, BLEND_INVSRCCOLOR },
        { BLEND_INVDESTCOLOR, BLEND_ZERO } };
    if (mode > 5)
        return;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, kBlends[mode][0]);
    d->SetRenderState(RS_DESTBLEND, kBlends[mode][1]);
}

void BeginShafts(Device* d)
{
    d->SetTransform(TS_VIEW, ViewMatrix.data());
    d->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
    // The vertices carry no texture coordinates. Stage 0 takes the camera-space position instead,
    // which is why ShaftTextureTransform has to start from camera space.
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, TCI_CAMERASPACEPOSITION);
    // Three coordinates leave the texture matrix and the first two are divided by the third, which
    // gives the perspective of a projected picture.
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT3 | TTFF_PROJECTED);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    for (uint32_t s = 1; s <= 5; ++s)
        d->SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    // The slices are flat sheets that can be seen from either side, so neither side may be culled.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    d->SetIndices(QuadIndexBuffer);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    for (uint32_t s = 1; s <= 4; ++s)
        d->SetTextureStageState(s, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    // Depth is still tested, so walls hide the shafts, but it isn't written: otherwise a
    // translucent slice would block the slices behind it that are drawn later.
    d->SetRenderState(RS_ZWRITEENABLE, 0);
}

void EndShafts(Device* d)
{
    d->SetTransform(TS_WORLD, BaseWorldMatrix.data());
    d->SetVertexShader(nullptr);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Index 0 without the camera-space flag returns stage 0 to the vertices' own coordinates.
    // Together with disabling the transform below, this keeps later draws from having their
    // textures projected.
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

// The projected texture's transform for camera-space positions.
Matrix ShaftTextureTransform(const std::vector<uint8_t>& r)
{
    const Vector3 eye = GetVector(r, pf::kPosition);
    // The factor 100 only places the target somewhere along the axis; the look-at matrix uses just
    // the direction.
    const Vector3 target = eye + Axis(r) * 100.0f;
    const Vector3 up = ViewUp(eye, target);
    Matrix view, projection;
    MatrixLookAtRoll(&view, &eye, &target, &up);
    MatrixPerspectiveFovOffCenter(&projection, Get<float>(r, pf::kFieldOfView) * kDegrees, 1.0f, 1.0f, 500.0f, 0.0f,
        0.0f, float(Get<uint32_t>(r, pf::kTextureWidth)), float(Get<uint32_t>(r, pf::kTextureHeight)));
    Matrix bias;
    // Maps clip coordinates to texture coordinates: u = 0.5x + 0.5w and v = 0.5w - 0.5y, with y
    // flipped because v grows downwards. At x = -w, u is 0, and at x = w it is w. Element _43
    // feeds w into the third coordinate, the one the stage divides by.
    bias._11 = 0.5f;
    bias._41 = 0.5f;
    bias._22 = -0.5f;
    bias._42 = 0.5f;
    bias._43 = 1.0f;
    // Read from left to right: camera space to world, world to the projector's view, the two angle
    // sets, then projection and bias. As the angles act inside the projector's view, they turn the
    // picture within the shaft and leave the shaft's geometry where it is.
    return InverseViewMatrix * view * AngleSet(GetVector(r, pf::kAngles1)) * AngleSet(GetVector(r, pf::kAngles2))
        * projection * bias;
}

} // namespace

Vector3 ProjectorAxis(int32_t index)
{
    // An invalid index gives the axis of an unturned projector, so the caller always receives a
    // unit vector.
    const std::vector<uint8_t>* r = Record(index);
    return r ? Axis(*r) : Vector3 { 0.0f, -1.0f, 0.0f };
}

void SetupProjectorPlanes(int32_t index)
{
    std::vector<uint8_t>* record = Record(index);
    if (!record)
        return;
    std::vector<uint8_t>& r = *record;
    const Vector3 eye = GetVector(r, pf::kPosition);
    const Vector3 target = eye + Axis(r) * 100.0f;
    const Vector3 up = ViewUp(eye, target);
    const float farDistance = Get<float>(r, pf::kFarDistance);
    Matrix view, inverse, projection;
    MatrixLookAtLH(&view, &eye, &target, &up);
    MatrixInverse(&inverse, nullptr, &view);
    // Only _11 and _22 are read from this matrix. They depend on the field of view and the aspect
    // ratio, so the near distance of 0 doesn't matter.
    MatrixPerspectiveFovLH(&projection, Get<float>(r, pf::kFieldOfView) * kDegrees, 1.0f, 0.0f, farDistance);
    // With an aspect ratio of 1 both elements are the cotangent of half the field of view, so each
    // angle is 90 degrees minus that half. For 60 degrees, _11 is 1.732 and a is 60 degrees,
    // giving the side normal (0.866, 0, 0.5). Its product with the view direction is 0.5,
    // positive, so the normals face into the cone.
    const float a = std::atan2(projection._11, 1.0f), b = std::atan2(projection._22, 1.0f);
    const Vector3 farOffset { 0.0f, 0.0f, farDistance };
    Vector3 farPoint;
    // Transforming as a normal leaves out the translation, so this is an offset from the eye, and
    // eye + farPoint is the centre of the far end.
    Vec3TransformNormal(&farPoint, &farOffset, &inverse);
    const struct {
        Vector3 normal;
        Vector3 point;
    } planes[5] = {
        { { 0.0f, 0.0f, -1.0f }, eye + farPoint },
        { { std::sin(a), 0.0f, std::cos(a) }, eye },
        { { -std::sin(a), 0.0f, std::cos(a) }, eye },
        { { 0.0f, std::sin(b), std::cos(b) }, eye },
        { { 0.0f, -std::sin(b), std::cos(b) }, eye },
    };
    for (int k = 0; k < 5; ++k) {
        Vector3 n;
        Vec3TransformNormal(&n, &planes[k].normal, &inverse);
        // A point p lies on the inner side of the plane when Dot(n, p) - nq is positive. Both
        // signs of nq are stored, the negative one directly after the normal, so that those four
        // floats form a plane equation.
        const float nq = Dot(n, planes[k].point);
        const size_t base = pf::kPlanes + pf::kPlaneSize * size_t(k);
        PutVector(r, base + 16, n);
        Put(r, base + 28, -nq);
        Put(r, base + 32, nq);
    }
}

VertexBuffer* ProjectorShaftBuffer(int32_t index)
{
    // An index past the end is an ordinary case, as the table grows only as far as the highest
    // shaft built so far.
    return index >= 0 && size_t(index) < ShaftBuffers.size() ? ShaftBuffers[size_t(index)] : nullptr;
}

// The records keep their boxes, matrices and counts, but a released shaft isn't drawn again until
// BuildProjectorShaft gives it a new buffer.
void ReleaseProjectorShafts()
{
    for (VertexBuffer*& b : ShaftBuffers)
        if (b) {
            b->Release();
            b = nullptr;
        }
    ShaftBuffers.clear();
}

void BuildProjectorShaft(int32_t index)
{
    std::vector<uint8_t>* record = Record(index);
    if (!record)
        return;
    std::vector<uint8_t>& r = *record;
    const uint8_t kind = r[pf::kKind];
    uint32_t slices = Get<uint32_t>(r, pf::kSlices);
    if (kind == 0 || kind > 3 || slices == 0)
        return;
    // A count from the file beyond what the quad index buffer can draw is lowered, as for the beams.
    if (slices > kMaxProjectorSlices) {
        slices = kMaxProjectorSlices;
        // The lowered count is written back so that later readers of the record agree with what
        // was built.
        Put(r, pf::kSlices, slices);
    }
    const Vector3 position = GetVector(r, pf::kPosition);
    const Matrix turn = Orientation(r);
    const float startOffset = Get<float>(r, pf::kStartOffset), length = Get<float>(r, pf::kLength);
    const float startWidth = Get<float>(r, pf::kStartWidth), endWidth = Get<float>(r, pf::kEndWidth);
    Vector3 mn { kBoxStart, kBoxStart, kBoxStart }, mx { -kBoxStart, -kBoxStart, -kBoxStart };
    if (kind == 3) {
        // The beam begins one unit plus the start offset along the axis. With an offset of 20 and
        // a length of 100 it runs from 21 to 121 units away from the projector.
        const Vector3 local { 0.0f, -1.0f - startOffset, 0.0f };
        Vector3 offset;
        Vec3TransformNormal(&offset, &local, &turn);
        const Vector3 s = position + offset;
        const Vector3 e = s + Axis(r) * length;
        // Half the larger width is added on each side in x, y and z, so the box needs no knowledge
        // of how the beam is turned.
        const float h = std::max(startWidth * 0.5f, endWidth * 0.5f);
        Widen(mn, mx, s);
        Widen(mn, mx, e);
        PutVector(r, pf::kBoxMin, mn - Vector3 { h, h, h });
        PutVector(r, pf::kBoxMax, mx + Vector3 { h, h, h });
        return;
    }
    // Local heights are absolute: the shaft hangs from y0 = y - startOffset and turns about the projector.
    Matrix down, up, across;
    MatrixTranslation(&down, 0.0f, -position.y, 0.0f);
    MatrixTranslation(&up, 0.0f, position.y, 0.0f);
    MatrixTranslation(&across, position.x, 0.0f, position.z);
    // With row vectors the leftmost matrix acts first: the heights are brought down to the
    // projector's level, turned there, raised again and then moved across in x and z.
    const Matrix world = down * turn * up * across;
    std::memcpy(r.data() + pf::kShaftMatrix, world.data(), 64);

    if (ShaftBuffers.size() <= size_t(index))
        ShaftBuffers.resize(size_t(index) + 1, nullptr);
    // A reference into the table, so creating the buffer fills the entry directly. The table must
    // not be resized after this point in the function.
    VertexBuffer*& buffer = ShaftBuffers[size_t(index)];
    // On a rebuild the old buffer goes first. If creation or locking then fails, the entry stays
    // null and the shaft is skipped when drawing.
    if (buffer) {
        buffer->Release();
        buffer = nullptr;
    }
    // Quads in one of the two families. Both edges of the width get a quad, hence one more than
    // the slice count: 4 slices make 5 quads per family, so 10 quads, 40 vertices and 20 triangles
    // altogether.
    const uint32_t quads = slices + 1;
    struct ShaftVertex {
        float x, y, z;
        uint32_t colour;
    };
    std::vector<ShaftVertex> vertices;
    vertices.reserve(size_t(quads) * 8);
    const float y0 = position.y - startOffset, y1 = y0 - length;
    const float hw = startWidth * 0.5f, he = endWidth * 0.5f;
    const uint32_t c0 = Get<uint32_t>(r, pf::kStartColour), c1 = Get<uint32_t>(r, pf::kEndColour);
    for (int family = 0; family < 2; ++family)
        for (uint32_t k = 0; k <= slices; ++k) {
            const float t = float(k) / float(slices);
            // The quads are spread evenly over the width at both ends. With 4 slices and a start
            // width of 20, a takes the values -10, -5, 0, 5 and 10.
            const float a = t * startWidth - hw, b = t * endWidth - he;
            const ShaftVertex quad[4]
                = { { a, y0, -hw, c0 }, { b, y1, -he, c1 }, { a, y0, hw, c0 }, { b, y1, he, c1 } };
            for (ShaftVertex v : quad) {
                // Swapping x and z turns the second family by a right angle, so that the two sets
                // of sheets cross.
                if (family == 1)
                    std::swap(v.x, v.z);
                vertices.push_back(v);
            }
        }
    for (const ShaftVertex& v : vertices) {
        const Vector3 local { v.x, v.y, v.z };
        Vector3 p;
        Vec3TransformCoord(&p, &local, &world);
        Widen(mn, mx, p);
    }
    PutVector(r, pf::kBoxMin, mn);
    PutVector(r, pf::kBoxMax, mx);
    // Box and counts are stored before the device is needed, so they are valid even when no buffer
    // can be made.
    Put(r, pf::kShaftVertexCount, 8 * quads);
    Put(r, pf::kShaftTriangleCount, 4 * quads);
    Device* d = D3DDevice;
    if (!d)
        return;
    // Each step of k contributes one quad per family: 8 vertices of 16 bytes, or 128 bytes.
    const uint32_t bytes = quads * 128;
    void* data = nullptr;
    if (Failed(d->CreateVertexBuffer(bytes, 0, 0, POOL_MANAGED, &buffer, nullptr)) || !buffer) {
        buffer = nullptr;
        LOG_ERROR("Projector %d: no vertex buffer for its shaft", index);
        return;
    }
    if (Failed(buffer->Lock(0, 0, &data, 0)) || !data) {
        buffer->Release();
        buffer = nullptr;
        return;
    }
    std::memcpy(data, vertices.data(), bytes);
    buffer->Unlock();
}

void DrawProjectorShafts()
{
    Device* d = D3DDevice;
    if (!d)
        return;
    bool begun = false;
    for (size_t i = 0; i < SceneProjectors.size(); ++i) {
        std::vector<uint8_t>* record = Record(int32_t(i));
        VertexBuffer* buffer = ProjectorShaftBuffer(int32_t(i));
        if (!record || !buffer)
            continue;
        std::vector<uint8_t>& r = *record;
        const uint8_t kind = r[pf::kKind];
        if (!Drawable(r) || (kind != 1 && kind != 2) || !InView(r))
            continue;
        const float step = AnimFrameUnits;
        // The spin advances only in frames in which the shaft is actually drawn, so it pauses
        // while the projector is out of view. The sums are used as radians.
        PutVector(r, pf::kAngles2, GetVector(r, pf::kAngles2) + GetVector(r, pf::kSpinSpeed) * step);
        const uint32_t vertexCount = Get<uint32_t>(r, pf::kShaftVertexCount);
        const uint32_t triangleCount = Get<uint32_t>(r, pf::kShaftTriangleCount);
        FrameStats.modelsDrawn += 1;
        FrameStats.meshVertices += int32_t(vertexCount);
        FrameStats.meshPolygons += int32_t(triangleCount);
        SetMdlTexture(0, Get<int32_t>(r, pf::kTextureSlot));
        const Matrix texture = ShaftTextureTransform(r);
        d->SetTransform(TS_TEXTURE0, texture.data());
        // The shared state is set at the first visible shaft, so a frame without one skips both
        // BeginShafts and EndShafts.
        if (!begun) {
            BeginShafts(d);
            begun = true;
        }
        // The crossed slices stand at 45 degrees to the view direction.
        const Vector3 position = GetVector(r, pf::kPosition);
        const Vector3 fromView = position - Vector3 { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
        Matrix turn, shaft;
        MatrixRotationY(&turn, DirectionToYaw(fromView) + 0.78539816f);
        std::memcpy(shaft.data(), r.data() + pf::kShaftMatrix, 64);
        // The turn towards the view comes first, while the shaft is still centred on its local y
        // axis. Applied after the stored matrix, it would swing the shaft around the world's
        // origin.
        const Matrix world = turn * shaft;
        d->SetTransform(TS_WORLD, world.data());
        ShaftBlend(d, r[pf::kMode]);
        d->SetStreamSource(0, buffer, 0, 16);
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
    }
    if (begun)
        EndShafts(d);
}

void DrawLightBeams()
{
    if (!LightBeamsAllowed)
        return;
    // Runs before the checks below, so a map without projectors still gets its light volumes.
    DrawLightVolumes();
    Device* d = D3DDevice;
    if (!d || SceneProjectors.empty())
        return;
    const bool fog = FogEnabled || FogDef;
    Effect* e = SceneEffectSet.Slot(fog ? 1 : 0);
    if (!e)
        return;
    bool begun = false;
    for (size_t i = 0; i < SceneProjectors.size(); ++i) {
        std::vector<uint8_t>* record = Record(int32_t(i));
        if (!record)
            continue;
        std::vector<uint8_t>& r = *record;
        if (!Drawable(r) || r[pf::kKind] != 3 || !InView(r))
            continue;
        uint32_t slices = Get<uint32_t>(r, pf::kSlices);
        if (slices > kMaxProjectorSlices) {
            slices = kMaxProjectorSlices;
            Put(r, pf::kSlices, slices);
        }
        if (!begun) {
            // The level's fog ends at the far plane at the latest, from here on.
            if (fog && FogEnd != -1.0f)
                FogEnd = std::min(FogEnd, ZFar);
            // On failure the function leaves without EndLightRayPass, which is paired only with a
            // successful start.
            if (!deferred::BeginLightRayPass(d, e, fog))
                return;
            begun = true;
        }
        const float startOffset = Get<float>(r, pf::kStartOffset);
        ProjVector(e, "VolRayParam",
            { float(slices - 1), Get<float>(r, pf::kStartWidth) * 0.5f, Get<float>(r, pf::kEndWidth) * 0.5f,
                startOffset });
        // The stored number is a percentage: 150 becomes 1.5.
        e->SetFloat(e->GetParameterByName("VolRayColorIllum"), float(Get<uint32_t>(r, pf::kIllumination)) * 0.01f);
        ProjVector(e, "VolRayStartColor", ColourParam(Get<uint32_t>(r, pf::kStartColour), startOffset));
        ProjVector(e, "VolRayEndColor", ColourParam(Get<uint32_t>(r, pf::kEndColour), startOffset));
        // The distance between neighbouring slices along the axis: a length of 300 in 100 slices
        // gives 3.
        e->SetFloat(e->GetParameterByName("Spot_Dir_Step"), Get<float>(r, pf::kLength) / float(slices));
        const Vector3 eye = GetVector(r, pf::kPosition);
        const Vector3 axis = Axis(r);
        ProjMatrix(e, "World", deferred::LightRayFrame(eye, axis));
        const int32_t slot = Get<int32_t>(r, pf::kTextureSlot);
        if (slot != -1)
            SetMdlTexture(0, slot);
        // Parameters changed while an effect pass is active reach the device only through this
        // call, so it has to come after the last Set and before the draw.
        e->CommitChanges();
        // One call draws the whole beam, with 4 vertices and 2 triangles per slice. No stream or
        // index buffer is bound in this loop, so the draw relies on those in force once the pass
        // has begun.
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4 * slices, 0, 2 * slices);
    }
    if (begun)
        deferred::EndLightRayPass(d, e);
}
