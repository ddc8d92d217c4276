/*
 * Holds the out-of-line arithmetic of vector3, the processor-dependent length routines and the
 * matrix builders, and leaves several transforms to the gfx library. ReadProcessorFlags has to run
 * before SelectVectorRoutines, which turns the two flags into the targets of VecLength and
 * VecNormalize; until then both pointers hold their default routines. Vectors are rows multiplied
 * from the left, so the fourth matrix row holds the translation. Two globals tie the builders to
 * the camera: MatrixLookAtRoll reads CameraRoll, and CubeFaceViewMatrixAt writes CameraViewDir.
 */
#include "core/math_helpers.h"

#include <algorithm>
#include <cmath>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "core/LogMgr.h"

float CameraRoll = 0.0f;
vector3 CameraViewDir(0.0f, 0.0f, 1.0f);

int ProcessorSseFlag = 0;
int Processor3DNowFlag = 0;

namespace {

// Truncates c * scale toward zero into 0..255; out-of-range and NaN components are clamped so that one channel
// never spills into the next.
uint32_t ScaleToByte(float c, float scale)
{
    const float v = c * scale;
    // Written as a negated test because every comparison with NaN is false, so NaN leaves here
    // too. Converting NaN or a value of -1 or below to an unsigned integer would be undefined.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint32_t>(v);
}

// Sum of squares and square root in extended precision (the routine for processors without SSE).
float PlainVecLength(const gfx::Vector3* v)
{
    // Each component is widened before it is multiplied, so squares beyond the float range
    // survive: 1e20 squared is 1e40, while a float ends near 3.4e38.
    const long double d = static_cast<long double>(v->x) * v->x + static_cast<long double>(v->y) * v->y
        + static_cast<long double>(v->z) * v->z;
    if (d == 0.0L)
        return 0.0f;
    return static_cast<float>(std::sqrt(d));
}

// Sum of squares and square root in single precision.
float SingleVecLength(const gfx::Vector3* v)
{
    const float d = v->x * v->x + v->y * v->y + v->z * v->z;
    if (d == 0.0f)
        return 0.0f;
    return std::sqrt(d);
}

// Length and normalisation through one reciprocal square root (d * r and v * r). The exact reciprocal stands in
// for the processor's estimate; callers already accept the estimate's error.
float ReciprocalVecLength(const gfx::Vector3* v)
{
    const float d = v->x * v->x + v->y * v->y + v->z * v->z;
    if (d == 0.0f)
        return 0.0f;
    // d / sqrt(d) equals sqrt(d): for (3, 4, 0), d is 25, the reciprocal root 0.2 and the result
    // 5. Without the zero test above, a zero vector would give 0 * infinity, which is NaN.
    return d * (1.0f / std::sqrt(d));
}

gfx::Vector3* ReciprocalVecNormalize(gfx::Vector3* out, const gfx::Vector3* in)
{
    const float d = in->x * in->x + in->y * in->y + in->z * in->z;
    if (d == 0.0f) {
        *out = gfx::Vector3();
        return out;
    }
    const float r = 1.0f / std::sqrt(d);
    *out = gfx::Vector3(in->x * r, in->y * r, in->z * r);
    return out;
}

// The up vector must not be parallel to the direction, or the look-at matrix has no defined right
// axis. That is why the two faces along y use the z axis as up.
struct CubeFace {
    gfx::Vector3 direction;
    gfx::Vector3 up;
};

// The cube-map faces in the device's order.
constexpr CubeFace kCubeFaces[6] = {
    { { 1, 0, 0 }, { 0, 1, 0 } },
    { { -1, 0, 0 }, { 0, 1, 0 } },
    { { 0, 1, 0 }, { 0, 0, -1 } },
    { { 0, -1, 0 }, { 0, 0, 1 } },
    { { 0, 0, 1 }, { 0, 1, 0 } },
    { { 0, 0, -1 }, { 0, 1, 0 } },
};

[[nodiscard]] const CubeFace* FindCubeFace(int face, const char* caller)
{
    if (face < 0 || face >= 6) {
        LOG_ERROR("%s: no cube face %d", caller, face);
        return nullptr;
    }
    return &kCubeFaces[face];
}

} // namespace

// Both pointers are valid before SelectVectorRoutines has run.
VecLengthFunc VecLength = PlainVecLength;
VecNormalizeFunc VecNormalize = gfx::Vec3Normalize;

// ---- vector3

vector3& vector3::set(float x_, float y_, float z_)
{
    x = x_;
    y = y_;
    z = z_;
    return *this;
}

vector3& vector3::zero()
{
    return set(0.0f, 0.0f, 0.0f);
}

float vector3::dot(const vector3& other) const
{
    const long double d = static_cast<long double>(x) * other.x + static_cast<long double>(y) * other.y
        + static_cast<long double>(z) * other.z;
    return static_cast<float>(d);
}

vector3& vector3::cross(vector3& out, const vector3& other) const
{
    // Computed into a local first, so out may also be the other operand.
    const vector3 r(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
    out = r;
    return out;
}

vector3& vector3::normalize()
{
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0f)
        return zero();
    const float inv = 1.0f / len;
    x *= inv;
    y *= inv;
    z *= inv;
    return *this;
}

vector3& vector3::setLength(float length)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0f)
        return zero();
    // A negative length reverses the vector: (0, 0, 2) with length -3 becomes (0, 0, -3).
    const float scale = length / len;
    x *= scale;
    y *= scale;
    z *= scale;
    return *this;
}

float vector3::distance(const vector3& point) const
{
    const float dx = x - point.x, dy = y - point.y, dz = z - point.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float vector3::distanceXZ(const vector3& point) const
{
    const float dx = x - point.x, dz = z - point.z;
    return std::sqrt(dx * dx + dz * dz);
}

float vector3::lenXZ() const
{
    return std::sqrt(x * x + z * z);
}

vector3& vector3::toAngles(vector3& out) const
{
    const double lenSq = double(x) * x + double(y) * y + double(z) * z;
    if (lenSq == 0.0) {
        out.zero();
        return out;
    }
    // Clamped so that rounding can never push acos outside its domain.
    const double ratio = std::min(1.0, std::sqrt(double(x) * x + double(z) * z) / std::sqrt(lenSq));
    // acos of a ratio in 0..1 yields only 0 to pi/2, so the sign has to come from y. For (1, -1,
    // 0) the ratio is 0.7071 and the elevation -0.785.
    double elevation = std::acos(ratio);
    if (y < 0.0f)
        elevation = -elevation;
    out.set(0.0f, static_cast<float>(-std::atan2(double(z), double(x))), static_cast<float>(elevation));
    return out;
}

uint32_t vector3::toColor() const
{
    // (1, 0.5, 0) gives the bytes 255, 127 and 0, hence 0xFFFF7F00; 127.5 is truncated, not
    // rounded.
    return 0xFF000000u | (ScaleToByte(x, 255.0f) << 16) | (ScaleToByte(y, 255.0f) << 8) | ScaleToByte(z, 255.0f);
}

vector3& vector3::transformCoord(const gfx::Matrix& matrix)
{
    gfx::Vec3TransformCoord(this, this, &matrix);
    return *this;
}

// ---- Processor routines

void ReadProcessorFlags()
{
    ProcessorSseFlag = 0;
    Processor3DNowFlag = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        ProcessorSseFlag = static_cast<int>(edx & 0x2000000u);
    // The feature leaf 0x80000001 is read only if the processor reports extended leaves beyond
    // 0x80000000; otherwise the flag stays 0.
    const unsigned highestExtended = __get_cpuid_max(0x80000000u, nullptr);
    if (highestExtended > 0x80000000u && __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx))
        Processor3DNowFlag = (edx & 0x80000000u) ? 1 : 0;
#endif
}

void SelectVectorRoutines()
{
    VecNormalize = gfx::Vec3Normalize;
    VecLength = PlainVecLength;
    if (ProcessorSseFlag)
        VecLength = SingleVecLength;
    // Tested last, so these routines win when both flags are set. VecNormalize is replaced only
    // here; the SSE flag affects the length alone.
    if (Processor3DNowFlag) {
        VecNormalize = ReciprocalVecNormalize;
        VecLength = ReciprocalVecLength;
    }
}

// ---- Transforms and matrix builders

gfx::Vector3* TransformPoint(gfx::Vector3* out, const gfx::Vector3* point, const gfx::Matrix* m)
{
    // w is not computed, so a projection matrix needs vector3::transformCoord instead.
    const float x = point->x, y = point->y, z = point->z;
    *out = gfx::Vector3(x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
        x * m->_13 + y * m->_23 + z * m->_33 + m->_43);
    return out;
}

gfx::Vector3* TransformNormal(gfx::Vector3* out, const gfx::Vector3* direction, const gfx::Matrix* m)
{
    return gfx::Vec3TransformNormal(out, direction, m);
}

void MatrixSetIdentity(gfx::Matrix* matrix)
{
    gfx::MatrixIdentity(matrix);
}

void MatrixRotateX(gfx::Matrix* matrix, float angle)
{
    gfx::MatrixRotationX(matrix, angle);
}

void MatrixRotateY(gfx::Matrix* matrix, float angle)
{
    gfx::MatrixRotationY(matrix, angle);
}

void MatrixLookAtRoll(gfx::Matrix* matrix, const gfx::Vector3* eye, const gfx::Vector3* at, const gfx::Vector3* up)
{
    gfx::MatrixLookAtLH(matrix, eye, at, up);
    gfx::Matrix roll;
    gfx::MatrixRotationZ(&roll, CameraRoll);
    // The roll is the right-hand factor, so it acts on points already in view space, where the
    // view axis is z.
    gfx::MatrixMultiply(matrix, matrix, &roll);
}

void MatrixPerspectiveFov(gfx::Matrix* matrix, float fovY, float heightOverWidth, float zNear, float zFar)
{
    // The cotangent of half the field: 90 degrees gives 1, and with heightOverWidth 0.75 _11
    // becomes 0.75. After the divide by w, depth is 0 at zNear and 1 at zFar, so the two must
    // differ.
    const float c = std::cos(fovY * 0.5f) / std::sin(fovY * 0.5f);
    *matrix = gfx::Matrix();
    matrix->_11 = c * heightOverWidth;
    matrix->_22 = c;
    matrix->_33 = zFar / (zFar - zNear);
    matrix->_34 = 1.0f;
    matrix->_43 = -zNear * zFar / (zFar - zNear);
}

void MatrixPerspectiveOffCenter(
    gfx::Matrix* matrix, float left, float right, float top, float bottom, float zNear, float zFar)
{
    *matrix = gfx::Matrix();
    matrix->_11 = 2.0f * zNear / (right - left);
    matrix->_22 = 2.0f * zNear / (top - bottom);
    // This and the next term are zero for a window symmetric about the axis.
    matrix->_31 = (left + right) / (right - left);
    matrix->_32 = (top + bottom) / (top - bottom);
    matrix->_33 = zFar / (zFar - zNear);
    matrix->_34 = 1.0f;
    matrix->_43 = -zNear * zFar / (zFar - zNear);
}

void MatrixPerspectiveFovOffCenter(
    gfx::Matrix* matrix, float fovY, float s, float zNear, float zFar, float i, float j, float width, float height)
{
    // a and b are the half height and half width of the window at zNear, so 2b / width is the size
    // of one pixel there. With width 800 and i = 80, x0 is -0.2b and _31 comes out as -0.2.
    const float a = zNear * std::tan(fovY * 0.5f);
    const float b = a * s;
    const float x0 = -(2.0f * b / width) * i;
    const float y0 = -(2.0f * a / height) * j;
    MatrixPerspectiveOffCenter(matrix, x0 - b, x0 + b, y0 + a, y0 - a, zNear, zFar);
}

void CubeFaceViewMatrix(gfx::Matrix* matrix, int face)
{
    const CubeFace* f = FindCubeFace(face, "CubeFaceViewMatrix");
    if (!f) {
        // The matrix is still written for a bad face, so the caller never works with its old
        // contents.
        gfx::MatrixIdentity(matrix);
        return;
    }
    const gfx::Vector3 origin;
    gfx::MatrixLookAtLH(matrix, &origin, &f->direction, &f->up);
}

void CubeFaceViewMatrixAt(gfx::Matrix* matrix, int face, const gfx::Vector3* position, gfx::Vector3* outDirection)
{
    const CubeFace* f = FindCubeFace(face, "CubeFaceViewMatrixAt");
    // On this path outDirection and CameraViewDir keep their previous values.
    if (!f) {
        gfx::MatrixIdentity(matrix);
        return;
    }
    // The look-at target is a point, not a direction, so the face axis is added to the position.
    const gfx::Vector3 at = *position + f->direction;
    gfx::MatrixLookAtLH(matrix, position, &at, &f->up);
    if (outDirection)
        *outDirection = f->direction;
    CameraViewDir = f->direction;
}

// ---- Units

gfx::Vector3* ToPhysicsVec(gfx::Vector3* out, const gfx::Vector3* v)
{
    *out = gfx::Vector3(v->x * 0.01f, v->y * 0.01f, v->z * 0.01f);
    // 180 becomes 1.8. As 0.01 has no exact float form, a round trip through FromPhysicsVec may
    // differ in the last bits.
    return out;
}

gfx::Vector3* FromPhysicsVec(gfx::Vector3* out, const gfx::Vector3* v)
{
    *out = gfx::Vector3(v->x * 100.0f, v->y * 100.0f, v->z * 100.0f);
    return out;
}

gfx::Vector3* CopyVec3(gfx::Vector3* out, const gfx::Vector3* v)
{
    *out = *v;
    return out;
}
