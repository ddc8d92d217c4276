/*
 * Serialises a scene into one run of bytes, section after section, in a fixed order. A Record
 * helper builds each item as a zero-filled block with fields at fixed offsets, and Bytes collects
 * the finished blocks one after another. Most sections go through Section, which puts the item
 * count and the record size in front. The output holds no table of section positions, so a reader
 * has to walk it from the start, and one byte too many or too few shifts everything behind it.
 */
#include "scene_writer.h"

#include <cstdio>
#include <cstring>

namespace scenew {
namespace {

// The growing output: each call adds at the end, so the order of calls is the order in the file.
// Numbers go out low byte first whatever the machine.
class Bytes {
public:
    std::vector<uint8_t> b;
    void I(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    // The detour through int32_t keeps the bit pattern, so colours with the top bit set come out
    // unchanged.
    void U(uint32_t v) { I(int32_t(v)); }
    void F(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U(u);
    }
    void B(uint8_t v) { b.push_back(v); }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    // A fixed-size zero-terminated text field.
    void Text(const std::string& s, size_t width)
    {
        // Kept as an index, since Zeros may move the buffer. The zeros laid down first supply the
        // terminator and the padding; a text of width or more characters is cut to width - 1.
        const size_t start = b.size();
        Zeros(width);
        std::memcpy(&b[start], s.data(), s.size() < width ? s.size() : width - 1);
    }
    void Append(const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); }
};

// A zero-filled record that fields are put into at their offsets.
struct Record {
    std::vector<uint8_t> r;
    explicit Record(size_t size)
        : r(size, 0)
    { }
    // The setters don't check the offset: at + 4 must lie within the size given to the
    // constructor. Adding a field at a higher offset may need a larger record size.
    void I(size_t at, int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            r[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    void F(size_t at, float f)
    {
        int32_t i;
        std::memcpy(&i, &f, 4);
        I(at, i);
    }
    void V(size_t at, const Vec3& v)
    {
        for (size_t i = 0; i < 3; ++i)
            F(at + 4 * i, v[i]);
    }
    void B(size_t at, uint8_t v) { r[at] = v; }
    void Text(size_t at, const std::string& s, size_t width)
    {
        // Writes no terminator of its own but relies on the zeros of the fresh record, so a text
        // field is to be filled once.
        std::memcpy(&r[at], s.data(), s.size() < width ? s.size() : width - 1);
    }
};

// Stores only the number of links; the links themselves follow the record and are added by
// WriteScene.
std::vector<uint8_t> WaypointRecord(const Waypoint& w)
{
    Record r(kWaypointSize);
    r.I(0, w.group);
    r.V(4, w.position);
    r.B(16, w.enabled);
    r.I(20, int32_t(w.links.size()));
    r.B(28, w.locked);
    return r.r;
}

std::vector<uint8_t> PortalRecord(const Portal& p)
{
    Record r(kPortalSize);
    r.B(0, p.enabled);
    r.Text(1, p.targetLevel, 263);
    r.V(264, p.position);
    r.V(276, p.corner1);
    r.V(288, p.corner2);
    r.F(300, p.yaw);
    r.B(320, p.off);
    r.B(321, p.scriptedExit);
    r.Text(322, p.arrivalName, 256);
    r.B(578, p.isArrivalPoint);
    r.Text(579, p.name, 256);
    // Sixteen entries of 12 bytes fill 980 to 1171. A seventeenth would overwrite exitCounter at
    // 1172, so further conditions are dropped.
    for (size_t c = 0; c < p.conditions.size() && c < 16; ++c) {
        r.B(980 + 12 * c, p.conditions[c].kind);
        r.I(984 + 12 * c, p.conditions[c].counter);
        r.I(988 + 12 * c, int32_t(p.conditions[c].value));
    }
    r.I(1172, p.exitCounter);
    return r.r;
}

std::vector<uint8_t> TriggerRecord(const Trigger& t)
{
    Record r(kTriggerSize);
    r.B(0, t.disabled);
    r.B(1, t.armed);
    r.V(4, t.centre);
    r.V(16, t.boxMin);
    r.V(28, t.boxMax);
    r.F(40, t.yawDegrees);
    // Actions are stored by column: each field has its own array of 32 int32 values. Action 2 has
    // its kind at 64, a at 192, b at 320, c at 804, delay at 932 and e at 1212. Actions past the
    // 32nd are dropped, since the kind column ends at 184, where the a column begins.
    for (size_t a = 0; a < t.actions.size() && a < 32; ++a) {
        const TriggerAction& s = t.actions[a];
        r.I(56 + 4 * a, s.kind);
        r.I(184 + 4 * a, s.a);
        r.I(312 + 4 * a, s.b);
        r.I(796 + 4 * a, s.c);
        r.I(924 + 4 * a, s.delay);
        r.I(1204 + 4 * a, s.e);
    }
    r.I(440, t.activations);
    r.B(444, t.mainHeroOnly);
    r.B(445, t.rearm);
    r.B(446, t.fireOnLeave);
    // Same 12-byte spacing and limit of 16 as in a portal, ending at 768 where firingMinute
    // starts, but the value here is a single byte and not an int32.
    for (size_t c = 0; c < t.conditions.size() && c < 16; ++c) {
        r.B(576 + 12 * c, t.conditions[c].kind);
        r.I(580 + 12 * c, t.conditions[c].counter);
        r.B(584 + 12 * c, t.conditions[c].value);
    }
    r.I(768, t.firingMinute);
    r.I(772, t.timeCounter);
    r.B(788, t.checkOnEntry);
    r.B(789, t.onePerson);
    r.I(792, t.person);
    r.B(1052, t.noPersonTest);
    r.B(1053, t.killHero);
    r.B(1054, t.killOthers);
    r.B(1055, t.fireByConditions);
    r.B(1056, t.shape);
    r.Text(1073, t.script, 131);
    r.B(1336, t.lookAt);
    r.F(1340, t.lookAngle);
    r.F(1344, t.lookDistance);
    return r.r;
}

std::vector<uint8_t> PVolumeRecord(const PVolume& v)
{
    Record r(kPVolumeSize);
    r.B(0, v.removed);
    r.B(1, v.enabled);
    r.V(4, v.centre);
    r.V(16, v.halfSize);
    r.F(28, v.pitchDegrees);
    r.F(32, v.yawDegrees);
    r.F(36, v.rollDegrees);
    r.I(40, v.type);
    r.V(44, v.pushVelocity);
    r.F(84, v.strength);
    r.I(144, v.useTriggers[0]);
    r.I(148, v.useTriggers[1]);
    // Sixteen tools reach exactly to 220, where the damage is stored; a longer list would run into
    // it.
    for (size_t t = 0; t < v.useTools.size(); ++t)
        r.I(156 + 4 * t, v.useTools[t]);
    r.I(220, int32_t(v.damage));
    r.B(496, v.fogOn);
    r.I(500, int32_t(v.fogColour));
    r.F(504, v.fogStart);
    r.F(508, v.fogEnd);
    r.I(420, int32_t(v.waterColour));
    r.B(424, v.waterAlphaOverride);
    r.B(425, v.waterAlpha);
    r.B(426, v.waterBlendMode);
    r.B(600, v.shaderWater);
    r.I(604, int32_t(v.waterGrid));
    // For other types these four bytes stay zero.
    if (v.type == 5)
        r.I(924, -1); // the surface link, set when the surface is built
    return r.r;
}

// The enabled state goes into two places, 128 and 164, both from the one field so that they agree.
std::vector<uint8_t> PersonRecord(const PersonPlacement& p)
{
    Record r(kPersonSize);
    r.Text(0, p.file, 128);
    r.B(128, p.enabled);
    r.V(132, p.position);
    r.F(148, p.yawDegrees);
    r.B(164, p.enabled);
    r.B(328, p.dead);
    r.Text(2492, p.sceneDescription, 128);
    return r.r;
}

// Returns more than kProjectorSize bytes when the projector has a mesh: the fixed record, then 12
// bytes per position and 2 per index. Four positions and six indices add 48 + 12 = 60 bytes.
std::vector<uint8_t> ProjectorRecord(const Projector& p)
{
    Record r(kProjectorSize);
    r.B(0, p.enabled);
    r.B(1, p.enabled);
    r.B(2, p.enabled);
    r.V(4, p.position);
    r.V(16, p.anglesDegrees);
    r.F(28, p.fieldOfView);
    r.F(32, p.farDistance);
    r.Text(72, p.texture, 128);
    r.B(244, p.mode);
    r.B(257, p.kind);
    r.F(260, p.startOffset);
    r.F(264, p.length);
    r.F(268, p.startWidth);
    r.F(272, p.endWidth);
    r.I(276, int32_t(p.slices));
    r.I(280, int32_t(p.startColour));
    r.I(284, int32_t(p.endColour));
    r.I(300, int32_t(p.illumination));
    // These two counts are what tells a reader how long the mesh behind the record is, and so
    // where the next projector starts.
    r.I(204, int32_t(p.positions.size()));
    r.I(208, int32_t(p.indices.size()));
    r.V(220, p.corner1);
    r.V(232, p.corner2);
    for (const Vec3& v : p.positions) // the mesh follows its record
        for (float f : v) {
            int32_t i;
            std::memcpy(&i, &f, 4);
            for (int b = 0; b < 4; ++b)
                r.r.push_back(uint8_t(uint32_t(i) >> (8 * b)));
        }
    for (uint16_t i : p.indices) {
        r.r.push_back(uint8_t(i));
        r.r.push_back(uint8_t(i >> 8));
    }
    return r.r;
}

std::vector<uint8_t> ToolRecord(const Tool& t)
{
    Record r(kToolSize);
    r.B(2, t.taken);
    r.I(4, t.count);
    r.V(8, t.position);
    r.V(20, t.anglesDegrees);
    r.Text(34, t.file, 128);
    r.I(684, int32_t(t.ammoA));
    r.I(688, int32_t(t.ammoB));
    return r.r;
}

// The text widths are fitted to the next field: loopName runs from 41 up to loopLevel at 172,
// variantName from 176 up to variantLevel at 304.
std::vector<uint8_t> EaxZoneRecord(const EaxZone& z)
{
    Record r(kEaxZoneSize);
    r.B(0, z.active);
    r.B(1, z.off);
    r.V(4, z.centre);
    r.V(16, z.halfSize);
    r.F(28, z.yawDegrees);
    r.I(32, z.environment);
    r.I(36, int32_t(z.priority));
    r.B(40, z.ambient);
    r.Text(41, z.loopName, 131);
    r.I(172, z.loopLevel);
    r.Text(176, z.variantName, 128);
    r.I(304, z.variantLevel);
    r.I(308, int32_t(z.basePause));
    r.I(312, int32_t(z.pauseSpread));
    return r.r;
}

std::vector<uint8_t> SoundEmitterRecord(const SoundEmitter& e)
{
    Record r(kSoundEmitterSize);
    r.Text(0, e.file, 128);
    r.F(128, e.minDistance);
    r.F(132, e.maxDistance);
    r.I(136, e.flags);
    r.B(140, e.option1);
    r.B(141, e.option2);
    r.B(142, e.playing);
    r.V(144, e.position);
    r.I(160, int32_t(e.maxDelay));
    return r.r;
}

std::vector<uint8_t> SmokeEmitterRecord(const SmokeEmitter& e)
{
    Record r(kSmokeEmitterSize);
    r.B(0, e.enabled);
    r.B(20, e.kind);
    r.V(24, e.position);
    r.Text(73, e.texture, 128);
    r.I(308, int32_t(e.maxParticles));
    r.B(404, e.soundEnabled);
    r.Text(412, e.soundFile, 128);
    r.V(544, e.boxMin);
    r.V(556, e.boxMax);
    // A constant, the same for each emitter; nothing in SmokeEmitter sets it.
    r.F(632, 100.0f);
    return r.r;
}

// The leading number shifts each offset by 4: the position at 4 here is at 0 in the camera record,
// and the field of view at 32 is at 28.
std::vector<uint8_t> ScriptCameraRecord(const ScriptCamera& c)
{
    Record r(4 + kScriptCameraSize); // the camera's number, then its record
    r.I(0, c.number);
    r.V(4, c.position);
    r.F(16, c.pitch);
    r.F(20, c.yaw);
    r.F(32, c.fieldOfView);
    r.F(36, c.aspect);
    r.F(48, c.sweepLimit);
    r.F(52, c.sweepSpeed);
    return r.r;
}

// Brings a record that the scene holds as raw bytes to the exact size: a longer one is cut, a
// shorter one filled up with zeros.
std::vector<uint8_t> WholeRecord(const std::vector<uint8_t>& record, int32_t size)
{
    std::vector<uint8_t> r(record);
    r.resize(size_t(size));
    return r;
}

// The size is only stated, not enforced: projectors with a mesh and script cameras, with their
// number in front, take more bytes than it says. An empty list still writes its eight bytes of
// count and size.
template <typename T, typename Make> void Section(Bytes& out, const std::vector<T>& items, int32_t size, Make make)
{
    out.U(uint32_t(items.size()));
    out.I(size);
    for (const T& item : items)
        out.Append(make(item));
}

} // namespace

// The order of the statements is the format, so a new field belongs exactly where the reader
// expects it. With no items in any list, the result is 1461 bytes long.
std::vector<uint8_t> WriteScene(const Scene& s)
{
    Bytes out;
    out.I(0); // header
    out.I(0);
    // Written out by hand rather than through Section because each record is followed by its own
    // links, four bytes apiece, which the stated record size leaves out.
    out.U(uint32_t(s.waypoints.size()));
    out.I(kWaypointSize);
    for (const Waypoint& w : s.waypoints) {
        out.Append(WaypointRecord(w));
        for (int32_t link : w.links)
            out.I(link);
    }
    Section(out, s.portals, kPortalSize, PortalRecord);
    Section(
        out, s.nakModels, kNakModelSize, [](const std::vector<uint8_t>& r) { return WholeRecord(r, kNakModelSize); });
    Section(out, s.projectors, kProjectorSize, ProjectorRecord);
    out.I(0); // the int32 before the triggers
    Section(out, s.triggers, kTriggerSize, TriggerRecord);
    // A count and a size of zero: the section is always empty, yet its eight bytes have to be
    // there.
    out.U(0); // monster generators
    out.I(0);
    Section(out, s.persons, kPersonSize, PersonRecord);
    Section(out, s.tools, kToolSize, ToolRecord);
    Section(out, s.eaxZones, kEaxZoneSize, EaxZoneRecord);
    out.B(0); // the byte before the sound emitters
    Section(out, s.soundEmitters, kSoundEmitterSize, SoundEmitterRecord);
    Section(out, s.volumes, kPVolumeSize, PVolumeRecord);
    Section(out, s.smokeEmitters, kSmokeEmitterSize, SmokeEmitterRecord);
    out.Text(s.ambienceLoop, 256);
    out.I(s.ambienceLoopVolume);
    out.Text(s.ambienceRandom, 256);
    out.I(s.ambienceRandomVolume);
    out.U(s.ambiencePause);
    out.U(s.ambienceSpread);
    out.I(kNakJointSize); // one joint record per Nak model
    // No count is written here, so the number of joint records must equal that of the Nak models.
    // A model without an entry in nakJoints gets a record of zeros, and surplus entries are
    // ignored.
    for (size_t n = 0; n < s.nakModels.size(); ++n) {
        std::vector<uint8_t> joints = n < s.nakJoints.size() ? s.nakJoints[n] : std::vector<uint8_t>();
        joints.resize(size_t(kNakJointSize));
        out.Append(joints);
    }
    out.B(s.fog);
    out.F(s.fogStart);
    out.F(s.fogEnd);
    out.U(s.fogColour);
    out.B(0);
    out.B(0);
    out.Text(s.secondMusic, 256);
    out.Text(s.music, 256);
    // Seventeen zero bytes for fields that Scene doesn't provide.
    out.Zeros(2 + 8 + 3 + 4);
    Section(out, s.lightBolts, kLightBoltSize,
        [](const std::vector<uint8_t>& r) { return WholeRecord(r, kLightBoltSize); });
    out.I(0);
    out.Zeros(256);
    Section(out, s.scriptCameras, kScriptCameraSize, ScriptCameraRecord);
    return out.b;
}

// Returns false if the file can't be opened, written in full or closed. After a failed write the
// incomplete file stays on disk.
bool WriteSceneFile(const std::string& path, const Scene& scene)
{
    const std::vector<uint8_t> bytes = WriteScene(scene);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result counts because buffered bytes may only reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

} // namespace scenew
