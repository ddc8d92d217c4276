// Animation files (".anm"): shared animation sets read once per run and bound to persons' skeletons.
#pragma once

#include "render/mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kAnimationSlots = 512;
constexpr const char* kDefaultAnimationPath = "models/animation/base/00.anm";

// A set read from an ".anm" file: the mesh's animation set plus the per-frame tables of the file.
// Owns every array its base points at.
struct AnimationFileSet : AnimationSet {
    char name[256] = {}; // the path as loaded, cut three characters after its first dot
    std::vector<float> moveKeySpeed; // frameCount entries each
    std::vector<uint8_t> moveKeyFlags;
    std::vector<uint8_t> frameTags;
    std::vector<uint8_t> frameSounds;
    std::vector<float> moveKeyValue;
    std::vector<uint8_t> frameTextFlags;
    std::vector<std::string> frameTexts;
    struct TrackExtra {
        uint8_t flag = 0;
        gfx::Vector3 fourth;
        gfx::Vector3 last;
    };
    std::vector<TrackExtra> trackExtras;
    int32_t rootTrack = -1; // "tag_origin"

    // The frame's text; null where the frame has none.
    const char* FrameText(uint32_t frame) const;

    std::vector<BoneTrack> trackStore;
    std::vector<uint32_t> keyIndexStore;
    std::vector<gfx::Quaternion> rotationStore;
    std::vector<gfx::Vector3> positionStore;
};

// While a clip plays, the person walks ahead along its heading.
inline uint8_t ClipWalksAhead(const AnimClip& clip)
{
    return clip.personData[0];
}

extern AnimationFileSet* Animations[kAnimationSlots];
extern int32_t AnimationCount;

// Parses a whole ".anm" file; null (with a log line naming the file and the damage) for a truncated file,
// counts beyond the data or a clip record length of 0.
[[nodiscard]] AnimationFileSet* ParseAnimationFile(const uint8_t* data, size_t size, const char* name);
// The set of the mesh's animation path (or the default path) with the file number animNumber, bound to the
// person's levels of detail; loads the person's weapon sounds of soundValue. The Animations index, or -1
// (the person's track map then follows the mesh's own animation).
int32_t LoadAnimation(int32_t meshIndex, int32_t animNumber, int32_t soundValue, int32_t person);
// Frees every set (program end and tests).
void ReleaseAnimations();
