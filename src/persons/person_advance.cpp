// The animation channel advance of a person and the two special poses built on the per-frame pose.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/person_events.h"
#include "persons/person_motion.h"
#include "persons/person_motion_update.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/tool_loading.h"
#include "world/game_flags.h"

#include <algorithm>
#include <cmath>

namespace {

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// Whether the player's behaviour (the current one, else the default) is the type-18 player behaviour and runs
// a finisher.
bool PlayerRunsFinisher()
{
    const CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const CBehaviorAb* behaviors = player ? player->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!behaviors)
        return false;
    CBehavior* active = behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
    return active && active->GetType() == kKQPlayerBehaviorType && active->IsInFinisher();
}

// The frame events of a set: an ".anm" set's frame tags, or the event table of the mesh that owns the set.
const uint8_t* FrameEvents(const Person& p, const AnimationSet* set)
{
    return PersonFrameMarkers(p, set);
}

// Uses the set of that file number (0: the default set) when it loads; true on success.
bool UseAnimationFile(Person& p, int person, int file, int variant)
{
    p.animFileIndex = LoadAnimation(p.meshIndex, file, variant, person);
    if (p.animFileIndex < 0)
        return false;
    p.usesAnimFile = 1;
    p.animFileParam = file;
    return true;
}

void SetBoneModel(Person& p, int32_t bone, int32_t model)
{
    // A tool whose model the tool table cannot name keeps what is on the bone.
    if (bone >= 0 && bone < kPersonBoneTableSize && model != -1)
        p.boneAttachedMesh[bone] = model;
}

// Step 2: the tool models on the bones and the animation set of the held tool. The hero motion update
// (motionStep) reads the always-animate byte where the channel advance reads the fixed-set byte, and falls
// back to the default set after a failed tool set whatever set was in use before.
void RefreshTools(Person& p, int person, bool hero, bool motionStep)
{
    const Mesh* L
        = MeshAt(p.currentLod > 0 && p.currentLod < kPersonLodCount ? p.lodMeshes[p.currentLod] : p.meshIndex);
    if (!L)
        L = MeshAt(p.meshIndex);
    if (!L)
        return;
    const PersonToolState& ts = p.toolState;
    if (ts.headToolId && ts.hasHeadTool)
        SetBoneModel(p, L->named.head, GetToolModelMesh(ts.headToolId));
    if (ts.neckToolId && ts.hasNeckTool)
        SetBoneModel(p, L->named.neck, GetToolModelMesh(ts.neckToolId));
    if (ts.secondToolId && ts.hasSecondTool)
        SetBoneModel(p, L->named.leftHand, GetToolModelMesh(ts.secondToolId));
    int32_t hand = L->named.rightHand;
    if (!hero)
        hand = p.handedness == 1 ? L->named.leftHand : p.handedness == 2 ? L->named.root : L->named.rightHand;
    if (ts.toolId && ts.toolCount) {
        if (hand >= 0) {
            const float reach = GetToolMeleeReach(ts.toolId);
            p.meleeReach = reach == 0.0f ? 10000.0f : reach;
            SetBoneModel(p, hand, GetToolModelMesh(ts.toolId));
        }
        if (p.alwaysAnimate || (p.fixedAnimSet && !motionStep) || p.partyMember || p.isDead)
            return;
        int file = 0, variant = 0;
        if (!GetToolAnimationValues(ts.toolId, &file, &variant) || file == p.animFileParam)
            return;
        const bool hadSet = p.usesAnimFile && (motionStep || p.animFileIndex > 0);
        p.usesAnimFile = 0;
        if (UseAnimationFile(p, person, file, variant))
            return;
        if (hadSet) {
            if (!UseAnimationFile(p, person, 0, 0))
                p.animFileParam = file;
        } else {
            p.animFileParam = file;
        }
        return;
    }
    if (hand >= 0 && hand < kPersonBoneTableSize)
        p.boneAttachedMesh[hand] = -1;
    if ((motionStep ? p.alwaysAnimate : p.fixedAnimSet) || p.isDead)
        return;
    if (p.usesAnimFile && p.animFileParam != 0 && !UseAnimationFile(p, person, 0, 0))
        p.usesAnimFile = 0;
}

const AnimClip* ClipOf(const AnimationSet* set, int clip)
{
    if (!set || clip < 0 || clip >= kMeshClipCount || !set->clips[clip].exists)
        return nullptr;
    return &set->clips[clip];
}

} // namespace

void RefreshPersonBoneTools(Person& person, int index)
{
    RefreshTools(person, index, false, true);
}

uint8_t LastFrameEvent(const Person& person, const AnimationSet* set, float from, float to)
{
    const uint8_t* events = set ? FrameEvents(person, set) : nullptr;
    if (!events)
        return 0;
    uint8_t event = 0;
    const int first = std::max(0, int(from)), last = std::min(int(to), int(set->frameCount));
    for (int f = first; f < last; ++f)
        if (events[f])
            event = events[f];
    return event;
}

void PersonMotion::AdvanceChannel(PersonAnimChannel& ch, int layer, bool* ended)
{
    if (!m_pPerson || ch.anim == -1)
        return;
    Person& p = *m_pPerson;
    if (ended)
        *ended = false;
    ch.finished = 0;
    if (ch.blending)
        return;
    const bool hero = m_personIndex == MainHeroIndex;
    const int32_t heldTool = p.toolState.toolId;
    if (layer == 0 && !p.noToolRefresh)
        RefreshTools(p, m_personIndex, hero, false);

    const AnimationSet* set = PersonClipSet(p);
    if (!set)
        return;
    const int bank = int(p.animBank);
    // 4. A new clip starts its blend.
    if (ch.anim != ch.prevAnim && !ch.blending && ch.blendOnChange) {
        ch.blendFromFrame = std::floor(ch.frame);
        const AnimClip* to = ClipOf(set, ch.anim);
        ch.blendToFrame = to ? to->startFrame : 0.0f;
        const bool walkSet = ch.anim >= bank + 26 && ch.anim <= bank + 31;
        const bool fromWalk = (ch.prevAnim >= bank + 26 && ch.prevAnim <= bank + 31) || ch.prevAnim == bank + 98;
        if (!hero && walkSet && fromWalk && to)
            ch.blendToFrame = to->holdFrame;
        ch.blending = 1;
        ch.blendWeight = 0.0f;
        ch.prevAnim = ch.anim;
        return;
    }
    const int animAtStart = ch.anim;
    // 5. Death is counted once.
    if (p.isDead) {
        if (!(p.deathTime > 0.0f))
            p.deathTime = GameTime;
        if (p.deathCounter >= 1 && p.deathCounter <= 2047) {
            ++LevelCounters[p.deathCounter];
            p.deathCounter = 0;
        }
    }
    // 6. A missing clip falls back through the bank's first clip, 0, 128 and 256.
    if (!ClipOf(set, ch.anim)) {
        ch.anim = int(p.animBank);
        if (!ClipOf(set, ch.anim)) {
            ch.anim = 0;
            if (!ClipOf(set, 0)) {
                p.animBank = 128;
                ch.anim = 128;
                if (!ClipOf(set, 128)) {
                    p.animBank = 256;
                    ch.anim = 256;
                }
            }
        }
    }
    const AnimClip* clip = ClipOf(set, ch.anim);
    if (!clip)
        return; // a set without any of the fall-back clips has nothing to play
    // 7. Frame advance.
    const float before = ch.frame;
    ch.lastFrame = ch.frame;
    if (ch.frame < clip->startFrame || ch.frame > clip->endFrame)
        ch.frame = clip->startFrame;
    if (!p.freezeFrames)
        ch.frame += clip->speed * AnimFrameUnits;
    if (ch.frame > clip->endFrame) {
        if (clip->holdFrame >= 0.0f) {
            ch.frame = clip->holdFrame;
        } else {
            ch.frame = clip->endFrame;
            if (ended)
                *ended = true;
            ch.finished = 1;
        }
    }
    // 8. The last frame event passed over.
    uint8_t event = 0;
    const uint32_t count = set->frameCount;
    if (!p.isDead && layer == 0 && int(ch.lastFrame) != int(ch.frame)) {
        if (const uint8_t* events = FrameEvents(p, set)) {
            const int from = std::max(0, int(ch.lastFrame)), to = std::min(int(ch.frame), int(count));
            for (int f = from; f < to; ++f)
                if (events[f])
                    event = events[f];
        }
    }
    // The hero's person models fire no frame events while the player runs a finisher: neither the event of
    // the frames passed over nor the weapon actions below, which read the same frames.
    const bool muted = layer == 0 && p.partyMember && PlayerRunsFinisher();
    if (muted)
        event = 0;
    if (layer == 0)
        p.lastAnimEvent = event;
    // 9. Sounds of the frames passed over.
    const int w = ch.frame >= float(count) ? int(count) - 1 : int(ch.frame);
    if (w != int(before))
        PlayAnimFrameSounds(m_personIndex, set, int(ch.lastFrame), w, 0, event, 0);
    // 10. Frame event 2 resets the shot timers.
    if (event == 2)
        ResetPersonShotState(m_personIndex, ch.anim == bank + 100 || ch.anim == bank + 101);
    // 11. The end of the set.
    const bool atEnd = ch.frame >= float(count);
    if (atEnd) {
        if (ended)
            *ended = true;
        ch.finished = 1;
    }
    // 12. Weapon events.
    if (layer == 0 && !muted) {
        if (hero)
            FireHeroWeaponEvent(m_personIndex, ch, set, heldTool);
        else
            FirePersonWeaponEvent(m_personIndex, ch, set, heldTool);
    }
    // 13. At the end of the set: loop, or go on with the next clip.
    if (atEnd) {
        if ((clip->holdFrame >= 0.0f && CheckHeroAttackRelease(m_personIndex)) || layer >= 2) {
            const float loop = clip->holdFrame >= 0.0f ? clip->holdFrame : clip->startFrame;
            ch.frame = std::min(loop, float(count) - 1.0f);
        } else {
            if (p.moveState >= 6 && p.moveState <= 13)
                p.moveState = 0;
            int next = clip->nextClip + (p.absoluteNextClip ? 0 : int(p.animBank));
            if (ch.anim == 0 || ch.anim == 128 || ch.anim == 256)
                next = ch.anim;
            const int queued = p.queuedAnim[layer == 0 ? 0 : 1];
            if (queued != 0)
                next = queued;
            if (SetPersonLayerAnim(m_personIndex, &ch, next, 1, 0.1f, layer == 0, 2) && layer == 1
                && p.queuedMoveState != 0) {
                p.moveState = uint8_t(p.queuedMoveState);
                p.queuedMoveState = 0;
            }
            p.queuedAnim[layer == 0 ? 0 : 1] = 0;
            if (layer == 1)
                p.queuedLayerValue = 0.0f;
            if (ch.anim == 128 || ch.anim == 0 || ch.anim == 256)
                p.animBank = uint32_t(ch.anim);
            ch.prevAnim = ch.anim;
            const AnimClip* now = PersonClip(p, ch.anim);
            ch.frame = now ? now->startFrame : 0.0f;
            SyncAttachedMeshAnims(m_personIndex);
        }
    }
    // 14.
    if (ch.anim != animAtStart)
        SyncAttachedMeshAnims(m_personIndex);
}

void PersonMotion::AdvanceChannels()
{
    if (!m_pPerson)
        return;
    Person& p = *m_pPerson;
    p.savedAnimBank = int32_t(p.animBank);
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    if (a.anim == b.anim)
        b = a;
    AdvanceChannel(a, 0, nullptr);
    const uint32_t bankAfterA = p.animBank;
    p.animBank = uint32_t(p.savedAnimBank);
    AdvanceChannel(b, 1, nullptr);
    p.animBank = bankAfterA;
    if (a.finished && m_overrideAnim) {
        m_overrideAnim = 0;
        a = b;
    }
}

void PersonMotion::PrepareRagdollHandover()
{
    if (!m_pPerson)
        return;
    Person& p = *m_pPerson;
    Mesh* base = MeshAt(m_baseMesh);
    if (p.isDead && p.ragdollBuilt && p.ragdollActive == 0 && p.collisionFromMesh && base) {
        const int lod = p.currentLod;
        Mesh* current = m_pMesh;
        p.currentLod = 0;
        m_pMesh = base;
        SetupMeshState();
        const uint8_t usesFile = p.usesAnimFile;
        m_input.clipSet = &base->embeddedSet;
        m_input.lodLevel = 0;
        std::fill(std::begin(m_input.aimAngles), std::end(m_input.aimAngles), 0.0f);
        m_input.controlPitch = m_input.controlYaw = m_input.controlRoll = 0.0f;
        m_input.channels[2] = m_input.channels[3] = nullptr;
        m_input.root = p.worldMatrix;
        PersonAnimChannel& a = p.channels[kChannelA];
        PersonAnimChannel& b = p.channels[kChannelB];
        const float fa = a.frame, fb = b.frame;
        const uint8_t ba = a.blending, bb = b.blending;
        // The first pose: frame 0 of the mesh's own clips, without the bone map.
        if (usesFile) {
            m_input.useAnimFile = 0;
            m_input.lodRemap = nullptr;
        }
        a.frame = b.frame = 0.0f;
        a.blending = b.blending = 0;
        UpdatePose();
        m_input.useAnimFile = usesFile;
        m_input.lodRemap = &p.lodTrackMap[0][0];
        a.frame = fa;
        b.frame = fb;
        a.blending = ba;
        b.blending = bb;
        UpdatePose();
        p.currentLod = lod;
        m_pMesh = current;
        SetupMeshState();
        m_input.root = p.worldMatrix;
    }
    if (p.ragdollActive == 2)
        p.position = vector3();
}

void PersonMotion::PoseAtFrame(unsigned frame)
{
    if (!m_pPerson || !m_pMesh)
        return;
    Person& p = *m_pPerson;
    SetupMeshState();
    const AnimationSet* set = m_input.useAnimFile ? GetAnimationFileSet(m_input.animFileIndex) : m_input.clipSet;
    if (!set || frame >= set->frameCount)
        return;
    m_input.heading = p.yaw;
    PersonAnimChannel copy = p.channels[kChannelA];
    copy.frame = float(frame);
    copy.blending = copy.fading = copy.fadeRunning = 0;
    for (PersonAnimChannel*& c : m_input.channels)
        c = &copy;
    UpdatePose();
    for (int c = 0; c < 4; ++c)
        m_input.channels[c] = &p.channels[c];
}
