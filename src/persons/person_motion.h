// The motion controller of one person: the level-of-detail mesh in use, the bone matrix buffers, the hit
// reaction, the ragdoll recovery blend, the part meshes and the weapon bones. Owned by PersonMotions.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

struct AnimationSet;
struct Mesh;
struct Person;
struct PersonAnimChannel;

// What a pose reads of the person, written by PersonMotion::SetupMeshState before every pose or draw. The
// mesh record keeps only what the renderer's own mesh drawing reads; one mesh may serve several persons,
// so the rest lives here, with the controller.
struct PersonPoseInput {
    const AnimationSet* clipSet = nullptr; // the mesh's own clips when no ".anm" set is used
    uint8_t useAnimFile = 0;
    int32_t animFileIndex = -1;
    const int32_t* lodRemap = nullptr; // 128 tracks per level of detail; null: track = bone
    int32_t lodLevel = 0;
    float aimPitch = 0.0f;
    float heading = 0.0f;
    float controlPitch = 0.0f, controlYaw = 0.0f, controlRoll = 0.0f;
    float extraA[3] = {}, extraB[3] = {}; // yaw, pitch, roll of the spine-3 and unnamed controls
    vector3 boundsMin, boundsMax; // relative to the position
    uint8_t dead = 0;
    float deathTime = 0.0f;
    uint8_t ragdollState = 0; // 0 none, 1 active, 2 held
    uint8_t ragdollExists = 0;
    int owner = -1;
    float aimAngles[3] = {};
    gfx::Vector3 pitchAxis { 0.0f, -1.0f, 0.0f };
    float viewPitch = 0.0f;
    // Channel A, channel B and their fade-out sources (null: none).
    PersonAnimChannel* channels[4] = {};
    uint8_t skinReady = 0;
    uint8_t keepLocal = 0;
    float drawRange = 40000.0f;
    gfx::Matrix bodyOffset = gfx::Matrix::Identity();
    gfx::Matrix root = gfx::Matrix::Identity();
    float turnAngle = 0.0f;
};

class PersonMotion {
public:
    // For a person whose record and mesh are loaded.
    explicit PersonMotion(int personIndex);
    ~PersonMotion();
    PersonMotion(const PersonMotion&) = delete;
    PersonMotion& operator=(const PersonMotion&) = delete;

    // Starts the recovery blend and the clip on both channels; what SetPersonAnim answers.
    bool StartTimedAnim(int anim, float speed);
    // The number of entries of each bone buffer.
    int BufferBones() const { return m_bufferBones; }

    // Posing (person_pose.cpp). Each does nothing without a person or a mesh.
    void SetupMeshState();
    // Model-space matrices of every bone at one frame of the current clip set into out (one per bone),
    // local ones into m_pBoneLocal; nothing at or past the set's frame count.
    void EvaluatePose(gfx::Matrix* out, float frame);
    void UpdateBoneMatrices();
    void BuildSkinMatrices();
    // World position of a bone of the current mesh; the person's position for -1.
    vector3 GetBoneWorldPosition(int bone) const;
    void UpdateBoundsFromBoneBoxes();
    void UpdateRecoveryPose();
    // The full pose of the frame from the channels, fades, blends and the hit reaction.
    void UpdatePose();
    void PoseFromRagdoll();
    // World matrix of a named bone of the base mesh from the last pose; identity without that bone.
    void GetBoneWorldMatrix(gfx::Matrix& out, const char* boneName) const;
    // Emits this frame's smoke of a burning corpse (m_corpseBurning).
    void EmitCorpseSmoke();

    // Channel advance and the special poses (person_advance.cpp).
    // layer 0 is channel A, 1 channel B; ended (may be null) tells a non-looping clip reached its end.
    void AdvanceChannel(PersonAnimChannel& channel, int layer, bool* ended);
    void AdvanceChannels();
    void PrepareRagdollHandover();
    void PoseAtFrame(unsigned frame);

    // Drawing (person_draw.cpp); main thread.
    void Draw(bool flag);
    void DrawSkinnedBody(bool flag);
    void DrawGpuSkinned();
    void DrawAttachments();
    void BuildBoneRemap();
    void DrawEyes(const gfx::Matrix* world);

    PersonPoseInput m_input;

    uint8_t m_inView = 0;
    uint8_t m_wasInView = 0;
    uint8_t m_posed = 0;
    uint8_t m_animateOffscreen = 0;
    uint8_t m_hitReactionActive = 0;
    float m_hitReactionFrame = 0.0f;
    float m_hitReactionWeight = 0.0f;
    uint8_t m_hitReactionSet = 0;
    vector3 m_centre;
    uint8_t m_overrideAnim = 0;
    int m_personIndex = -1;
    int m_baseMesh = -1;
    int m_lodMesh = -1;
    float m_cameraDistance = 0.0f;
    Mesh* m_pMesh = nullptr;
    Person* m_pPerson = nullptr;
    uint8_t m_poseMode = 0;
    uint8_t m_corpseBurning = 0;
    float m_corpseCountdown = 0.0f;
    int m_partsAssigned = 0;
    int m_shownParts[32];
    int m_partMeshes[64];
    gfx::Matrix m_world = gfx::Matrix::Identity();
    vector3 m_firePos;
    vector3 m_aimDir;
    gfx::Matrix* m_pSkin = nullptr; // 16-byte aligned
    gfx::Matrix* m_pBoneModel = nullptr;
    gfx::Matrix* m_pBoneLocal = nullptr;
    gfx::Quaternion* m_pRecoverRot = nullptr;
    gfx::Vector4* m_pRecoverPos = nullptr;
    uint8_t m_recovering = 0;
    float m_recoverProgress = 0.0f;
    float m_recoverSpeed = 0.0f;
    gfx::Matrix* m_pBonePrev = nullptr;
    int m_weaponBone = -1;
    int m_weaponBoneLeft = -1;
    int m_damageBone = -1;
    uint8_t m_hideAttachments = 0;
    const gfx::Matrix* m_pShadowMatrix = nullptr;

private:
    int m_bufferBones = 0;
    uint8_t* m_skinBlock = nullptr; // the allocation behind m_pSkin
};

// The eye pass around DrawEyes calls of the person pass.
void BeginPersonEyePass();
void EndPersonEyePass();

// Script functions over GetBoneWorldMatrix; the caller checks the person index ((0,0,0) without one).
vector3 getPersonBonePos(int person, const char* bone);
vector3 getPersonBoneDir(int person, const char* bone, const vector3& v);

// Starts the recovery blend on the person's controller; always true.
bool StartPersonTimedAnim(int person, int anim, float speed);
// The recovery blend of the person runs (until the next person pass sees it complete); false without one.
bool IsPersonTimedAnimActive(int person);
