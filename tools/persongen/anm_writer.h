// Writes ".anm" animation files field by field, in file order: the sample animation sets of data/ and
// the fixtures of the tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace persongen {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>; // x, y, z, w

struct AnmTrack {
    std::string name;
    std::string secondName;
    std::vector<uint32_t> positionKeys; // one per frame
    std::vector<uint32_t> rotationKeys; // one per frame
    Vec3 vectors[3] {};
    uint8_t flag = 0;
    Vec3 lastVector {};
    Vec3 fourthVector {};
};

struct AnmClip {
    float start = 0.0f, end = 0.0f, loop = -1.0f, speed = 1.0f;
    int32_t next = 0;
    uint8_t exists = 1;
    uint8_t walksAhead = 0;
};

struct AnmFile {
    uint32_t frameCount = 0;
    std::vector<Quat> rotationKeys;
    std::vector<Vec3> positionKeys;
    std::vector<AnmTrack> tracks;
    uint32_t clipRecordLength = 44;
    std::map<int, AnmClip> clips; // clip number 0..2047
    // Per-frame tables; empty means zeros.
    std::vector<uint8_t> moveKeyFlags, frameTags, frameSounds;
    std::vector<float> moveKeySpeed, moveKeyValue;
    std::map<uint32_t, std::string> frameTexts; // frame, text
};

// The file bytes.
std::vector<uint8_t> WriteAnm(const AnmFile& file);

// The sample set of data/: a bone chain "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head" and
// "tag_origin", with idle (clip 0), walk (9), run (13), an upper-body layer clip (20) and the crouch: going
// down (21), crouched idle (256), crouched walk and steps (265, 272, 273) and getting up (276).
AnmFile SampleBaseSet();
// The hero's set with a firearm in hand: the sample set, the attack (clip 98) with its shot marker and the reload
// (124) with its refill marker.
AnmFile SampleHeroWeaponSet();
// The hero's set with something to throw in hand: the sample set, the attack (98) with its marker and the wind-up
// of a held attack (99) with its charge and blow markers.
AnmFile SampleHeroThrowSet();
// The hero's set with the knife in hand: the throw set whose attack and wind-up chop the blade down before him.
AnmFile SampleHeroKnifeSet();

} // namespace persongen
