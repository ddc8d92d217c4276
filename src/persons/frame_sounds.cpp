// The persons' side of the frame sounds and of sounds that follow a person: gathers what the sound code
// reads of a person record.
#include "core/math_helpers.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "sound/anim_frame_sounds.h"
#include "sound/sound.h"
#include "world/ground_queries.h"

namespace {

// The weapon slots as the frame sound codes 6..24 name them, by their index in Person::weaponSounds.
constexpr int kFrameCodeWeaponSlot[kWeaponSingleSoundCount]
    = { 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4, 11, 12, 13, 14, 15, 16, 17, 18 };

// The sound byte of each frame: an ".anm" set's frame sounds, or the event table of the mesh owning the set.
const uint8_t* FrameSoundBytes(const Person& p, const AnimationSet* set)
{
    if (p.usesAnimFile && set == GetAnimationFileSet(p.animFileIndex)) {
        const auto* file = static_cast<const AnimationFileSet*>(set);
        return file->frameSounds.size() >= set->frameCount ? file->frameSounds.data() : nullptr;
    }
    const Mesh* m = p.meshIndex >= 0 && p.meshIndex < kMeshSlots ? Meshes[p.meshIndex] : nullptr;
    return m && set == &m->embeddedSet ? m->frameEvents : nullptr;
}

bool LocateBone(int person, int bone, float out[3])
{
    const Person* p = GetPerson(person);
    if (!p || !p->personMotion)
        return false;
    const PersonMotion* motion = p->personMotion;
    if (!motion->m_pBoneModel || bone < 0 || bone >= motion->BufferBones()
        || (motion->m_pMesh && bone >= int(motion->m_pMesh->boneCount)))
        return false;
    const gfx::Matrix& m = motion->m_pBoneModel[bone];
    out[0] = m.m[3][0] + p->position.x;
    out[1] = m.m[3][1] + p->position.y;
    out[2] = m.m[3][2] + p->position.z;
    return true;
}

// Every program that moves persons links this file (the motion code calls the frame sounds), so the sound
// sources that follow a person get their locator before the first person exists.
const bool g_locatorInstalled = (LocatePersonBone = &LocateBone, true);

} // namespace

void PlayAnimFrameSounds(int person, const AnimationSet* set, int from, int to, int, int speak, int altSpeech)
{
    Person* p = GetPerson(person);
    if (!p || !set)
        return;
    FrameSoundPerson who;
    who.events = FrameSoundBytes(*p, set);
    who.frameCount = int(set->frameCount);
    who.isHero = person == MainHeroIndex;
    who.baseIdle = p->channels[kChannelA].anim == int(p->animBank) + 125;
    who.weapon = p->toolState.toolCount != 0 ? p->toolState.toolId : 0;
    // The record keeps no sound offset: the sounds start at the feet, speech at the eyes.
    who.position[0] = p->position.x;
    who.position[1] = p->position.y;
    who.position[2] = p->position.z;
    who.speechPosition[0] = p->position.x + p->eyeOffset.x;
    who.speechPosition[1] = p->position.y + p->eyeOffset.y;
    who.speechPosition[2] = p->position.z + p->eyeOffset.z;
    int32_t slots[kWeaponSingleSoundCount];
    for (int i = 0; i < kWeaponSingleSoundCount; ++i)
        slots[i] = p->weaponSounds[kFrameCodeWeaponSlot[i]];
    who.weaponSlots = slots;
    who.stopIdle = &p->voiceSets[kVoiceIdleStop];
    const vector3 at = p->position;
    who.materialBelow = [at] { return int(GetMaterialBelow(at)); };
    (void)g_locatorInstalled;
    PlayFrameSounds(person, who, from, to, speak, altSpeech);
}
