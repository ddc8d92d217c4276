// The motion controller of one person: the level-of-detail mesh in use, the bone matrix buffers, the hit
// reaction, the ragdoll recovery blend, the part meshes and the weapon bones. Owned by PersonMotions.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

struct Mesh;
struct Person;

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

// Starts the recovery blend on the person's controller; always true.
bool StartPersonTimedAnim(int person, int anim, float speed);
// The recovery blend of the person runs (until the next person pass sees it complete); false without one.
bool IsPersonTimedAnimActive(int person);
