/*
 * Loads a level's scene by checking the whole image first and changing the global tables
 * afterwards. ReadScene walks the sections in file order, decodes waypoints, portals, triggers and
 * PVolumes into a Staged object, and notes offset, count and size for sections that other
 * subsystems read. Only after a full pass does LoadSceneFromMemory move the staged tables into
 * place and call those subsystems' loaders. LoadScene wraps this with opening the file, then lets
 * the Nak model, joint and person loaders read their parts before the file is closed. The image
 * has no directory of sections, so each read must consume exactly its bytes or everything after it
 * is misread.
 */
#include "world/scene_file.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "effects/scene_effects_tables.h"
#include "persons/camera.h"
#include "persons/person_files.h"
#include "persons/persons.h"
#include "sound/scene_sounds.h"
#include "weapons/scene_tools.h"
#include "world/joint_nak_setup.h"
#include "world/level_portals.h"
#include "world/map_reader.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// Replaced only by an accepted image. Its offsets count from the start of that image and mean
// nothing against another one.
SceneSummary LastScene;

namespace {
// Upper limit for a waypoint record in the file; shorter records are padded with zeros.
constexpr int32_t kWaypointRecordSize = 52;
}

namespace {

// Reads past the end give zeros; the reader remembers the section in which the file first ran out.
class SceneReader {
public:
    SceneReader(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    { }
    // Clears the output first, so a short read leaves zeros in the tail. Asking for 4 bytes with 3
    // left copies three, leaves the fourth zero, marks the section as cut and stops at the end.
    void Bytes(void* out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t have = pos_ < size_ ? size_ - pos_ : 0;
        // Only the first shortfall is kept, since later reads fall short too and would hide where
        // the file really ended.
        if (n > have && cutIn_ == nullptr)
            cutIn_ = section_;
        const size_t take = n < have ? n : have;
        if (take > 0)
            std::memcpy(out, data_ + pos_, take);
        pos_ += take;
    }
    // Names the section the next reads belong to.
    void Section(const char* name) { section_ = name; }
    // The section in which the file ended, or null while every read was whole.
    const char* CutIn() const { return cutIn_; }
    int32_t Int()
    {
        uint8_t b[4];
        Bytes(b, 4);
        // Assembled byte by byte as little-endian, whatever the machine's own order.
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
    void Skip(uint64_t n)
    {
        if (n > Remaining() && cutIn_ == nullptr)
            cutIn_ = section_;
        // The comparison is made in 64 bits before narrowing, so a huge n ends at size_ and cannot
        // wrap the position.
        pos_ = n < Remaining() ? pos_ + size_t(n) : size_;
    }
    bool Ended() const { return pos_ >= size_; }
    uint64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    size_t Offset() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    const char* section_ = "header";
    const char* cutIn_ = nullptr;
};

// Holds the decoded tables until the whole image is accepted; a refused image is dropped with this
// object and the globals stay as they were.
struct Staged {
    std::vector<Waypoint> waypoints;
    std::vector<LevelPortal> portals;
    std::vector<Trigger> triggers;
    std::vector<PVolume> volumes;
    SceneSummary summary;
};

// Copies the bytes instead of casting the pointer, so p needs no alignment.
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
// that take no bytes of the file (size 0) are bounded by count alone.
bool SectionFits(const char* section, uint32_t count, int32_t recordSize, int32_t systemSize, SceneReader& r)
{
    if (count == 0)
        return true; // nothing is read with the size
    // A negative size must be refused before the unsigned cast below, which would turn it into an
    // enormous one.
    if (recordSize < 0 || recordSize > systemSize) {
        LOG_ERROR("Scene file: %s record size %d is beyond %d", section, recordSize, systemSize);
        return false;
    }
    // With a 32-bit count and a non-negative 32-bit size the product fits in 64 bits, so it cannot
    // wrap to a small value.
    if (uint64_t(count) * uint64_t(recordSize) > r.Remaining()) {
        LOG_ERROR("Scene file: %u %s records do not fit the file", count, section);
        return false;
    }
    // Empty records pass the byte check with any count, yet each still becomes a table entry in
    // memory. 65536 is accepted, 65537 is not.
    if (recordSize == 0 && count > 65536) {
        LOG_ERROR("Scene file: %u empty %s records", count, section);
        return false;
    }
    return true;
}

// Reads fixed offsets as far as byte 1256, so r must be a full-size record; ReadRecords provides
// one, padded with zeros when the file's record is shorter.
LevelPortal PortalFromRecord(const uint8_t* r)
{
    LevelPortal p;
    p.enabled = r[0];
    std::memcpy(p.targetLevel, r + 1, 263);
    // The text may fill its whole field without a terminator, so the last byte is forced to zero
    // here and for the two names below.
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
    // Sixteen entries of 12 bytes run from 980 to 1172, where the exit counter follows. In each,
    // bytes 1 to 3 are not read.
    for (int c = 0; c < 16; ++c) {
        const uint8_t* q = r + 980 + 12 * c;
        p.conditions[c] = { q[0], I(q + 4), uint32_t(I(q + 8)) };
    }
    p.exitCounter = I(r + 1172);
    p.savedByte = r[1256];
    return p;
}

// Each waypoint record is followed at once by its own list of links, so records and lists have to
// be read alternately and the plain ReadRecords loop does not fit.
bool ReadWaypoints(SceneReader& r, Staged& s)
{
    const uint32_t count = r.UInt();
    const int32_t size = r.Int();
    if (!SectionFits("waypoint", count, size, kWaypointRecordSize, r))
        return false;
    s.waypoints.resize(count);
    std::vector<uint8_t> rec(kWaypointRecordSize);
    for (Waypoint& w : s.waypoints) {
        // Bytes clears only the size bytes it fills; without this a short record would keep the
        // previous waypoint's tail.
        std::fill(rec.begin(), rec.end(), 0);
        r.Bytes(rec.data(), size_t(size));
        w.group = I(&rec[0]);
        for (int i = 0; i < 3; ++i)
            w.position[i] = F(&rec[4 + 4 * i]);
        w.enabled = rec[16];
        w.locked = rec[28];
        // The switch group, busy time and run-time byte start cleared.
        const uint32_t links = uint32_t(I(&rec[20]));
        // Checked before the resize, so a damaged count cannot ask for a huge allocation. The
        // 64-bit product matters: 0x40000000 links times 4 would be 0 in 32 bits.
        if (uint64_t(links) * 4 > r.Remaining()) {
            LOG_ERROR("Scene file: waypoint link list of %u entries runs past the file", links);
            return false;
        }
        w.links.resize(links);
        for (int32_t& link : w.links) {
            link = r.Int();
            // Links are indexes into this same table. They are checked against the full count, so
            // a link to a waypoint not yet read is fine.
            if (link < 0 || uint32_t(link) >= count) {
                LOG_ERROR("Scene file: waypoint link %d outside the %u waypoints", link, count);
                return false;
            }
        }
    }
    return true;
}

// Passes each record to make in a buffer of systemSize bytes, zero beyond the file's size. The
// buffer is reused for the next record, so make must copy what it keeps.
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

// Checks a section and steps over it, leaving in out where its first record starts, after the
// count and size. A maxCount of 0 means no limit on the count beyond what SectionFits demands.
bool SkipRecords(SceneReader& r, const char* section, int32_t systemSize, SceneSection* out, uint32_t maxCount = 0)
{
    r.Section(section);
    const uint32_t count = r.UInt();
    const int32_t size = r.Int();
    if (maxCount != 0 && count > maxCount) {
        LOG_ERROR("Scene file: %u %s records, more than %u", count, section, maxCount);
        return false;
    }
    if (!SectionFits(section, count, size, systemSize, r))
        return false;
    *out = { r.Offset(), count, size };
    r.Skip(uint64_t(count) * uint64_t(size));
    return true;
}

std::string FixedString(SceneReader& r)
{
    // One byte more than is read, so a name filling all 256 bytes still ends in zero. The file
    // position moves by 256 however short the name is.
    char buffer[257] = {};
    r.Bytes(buffer, 256);
    return buffer;
}

// Walks the records one by one because each is followed by a mesh of its own length. The section's
// size covers the record alone, so whoever reads it from the offset has to step over the meshes in
// the same way.
bool ReadProjectors(SceneReader& r, SceneSection* out)
{
    r.Section("projector");
    const uint32_t count = r.UInt();
    const int32_t size = r.Int();
    if (!SectionFits("projector", count, size, kSceneProjectorSize, r))
        return false;
    *out = { r.Offset(), count, size };
    std::vector<uint8_t> rec(kSceneProjectorSize);
    for (uint32_t i = 0; i < count; ++i) {
        std::fill(rec.begin(), rec.end(), 0);
        r.Bytes(rec.data(), size_t(size));
        // The counts at 204 and 208 give 12 bytes per position and 2 per index: 100 positions and
        // 300 indices take 1800 bytes. Going through uint32_t keeps a high bit from being
        // sign-extended. A record too short to hold the counts reads them as zero and has no mesh.
        const uint64_t mesh = uint64_t(uint32_t(I(&rec[204]))) * 12 + uint64_t(uint32_t(I(&rec[208]))) * 2;
        if (mesh > r.Remaining()) {
            LOG_ERROR("Scene file: projector %u mesh runs past the file", i);
            return false;
        }
        r.Skip(mesh);
    }
    return true;
}

// The order of the reads is the file layout; values with no use here are still read so that the
// next section starts at the right byte. Any false return leaves only the staged data behind.
bool ReadScene(SceneReader& r, Staged& s)
{
    SceneSummary& sum = s.summary;
    r.Int();
    r.Int();
    r.Section("waypoint");
    if (!ReadWaypoints(r, s))
        return false;
    {
        r.Section("portal");
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "portal", kLevelPortalRecordSize, count, size,
                [&](const uint8_t* rec) { s.portals.push_back(PortalFromRecord(rec)); }))
            return false;
    }
    // Nak model records belong to the model table's own reader; the joint section below needs their count.
    SceneSection nak;
    // Taken before the count and size, unlike a SceneSection offset, because the model reader
    // starts with those two itself. The person offset below works the same way.
    sum.nakModelOffset = r.Offset();
    if (!SkipRecords(r, "Nak model", kSceneNakModelSize, &nak, kSceneMaxNakModels))
        return false;
    sum.nakModels = nak.count;
    if (!ReadProjectors(r, &sum.projectors))
        return false;
    {
        r.Section("trigger");
        // One integer stands before the trigger count and is passed over.
        r.Int();
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "trigger", kTriggerRecordSize, count, size,
                [&](const uint8_t* rec) { s.triggers.push_back(TriggerFromRecord(rec, kTriggerRecordSize)); }))
            return false;
    }
    SceneSection monsterGenerators;
    // No size limit applies, only that the records fit in the bytes left.
    if (!SkipRecords(r, "monster generator", INT32_MAX, &monsterGenerators))
        return false;
    // Persons are created by the person owner; their count and sizes are checked here.
    SceneSection persons;
    sum.personOffset = r.Offset();
    if (!SkipRecords(r, "person", kScenePersonSize, &persons, kSceneMaxPersons))
        return false;
    sum.persons = persons.count;
    // A longer tool record is cut to the record's size by its reader; only the count is bounded here.
    if (!SkipRecords(r, "tool", std::numeric_limits<int32_t>::max(), &sum.tools, kSceneMaxTools))
        return false;
    if (!SkipRecords(r, "EAX zone", kSceneEaxZoneSize, &sum.eaxZones))
        return false;
    r.Section("sound emitter");
    // A single byte comes ahead of the emitter count; leaving it unread would shift the count and
    // all that follows.
    r.Byte();
    if (!SkipRecords(r, "sound emitter", kSceneSoundEmitterSize, &sum.soundEmitters))
        return false;
    {
        r.Section("PVolume");
        const uint32_t count = r.UInt();
        const int32_t size = r.Int();
        if (!ReadRecords(r, "PVolume", kPVolumeRecordSize, count, size,
                [&](const uint8_t* rec) { s.volumes.push_back(PVolumeFromRecord(rec, kPVolumeRecordSize)); }))
            return false;
    }
    if (!SkipRecords(r, "smoke emitter", kSceneSmokeEmitterSize, &sum.smokeEmitters, kSceneMaxSmokeEmitters))
        return false;
    r.Section("ambience");
    sum.ambienceLoop = FixedString(r);
    sum.ambienceLoopVolume = r.Int();
    sum.ambienceRandom = FixedString(r);
    sum.ambienceRandomVolume = r.Int();
    sum.ambiencePause = r.UInt();
    sum.ambienceSpread = r.UInt();
    {
        r.Section("Nak joint");
        // This section stores a record size but no count: there is one joint record per Nak model,
        // so the count comes from the model section read earlier.
        const int32_t size = r.Int();
        if (!SectionFits("Nak joint", sum.nakModels, size, kSceneNakJointSize, r))
            return false;
        sum.nakJointOffset = r.Offset();
        sum.nakJointSize = size_t(size);
        r.Skip(uint64_t(sum.nakModels) * uint64_t(size));
    }
    r.Section("fog and music");
    sum.fog = r.Byte();
    sum.fogStart = r.Float();
    sum.fogEnd = r.Float();
    sum.fogColour = r.UInt();
    // Reversed distances are put in order, so 500 and 200 become 200 and 500. An end of -1 is
    // exempt and stays the end.
    if (sum.fogStart > sum.fogEnd && sum.fogEnd != -1.0f)
        std::swap(sum.fogStart, sum.fogEnd);
    // With fog off the colour is cleared, whatever the file stored.
    if (sum.fog == 0)
        sum.fogColour = 0;
    r.Byte();
    r.Byte();
    sum.secondMusic = FixedString(r);
    FixedString(r); // the level description's MUSIC key replaces this name
    r.Skip(2 + 8 + 3 + 4);
    if (!SkipRecords(r, "light bolt", kSceneLightBoltSize, &sum.lightBolts))
        return false;
    r.Section("reserved");
    r.Int();
    r.Skip(256);
    // Reads past the end return zeros, and a count of zero passes SectionFits, so a shortened file
    // can get this far without an error. The test must come before the end-of-file check below,
    // which would otherwise take such a file for one that simply has no camera section.
    if (const char* cut = r.CutIn()) {
        LOG_ERROR("Scene file ends inside its %s section", cut);
        return false;
    }
    {
        const bool present = !r.Ended(); // an older file ends before the section and keeps the cameras
        if (present) {
            r.Section("script camera");
            const uint32_t count = r.UInt();
            const int32_t size = r.Int();
            if (!SectionFits("script camera", count, size, kSceneScriptCameraSize, r))
                return false;
            // Each camera takes 4 bytes beyond its record size, which SectionFits did not count:
            // three records of size 52 need 168 bytes, not 156.
            const uint64_t bytes = uint64_t(count) * (uint64_t(size) + 4);
            if (bytes > r.Remaining()) {
                LOG_ERROR("Scene file: %u script camera records do not fit the file", count);
                return false;
            }
            sum.scriptCameraOffset = r.Offset();
            sum.scriptCameraSize = size;
            sum.scriptCameras = count;
            r.Skip(bytes);
        }
        sum.scriptCamerasPresent = present;
    }
    // Asked again for the camera section: a file ending inside its count or size gives zeros there
    // and would otherwise pass as having no cameras.
    if (const char* cut = r.CutIn()) {
        LOG_ERROR("Scene file ends inside its %s section", cut);
        return false;
    }
    // Bytes after the last section mean that a count or a record size did not match the records.
    if (!r.Ended()) {
        LOG_ERROR("Scene file: %llu bytes after its last section (a count does not match its records)",
            static_cast<unsigned long long>(r.Remaining()));
        return false;
    }
    return true;
}

} // namespace

bool LoadSceneFromMemory(const uint8_t* data, size_t size)
{
    // Nothing global is touched until ReadScene has returned true.
    SceneReader reader(data, size);
    Staged staged;
    if (!ReadScene(reader, staged)) {
        LOG_ERROR("Scene file refused; the level keeps its previous scene tables");
        return false;
    }
    // Each table is moved into place before the call that follows it. BuildPVolumes works on the
    // global PVolumes, so running it earlier would derive boxes for the previous level.
    Waypoints = std::move(staged.waypoints);
    BuildNextHopMatrix();
    LevelPortals = std::move(staged.portals);
    InitZonePortals();
    Triggers = std::move(staged.triggers);
    PVolumes = std::move(staged.volumes);
    BuildPVolumes();
    LastScene = std::move(staged.summary);
    // The sections other subsystems own, checked above.
    const SceneSummary& s = LastScene;
    // These loaders get pointers into the caller's image, so data must stay valid until they have
    // returned. The offsets point at the first record, past the section's count and size.
    LoadSceneProjectors(data + s.projectors.offset, s.projectors.count, s.projectors.size);
    LoadSceneTools(data + s.tools.offset, s.tools.count, s.tools.size);
    LoadSceneEaxZones(data + s.eaxZones.offset, s.eaxZones.count, s.eaxZones.size);
    LoadSceneSoundEmitters(data + s.soundEmitters.offset, s.soundEmitters.count, s.soundEmitters.size);
    LoadSceneSmokeEmitters(data + s.smokeEmitters.offset, s.smokeEmitters.count, s.smokeEmitters.size);
    LoadSceneLightBolts(data + s.lightBolts.offset, s.lightBolts.count, s.lightBolts.size);
    // A name longer than the destination array is cut and still terminated.
    std::snprintf(SceneSecondMusicName, sizeof SceneSecondMusicName, "%s", s.secondMusic.c_str());
    // Without the section the loader is not called at all, which leaves the current cameras alone;
    // a section with a count of zero does call it.
    if (LastScene.scriptCamerasPresent)
        LoadScriptCameras(data + LastScene.scriptCameraOffset, LastScene.scriptCameras, LastScene.scriptCameraSize);
    LOG_INFO("Scene: %zu waypoints, %zu portals, %zu triggers, %zu PVolumes", Waypoints.size(), LevelPortals.size(),
        Triggers.size(), PVolumes.size());
    return true;
}

bool LoadScene(const char* path)
{
    // Reset before anything can fail, so the count is zero even when the file cannot be opened or
    // is refused.
    PersonCount = 0;
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs != nullptr ? fs->Open(path) : nullptr;
    if (file == nullptr) {
        LOG_ERROR("Scene file \"%s\" cannot be opened", path);
        return false;
    }
    // The image belongs to the open file and is used by all the loaders below. Failures from here
    // on set ok instead of returning, so that the one Close at the end is always reached.
    const uint8_t* data = file->Data();
    bool ok = LoadSceneFromMemory(data, file->size);
    if (ok) {
        // The whole file was checked above; the owners read their own sections again from their offsets.
        MapReader nakReader(data, file->size);
        // The reader starts at the image's first byte and skips to the model section's count. A
        // refusal here or for the persons comes after LoadSceneFromMemory has replaced the scene
        // tables, so false from this function does not mean that the old ones are still in place.
        if (!nakReader.Skip(LastScene.nakModelOffset) || !LoadNakModels(nakReader)) {
            LOG_ERROR("Scene file \"%s\": its Nak models were refused", path);
            ok = false;
        } else {
            // Joint records match the models one to one, so the models are loaded first. The
            // length passed is what remains after the offset, or 0 when the offset is at or past
            // the end, where the subtraction could wrap.
            LoadNakJoints(data + LastScene.nakJointOffset,
                LastScene.nakJointOffset < file->size ? file->size - LastScene.nakJointOffset : 0,
                LastScene.nakJointSize);
        }
        // Persons are read from the file object, not from the memory image, so its position is set
        // to their section first. They are skipped when the models were refused.
        if (ok && (file->Seek(long(LastScene.personOffset), 0) != 0 || !LoadScenePersons(*file))) {
            LOG_ERROR("Scene file \"%s\": its persons were refused", path);
            ok = false;
        }
    }
    fs->Close(file);
    return ok;
}
