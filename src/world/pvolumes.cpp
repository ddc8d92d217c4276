/*
 * Turns level records into oriented boxes and tells whether a point or a person is inside one.
 * PVolumeFromRecord decodes the placement, RebuildPVolume derives the matrix, corners and world
 * bounds from it, and the inside test uses that matrix together with the centre and half size. A
 * volume whose placement changes must therefore be rebuilt before it is tested again. The
 * functions taking an index share the PVolumes table, where removed volumes keep their place so
 * that indexes stay valid.
 */
#include "world/pvolumes.h"

#include "persons/person.h"
#include "persons/persons.h"

#include <cstring>
#include <numbers>

std::vector<PVolume> PVolumes;

namespace {
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int32_t ReadInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

PVolume PVolumeFromRecord(const uint8_t* bytes, uint32_t size)
{
    PVolume v;
    // A longer record is cut; a shorter one leaves its tail zero, because the record array starts
    // cleared.
    std::memcpy(v.record, bytes, size < kPVolumeRecordSize ? size : kPVolumeRecordSize);
    const uint8_t* r = v.record;
    v.removed = r[0];
    v.enabled = r[1];
    for (int i = 0; i < 3; ++i) {
        v.centre[i] = ReadFloat(r + 4 + 4 * i);
        v.halfSize[i] = ReadFloat(r + 16 + 4 * i);
    }
    // The record holds degrees, so 90 becomes about 1.5708. The copy in v.record stays in degrees.
    constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
    v.pitch = ReadFloat(r + 28) * kRadians;
    v.yaw = ReadFloat(r + 32) * kRadians;
    v.roll = ReadFloat(r + 36) * kRadians;
    v.type = ReadInt(r + 40);
    return v;
}

void RebuildPVolume(uint32_t index)
{
    if (index >= PVolumes.size())
        return;
    PVolume& v = PVolumes[index];
    gfx::Matrix toOrigin, rotation, back, tmp, boxToWorld;
    gfx::MatrixTranslation(&toOrigin, -v.centre[0], -v.centre[1], -v.centre[2]);
    gfx::MatrixTranslation(&back, v.centre[0], v.centre[1], v.centre[2]);
    // The inverse is built from the negated angles, not by transposing the forward rotation; the two differ
    // when more than one angle is set, and stored levels were placed against this test.
    gfx::MatrixRotationYawPitchRoll(&rotation, -v.yaw, -v.pitch, -v.roll);
    gfx::MatrixMultiply(&tmp, &toOrigin, &rotation);
    gfx::MatrixMultiply(&v.worldToBox, &tmp, &back);
    gfx::MatrixRotationYawPitchRoll(&rotation, v.yaw, v.pitch, v.roll);
    gfx::MatrixMultiply(&boxToWorld, &rotation, &back);
    // Inverted extremes, so the first corner replaces both.
    for (int i = 0; i < 3; ++i) {
        v.boundsMin[i] = 1000000000.0f;
        v.boundsMax[i] = -1000000000.0f;
    }
    // The bits of c pick the signs: 4 for x, 2 for y, 1 for z. Corner 5 is +x, -y, +z.
    for (int c = 0; c < 8; ++c) {
        const gfx::Vector3 local((c & 4) ? v.halfSize[0] : -v.halfSize[0], (c & 2) ? v.halfSize[1] : -v.halfSize[1],
            (c & 1) ? v.halfSize[2] : -v.halfSize[2]);
        gfx::Vector3 world;
        gfx::Vec3TransformCoord(&world, &local, &boxToWorld);
        const float w[3] = { world.x, world.y, world.z };
        for (int i = 0; i < 3; ++i) {
            v.corners[c][i] = w[i];
            if (w[i] < v.boundsMin[i])
                v.boundsMin[i] = w[i];
            if (w[i] > v.boundsMax[i])
                v.boundsMax[i] = w[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        v.boundsCentre[i] = (v.boundsMin[i] + v.boundsMax[i]) / 2.0f;
        v.boundsHalf[i] = (v.boundsMax[i] - v.boundsMin[i]) / 2.0f;
    }
}

void RefreshWaterVolume(uint32_t index)
{
    if (index < PVolumes.size() && PVolumes[index].type == 5 && PVolumes[index].enabled != 0
        && PVolumes[index].removed == 0)
        RebuildPVolume(index);
}

void BuildPVolumes()
{
    for (uint32_t i = 0; i < PVolumes.size(); ++i) {
        if (PVolumes[i].removed != 0)
            continue;
        RebuildPVolume(i);
        PVolumes[i].actorSlot = 0;
    }
}

bool IsPointInPVolume(const float* point, uint32_t index)
{
    // Only removal is checked; a disabled volume still answers, so callers that care must test
    // enabled themselves.
    if (index >= PVolumes.size() || PVolumes[index].removed != 0)
        return false;
    const PVolume& v = PVolumes[index];
    const gfx::Vector3 p(point[0], point[1], point[2]);
    gfx::Vector3 local;
    gfx::Vec3TransformCoord(&local, &p, &v.worldToBox);
    const float l[3] = { local.x, local.y, local.z };
    // worldToBox turns the point about the centre and moves it back, so the limits lie around the
    // centre: with centre 100 and half size 20, a local 110 passes 80..120. A point on a face, a
    // zero half size or a NaN gives false.
    for (int i = 0; i < 3; ++i)
        if (!(v.centre[i] - v.halfSize[i] < l[i] && l[i] < v.centre[i] + v.halfSize[i]))
            return false;
    return true;
}

bool IsPersonInPVolume(int n, uint32_t v)
{
    const Person* p = GetPerson(n);
    if (!p)
        return false;
    // The corpse lies where the person fell: its position is the one the death left.
    const float point[3] = { p->position.x, p->position.y + 10.0f, p->position.z };
    return IsPointInPVolume(point, v);
}
