// The level's Nak models: 9100-byte records loaded from the scene file, read through typed accessors at
// their fixed offsets (run-time pointers are kept elsewhere).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr int kNakModelRecordSize = 9100;
constexpr int kNakTypeNameCount = 100;
constexpr int kNakTypeNameLength = 256; // UTF-16 units with the terminator
constexpr int kNakLodCount = 4;
constexpr int kNakRemapBones = 128; // bone remap entries per level of detail
constexpr uint32_t kNakModelParts = 64; // texture scroll entries

// Offsets of the record's fields.
namespace nakoff {
constexpr size_t kDrawFlag7 = 7, kBoxMin = 12, kBoxMax = 24, kModelName = 60, kPosition = 380, kRotation = 392;
constexpr size_t kScale = 404, kAutoRotation = 416, kSpin = 428, kMeshIndex = 440, kTexture = 444, kMotion = 448;
constexpr size_t kMotionFrame = 456, kNearDraw = 462, kModelValue = 468, kLoaded = 600, kZoneMin = 872;
constexpr size_t kZoneMax = 884, kInitialClip = 1176, kMoveType = 1200, kMoving = 1201, kPathStart = 1204;
constexpr size_t kPathPosition = 1216, kPathReverse = 1232, kPathStep = 1236, kPauseLength = 1248;
constexpr size_t kPathParam = 1252, kPathPoints = 1256, kSegmentSpeeds = 1352, kPathSegment = 1384;
constexpr size_t kStartOnTouch = 1388, kPathPaused = 1390, kPauseStart = 1392, kHitPoints = 1448;
constexpr size_t kLocalBoxCorners = 1456, kWorldBoxCorners = 1460, kBoxCentre = 1500, kSoundName = 1512;
constexpr size_t kBurning = 1716, kExcluded = 1724, kAngles = 1764, kTint = 1924, kSecondDamage = 1940;
constexpr size_t kLatePass = 1944, kKinematicBody = 1948, kLightAngles1 = 1984, kLightAngles2 = 1996;
constexpr size_t kHealth = 2188, kHome = 2192, kFireState = 2213, kFireSource = 2224, kExplosionKind = 2228;
constexpr size_t kSkinWorld = 2232, kStartVoice = 2236, kMoveVoice = 2240, kStopVoice = 2244, kSeekTarget = 2248;
constexpr size_t kTarget = 2252, kSegmentStart = 2256, kCurrentWaypoint = 2268, kNextWaypoint = 2272;
constexpr size_t kDestroyed = 2360, kDestroyedModel = 2364, kLodMesh = 2368, kLodCount = 2384;
constexpr size_t kLodCurrent = 2388, kBoundsPosition = 6496, kBoundsPositionCopy = 6508, kRadius = 6608;
constexpr size_t kHalfSquaredDiagonal = 6612, kWorldMatrix = 6888, kBoneCount = 7676, kBoneBoxes = 7680;
constexpr size_t kImpactVoice = 7816, kSecondVoice = 7820, kDrawnOnce = 7824, kTextureAnimation = 7828;
constexpr size_t kLoadedMesh = 8872, kReservedSlot = 8904, kMaxHealth = 8908, kParentNak = 8912;
constexpr size_t kFriendlyGroup = 8920, kVisibleState = 9000, kCameraDistance = 9004, kSkinnedDraw = 9016;
constexpr size_t kBoneMatrices = 9020, kBoneMatrices2 = 9028, kPlacedInOrder = 9096;
constexpr size_t kHasHitTrigger = 1436, kHitTrigger = 1440, kHasDestroyTrigger = 1736, kDestroyTrigger = 1740;
constexpr size_t kFireFadeStart = 2216, kFireFadeLength = 2220, kPendingImpact = 7796, kPendingImpactAt = 7800;
constexpr size_t kTextureFrame = 7828, kTextureNextFrame = 7840, kTextureBlend = 7844;
constexpr size_t kMineKind = 1745, kMineRadius = 1748, kMineJumpState = 2204, kKnockPower = 7720, kToucher = 7692;
constexpr size_t kKnockOrigin = 7696, kKnockTime = 7772, kBoneRemap = 2392;
constexpr size_t kFirstBoneCopy = 8924, kHold = 8916;
constexpr size_t kScrollOffsetU = 7848, kScrollOffsetV = 8104, kScrollSpeedU = 8360, kScrollSpeedV = 8616;
// The physics set-up's block (6748..6887, run time): the has-body byte, the body's pose (row-vector 4x4), the
// record's own index and the two link fields (-1 and 0 after the set-up).
constexpr size_t kHasBody = 6748, kBodyPose = 6752, kOwnIndex = 6816, kLinkFirst = 6820, kLinkSecond = 6824;
// The knock and impact state that the pose set-up clears.
constexpr size_t kKnocked = 7688;
} // namespace nakoff

struct NakModel {
    uint8_t bytes[kNakModelRecordSize] = {};

    uint8_t& active() { return bytes[0]; }
    uint8_t& drawFlag() { return bytes[1]; }
    uint8_t& loaded() { return bytes[600]; }
    uint8_t& moveType() { return bytes[1200]; }
    uint8_t& destroyed() { return bytes[2360]; } // break state: 0 intact, 1..9 to break, 10 broken
    uint8_t& kinematic() { return bytes[1928]; }
    uint8_t& breakUpPiece() { return bytes[6489]; }
    uint8_t& jointed() { return bytes[8988]; }
    int32_t meshIndex() const
    {
        int32_t v;
        std::memcpy(&v, bytes + 440, sizeof v);
        return v;
    }
    void setMeshIndex(int32_t v) { std::memcpy(bytes + 440, &v, sizeof v); }
    gfx::Vector3 scale() const { return ReadVec3(404); }
    void setScale(const gfx::Vector3& v) { WriteVec3(404, v); }
    gfx::Vector3 boundsPosition() const { return ReadVec3(6496); } // position at the last bounds update
    void setBoundsPosition(const gfx::Vector3& v) { WriteVec3(6496, v); }
    gfx::Vector3 localCorner(int i) const { return ReadVec3(7388 + 12 * i); }
    void setLocalCorner(int i, const gfx::Vector3& v) { WriteVec3(7388 + 12 * i, v); }
    gfx::Vector3 worldCorner(int i) const { return ReadVec3(7484 + 12 * i); }
    void setWorldCorner(int i, const gfx::Vector3& v) { WriteVec3(7484 + 12 * i, v); }
    gfx::Vector3 halfExtent() const { return ReadVec3(24); }
    void setHalfExtent(const gfx::Vector3& v) { WriteVec3(24, v); }
    gfx::Vector3 position() const { return ReadVec3(380); }
    void setPosition(const gfx::Vector3& v) { WriteVec3(380, v); }
    gfx::Vector3 boxCentre() const { return ReadVec3(1500); }
    void setBoxCentre(const gfx::Vector3& v) { WriteVec3(1500, v); }
    gfx::Matrix worldMatrix() const
    {
        gfx::Matrix m;
        std::memcpy(&m, bytes + 6888, sizeof m);
        return m;
    }
    void setWorldMatrix(const gfx::Matrix& m) { std::memcpy(bytes + 6888, &m, sizeof m); }
    gfx::Vector3 knockDirection() const { return ReadVec3(7708); }
    void setKnockDirection(const gfx::Vector3& v) { WriteVec3(7708, v); }

    // Any field by offset and type.
    template <typename T> T get(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    template <typename T> void set(size_t offset, T v) { std::memcpy(bytes + offset, &v, sizeof v); }
    gfx::Vector3 vec3(size_t offset) const { return ReadVec3(int(offset)); }
    void setVec3(size_t offset, const gfx::Vector3& v) { WriteVec3(int(offset), v); }

private:
    gfx::Vector3 ReadVec3(int offset) const
    {
        gfx::Vector3 v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    void WriteVec3(int offset, const gfx::Vector3& v) { std::memcpy(bytes + offset, &v, sizeof v); }
};
static_assert(sizeof(NakModel) == kNakModelRecordSize);

extern NakModel* NakModels;
extern int NakModelCount;

// What the record's pointer fields stand for on this platform; the record keeps zeros in their place.
struct NakModelBuffers {
    std::vector<gfx::Vector3> localBoxCorners; // 8 per collision box of the model
    std::vector<gfx::Vector3> worldBoxCorners;
    std::vector<gfx::Vector3> skinWorldPositions;
    std::vector<gfx::Vector3> boneBoxCorners; // 8 per bone
    std::vector<gfx::Matrix> boneMatrices[2];
};
extern std::vector<NakModelBuffers> NakBuffers;
// Records grouped by main model, each index once.
extern std::vector<int32_t> NakDrawOrder;
extern uint32_t NakDrawOrderCount;
extern char16_t NakTypeNames[kNakTypeNameCount][kNakTypeNameLength];

class MapReader;
// The scene file's Nak model section: count, record size and the records, each prepared for the level (the
// previous table released first). A damaged section (record size above 9100, more records than bytes) is
// refused with a log line and leaves an empty table. Load thread.
bool LoadNakModels(MapReader& reader);
// Releases the table, its buffers, the draw order and the joint set-up records.
void ReleaseNakModels();
// Releases the buffers of every loaded record with a model.
void FreeNakModelBuffers();
// The record, or null for an index outside the table.
[[nodiscard]] NakModel* GetNakModel(int index);
// File name of motion sound k (0 start, 1 moving, 2 stop): the character before the first "." of the base
// name replaced by the digit k, then ".wav"; empty when the name has no "." or starts with it.
std::string NakSoundName(const char* baseName, int k);
// Loads the three motion sounds of record n.
void LoadNakSounds(int n);
// The LOD models, destroyed model and bone remap of every record with a model.
void AddNakModelsLods();
// The file name of LOD model n of a model: the name cut at its first "." + "_l<n>.mda"; empty without a ".".
std::string NakLodName(const char* modelName, int n);
// The collision box corners of every loaded record with a model (8 per collision box of the model), placed
// by scale, rotation and position, and the record's box around them for models of kind 0 and 1. Load thread.
void ComputeNakBounds();
// Moves the collision geometry and box of records that moved (models of kind 2 and above, and records with a
// move type) or turn by themselves.
void UpdateNakBounds();
// The bone remap of every level of detail of the record's model: entry (n, k) is the index in LOD model n of
// the main model's bone k, -1 when missing (and for LODs without a model and bones past 128).
void BuildNakBoneRemaps(NakModel& record);
// The level of detail drawn at a camera distance: whole part of distance / step, at most count - 1.
uint32_t NakLodForDistance(float cameraDistance, float lodStep, uint32_t lodCount);

// Moves a Nak model with a move type along its path for this frame.
void MoveNakModel(int index);
// Places the record's collision geometry at world matrix `world`: the collision model's vertices into the
// skin positions when the model has a separate collision model and the record has them, else the local box
// corners into the world box corners.
void TransformNakCollisionGeometry(int index, const gfx::Matrix& world);

// Hit and destroy triggers of record n: the trigger switched on (its list from step 0 when it was off) when its
// index lies in the trigger table, its conditions hold and its activation count is not spent.
void FireNakHitTrigger(int n);
void FireNakDestroyTrigger(int n);
