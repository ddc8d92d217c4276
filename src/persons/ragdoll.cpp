// Ragdoll settings files and the colliders of ragdoll parts.
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "persons/person_ragdoll.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kMinBoxSize = 0.1f;
constexpr float kMinRoundSize = 0.05f;

uint32_t U32At(const uint8_t* p)
{
    // Copied byte by byte because a field inside a raw record need not be aligned for its type.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float F32At(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A limit takes 16 bytes, four floats in this order, which is why the limit offsets in
// ParseSetting step by 16 from 28 to 92.
phys::JointLimitSoftDesc LimitAt(const uint8_t* p)
{
    phys::JointLimitSoftDesc l;
    l.value = F32At(p);
    l.restitution = F32At(p + 4);
    l.spring = F32At(p + 8);
    l.damping = F32At(p + 12);
    return l;
}

gfx::Vector3 Vec3At(const uint8_t* p)
{
    return gfx::Vector3(F32At(p), F32At(p + 4), F32At(p + 8));
}

// One record; false for a joint motion the joint does not know.
bool ParseSetting(const uint8_t* raw, RagdollSetting& s)
{
    s.bone = int32_t(U32At(raw));
    // The six motions fill bytes 4 to 27. Each is checked before the cast, so no value outside
    // 0..2 ever reaches the enum; on failure s is left half filled and must not be used.
    phys::D6Motion motions[6];
    for (int i = 0; i < 6; ++i) {
        uint32_t m = U32At(raw + 4 + 4 * i);
        if (m > 2)
            return false;
        motions[i] = phys::D6Motion(m);
    }
    s.joint.xMotion = motions[0];
    s.joint.yMotion = motions[1];
    s.joint.zMotion = motions[2];
    s.joint.twistMotion = motions[3];
    s.joint.swing1Motion = motions[4];
    s.joint.swing2Motion = motions[5];
    s.joint.linearLimit = LimitAt(raw + 28);
    s.joint.twistLimit.high = LimitAt(raw + 44);
    s.joint.twistLimit.low = LimitAt(raw + 60);
    s.joint.swing1Limit = LimitAt(raw + 76);
    s.joint.swing2Limit = LimitAt(raw + 92);
    s.axisAngles = Vec3At(raw + 108);
    s.anchor = Vec3At(raw + 120);
    s.material = U32At(raw + 132);
    s.partValue = F32At(raw + 136);
    // The matrix is stored row by row, 16 bytes a row. Row 3, the translation that DescribePart
    // reads, starts at 140 + 48 = 188, and the record's last float ends at byte 204.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s.pose.m[r][c] = F32At(raw + 140 + 16 * r + 4 * c);
    return true;
}

} // namespace

std::string RagdollSettingsPath(const std::string& meshPath)
{
    size_t dot = meshPath.find_last_of('.');
    size_t slash = meshPath.find_last_of("/\\");
    // A dot before the last slash belongs to a folder name: "a.b/hero" gives "a.b/hero.rgd", while
    // "a.b/hero.x" also gives "a.b/hero.rgd".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return meshPath + ".rgd";
    return meshPath.substr(0, dot) + ".rgd";
}

bool ReadRagdollSettings(std::vector<RagdollSetting>& settings, FsFile& file, const std::string& path)
{
    settings.clear();
    uint32_t count = 0;
    if (file.Read(&count, 4, 1) != 1) {
        LOG_ERROR("%s damaged ragdoll settings: no record count", path.c_str());
        return false;
    }
    // The product is taken in 64 bits: with 204 bytes a record, a count of 0x40000000 would wrap
    // to 0 in 32 bits and pass the check. Testing before reserve also keeps a damaged count from
    // asking for a huge allocation.
    uint64_t need = uint64_t(count) * kRagdollSettingSize;
    if (need > uint64_t(file.size - file.position)) {
        LOG_ERROR("%s damaged ragdoll settings: %u records need %llu bytes, %u left", path.c_str(), count,
            static_cast<unsigned long long>(need), file.size - file.position);
        return false;
    }
    settings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[kRagdollSettingSize];
        file.Read(raw, sizeof raw, 1);
        RagdollSetting s;
        if (!ParseSetting(raw, s)) {
            LOG_ERROR(
                "%s damaged ragdoll settings: record %u has a joint motion other than 0, 1 or 2", path.c_str(), i);
            // One bad record drops the whole list, so the caller gets either all settings or none.
            settings.clear();
            return false;
        }
        settings.push_back(s);
    }
    return true;
}

// A missing or damaged file leaves the list empty. BuildRagdoll goes on with that: its parts then
// get default values and no joints.
bool LoadRagdollSettings(std::vector<RagdollSetting>& settings, const std::string& path)
{
    settings.clear();
    FsFile* file = GetFileSystem()->Open(path);
    if (!file) {
        LOG_ERROR("%s not found ragdoll settings ", path.c_str());
        return false;
    }
    bool ok = ReadRagdollSettings(settings, *file, path);
    GetFileSystem()->Close(file);
    return ok;
}

// Builds the description for one collider kind, owned by the caller. Sizes are expected in metres.
// A size of exactly 0 is refused with a log line, whereas a small or negative one is raised to the
// minimum. Null means that the bone gets no actor.
std::unique_ptr<phys::ShapeDesc> CreateRagdollShapeDesc(
    int kind, const std::string& meshName, const gfx::Vector3& size, float radius, float height)
{
    const char* name = meshName.c_str();
    switch (kind) {
    case 0: {
        if (size.x == 0.0f || size.y == 0.0f || size.z == 0.0f) {
            LOG_ERROR("Wrong box collider from [%s] with x=%f,y=%f,z=%f", name, size.x, size.y, size.z);
            return nullptr;
        }
        auto box = std::make_unique<phys::BoxShapeDesc>();
        box->dimensions
            = phys::Vec3(std::max(size.x, kMinBoxSize), std::max(size.y, kMinBoxSize), std::max(size.z, kMinBoxSize));
        if (!box->isValid()) {
            LOG_ERROR("Wrong NxBoxShapeDesc createg from [%s]", name);
            return nullptr;
        }
        return box;
    }
    case 1:
        LOG_ERROR("Cylindrical collider not support in PhysX [%s]", name);
        return nullptr;
    case 2: {
        if (radius == 0.0f || height == 0.0f) {
            LOG_ERROR("Wrong capsule collider from [%s] with radius=%f,height=%f", name, radius, height);
            return nullptr;
        }
        auto capsule = std::make_unique<phys::CapsuleShapeDesc>();
        capsule->radius = std::max(radius, kMinRoundSize);
        capsule->height = std::max(height, kMinRoundSize);
        if (!capsule->isValid()) {
            LOG_ERROR("Wrong NxCapsuleShapeDesc createg from [%s]", name);
            return nullptr;
        }
        return capsule;
    }
    case 3: {
        if (radius == 0.0f) {
            LOG_ERROR("Wrong sphere collider from [%s] with radius=%f", name, radius);
            return nullptr;
        }
        auto sphere = std::make_unique<phys::SphereShapeDesc>();
        sphere->radius = std::max(radius, kMinRoundSize);
        if (!sphere->isValid()) {
            LOG_ERROR("Wrong NxSphereShapeDesc createg from [%s]", name);
            return nullptr;
        }
        return sphere;
    }
    // An unknown kind yields null without a log line, unlike kind 1.
    default:
        return nullptr;
    }
}
