// Tool descriptions: what every weapon, item and pick-up is, read lazily from "tools/tool_NNNN.tol" and completed
// from "txt/tools.txt"; the tool names of "tools/tools_mapping.txt". Load thread at level load, main thread after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Shot parameters of one fire mode (116 bytes).
struct ShotParams {
    int32_t bladeStart; // melee: blade start along the damage bone's X axis
    int32_t range; // hit-scan and beam reach; melee: blade end; persons read 0 as 10000
    int32_t speed;
    int32_t speedSpread;
    int32_t spread; // thousandths of the unit aim direction
    int32_t damage;
    int32_t damageSpread;
    int32_t secondaryDamage;
    uint8_t rest[84]; // mode B's hitImpulse, pushForce and noiseRadius live here (see ToolDesc)
};
static_assert(sizeof(ShotParams) == 116);

// Effects of one fire mode (616 bytes, relative offsets in the comments where they matter).
struct FireModeDesc {
    int32_t attachBone;
    uint8_t hasEffects;
    char flashModelFile[128];
    char emitterFile1[128];
    char emitterFile2[128];
    uint8_t pad389[3];
    float flashOffset[3]; // x0.1 at load
    float flashRotation[3]; // degrees
    float flashAim[3];
    int32_t flashModelSlot; // load time
    uint32_t flashTime; // ms
    int32_t emitterSlot1; // load time
    uint32_t emitterTime1;
    int32_t emitterSlot2; // load time
    uint32_t emitterTime2;
    uint8_t pad452[8];
    uint8_t flashRandomRoll;
    uint8_t pad461[3];
    uint32_t flashRollStep; // degrees; 0 = any angle
    float emitterOffset1[3]; // x0.1 at load
    float emitterOffset2[3]; // x0.1 at load
    uint8_t pad492[24];
    float emitterAim1[3]; // x0.1 at load
    float emitterAim2[3]; // x0.1 at load
    uint8_t ejectsShells;
    uint8_t shellCount;
    uint8_t shellKind;
    uint8_t pad543;
    float shellOrigin[3];
    float shellAim[3];
    float shellSpeed;
    float laserStart[3];
    uint8_t pad584[12];
    float laserAim[3];
    uint32_t hasLaser;
    uint8_t pad612[4];
};
static_assert(sizeof(FireModeDesc) == 616);
static_assert(offsetof(FireModeDesc, flashOffset) == 392 && offsetof(FireModeDesc, flashModelSlot) == 428);
static_assert(offsetof(FireModeDesc, flashRandomRoll) == 460 && offsetof(FireModeDesc, emitterOffset1) == 468);
static_assert(offsetof(FireModeDesc, emitterAim1) == 516 && offsetof(FireModeDesc, ejectsShells) == 540);
static_assert(offsetof(FireModeDesc, shellOrigin) == 544 && offsetof(FireModeDesc, laserStart) == 572);
static_assert(offsetof(FireModeDesc, laserAim) == 596 && offsetof(FireModeDesc, hasLaser) == 608);

// One tool's description (2940 bytes). Its first 1692 bytes are the tool file's record and the two blocks after
// them its fire modes, so the layout is fixed; it holds no pointer, so file bytes may be copied over it.
struct ToolDesc {
    char modelFile[256];
    float rotation[3]; // degrees in the file, radians after load
    float modelOffset[3];
    uint8_t pad280[8];
    uint32_t clipSizeA;
    uint8_t usesAmmoA;
    uint8_t pad293[3];
    int32_t ammoTypeA;
    uint32_t ammoPerShotA;
    uint8_t pad304[32];
    ShotParams shotA; // 336
    ShotParams shotB; // 452; its bytes +92..+103 are the three fields below
    uint8_t pad568[140];
    int32_t cashValue; // 708
    uint8_t pad712[16];
    uint32_t clipSizeB; // 728
    uint8_t usesAmmoB;
    uint8_t pad733[3];
    int32_t ammoTypeB;
    uint32_t ammoPerShotB;
    char soundFile[192]; // 744
    uint8_t timedEffect; // 936: using the tool starts a timed effect
    // 937, 938: two option bytes, then a pad byte; 940..963: u32 value, option byte (944), u32 (948), option
    // byte (952), u32 (956), u32 (960); GetToolTimedEffect reads them.
    uint8_t timedEffectBytes[3];
    uint8_t timedEffectValues[24];
    char effectSoundFile[128]; // 964
    uint8_t effectSoundOption; // 1092
    uint8_t zoom; // 1093: the weapon has a scope zoom (hero view)
    uint8_t pad1094[2];
    uint32_t pelletsPerShot; // 1096
    uint32_t repeatWord; // 1100: non-zero, a new press may restart the attack clip (hero view)
    uint8_t trail; // 1104
    uint8_t pad1105[3];
    uint32_t trailColor;
    int32_t trailWidth;
    int32_t trailLength;
    int32_t modelSlot; // 1120, load time
    uint32_t modelMaterial; // load time
    int32_t loadFailed; // 1128, load time: the file was missing or damaged in this level
    uint8_t pad1132[4];
    int32_t loaded; // 1136, load time
    uint8_t pad1140[12];
    char16_t name[128]; // 1152
    char16_t description[128]; // 1408
    uint8_t pad1664[4];
    int32_t animationNumber; // 1668
    uint8_t pad1672[4];
    uint8_t textFlag; // 1676
    uint8_t pad1677[11];
    int32_t soundBank; // 1688
    FireModeDesc modeA; // 1692
    FireModeDesc modeB; // 2308
    uint8_t pad2924[12];
    int32_t effectSoundSample; // 2936, load time
};
static_assert(sizeof(ToolDesc) == 2940);
static_assert(offsetof(ToolDesc, rotation) == 256 && offsetof(ToolDesc, modelOffset) == 268);
static_assert(offsetof(ToolDesc, clipSizeA) == 288 && offsetof(ToolDesc, usesAmmoA) == 292);
static_assert(offsetof(ToolDesc, ammoTypeA) == 296 && offsetof(ToolDesc, ammoPerShotA) == 300);
static_assert(offsetof(ToolDesc, shotA) == 336 && offsetof(ToolDesc, shotB) == 452);
static_assert(offsetof(ToolDesc, cashValue) == 708 && offsetof(ToolDesc, clipSizeB) == 728);
static_assert(offsetof(ToolDesc, usesAmmoB) == 732 && offsetof(ToolDesc, ammoTypeB) == 736);
static_assert(offsetof(ToolDesc, ammoPerShotB) == 740 && offsetof(ToolDesc, soundFile) == 744);
static_assert(offsetof(ToolDesc, timedEffect) == 936 && offsetof(ToolDesc, effectSoundFile) == 964);
static_assert(offsetof(ToolDesc, effectSoundOption) == 1092 && offsetof(ToolDesc, pelletsPerShot) == 1096);
static_assert(offsetof(ToolDesc, trail) == 1104 && offsetof(ToolDesc, trailColor) == 1108);
static_assert(offsetof(ToolDesc, trailLength) == 1116 && offsetof(ToolDesc, modelSlot) == 1120);
static_assert(offsetof(ToolDesc, modelMaterial) == 1124 && offsetof(ToolDesc, loaded) == 1136);
static_assert(offsetof(ToolDesc, name) == 1152 && offsetof(ToolDesc, description) == 1408);
static_assert(offsetof(ToolDesc, animationNumber) == 1668 && offsetof(ToolDesc, textFlag) == 1676);
static_assert(offsetof(ToolDesc, soundBank) == 1688 && offsetof(ToolDesc, modeA) == 1692);
static_assert(offsetof(ToolDesc, modeB) == 2308 && offsetof(ToolDesc, effectSoundSample) == 2936);

// The bytes of mode B's shot parameters that every shot of the tool reads.
inline int32_t ToolHitImpulse(const ToolDesc& d)
{
    int32_t v;
    std::memcpy(&v, d.shotB.rest + 60, 4); // 452 + 92 = 544
    return v;
}
inline int32_t ToolPushForce(const ToolDesc& d)
{
    int32_t v;
    std::memcpy(&v, d.shotB.rest + 64, 4); // 548
    return v;
}
inline int32_t ToolNoiseRadius(const ToolDesc& d)
{
    int32_t v;
    std::memcpy(&v, d.shotB.rest + 68, 4); // 552
    return v;
}

constexpr int kToolIdCount = 10000;
// The file record part may reach up to the first fire-mode block; a fire-mode block is at most 616 bytes.
constexpr int32_t kToolRecordMax = int32_t(offsetof(ToolDesc, modeA));
constexpr int32_t kFireModeMax = int32_t(sizeof(FireModeDesc));

// Slot (1-based) of each tool id in ToolDescTable; 0 = no tool file.
extern int32_t ToolIdMap[kToolIdCount];
// ToolDescCount records; slot 0 belongs to no tool.
extern std::vector<ToolDesc> ToolDescTable;
extern int32_t ToolDescCount;
// Tool names (lower case, forward slashes) to ids.
extern std::map<std::string, int> ToolNameMap;

// The description of a tool id that has a tool file; null for any other id (no log: callers probe).
[[nodiscard]] ToolDesc* GetToolDesc(int id);
// Whether the tool's description marks it as an aimed weapon (a person holding it takes the aim stance).
[[nodiscard]] bool ToolIsAimedWeapon(int id);
// "tools/tool_NNNN.tol" for id N.
std::string ToolFileName(int id);

// Start-up scan of the tool files; sizes the table once.
void EnumerateTools();
// Makes the description of id ready: id when it is (or was) loaded, 0 for an id outside 1..9999 or without a
// tool file, -1 when its file is missing or damaged. meshOption goes to every LoadMesh.
int LoadTool(int id, bool meshOption);
// The same for a tool file path; the id is the four characters before the extension of the file's name. The id
// when loaded; 0 otherwise.
int LoadToolFile(const char* path, bool meshOption);
// Fills name, description, soundBank, animationNumber and textFlag of id from "txt/tools.txt".
void LoadToolTexts(int id);
// The load-time work of both fire-mode blocks (meshes, emitters, offsets scaled to bone space).
void LoadToolFireModes(int id, bool meshOption);
// Loads both emitters of each mode with effects again (the level start's fresh emitter table).
void ReloadToolEmitters(int id);
// Reads a tool file's bytes into a zeroed record; false (with a log line) for a damaged file.
bool ReadToolFile(const uint8_t* data, size_t size, const char* fileName, ToolDesc* out);
// The text as a decimal int32 (an optional sign, then digits only), or fallback.
int ParseToolId(const std::string& text, int fallback);
