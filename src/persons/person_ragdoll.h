// Ragdolls of the persons: the ragdoll settings files (".rgd") beside the meshes and the collider shapes of
// the parts.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FsFile;

constexpr int kRagdollSlots = 160; // one ragdoll per person slot

// One physics part of a ragdoll: the actor of one bone's collider.
struct RagdollPart {
    uint8_t used = 0;
    uint8_t colliderKind = 0;
    int32_t meshIndex = -1;
    int32_t bone = -1;
    gfx::Vector3 scale { 1.0f, 1.0f, 1.0f }; // a 0 component hides the part
    phys::Actor* actor = nullptr;
    phys::Actor* parentActor = nullptr; // null for the root
    float partValue = 1.0f;
    struct GameObject* owner = nullptr; // the actor's user data (object kind 9, or 11 for a split-off part)
};

struct RagdollJoint {
    phys::Joint* joint = nullptr;
};

struct Ragdoll {
    uint8_t started = 0;
    uint8_t awake = 0;
    std::vector<RagdollPart> parts;
    std::vector<RagdollJoint> joints;
    int32_t dropSmokeEmitter = 0; // the emitter of a ragdoll built while physics is off, 0 none
};

extern Ragdoll Ragdolls[kRagdollSlots];

// Builds the person's ragdoll from its base mesh's ragdoll records and the ".rgd" file beside the mesh:
// one actor per enabled record (inert, collision group 13, all kinematic with `kinematic`) and a D6 joint
// to the parent's part where the file has the bone's record. Without a physics scene the table is filled
// without actors.
void CreateRagdoll(int person, bool kinematic);
// Builds only the parts of `bones` (and the joints between two of them) into `target`, as CreateRagdoll
// does, but live at once: object kind 11, actor group 22, never kinematic. What `target` held is overwritten,
// not released; its started and awake bytes stay. Serves a detached set of parts that is rebuilt.
void CreatePartialRagdoll(int person, const std::vector<int32_t>& bones, Ragdoll& target);
// The parts CreateRagdoll would build for the person now, in order, each true when it would get an actor; nothing
// is built or changed.
std::vector<bool> PlannedRagdollActors(int person);
// Releases the person's joints and part actors and empties its record; nothing for a slot outside the table.
void ClearRagdoll(int person);
// Releases the ragdoll actors and joints of person slot `slot` (nothing for a slot without one).
void ReleasePersonRagdoll(int slot);
// Removes the parts whose bone is in `bones`, releasing their actors (and the joints on them). The kept parts
// stay in order; the joint list is emptied (the kept joints stay in the scene and go with their actors).
// Nothing for an empty list or a ragdoll of fewer than two parts.
void DetachRagdollParts(Ragdoll& ragdoll, const std::vector<int32_t>& bones);

// On (1) from start; 0 turns ragdolls off (StartRagdoll and the set-up do nothing).
extern uint8_t RagdollsEnabled;

// Switches the person to its ragdoll: built (with a physics scene), parts live, the meshes drawn from it.
// A person that refuses ragdolls only loses its dead flag.
void StartRagdoll(int person);
// The parts the person's ragdoll record holds after StartRagdoll now, each true when it has an actor (what a
// saved ragdoll record is read over); nothing is built or changed.
std::vector<bool> RagdollActorsOnStart(int person);
// Releases the ragdoll completely and clears the person's ragdoll-active flag; false without one.
bool ReleaseRagdoll(int person);

// Run-time operations. Each does nothing (false) for a person index outside 0..PersonCount-1 or a ragdoll
// without parts; parts without an actor are skipped.
bool WakeRagdoll(int person);
bool DisableRagdollCollision(int person);
bool EnableRagdollCollision(int person);
// Kinematic: collision group 13; free: collision group 26.
bool SetRagdollKinematic(int person, bool kinematic);
// An impulse force x scale on the part of `bone` (the hit point is not used). False without a base mesh or
// for bone -1; true without effect when the part has no actor or is kinematic.
bool AddRagdollForce(int person, int bone, const gfx::Vector3& hitPoint, const gfx::Vector3& force, float scale);
// Places the movement ability of the entity `entityIndex` at `position` (centimetres); nothing without such
// an entity or ability.
void SetPersonMoverPosition(int entityIndex, const gfx::Vector3& position);
// World position (centimetres) of the part of the mesh's root bone.
bool GetRagdollRootPos(int person, gfx::Vector3& out);
// Moves every part (only kinematic ones with `onlyKinematic`) to the pose of its bone in `boneMatrices`
// (row-vector matrices in centimetres, indexed by bone).
bool moveRagdoll(int person, const std::vector<gfx::Matrix>& boneMatrices, bool onlyKinematic);
// An impulse on the first part that has an actor.
bool PushRagdoll(int person, const gfx::Vector3& force);
// Moves every part (only kinematic ones with `onlyKinematic`) by `offset` centimetres.
bool shiftRagdoll(int person, const gfx::Vector3& offset, bool onlyKinematic);
// The world matrix (centimetres) of the part of `bone`; `out` untouched when there is none.
void GetRagdollBoneMatrix(int person, int bone, gfx::Matrix& out);
// Poses the person's current level-of-detail mesh from its ragdoll before drawing: bones with a part take
// the part's world matrix, the others hang below their parents with their last local matrices. The bounds
// are refreshed and the person's position becomes the origin (the matrices are already in world space).
// Nothing while ragdolls are off.
void PoseMeshFromRagdoll(int person);

constexpr size_t kRagdollSettingSize = 204; // one record of a ".rgd" file

// One record of a ".rgd" file: the D6 joint of the part of `bone` (motions and limits written over the
// joint description's defaults) and the part's build pose, material and value.
struct RagdollSetting {
    phys::D6JointDesc joint;
    int32_t bone = -1;
    gfx::Vector3 axisAngles; // degrees: pitch, yaw, roll
    gfx::Vector3 anchor; // metres, in the ragdoll's build space
    uint32_t material = 0; // the low byte is used
    float partValue = 1.0f;
    gfx::Matrix pose; // row-vector form; translation row in centimetres
};

// Reads a ".rgd" file through the file system into `settings` (emptied first). False when the file cannot
// be opened or is damaged (a count past its end, a joint motion other than 0, 1 or 2); a damaged file
// leaves the list empty, as a missing one does.
bool LoadRagdollSettings(std::vector<RagdollSetting>& settings, const std::string& path);
// The same over a file already in memory; `path` names it in the log.
bool ReadRagdollSettings(std::vector<RagdollSetting>& settings, FsFile& file, const std::string& path);
// The ".rgd" path beside a mesh: its extension replaced (appended when it has none).
std::string RagdollSettingsPath(const std::string& meshPath);

// A part's collider: kind 0 box, 1 cylinder (refused), 2 capsule, 3 sphere. Sizes in metres; sizes below
// the smallest collider are raised to it. Null (with a log line naming `meshName`) for a zero size, a
// refused kind or an invalid description; null without a line for unknown kinds.
std::unique_ptr<phys::ShapeDesc> CreateRagdollShapeDesc(
    int kind, const std::string& meshName, const gfx::Vector3& size, float radius, float height);
