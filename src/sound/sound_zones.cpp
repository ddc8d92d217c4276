// Sound zones (reverb environment and ambient zones) and the occlusion of positional streamed tracks.
#include "core/frame_timing.h"
#include "sound/console_vars.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Reads and writes zone records, prepares the zones' boxes and ambience tracks, and picks the
// zones that hold the camera. InitEaxZones has to run once the records are in place, because
// SelectEaxZone tests the matrices and boxes it computes. The choice is left in
// ListenerEaxEnvironment and CurrentAmbientZone. Separately, a streamed track looks for occluders
// in TraceOcclusion, which sets fade targets, and UpdateOcclusion moves the current values towards
// them and derives a gain factor.
std::vector<EaxZone> EaxZones;
int32_t CurrentAmbientZone = -1;
int32_t PreviousAmbientZone = -1;
uint8_t HeroUnderwaterFlag = 0;

namespace {

// Row-vector form with the translation in elements 12 to 14. The output is written while the input
// is still being read, so they must be different arrays.
void TransformPoint(const float* m, const float* in, float* out)
{
    for (int col = 0; col < 3; ++col)
        out[col] = in[0] * m[col] + in[1] * m[4 + col] + in[2] * m[8 + col] + m[12 + col];
}

// Linear gain from a level whose sign is ignored: -2000 gives 0.8 and -10000 gives 0.
float Level(int32_t level)
{
    return 1.0f - float(std::abs(level)) * 0.0001f;
}

} // namespace

void ReadEaxZoneRecord(const uint8_t in[kEaxZoneRecordSize], EaxZone& z)
{
    // Resets what is not read back: the tracks, matrix and box that WriteEaxZoneRecord stores from
    // byte 320 on.
    z = EaxZone();
    z.active = in[0];
    z.off = in[1];
    for (int i = 0; i < 3; ++i) {
        z.centre[i] = GetF(in + 4 + 4 * i);
        z.halfSize[i] = GetF(in + 16 + 4 * i);
    }
    z.yaw = GetF(in + 28);
    z.environment = int32_t(Get32(in + 32));
    z.priority = Get32(in + 36);
    z.ambient = in[40];
    std::memcpy(z.loopName, in + 41, sizeof(z.loopName));
    // The copied bytes may fill the whole field without a terminator.
    z.loopName[sizeof(z.loopName) - 1] = 0;
    z.loopLevel = int32_t(Get32(in + 172));
    std::memcpy(z.variantName, in + 176, sizeof(z.variantName));
    z.variantName[sizeof(z.variantName) - 1] = 0;
    z.variantLevel = int32_t(Get32(in + 304));
    z.basePause = Get32(in + 308);
    z.pauseSpread = Get32(in + 312);
}

void WriteEaxZoneRecord(const EaxZone& z, uint8_t out[kEaxZoneRecordSize])
{
    std::memset(out, 0, kEaxZoneRecordSize);
    out[0] = z.active;
    out[1] = z.off;
    for (int i = 0; i < 3; ++i) {
        PutF(out + 4 + 4 * i, z.centre[i]);
        PutF(out + 16 + 4 * i, z.halfSize[i]);
    }
    PutF(out + 28, z.yaw);
    Put32(out + 32, uint32_t(z.environment));
    Put32(out + 36, z.priority);
    out[40] = z.ambient;
    std::memcpy(out + 41, z.loopName, sizeof(z.loopName));
    Put32(out + 172, uint32_t(z.loopLevel));
    std::memcpy(out + 176, z.variantName, sizeof(z.variantName));
    Put32(out + 304, uint32_t(z.variantLevel));
    Put32(out + 308, z.basePause);
    Put32(out + 312, z.pauseSpread);
    Put32(out + 320, uint32_t(z.loopTrack));
    for (int i = 0; i < 4; ++i)
        Put32(out + 324 + 4 * i, uint32_t(z.variantTracks[i]));
    for (int i = 0; i < 16; ++i)
        PutF(out + 340 + 4 * i, z.matrix[i]);
    for (int i = 0; i < 3; ++i) {
        PutF(out + 404 + 4 * i, z.boxMin[i]);
        PutF(out + 416 + 4 * i, z.boxMax[i]);
    }
}

// Makes four names with consecutive numbers: "amb_07.wav" gives amb_07.wav to amb_10.wav. The
// first dot counts, and on false the output is untouched.
bool MakeVariantNames(const char* name, std::string out[4])
{
    const char* dot = std::strchr(name, '.');
    // The number is the two characters before the dot; a dot among the first two characters leaves no room for it.
    if (!dot || dot - name < 2)
        return false;
    const size_t at = size_t(dot - name) - 2;
    int n = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = name[at + size_t(i)];
        n = n * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    // Letters read as 0 (as a decimal conversion stops at them).
    if (!(name[at] >= '0' && name[at] <= '9'))
        n = 0;
    for (int j = 0; j < 4; ++j) {
        char number[16];
        std::snprintf(number, sizeof(number), "%2.2d.wav", n + j);
        out[j] = std::string(name, at) + number;
    }
    return true;
}

void InitEaxZones()
{
    CurrentAmbientZone = -1;
    PreviousAmbientZone = -1;
    CurrentAmbienceVariant = -1;
    for (EaxZone& z : EaxZones) {
        // The camera is turned by minus the yaw, in radians, so that SelectEaxZone can test it
        // against an axis-aligned box.
        const float a = -z.yaw * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        // Translation by -centre, rotation about Y, translation by +centre (row-vector form).
        const float r[16] = { c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1 };
        std::copy(r, r + 16, z.matrix);
        float rotatedCentre[3];
        for (int col = 0; col < 3; ++col)
            rotatedCentre[col] = z.centre[0] * r[col] + z.centre[1] * r[4 + col] + z.centre[2] * r[8 + col];
        // The offset is the centre minus the rotated centre, so the centre maps onto itself.
        for (int col = 0; col < 3; ++col)
            z.matrix[12 + col] = -rotatedCentre[col] + z.centre[col];
        for (int i = 0; i < 3; ++i) {
            z.boxMin[i] = z.centre[i] - z.halfSize[i];
            z.boxMax[i] = z.centre[i] + z.halfSize[i];
        }
        if (z.off || !z.ambient)
            continue;
        z.loopTrack = AddAmbienceTrack(z.loopName, 1, Level(z.loopLevel));
        std::fill(z.variantTracks, z.variantTracks + 4, -1);
        std::string names[4];
        if (MakeVariantNames(z.variantName, names)) {
            for (int j = 0; j < 4; ++j)
                z.variantTracks[j] = AddAmbienceTrack(names[j].c_str(), 0, Level(z.variantLevel));
            // The field ends up with the last name, so "amb_07.wav" becomes "amb_10.wav".
            std::snprintf(z.variantName, sizeof(z.variantName), "%s", names[3].c_str());
        }
    }
}

void SelectEaxZone()
{
    ListenerEaxEnvironment = 0;
    // One limit serves reverb and ambient zones. Equal priority passes, so the later of two equal
    // zones wins. A reverb zone of priority 1 followed by an ambient zone of priority 3 leaves
    // both in effect.
    uint32_t best = 0;
    bool ambientFound = false;
    int candidate = -1;
    const float* cam = SoundCameraPosition();
    for (size_t i = 0; i < EaxZones.size(); ++i) {
        const EaxZone& z = EaxZones[i];
        if (!z.active || z.off || z.priority < best)
            continue;
        float p[3];
        TransformPoint(z.matrix, cam, p);
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && p[k] > z.boxMin[k] && p[k] < z.boxMax[k];
        if (!inside)
            continue;
        best = z.priority;
        if (!z.ambient) {
            ListenerEaxEnvironment = z.environment;
        } else {
            ambientFound = true;
            // -1 means that the winner is already current, and CurrentAmbientZone is then kept.
            candidate = int(i) != CurrentAmbientZone ? int(i) : -1;
        }
    }
    if (ambientFound && candidate != -1)
        CurrentAmbientZone = candidate;
    if (!ambientFound)
        CurrentAmbientZone = -1;
    if (HeroUnderwaterFlag)
        ListenerEaxEnvironment = 22;
}

void MusicTrack::TraceOcclusion()
{
    if (WaveTrace == 0 || occlusionTraceOff)
        return;
    float distance = 0.0f;
    const int hit = TraceOccluders(SoundCameraPosition(), position, &distance);
    const int material = hit < 0 ? -1 : SoundOccluders[size_t(hit)].material;
    // Copies the old LF and room targets as the start of the fade, so it must run before the new
    // targets are stored.
    const auto start = [&] {
        occlusionInterpolating = 1;
        interpolationStart = GameTime;
        interpolationDuration = 1.0f;
        interpolationStartLevel = occlusionCurrent;
        interpolationStartLF = occlusionTargetLF;
        interpolationStartRoom = occlusionTargetRoom;
    };
    // Materials above 9 occlude nothing.
    if (material < 0 || material >= 9) {
        const int result = material == 9 ? 9 : -1;
        // Without this test a track that stays unobstructed would restart its fade on each trace.
        if (result != occluderMaterial) {
            occluderMaterial = result;
            start();
        }
        occlusionTarget = 0;
        occlusionTargetLF = 0.0f;
        occlusionTargetRoom = 0.0f;
        return;
    }
    if (material == 8) {
        // Material 8 has no fixed values; the occluder that was hit supplies them through the
        // shared slot.
        const SoundOccluder& o = SoundOccluders[size_t(hit)];
        EaxMaterialPresets[8] = { o.level, o.lfRatio, o.roomRatio };
    }
    const EaxMaterialPreset& preset = EaxMaterialPresets[material];
    // Levels are compared, not materials: going from material 1 to 5, both -5000, changes the
    // ratios without a new fade.
    if (preset.level != occlusionTarget)
        start();
    occlusionTarget = preset.level;
    occlusionTargetLF = preset.lfRatio;
    occlusionTargetRoom = preset.roomRatio;
    occluderMaterial = material;
}

void MusicTrack::UpdateOcclusion()
{
    if (occlusionInterpolating) {
        float t = interpolationDuration > 0.0f ? (GameTime - interpolationStart) / interpolationDuration : 1.0f;
        if (t > 1.0f) {
            occlusionInterpolating = 0;
            t = 1.0f;
        }
        occlusionCurrentLF = interpolationStartLF + (occlusionTargetLF - interpolationStartLF) * t;
        occlusionCurrentRoom = interpolationStartRoom + (occlusionTargetRoom - interpolationStartRoom) * t;
        // Halfway from 0 to -2800 this gives -1400, and the factor below becomes 0.825.
        occlusionCurrent
            = int32_t(float(interpolationStartLevel) + float(occlusionTarget - interpolationStartLevel) * t);
    } else {
        occlusionCurrent = occlusionTarget;
        occlusionCurrentLF = occlusionTargetLF;
        occlusionCurrentRoom = occlusionTargetRoom;
    }
    // The factor reaches 0 at -8000, and min keeps stronger occlusion from making it negative.
    occlusionFactor = 1.0f - std::min(1.0f, float(std::abs(occlusionCurrent)) * 0.000125f);
}
