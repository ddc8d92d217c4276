/*
 * Sets up and frees the bone buffers of one person's motion controller, starts its timed recovery
 * clips, and puffs smoke from a corpse. The constructor takes the mesh from the person's record
 * and sizes the buffers once, so the person and its meshes must be loaded first. The free
 * functions look the controller up through the person's index and fall back to a plain answer when
 * there is none. Smoke comes from one shared emitter, which is moved and updated once per ragdoll
 * part.
 */
#include "persons/person_motion.h"

#include "effects/emitter_slots.h"
#include "effects/smoke_emitters.h"
#include "persons/anim_channels.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"
#include "render/mesh.h"
#include "weapons/shot_effects.h"

#include <algorithm>
#include <cstdlib>

PersonMotion::PersonMotion(int personIndex)
{
    std::fill(std::begin(m_shownParts), std::end(m_shownParts), -1);
    std::fill(std::begin(m_partMeshes), std::end(m_partMeshes), -1);
    m_personIndex = personIndex;
    m_pPerson = GetPerson(personIndex);
    if (m_pPerson) {
        m_firePos = m_pPerson->position;
        m_firePos.y += 150.0f;
        m_baseMesh = m_lodMesh = m_pPerson->meshIndex;
    }
    m_pMesh = m_baseMesh >= 0 && m_baseMesh < kMeshSlots ? Meshes[m_baseMesh] : nullptr;

    // Sized for the largest skeleton among the levels of detail, so a switch never reallocates.
    uint32_t n = m_pMesh ? m_pMesh->boneCount : 0;
    if (m_pPerson)
        for (int l = 0; l < std::min(m_pPerson->lodCount, kPersonLodCount); ++l) {
            const int32_t i = m_pPerson->lodMeshes[l];
            if (i >= 0 && i < kMeshSlots && Meshes[i])
                n = std::max(n, Meshes[i]->boneCount);
        }
    m_bufferBones = int(n);
    m_pBoneModel = new gfx::Matrix[n]();
    m_pBonePrev = new gfx::Matrix[n]();
    m_pBoneLocal = new gfx::Matrix[n]();
    m_pRecoverRot = new gfx::Quaternion[n]();
    m_pRecoverPos = new gfx::Vector4[n]();
    // The skinning buffer is 16-byte aligned: 1 to 16 bytes of advance, kept in the byte before it.
    m_skinBlock = static_cast<uint8_t*>(std::malloc(size_t(n) * sizeof(gfx::Matrix) + 16));
    if (m_skinBlock) {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(m_skinBlock);
        // An address ending in 8 advances by 8, and one already aligned advances by 16, so there
        // is room for the stored byte in front. The 16 spare bytes cover the largest advance.
        const uintptr_t advance = 16 - (raw & 15);
        uint8_t* aligned = m_skinBlock + advance;
        aligned[-1] = uint8_t(advance);
        m_pSkin = new (aligned) gfx::Matrix[n]();
    }

    m_weaponBone = FindMeshBone("hlp_wpn", m_pMesh);
    m_weaponBoneLeft = FindMeshBone("hlp_wpnl", m_pMesh);
    m_damageBone = FindMeshBone("hlp_dmg", m_pMesh);
}

PersonMotion::~PersonMotion()
{
    delete[] m_pBoneModel;
    delete[] m_pBonePrev;
    delete[] m_pBoneLocal;
    delete[] m_pRecoverRot;
    delete[] m_pRecoverPos;
    // m_pSkin points inside this block, so the block's own start is freed and m_pSkin must not be
    // deleted.
    std::free(m_skinBlock);
}

// The recovery state is set before the person and the clip are checked, so false does not mean
// that the recovery is off.
bool PersonMotion::StartTimedAnim(int anim, float speed)
{
    m_recoverProgress = 0.0f;
    m_recovering = 1;
    m_recoverSpeed = speed;
    if (!m_pPerson)
        return false;
    m_pPerson->channels[kChannelA].blending = 0;
    m_pPerson->channels[kChannelB].blending = 0;
    const bool set = SetPersonAnim(m_personIndex, anim, 0, 0.0f, 1, 1, 1);
    // Cleared again because the flags must be 0 on return, whatever SetPersonAnim did with them.
    m_pPerson->channels[kChannelA].blending = 0;
    m_pPerson->channels[kChannelB].blending = 0;
    return set;
}

bool StartPersonTimedAnim(int person, int anim, float speed)
{
    Person* p = GetPerson(person);
    if (p && p->personMotion)
        p->personMotion->StartTimedAnim(anim, speed);
    return true;
}

bool IsPersonTimedAnimActive(int person)
{
    const Person* p = GetPerson(person);
    return p && p->personMotion && p->personMotion->m_recovering != 0;
}

bool IsPersonMotionVisible(const PersonMotion* motion)
{
    // Reads m_wasInView, not the m_inView set by MarkPersonVisibleThisFrame, so a mark alone does
    // not change this answer.
    return motion && motion->m_wasInView != 0;
}

void MarkPersonVisibleThisFrame(int index)
{
    Person* p = GetPerson(index);
    if (p && p->personMotion)
        p->personMotion->m_inView = 1;
}

// The weapons module loads one burn emitter ("emitters/burn.emt", InitShoots); every part of the corpse restarts
// it at its own place, so each part gets its puff of the frame.
void PersonMotion::EmitCorpseSmoke()
{
    // Smoke needs a countdown already below zero: -1.0 emits, while -0.5 and -2.0 do not.
    if (m_corpseCountdown < -1.75f || m_corpseCountdown > -0.75f)
        return;
    if (m_personIndex < 0 || m_personIndex >= kRagdollSlots || BurnEmitter == -1)
        return;
    const Ragdoll& r = Ragdolls[m_personIndex];
    SmokeEmitter* e = GetSmokeEmitter(BurnEmitter);
    if (r.parts.empty() || !e)
        return;
    for (const RagdollPart& part : r.parts) {
        if (!part.actor || part.bone < 0)
            continue;
        const phys::Mat34 pose = part.actor->getGlobalPose();
        // Physics positions are scaled by 100 to world units, so 1.5 becomes 150.
        e->position = gfx::Vector3(pose.t.x * 100.0f, pose.t.y * 100.0f, pose.t.z * 100.0f);
        e->finished = 0;
        e->active = 1;
        e->textureFrame = -1.0f;
        e->spawnTimer = 0.0f;
        UpdateEmitter(BurnEmitter);
        // Set again so that the emitter is left active whatever the update did to the flag.
        e->active = 1;
    }
}
