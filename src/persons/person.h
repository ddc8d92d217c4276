// The person record: one per slot of the person table (persons.h). Its first two blocks are byte images
// of the files they come from (the ".per" description and the scene's person record); the rest is the
// ordinary run-time state of the animation, update and hero code.
#pragma once

#include "core/math_helpers.h"
#include "persons/person_ai_state.h"
#include "persons/person_trigger_state.h"
#include "sound/sound.h" // PersonSoundSet

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class PersonMotion;

namespace gfx {
class VertexBuffer;
}

constexpr size_t kPersonDescriptionSize = 4316; // the most a ".per" file may give
constexpr size_t kPersonPlacementSize = 2748; // the most a scene person record may give
constexpr size_t kPersonAttachmentSize = 616; // the most a ".per" attachment record may give
constexpr int kPersonBoneTableSize = 128;
constexpr int kPersonLodCount = 8;
constexpr int kPersonToolEntryCount = 256;
constexpr int kPersonMorphChannels = 16;
constexpr int kBoneToolSlotCount = 9;
constexpr int kPersonAttachedToolCount = 23;
constexpr int kPersonBulletAnchors = 16;

struct ToolEntry {
    int32_t id = 0; // 0: none
    int32_t count = 0;
};
static_assert(sizeof(ToolEntry) == 8);

// The tool state block of the placement (96 bytes).
struct PersonToolState {
    int32_t headToolId = 0;
    int32_t hasHeadTool = 0;
    int32_t neckToolId = 0;
    int32_t hasNeckTool = 0;
    int32_t toolId = 0; // the tool in hand, 0 none
    int32_t toolCount = 0;
    int32_t reservedA = 0;
    int32_t reservedB = 0;
    int32_t secondToolId = 0; // left-hand tool next to a right-hand one
    int32_t hasSecondTool = 0;
    int32_t rest[14] = {};
};
static_assert(sizeof(PersonToolState) == 96);

// One mesh attachment of a ".per" file, kept as stored (616 bytes) with accessors for its fields.
struct PersonAttachment {
    static constexpr size_t kMeshName = 5, kMeshIndex = 428;
    static constexpr size_t kVectors[5] = { 392, 468, 480, 516, 528 }; // stored in tenths
    uint8_t bytes[kPersonAttachmentSize] = {};

    // The mesh file name, cut at the end of the record when the file gave no terminating zero.
    const char* MeshName() const { return reinterpret_cast<const char*>(bytes + kMeshName); }
    int32_t MeshIndex() const { return Int(kMeshIndex); }
    void SetMeshIndex(int32_t v) { std::memcpy(bytes + kMeshIndex, &v, 4); }
    vector3 Vector(int n) const;
    void SetVector(int n, const vector3& v);
    int32_t Int(size_t offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    }
};

// The description block (the image of a ".per" file) followed by the placement block (the image of the
// scene's person record). Both are plain data with every byte accounted for; fields that no code here
// reads stay as the files give them.
struct PersonFileImage {
    // ---- description block ----
    char meshPath[512] = {};
    uint8_t reserved512[4] = {};
    vector3 eyeOffset;
    vector3 viewAngles; // degrees
    uint8_t reserved540[4] = {};
    int32_t relationClass = 0; // 10: the AI drives the person through an entity
    uint8_t reserved548[12] = {};
    int32_t initialHealth = 0;
    uint8_t reserved564[4] = {};
    uint32_t sightRange = 0; // metres in the file, centimetres after creation
    uint32_t sightRange2 = 0;
    uint32_t fieldOfView = 0; // degrees
    int32_t aiDistanceA = 0;
    uint8_t reserved584[116] = {};
    int32_t attitudeToHero = 0;
    uint8_t reserved704[4] = {};
    int32_t aiDistanceB = 0;
    uint8_t reserved712[312] = {};
    // Tool files held on nine bones, in the order of the bone-tool table (bone_tools.h).
    char boneToolFiles[kBoneToolSlotCount][128] = {};
    uint8_t reserved2176[1016] = {};
    char voicePath[256] = {};
    uint8_t reserved3448[772] = {};
    uint32_t soundRange = 0; // metres, 0: default
    uint8_t reserved4224[48] = {};
    int32_t headCamera = 0;
    int32_t headCameraBone = 0;
    vector3 headCameraAngles; // degrees
    vector3 headCameraOffset;
    uint8_t reserved4304[12] = {};

    // ---- placement block ----
    char name[128] = {}; // the path of the person file
    uint8_t enabled = 0;
    uint8_t reservedP129[3] = {};
    vector3 position; // feet, centimetres
    float sightCosine = 0.0f;
    float yaw = 0.0f; // degrees in the scene file, radians after creation
    uint8_t reservedP152[12] = {};
    uint8_t draw = 0;
    uint8_t reservedP165[149] = {};
    uint8_t inUse = 0;
    uint8_t reservedP315 = 0;
    int32_t meshIndex = -1;
    int32_t meshInfo = 0;
    uint8_t reservedP324[4] = {};
    uint8_t excluded = 0;
    uint8_t reservedP329[3] = {};
    int32_t startAnim = 0;
    int32_t group = 0; // 0: none
    uint8_t reservedP340[8] = {};
    ToolEntry toolEntries[kPersonToolEntryCount];
    PersonToolState toolState;
    char sceneDescription[128] = {}; // entity description file beside the scene file; empty for none
    char descriptionName[128] = {}; // when not empty, the entity's description path and name
};

// The byte offsets of the blocks (the files' layouts); the placement offsets are given within the block.
namespace person_layout {
constexpr size_t kPlacement = kPersonDescriptionSize;
}
static_assert(offsetof(PersonFileImage, meshPath) == 0);
static_assert(offsetof(PersonFileImage, eyeOffset) == 516);
static_assert(offsetof(PersonFileImage, viewAngles) == 528);
static_assert(offsetof(PersonFileImage, relationClass) == 544);
static_assert(offsetof(PersonFileImage, initialHealth) == 560);
static_assert(offsetof(PersonFileImage, sightRange) == 568);
static_assert(offsetof(PersonFileImage, sightRange2) == 572);
static_assert(offsetof(PersonFileImage, fieldOfView) == 576);
static_assert(offsetof(PersonFileImage, aiDistanceA) == 580);
static_assert(offsetof(PersonFileImage, attitudeToHero) == 700);
static_assert(offsetof(PersonFileImage, aiDistanceB) == 708);
static_assert(offsetof(PersonFileImage, boneToolFiles) == 1024);
static_assert(offsetof(PersonFileImage, voicePath) == 3192);
static_assert(offsetof(PersonFileImage, soundRange) == 4220);
static_assert(offsetof(PersonFileImage, headCamera) == 4272);
static_assert(offsetof(PersonFileImage, headCameraBone) == 4276);
static_assert(offsetof(PersonFileImage, headCameraAngles) == 4280);
static_assert(offsetof(PersonFileImage, headCameraOffset) == 4292);
static_assert(offsetof(PersonFileImage, name) == person_layout::kPlacement + 0);
static_assert(offsetof(PersonFileImage, enabled) == person_layout::kPlacement + 128);
static_assert(offsetof(PersonFileImage, position) == person_layout::kPlacement + 132);
static_assert(offsetof(PersonFileImage, sightCosine) == person_layout::kPlacement + 144);
static_assert(offsetof(PersonFileImage, yaw) == person_layout::kPlacement + 148);
static_assert(offsetof(PersonFileImage, draw) == person_layout::kPlacement + 164);
static_assert(offsetof(PersonFileImage, inUse) == person_layout::kPlacement + 314);
static_assert(offsetof(PersonFileImage, meshIndex) == person_layout::kPlacement + 316);
static_assert(offsetof(PersonFileImage, meshInfo) == person_layout::kPlacement + 320);
static_assert(offsetof(PersonFileImage, excluded) == person_layout::kPlacement + 328);
static_assert(offsetof(PersonFileImage, startAnim) == person_layout::kPlacement + 332);
static_assert(offsetof(PersonFileImage, group) == person_layout::kPlacement + 336);
static_assert(offsetof(PersonFileImage, toolEntries) == person_layout::kPlacement + 348);
static_assert(offsetof(PersonFileImage, toolState) == person_layout::kPlacement + 2396);
static_assert(
    offsetof(PersonFileImage, toolState) + offsetof(PersonToolState, toolId) == person_layout::kPlacement + 2412);
static_assert(
    offsetof(PersonFileImage, toolState) + offsetof(PersonToolState, toolCount) == person_layout::kPlacement + 2416);
static_assert(offsetof(PersonFileImage, sceneDescription) == person_layout::kPlacement + 2492);
static_assert(offsetof(PersonFileImage, descriptionName) == person_layout::kPlacement + 2620);
static_assert(sizeof(PersonFileImage) == kPersonDescriptionSize + kPersonPlacementSize);

// One animation channel of a person: channel A, channel B and their fade-out copies.
struct PersonAnimChannel {
    int32_t anim = -1; // clip number in the person's set, -1 none
    int32_t prevAnim = -1;
    float frame = 0.0f;
    float lastFrame = 0.0f;
    uint8_t blending = 0;
    float blendFromFrame = 0.0f;
    float blendToFrame = 0.0f;
    uint8_t blendOnChange = 0;
    float blendWeight = 0.0f;
    float blendRate = 0.0f;
    uint8_t fading = 0;
    uint8_t fadeRunning = 0;
    float fadeWeight = 0.0f;
    float fadeRate = 0.0f;
    uint8_t finished = 0; // 1 end of a clip without loop frame, 2 end of a looping clip (reported)
};
constexpr int kChannelA = 0, kChannelB = 1, kChannelAFade = 2, kChannelBFade = 3;

// Voice set categories, in loading order.
enum PersonVoiceSet : int {
    kVoiceMove,
    kVoiceFastMove,
    kVoiceAttack,
    kVoiceJump,
    kVoiceHeavyAttack,
    kVoiceIdleStop,
    kVoiceAlarm,
    kVoiceSearching,
    kVoiceSeesPlayer,
    kVoiceSpotsPlayer,
    kVoiceFear,
    kVoicePain,
    kVoiceDeath,
    kVoiceArrest,
    kVoiceSetCount
};
constexpr int kWeaponSingleSoundCount = 19;

struct Person : PersonFileImage {
    // ---- run-time state ----
    uint32_t respawnDelay = 0; // seconds, 0 never
    float deathTime = 0.0f;
    uint8_t usesAnimFile = 0;
    int32_t animFileIndex = -1;
    int32_t animFileParam = 0;
    uint8_t isDead = 0;
    uint8_t partyMember = 0; // a party member or one of the main hero's models
    uint8_t followsHero = 0; // goes along when the hero is placed at a level portal
    vector3 homePosition;
    uint8_t frameFlag = 0;
    vector3 prevPosition;
    float moveSpeed = 0.0f;
    float moveParams[2] = {};
    uint8_t moveState = 0;
    uint32_t animBank = 0; // 0, 128, 256 or 384
    uint8_t loadedFromFile = 0;
    uint8_t meshFlags[3] = {};
    float meshFlagValue = 0.0f;
    int32_t meshFlagInt = 0;
    int32_t boneAttachedMesh[kPersonBoneTableSize] = {};
    float fovCosine = 0.0f;
    vector3 bonePoints[16];
    int32_t headBoneIndex = -1;
    float dodgeTimes[2] = {};
    float health = 0.0f;
    float maxHealth = 0.0f;
    vector3 spawnPosition;
    ToolEntry toolEntriesBackup[32];
    PersonToolState toolStateBackup;
    vector3 viewPoint;
    vector3 heroPosition;
    // Face morph channels.
    uint8_t lastMouthShape = 0;
    uint8_t morphActive[kPersonMorphChannels] = {};
    float morphWeight[kPersonMorphChannels] = {};
    uint8_t morphFalling[kPersonMorphChannels] = {};
    uint8_t morphHolding[kPersonMorphChannels] = {};
    float morphHoldTime[kPersonMorphChannels] = {}; // seconds to hold once the weight reaches 1
    float morphHoldUntil[kPersonMorphChannels] = {}; // game time
    uint8_t speaking = 0;
    int32_t speakingVoice = -1;
    PersonAnimChannel channels[4];
    uint8_t noRagdoll = 0;
    uint8_t probeFar = 0;
    int32_t boneCount = 0;
    std::vector<vector3> boneCorners; // eight world corners per bone
    vector3 collisionMin;
    vector3 collisionMax;
    uint8_t collisionFromMesh = 0;
    gfx::Matrix worldMatrix = gfx::Matrix::Identity();
    int32_t boneEmitterA[kPersonBoneTableSize] = {};
    int32_t boneEmitterB[kPersonBoneTableSize] = {};
    vector3 boxMin;
    vector3 boxMax;
    vector3 collisionCenter;
    vector3 collisionHalfSize;
    int32_t lodCount = 0;
    int32_t lodMeshes[kPersonLodCount] = {};
    int32_t lodTrackMap[kPersonLodCount][kPersonBoneTableSize] = {};
    int32_t currentLod = 0;
    int32_t lodBoneMap[kPersonLodCount][kPersonBoneTableSize] = {};
    // Sound tables.
    int32_t lastVoice = -1;
    int32_t environmentVoice = -1;
    PersonSoundSet voiceSets[kVoiceSetCount];
    PersonSoundSet fireSounds;
    PersonSoundSet altFireSounds;
    int32_t weaponSounds[kWeaponSingleSoundCount] = {};
    uint8_t ragdollBuilt = 0;
    uint8_t ragdollActive = 0;
    PersonAttachment attachments[2];
    gfx::VertexBuffer* vertexBuffer = nullptr; // the person's own skinned vertices; null when none
    std::vector<int32_t> indexList;
    int32_t vertexCount = 0;
    uint8_t canReload = 0; // the script's reload byte: the clips stay full and the person never reloads
    // Clip counters of a non-player person's weapon (primary, secondary); the reserves are unlimited.
    uint32_t weaponClip[2] = {};
    uint32_t weaponReserve[2] = {};
    uint8_t reloading = 0;
    uint8_t layeredAnims = 0; // the animations play on layers: no reload animation is started
    int32_t reloadReturnAnim = -1; // channel A's clip before the reload, -1 none
    uint8_t godModeByMainHero = 0;
    uint8_t groupLocked = 0; // scripts can neither read nor change the group
    int32_t weaponAmmo = 0; // rounds in the current weapon
    vector3 headPosition;
    vector3 additionalToolParams[2]; // tool offsets that scripts and animation commands give
    int32_t attachedTools[kPersonAttachedToolCount][2] = {};
    int32_t pickupTool = -1; // the world tool entry the hero is about to pick up, -1 none
    PersonMotion* personMotion = nullptr;
    int32_t frameIndices[5] = { -1, -1, -1, -1, -1 }; // per-frame person links of the motion code
    uint8_t aiControlOffB = 0;
    uint8_t handedness = 0; // 0 no held tool, 1 left hand, 2 both hands, 3 a tool in each hand
    uint8_t bankFixed = 0;
    uint8_t crossfadeFlag = 0;
    int32_t queuedAnim[2] = {};
    int32_t queuedMoveState = 0;
    uint8_t aiControlOff = 0;
    uint8_t noWalkVariants = 0;
    int32_t bumpFlag = 0; // low byte: bump mapping of the drawing
    uint8_t clipResetFlag = 0;
    uint8_t hideHead = 0;
    float aimPitch = 0.0f;
    float aimPitchTarget = 0.0f;
    uint8_t entityDriven = 0; // set only when an entity takes the person over
    uint8_t pendingThrow = 0;
    float spreadAccum = 0.0f;
    uint8_t overrideLock = 0;
    uint8_t woundPending = 0;
    uint8_t woundKind = 0;
    vector3 pushVelocity;
    vector3 storedPush; // added to the push velocity by clip 176
    // Gravity volumes: the pushes summed, this frame's push, and whether a volume holds the person.
    vector3 gravityPush;
    vector3 gravityPushNow;
    uint8_t inGravity = 0;
    // The push a gravity volume gives a dead body (its ragdoll takes it).
    struct DeathImpulse {
        uint8_t on = 0;
        vector3 direction;
        float strength = 0.0f;
        vector3 point;
    } deathImpulse;
    uint8_t pendingGoal = 0;
    uint8_t moveStateAfterTurn = 0;
    uint8_t burnState = 0;
    int32_t savedAnimBank = 0;
    vector3 viewRoot;
    gfx::Matrix viewMatrix = gfx::Matrix::Identity();
    int32_t armor = 0;
    // Channel advance.
    uint8_t noToolRefresh = 0; // the tool models on the bones are left as they are
    float meleeReach = 10000.0f;
    uint8_t absoluteNextClip = 0; // a clip's next clip number is not bank-relative
    uint8_t freezeFrames = 0; // the channels keep their frames
    int32_t deathCounter = 0; // level counter 1..2047 counted once at death, 0 none
    uint8_t alwaysAnimate = 0;
    uint8_t fixedAnimSet = 0; // the person keeps its animation set whatever it holds
    float queuedLayerValue = 0.0f;
    uint8_t lastAnimEvent = 0; // the last frame event of channel A
    // Weapon actions from frame events.
    float spreadScale = 1.0f; // scales the spread of the person's shots
    int32_t fixedGunDamage[2] = {}; // base and range of a fixed gun's shot
    float weaponHeat = 0.0f; // 0..1
    // Eye movement.
    vector3 eyeOffset_, eyeStart, eyeTarget;
    float eyeProgress = 0.0f;
    float eyeSpeed = 0.0f;
    // Skinned decals on the body (filled by the decal code).
    gfx::VertexBuffer* decalBuffer = nullptr;
    int32_t decalTriangles = 0;
    // Burn overlay.
    float burnStart = 0.0f;
    float burnDuration = 1.0f;
    uint8_t actionState = 0; // 9: the weapon is in the left hand
    float weaponAimPitch = 0.0f;
    // Movement and turning (PersonGoTo and its route).
    vector3 facingDirection; // unit, y = 0; zero while standing
    vector3 segmentStart;
    vector3 routePoint;
    vector3 goalPoint;
    vector3 goalCopy;
    vector3 pendingGoalPoint;
    int32_t currentWaypoint = -1;
    int32_t previousWaypoint = -1;
    int32_t goalWaypoint = -1;
    uint8_t routing = 0; // a waypoint route is being followed
    uint8_t directMoveFlag = 0; // cleared by direct calls
    int16_t routeTag = -1;
    float turnEndYaw = 0.0f;
    uint8_t turnOnly = 0;
    uint8_t noTurn = 0;
    uint8_t movementLocked = 0;
    uint8_t noRun = 0;
    // Weapon discharge from frame tags.
    int32_t targetPerson = -1; // the person this one attacks, -1 none
    int32_t bareHandDamage[2] = {}; // base and range of a bare-hand strike (also the fixed guns' shots)
    vector3 storedAimDir; // the aim of a fixed gun on a mount
    int32_t shotTimers[2] = {};
    // The last shot of each fire mode (primary, secondary) for the muzzle flash, its emitters and the casings.
    uint8_t flashOn[2] = {};
    float shotTime[2] = {}; // frame clock, milliseconds
    float flashRoll[2] = {}; // radians
    uint8_t ejectShells[2] = {};
    vector3 muzzlePoints[2]; // world, where each fire mode's muzzle was drawn last
    // Start points of the bullets and projectiles fired this frame; the weapon drawing moves them to the drawn
    // muzzle and clears the list.
    float* bulletAnchors[kPersonBulletAnchors] = {};
    uint8_t attackSwallow = 0; // the next press of an attack key only blocks the fire key
    // Pointer selection: the person, item and Nak model the person points at, and the person last clicked.
    int32_t activePerson = -1, activeItem = -1, activeNakModel = -1;
    int32_t clickedPerson = -1;
    float clickTime = 0.0f; // GameTime of the last click
    int32_t thrownProjectile = -1;
    uint8_t hasThrownProjectile = 0;
    // Hero control and motion update.
    uint8_t groundCounter = 0; // 4 on a frame on the ground, one less per frame in the air
    int32_t groundNak = -1; // the Nak model stood on, -1 none
    vector3 highestPoint; // top of the current fall
    vector3 motionVector; // this frame's motion
    uint8_t switchPending = 0; // a weapon switch of this hero model is under way
    uint8_t heroEffect = 0; // an effect the hero's model carries (handed on with the hero at a weapon change)
    float heroEffectValue = 0.0f;
    uint8_t secondUpdate = 0; // the hero's drawing or control updated this model a second time this frame
    uint8_t holdMove = 0; // while set the move state stays 0
    uint8_t sceneHold[2] = {};
    uint8_t clipEndReport = 0; // the clip ends are reported in `finished` instead of looping
    PersonTriggerState trig; // set by the level's scripted sequences
    PersonAiState ai; // the procedural person AI's pacing and aim
    // The last shot hit: the bone box, the point and the shot's direction.
    int32_t lastHitBox = -1;
    uint8_t hitBoxFilter = 0; // while set, shots pass through the boxes of the mesh's flagged bones
    vector3 lastHitPoint;
    vector3 lastHitDirection;
    // Where the upper body bends to (set by the AI's spine brain): the look point, whether the spine follows
    // a person, and that person (-1 none).
    vector3 spineLookPoint;
    uint8_t spineLookAt = 0;
    int32_t spineTarget = -1;
    // Body parts cut off by the AI's slot brain, by bone tag 1..9 (head, right forearm, left forearm, left hand,
    // right hand, left foot, right foot, left calf, right calf): the drawing collapses them.
    uint8_t severedParts[9] = {};
};

// The visible flag of a person's motion controller this frame; false for null.
bool IsPersonMotionVisible(const PersonMotion* motion);
