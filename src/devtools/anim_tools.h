// The animation tools: the builder joins a folder of numbered mesh files (one clip each) into the model's
// animation file "full.anm"; the compactor removes the frames no clip uses and the keys no frame uses any
// more. Both run on the main thread instead of the game and draw nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devtools {

constexpr int kAnimationFileSlots = 2048;
constexpr uint32_t kAnimationSlotSize = 44;
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// One clip record as the file holds it: first frame, last frame, a frame number or -1, a factor, an int, the
// present byte and 23 further bytes.
struct AnimationSlot {
    uint8_t bytes[kAnimationSlotSize] = {};

    float First() const;
    float Last() const;
    float Third() const;
    bool Present() const { return bytes[20] != 0; }
    void SetFrames(float first, float last, float third);
};

struct AnimationBone {
    char name[64] = {};
    char secondName[64] = {};
    std::vector<uint32_t> positionKeys, rotationKeys; // F entries each, kNoKey for none
    uint8_t vectors[36] = {}; // first, second, third vector
    uint8_t flag = 0;
    uint8_t fifth[12] = {}, fourth[12] = {}; // the file stores the fifth before the fourth
};

// A whole animation file in memory.
struct AnimationFile {
    uint32_t frameCount = 0;
    std::vector<std::array<float, 4>> rotationKeys;
    std::vector<std::array<float, 3>> positionKeys;
    std::vector<AnimationSlot> slots = std::vector<AnimationSlot>(kAnimationFileSlots);
    std::vector<AnimationBone> bones;
    // The five per-frame tables.
    std::vector<uint8_t> frameBytes1;
    std::vector<uint32_t> frameWords1;
    std::vector<uint8_t> frameBytes2, frameBytes3;
    std::vector<uint32_t> frameWords2;
    uint8_t reserved[256] = {};
    // Per-frame texts after the last clip records (flag 0: no text).
    std::vector<uint8_t> frameTextFlags;
    std::vector<std::string> frameTexts;

    // Sizes every per-frame array to frameCount (new entries zero, new key indices kNoKey).
    void ResizeFrames(uint32_t frames);
};

// The file bytes, in the layout the game's animation loader reads (the per-frame text flags follow the clips).
std::vector<uint8_t> WriteAnimationFile(const AnimationFile& file);
// Reads a file of that layout; a file that ends after the last clip records has no frame texts. False with a
// log line naming the file for a damaged one (truncated, counts past its end, key indices past the keys,
// bytes after its end).
bool ReadAnimationFile(const std::vector<uint8_t>& bytes, const std::string& name, AnimationFile& out);

// Running totals of the builder over the numbered mesh files.
struct AnimationBuildTotals {
    uint32_t frames = 0, rotationKeys = 0, positionKeys = 0;
};

// The skeleton and keys of one mesh file.
struct ToolMesh {
    uint32_t frameCount = 0;
    std::vector<std::array<float, 4>> rotationKeys;
    std::vector<std::array<float, 3>> positionKeys;
    struct Bone {
        char name[64] = {};
        uint8_t vectors[36] = {};
        uint8_t flag = 0;
        uint8_t fourth[12] = {}, fifth[12] = {};
        std::vector<uint32_t> rotationKeys, positionKeys; // frameCount each
    };
    std::vector<Bone> bones;
};

// Reads the header of a mesh file, adds its key counts to the totals and returns its frame count; 0 when it
// cannot be opened or its header is damaged (logged).
uint32_t ReadMeshHeaderCounts(const std::string& path, AnimationBuildTotals& totals);
// Reads the skeleton and keys of a mesh file of any version; false (logged) for a damaged file.
bool ReadToolMesh(ToolMesh& mesh, const std::string& path);

// The builder on a folder: reads the numbered mesh files and writes "full.anm" into the folder. False (logged,
// nothing written) when a mesh file is damaged or the output cannot be written. On success, summary (when given)
// gets one line: the file written and its counts.
bool BuildAnimationFile(const std::string& folder, std::string* summary = nullptr);
// The compactor on one file, rewritten in place. False (logged, the file unchanged) when it cannot be read, is
// damaged or cannot be written. On success, summary (when given) gets one line: the counts before and after.
bool CompactAnimationFile(const std::string& path, std::string* summary = nullptr);

// The compaction steps: [first, end) removed.
void RemoveAnimationFrames(AnimationFile& file, uint32_t first, uint32_t end);
void RemovePositionKeys(AnimationFile& file, uint32_t first, uint32_t end);
void RemoveRotationKeys(AnimationFile& file, uint32_t first, uint32_t end);
// Removes every unused frame, then every unused position and rotation key.
void CompactAnimation(AnimationFile& file);

} // namespace devtools
