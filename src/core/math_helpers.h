// The engine's own small math layer on top of the vector and matrix library: the game's three-float vector
// `vector3`, point and direction transforms, the camera, cube-face and projection matrix builders, the vector
// length and normalisation routines chosen at start-up, and the centimetre / metre conversions.
// Game positions are in centimetres; the physics engine works in metres.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// Plain 12-byte value type (embedded as-is in binary records). Being a gfx::Vector3, a vector3* can be passed
// to every library function.
struct vector3 : gfx::Vector3 {
    constexpr vector3() = default;
    constexpr vector3(float x_, float y_, float z_)
        : gfx::Vector3(x_, y_, z_)
    { }
    constexpr vector3(const gfx::Vector3& v)
        : gfx::Vector3(v)
    { }

    vector3& set(float x_, float y_, float z_);
    vector3& zero();

    // x*x' + y*y' + z*z', summed in extended precision.
    float dot(const vector3& other) const;
    // out = this x other; out may be this.
    vector3& cross(vector3& out, const vector3& other) const;
    // Unit length in place; a zero vector stays (0, 0, 0).
    vector3& normalize();
    // Scaled to the given length; a zero vector stays (0, 0, 0).
    vector3& setLength(float length);
    float distance(const vector3& point) const;
    // Distance in the horizontal x-z plane.
    float distanceXZ(const vector3& point) const;
    float lenXZ() const;
    // For a direction: out = (0, -atan2(z, x), elevation, positive upward); (0, 0, 0) for a zero vector.
    vector3& toAngles(vector3& out) const;
    // 0xFFRRGGBB from components in 0..1 (x = red), each * 255 truncated.
    uint32_t toColor() const;
    // In place, as a point, with the perspective divide.
    vector3& transformCoord(const gfx::Matrix& matrix);

    // The script API's operators: component-wise, a * b too; division multiplies by the reciprocal.
    constexpr vector3 operator+(const vector3& v) const { return { x + v.x, y + v.y, z + v.z }; }
    constexpr vector3 operator-(const vector3& v) const { return { x - v.x, y - v.y, z - v.z }; }
    constexpr vector3 operator*(const vector3& v) const { return { x * v.x, y * v.y, z * v.z }; }
    constexpr vector3 operator*(float s) const { return { x * s, y * s, z * s }; }
    constexpr vector3 operator/(float s) const
    {
        const float r = 1.0f / s;
        return { x * r, y * r, z * r };
    }
    constexpr vector3 operator-() const { return { -x, -y, -z }; }
    vector3& operator+=(const vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    vector3& operator-=(const vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const vector3& v) const { return x == v.x && y == v.y && z == v.z; }
};
static_assert(sizeof(vector3) == 12);
static_assert(std::is_standard_layout_v<vector3> && std::is_trivially_copyable_v<vector3>);

constexpr vector3 operator*(float s, const vector3& v)
{
    return v * s;
}

// Roll of the camera about its view axis in radians (0 when no roll is active); read by MatrixLookAtRoll.
extern float CameraRoll;
// The current camera view direction; the cube-face builder overwrites it.
extern vector3 CameraViewDir;

// Processor flags, set once at start-up by ReadProcessorFlags: the SSE feature bit kept in place (0 or
// 0x2000000; the console variable "sse") and the 3DNow! flag (0 or 1).
extern int ProcessorSseFlag;
extern int Processor3DNowFlag;
// Fills the two processor flags from the processor's feature bits (both 0 on other processors than x86).
void ReadProcessorFlags();

// Vector length and normalisation, chosen by SelectVectorRoutines. Results may differ from the exact values
// within the precision of a reciprocal square-root estimate.
using VecLengthFunc = float (*)(const gfx::Vector3* v);
using VecNormalizeFunc = gfx::Vector3* (*)(gfx::Vector3* out, const gfx::Vector3* in);
extern VecLengthFunc VecLength;
extern VecNormalizeFunc VecNormalize;
// Installs the routines for the processor flags; run once after ReadProcessorFlags.
void SelectVectorRoutines();

// out = point * matrix without the divide by w; out may be point.
gfx::Vector3* TransformPoint(gfx::Vector3* out, const gfx::Vector3* point, const gfx::Matrix* matrix);
// out = direction * the matrix's upper 3x3.
gfx::Vector3* TransformNormal(gfx::Vector3* out, const gfx::Vector3* direction, const gfx::Matrix* matrix);

// The library's builders as values, for products written as one expression.
inline gfx::Matrix RotationXMatrix(float angle)
{
    gfx::Matrix m;
    gfx::MatrixRotationX(&m, angle);
    return m;
}
inline gfx::Matrix RotationYMatrix(float angle)
{
    gfx::Matrix m;
    gfx::MatrixRotationY(&m, angle);
    return m;
}
inline gfx::Matrix YawPitchRollMatrix(float yaw, float pitch, float roll)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    return m;
}
inline gfx::Matrix TranslationMatrix(float x, float y, float z)
{
    gfx::Matrix m;
    gfx::MatrixTranslation(&m, x, y, z);
    return m;
}
inline gfx::Matrix TranslationMatrix(const gfx::Vector3& v)
{
    return TranslationMatrix(v.x, v.y, v.z);
}

void MatrixSetIdentity(gfx::Matrix* matrix);
void MatrixRotateX(gfx::Matrix* matrix, float angle);
void MatrixRotateY(gfx::Matrix* matrix, float angle);
// Left-handed view matrix of eye looking at `at`, then rolled about the view axis by CameraRoll.
void MatrixLookAtRoll(gfx::Matrix* matrix, const gfx::Vector3* eye, const gfx::Vector3* at, const gfx::Vector3* up);
// Left-handed projection; heightOverWidth is the reciprocal aspect ratio (0.75 for 4:3).
void MatrixPerspectiveFov(gfx::Matrix* matrix, float fovY, float heightOverWidth, float zNear, float zFar);
// Projection of the window left..right, bottom..top at zNear.
void MatrixPerspectiveOffCenter(
    gfx::Matrix* matrix, float left, float right, float top, float bottom, float zNear, float zFar);
// The centred projection of vertical field fovY and aspect s (width / height), its centre moved by i and j pixels
// of a width x height screen.
void MatrixPerspectiveFovOffCenter(
    gfx::Matrix* matrix, float fovY, float s, float zNear, float zFar, float i, float j, float width, float height);
// View from the origin through cube-map face 0..5 (+X, -X, +Y, -Y, +Z, -Z). Another face gives the identity
// and an error in the log.
void CubeFaceViewMatrix(gfx::Matrix* matrix, int face);
// The same from position; the face's direction goes to outDirection (when given) and to CameraViewDir.
void CubeFaceViewMatrixAt(gfx::Matrix* matrix, int face, const gfx::Vector3* position, gfx::Vector3* outDirection);

// Game centimetres to physics metres and back.
inline float CentimetresToMetres(float x)
{
    return x * 0.01f;
}
gfx::Vector3* ToPhysicsVec(gfx::Vector3* out, const gfx::Vector3* v);
gfx::Vector3* FromPhysicsVec(gfx::Vector3* out, const gfx::Vector3* v);
gfx::Vector3* CopyVec3(gfx::Vector3* out, const gfx::Vector3* v);
