#include "world/scene_file.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "persons/camera.h"
#include "persons/person_files.h"
#include "persons/persons.h"
#include "world/joint_nak_setup.h"
#include "world/level_portals.h"
#include "world/map_reader.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstring>
#include <utility>
#include <vector>

SceneSummary LastScene;

namespace {
constexpr int32_t kWaypointRecordSize = 52;
}

namespace {

// Reads past the end give zeros, as a short read leaves a zero-filled field.
class SceneReader {
public:
    SceneReader(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    { }
    void Bytes(void* out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t have = pos_ < size_ ? size_ - pos_ : 0;
        std::memcpy(out, data_ + pos_, n < have ? n : have);
        pos_ += n < have ? n : have;
    }
    int32_t Int()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    uint32_t UInt() { return uint32_t(Int()); }
    float Float()
    {
        const int32_t i = Int();
        float f;
        std::memcpy(&f, &i, 4);
        return f;
    }
    uint8_t Byte()
    {
        uint8_t b;
        Bytes(&b, 1);
        return b;
    }
    // A record size field; absent at the end of the file it takes the fallback.
    int32_t RecordSize(int32_t fallback) { return Ended() ? fallback : Int(); }
    void Skip(uint64_t n) { pos_ = n < Remaining() ? pos_ + size_t(n) : size_; }
    bool Ended() const { return pos_ >= size_; }
    uint64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    size_t Offset() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Staged {
    std::vector<Waypoint> waypoints;
    std::vector<LevelPortal> portals;
    std::vector<Trigger> triggers;
    std::vector<PVolume> volumes;
    SceneSummary summary;
};

float F(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int32_t I(const uint8_t* p)
{
    int32_t i;
    std::memcpy(&i, p, 4);
    return i;
}

// The count and record size of a section must fit the system's record and the bytes left in the file. Records
// that take no bytes of the file (size 0, or a file that ended before the section: its records stay zero) are
// bounded by count alone.
bool SectionFits(const char* section, uint32_t count, int32_t recordSize, int32_t systemSize, SceneReader& r)
{
    if (count == 0)
        return true; // nothing is read with the size (an ended file's smoke fallback is larger than the record)
    if (recordSize < 0 || recordSize > systemSize) {
        LOG_ERROR("Scene file: %s record size %d is beyond %d", section, recordSize, systemSize);
        return false;
    }
    // A record cut by the file's end is damage: its owner's reader, which reads the section again, refuses it.
    if (recordSize > 0 && !r.Ended() && uint64_t(count) * uint64_t(recordSize) > r.Remaining()) {
        LOG_ERROR("Scene file: %u %s records do not fit the file", count, section);
        return false;
    }
    if ((recordSize == 0 || r.Ended()) && count > 65536) {
        LOG_ERROR("Scene file: %u empty %s records", count, section);
        return false;
    }
    return true;
}

LevelPortal PortalFromRecord(const uint8_t* r)
{
    LevelPortal p;
    p.enabled = r[0];
    std::memcpy(p.targetLevel, r + 1, 263);
    p.targetLevel[262] = 0;
    for (int i = 0; i < 3; ++i) {
        p.position[i] = F(r + 264 + 4 * i);
        p.corner1[i] = F(r + 276 + 4 * i);
        p.corner2[i] = F(r + 288 + 4 * i);
    }
    p.yaw = F(r + 300);
    p.off = r[320];
    p.scriptedExit = r[321];
    std::memcpy(p.arrivalName, r + 322, 256);
    p.arrivalName[255] = 0;
    p.isArrivalPoint = r[578];
    std::memcpy(p.name, r + 579, 256);
    p.name[255] = 0;
    p.scriptedExit2 = r[835];
    for (int c = 0; c < 16; ++c) {
        const uint8_t* q = r + 980 + 12 * c;
        p.conditions[c] = { q[0], I(q + 4), uint32_t(I(q + 8)) };
    }
    p.exitCounter = I(r + 1172);
    p.savedByte = r[1256];
    return p;
}

bool ReadWaypoints(SceneReader& r, Staged& s)
{
    const uint32_t count = r.UInt();
    const int32_t size = r.RecordSize(kWaypointRecordSize);
    if (!SectionFits("waypoint", count, size, kWaypointRecordSize, r))
        return false;
    s.waypoints.resize(count);
    std::vector<uint8_t> rec(kWaypointRecordSize);
    for (Waypoint& w : s.waypoints) {
        std::fill(rec.begin(), rec.end(), 0);
        r.Bytes(rec.data(), size_t(size));
        w.group = I(&rec[0]);
        for (int i = 0; i < 3; ++i)
            w.position[i] = F(&rec[4 + 4 * i]);
        w.enabled = rec[16];
        w.locked = rec[28];
        // The switch group, busy time and run-time byte start cleared.
        const uint32_t links = uint32_t(I(&rec[20]));
        if (uint64_t(links) * 4 > r.Remaining()) {
            LOG_ERROR("Scene file: waypoint link list of %u entries runs past the file", links);
            return false;
        }
        w.links.resize(links);
        for (int32_t& link : w.links) {
            link = r.Int();
            if (link < 0 || uint32_t(link) >= count) {
                LOG_ERROR("Scene file: waypoint link %d outside the %u waypoints", link, count);
                return false;
            }
        }
    }
    return true;
}

template <typename Make>
bool ReadRecords(SceneReader& r, const char* section, int32_t systemSize, uint32_t count, int32_t size, Make make)
{
    if (!SectionFits(section, count, size, systemSize, r))
        return false;
    std::vector<uint8_t> rec(static_cast<size_t>(systemSize));
    for (uint32_t i = 0; i < count; ++i) {
        std::fill(rec.begin(), rec.end(), 0);
        r.Bytes(rec.data(), size_t(size));
        make(rec.data());
    }
    return true;
}

bool SkipRecords(SceneReader& r, const char* section, int32_t systemSize, uint32_t* countOut, uint32_t maxCount = 0)
{
    const uint32_t count = r.UInt();
    const int32_t size = r.Int();
    if (maxCount != 0 && count > maxCount) {
        LOG_ERROR("Scene file: %u %s records, more than %u", count, section, maxCount);
        return false;
    }
    if (!SectionFits(section, count, size, systemSize, r))
        return false;
    r.Skip(uint64_t(count) * uint64_t(size));
    *countOut = count;
    return true;
}

std::string FixedString(SceneReader& r)
{
    char buffer[257] = {};
    r.Bytes(buffer, 256);
    return buffer;
}

bool ReadScene(SceneReader& r, Staged& s)
{
    SceneSummary& sum = s.summary;
    r.Int();
    r.Int();
    if (!ReadWaypoints(r, s))
        return false;
    {
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "portal", kLevelPortalRecordSize, count, size,
                [&](const uint8_t* rec) { s.portals.push_back(PortalFromRecord(rec)); }))
            return false;
    }
    // Nak model records belong to the model table's own reader; the joint section below needs their count.
    sum.nakModelOffset = r.Offset();
    if (!SkipRecords(r, "Nak model", kSceneNakModelSize, &sum.nakModels, kSceneMaxNakModels))
        return false;
    {
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!SectionFits("projector", count, size, kSceneProjectorSize, r))
            return false;
        std::vector<uint8_t> rec(kSceneProjectorSize);
        for (uint32_t i = 0; i < count; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            r.Bytes(rec.data(), size_t(size));
            const uint64_t mesh = uint64_t(uint32_t(I(&rec[204]))) * 12 + uint64_t(uint32_t(I(&rec[208]))) * 2;
            if (mesh > r.Remaining()) {
                LOG_ERROR("Scene file: projector %u mesh runs past the file", i);
                return false;
            }
            r.Skip(mesh);
        }
        sum.projectors = count;
    }
    {
        r.Int();
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "trigger", kTriggerRecordSize, count, size,
                [&](const uint8_t* rec) { s.triggers.push_back(TriggerFromRecord(rec, kTriggerRecordSize)); }))
            return false;
    }
    uint32_t monsterGenerators = 0;
    if (!SkipRecords(r, "monster generator", INT32_MAX, &monsterGenerators))
        return false;
    // Persons are created by the person owner; their count and sizes are checked here.
    sum.personOffset = r.Offset();
    if (!SkipRecords(r, "person", kScenePersonSize, &sum.persons, kSceneMaxPersons))
        return false;
    if (!SkipRecords(r, "tool", kSceneToolSize, &sum.tools, kSceneMaxTools))
        return false;
    if (!SkipRecords(r, "EAX zone", kSceneEaxZoneSize, &sum.eaxZones))
        return false;
    r.Byte();
    {
        const uint32_t count = r.UInt();
        const int32_t size = r.RecordSize(kSceneSoundEmitterSize);
        if (!SectionFits("sound emitter", count, size, kSceneSoundEmitterSize, r))
            return false;
        r.Skip(uint64_t(count) * uint64_t(size));
        sum.soundEmitters = count;
    }
    {
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "PVolume", kPVolumeRecordSize, count, size,
                [&](const uint8_t* rec) { s.volumes.push_back(PVolumeFromRecord(rec, kPVolumeRecordSize)); }))
            return false;
    }
    {
        const uint32_t count = r.UInt();
        if (count > kSceneMaxSmokeEmitters) {
            LOG_ERROR("Scene file: %u smoke emitters, more than %u", count, kSceneMaxSmokeEmitters);
            return false;
        }
        const int32_t size = r.RecordSize(4096);
        if (!SectionFits("smoke emitter", count, size, kSceneSmokeEmitterSize, r))
            return false;
        r.Skip(uint64_t(count) * uint64_t(size));
        sum.smokeEmitters = count;
    }
    sum.ambienceLoop = FixedString(r);
    sum.ambienceLoopVolume = r.Int();
    sum.ambienceRandom = FixedString(r);
    sum.ambienceRandomVolume = r.Int();
    sum.ambiencePause = r.UInt();
    sum.ambienceSpread = r.UInt();
    {
        const int32_t size = r.Int();
        if (!SectionFits("Nak joint", sum.nakModels, size, kSceneNakJointSize, r))
            return false;
        sum.nakJointOffset = r.Offset();
        sum.nakJointSize = size_t(size);
        r.Skip(uint64_t(sum.nakModels) * uint64_t(size));
    }
    sum.fog = r.Byte();
    sum.fogStart = r.Float();
    sum.fogEnd = r.Float();
    sum.fogColour = r.UInt();
    if (sum.fogStart > sum.fogEnd && sum.fogEnd != -1.0f)
        std::swap(sum.fogStart, sum.fogEnd);
    if (sum.fog == 0)
        sum.fogColour = 0;
    r.Byte();
    r.Byte();
    sum.secondMusic = FixedString(r);
    FixedString(r); // the level description's MUSIC key replaces this name
    r.Skip(2 + 8 + 3 + 4);
    {
        const uint32_t count = r.UInt();
        const int32_t size = r.RecordSize(kSceneLightBoltSize);
        if (!SectionFits("light bolt", count, size, kSceneLightBoltSize, r))
            return false;
        r.Skip(uint64_t(count) * uint64_t(size));
        sum.lightBolts = count;
    }
    r.Int();
    r.Skip(256);
    {
        const bool present = !r.Ended(); // an older file ends before the section and keeps the cameras
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!SectionFits("script camera", count, size, kSceneScriptCameraSize, r))
            return false;
        const uint64_t bytes = uint64_t(count) * (uint64_t(size) + 4);
        if (present && bytes > r.Remaining()) {
            LOG_ERROR("Scene file: %u script camera records do not fit the file", count);
            return false;
        }
        sum.scriptCameraOffset = r.Offset();
        sum.scriptCameraSize = size;
        sum.scriptCamerasPresent = present;
        r.Skip(bytes);
        sum.scriptCameras = count;
    }
    return true;
}

} // namespace

bool LoadSceneFromMemory(const uint8_t* data, size_t size)
{
    SceneReader reader(data, size);
    Staged staged;
    if (!ReadScene(reader, staged)) {
        LOG_ERROR("Scene file refused; the level keeps its previous scene tables");
        return false;
    }
    Waypoints = std::move(staged.waypoints);
    BuildNextHopMatrix();
    LevelPortals = std::move(staged.portals);
    InitZonePortals();
    Triggers = std::move(staged.triggers);
    PVolumes = std::move(staged.volumes);
    BuildPVolumes();
    LastScene = std::move(staged.summary);
    if (LastScene.scriptCamerasPresent)
        LoadScriptCameras(data + LastScene.scriptCameraOffset, LastScene.scriptCameras, LastScene.scriptCameraSize);
    LOG_INFO("Scene: %zu waypoints, %zu portals, %zu triggers, %zu PVolumes", Waypoints.size(), LevelPortals.size(),
        Triggers.size(), PVolumes.size());
    return true;
}

bool LoadScene(const char* path)
{
    PersonCount = 0;
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs != nullptr ? fs->Open(path) : nullptr;
    if (file == nullptr) {
        LOG_ERROR("Scene file \"%s\" cannot be opened", path);
        return false;
    }
    const bool ok = LoadSceneFromMemory(file->Data(), file->size);
    if (ok) {
        // The whole file was checked above; the owners read their own sections again from their offsets.
        MapReader nakReader(file->Data(), file->size);
        if (!nakReader.Skip(LastScene.nakModelOffset) || !LoadNakModels(nakReader))
            LOG_ERROR("Scene file \"%s\": the Nak models were not loaded", path);
        else
            LoadNakJoints(file->Data() + LastScene.nakJointOffset,
                LastScene.nakJointOffset < file->size ? file->size - LastScene.nakJointOffset : 0,
                LastScene.nakJointSize);
        if (file->Seek(long(LastScene.personOffset), 0) != 0 || !LoadScenePersons(*file))
            LOG_ERROR("Scene file \"%s\": the persons were not loaded", path);
    }
    fs->Close(file);
    return ok;
}
