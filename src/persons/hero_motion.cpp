// The motion step of the main hero and its auxiliary person.
#include "Entity/Misc/person_aim.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "persons/anim_channels.h"
#include "persons/hero_frame_tags.h"
#include "persons/person.h"
#include "persons/person_events.h"
#include "persons/person_motion_update.h"
#include "persons/person_movement.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/hero_damage.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_tools.h"
#include "world/game_flags.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

const AnimClip* ClipOf(const AnimationSet* set, int clip)
{
    if (!set || clip < 0 || clip >= kMeshClipCount || !set->clips[clip].exists)
        return nullptr;
    return &set->clips[clip];
}

// The loop frame of a clip, kept inside the set.
float LoopFrame(const AnimClip& clip, const AnimationSet& set)
{
    return std::min(clip.holdFrame, float(set.frameCount) - 1.0f);
}

bool IsIdleClip(int clip)
{
    return clip == 0 || clip == 128 || clip == 256;
}

// The layer setters take the channel record together with its name; the motion step is handed either.
uint8_t IsChannelA(const Person& p, const PersonAnimChannel& ch)
{
    return &ch == &p.channels[kChannelA] ? 1 : 0;
}

// A clip change starts its in-channel blend; true when it did.
bool StartBlend(const Person& p, int index, PersonAnimChannel& ch, const AnimationSet* set)
{
    if (ch.anim == ch.prevAnim || ch.blending || !ch.blendOnChange)
        return false;
    ch.blendFromFrame = std::floor(ch.frame);
    const AnimClip* to = ClipOf(set, ch.anim);
    ch.blendToFrame = to ? to->startFrame : 0.0f;
    const int bank = int(p.animBank);
    const bool walkSet = ch.anim >= bank + 26 && ch.anim <= bank + 31;
    const bool fromWalk = (ch.prevAnim >= bank + 26 && ch.prevAnim <= bank + 31) || ch.prevAnim == bank + 98;
    if (index != MainHeroIndex && walkSet && fromWalk && to)
        ch.blendToFrame = to->holdFrame;
    ch.prevAnim = ch.anim;
    ch.blending = 1;
    ch.blendWeight = 0.0f;
    return true;
}

// The next clip after the end of one: an idle loops on itself, a queued clip of channel A goes first.
void StartNextClip(Person& p, int index, PersonAnimChannel& ch, const AnimClip& clip)
{
    if (p.moveState >= 6 && p.moveState <= 13)
        p.moveState = 0;
    int next = clip.nextClip + (p.bankFixed ? 0 : int(p.animBank));
    if (IsIdleClip(ch.anim))
        next = ch.anim;
    if (p.queuedAnim[0] != 0)
        next = p.queuedAnim[0];
    SetPersonLayerAnim(index, &ch, next, 1, 0.1f, IsChannelA(p, ch), 2);
    p.queuedAnim[0] = 0;
    if (IsIdleClip(ch.anim))
        p.animBank = uint32_t(ch.anim);
    ch.prevAnim = ch.anim;
    const AnimClip* now = PersonClip(p, ch.anim);
    ch.frame = now ? now->startFrame : 0.0f;
    SyncAttachedMeshAnims(index);
}

// The grenade a dying person was about to throw falls from its left hand.
void DropDeathGrenade(Person& p, int index, int32_t toolId, int kind)
{
    vector3 direction = PersGetAimDir(index);
    direction.y += 0.65f;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f)
        direction = direction / length;
    const ToolShotView* tool = FindToolDesc(toolId);
    const ToolFireMode mode = tool ? tool->modes[0] : ToolFireMode();
    const int r1 = GameRand(), r2 = GameRand();
    const float damage = float(mode.damageBase) + float(r1 - r2) / 65534.0f * float(mode.damageRange) * 2.0f;
    SpawnProjectile(p.bonePoints[1], direction, 0.0f, damage, -1, kind, nullptr, 0, mode.damageType);
}

void HandOverDeath(Person& p, int index)
{
    if (p.pendingThrow == 1) {
        p.pendingThrow = 0;
        DropDeathGrenade(p, index, GrenadeToolNum, 4);
    } else if (p.pendingThrow == 2) {
        p.pendingThrow = 0;
        DropDeathGrenade(p, index, GrenadeToolNum2, 5);
    }
    p.isDead = 1;
    if (!(p.deathTime > 0.0f))
        p.deathTime = GameTime;
    StopPersonToolEmitters(index, 2);
    StopPersonToolEmitters(index, 4);
    DropPersonHandTool(index, 2);
    DropPersonHandTool(index, 4);
}

void EaseAim(Person& p)
{
    if (std::fabs(p.aimPitch - p.aimPitchTarget) > kPi / 2.0f)
        p.aimPitch += p.aimPitchTarget > p.aimPitch ? 2.0f * kPi : -2.0f * kPi;
    const float step = 0.04f * FrameUnits;
    if (p.aimPitch <= p.aimPitchTarget)
        p.aimPitch = std::min(p.aimPitch + step, p.aimPitchTarget);
    else
        p.aimPitch = std::max(p.aimPitch - step, p.aimPitchTarget);
}

// A missing clip falls back through the bank's idle, clip 0, 128 and 256, and finally bank 0.
void FallBackToExistingClip(Person& p, PersonAnimChannel& ch, const AnimationSet* set)
{
    if (ClipOf(set, ch.anim))
        return;
    ch.anim = int(p.animBank);
    if (ClipOf(set, ch.anim))
        return;
    ch.anim = 0;
    if (ClipOf(set, 0))
        return;
    p.animBank = 128;
    ch.anim = 128;
    if (ClipOf(set, 128))
        return;
    p.animBank = 256;
    ch.anim = 256;
    if (!ClipOf(set, 256)) {
        p.animBank = 0;
        ch.anim = 0;
    }
}

void Fidget(Person& p, int index, PersonAnimChannel& ch, const AnimClip* clip)
{
    const int bank = int(p.animBank);
    if (index == MainHeroIndex) {
        // Not while the hero's weapon change is under way.
        if (p.switchPending || HeroSwitchPending)
            return;
        const int r = int(float(GameRand()) / 32767.0f * 1024.0f);
        if (r < 4)
            SetPersonLayerAnim(index, &ch, bank + 1 + r, 1, 0.33f, IsChannelA(p, ch), 0);
        return;
    }
    if (!clip || ch.frame != clip->startFrame)
        return;
    const int r = int(float(GameRand()) / 32767.0f * 32.0f);
    if (r < 4) {
        PlayPersonSound(&p.voiceSets[kVoiceIdleStop], index, true, false);
        SetPersonLayerAnim(index, &ch, bank + 1 + r, 0, 0.1f, IsChannelA(p, ch), 0);
    }
}

} // namespace

void UpdatePersonMotion(Person* person, int index, PersonAnimChannel* channel, int channelNumber)
{
    if (!person || !channel)
        return;
    Person& p = *person;
    PersonAnimChannel& ch = *channel;
    // 1. to 4.
    if (p.health <= 0.0f)
        HandOverDeath(p, index);
    if (p.holdMove)
        p.moveState = 0;
    if (channelNumber == 0)
        EaseAim(p);
    if (ch.blending)
        return;
    // 5. The tool models on the bones.
    if (!p.noToolRefresh && channelNumber == 0) {
        std::fill(std::begin(p.boneAttachedMesh), std::end(p.boneAttachedMesh), -1);
        RefreshPersonBoneTools(p, index);
    }
    const AnimationSet* set = PersonClipSet(p);
    if (!set)
        return;
    // 6. A clip that walks ahead sets a route point far along the heading.
    if (const AnimClip* c = ClipOf(set, ch.anim); c && c->personData[0]) {
        p.facingDirection = vector3(std::cos(p.yaw), 0.0f, -std::sin(p.yaw));
        p.routePoint = p.position + p.facingDirection * 1000.0f;
        p.moveState = 1;
    }
    // 7.
    if (p.targetPerson != -1 && (index != MainHeroIndex || p.animBank != 0)) {
        const Person* target = GetPerson(p.targetPerson);
        if (!target || target->isDead) {
            p.pendingGoal = 0;
            p.targetPerson = -1;
        }
    }
    // 8.
    if (StartBlend(p, index, ch, set))
        return;
    // 9. Frame advance.
    const int animAtStart = ch.anim;
    if (p.isDead) {
        if (!(p.deathTime > 0.0f))
            p.deathTime = GameTime;
        p.moveState = 0;
        if (p.deathCounter >= 1 && p.deathCounter <= 2047) {
            ++LevelCounters[p.deathCounter];
            p.deathCounter = 0;
        }
    }
    FallBackToExistingClip(p, ch, set);
    const AnimClip* clip = ClipOf(set, ch.anim);
    if (!clip)
        return; // a set with none of the fall-back clips has nothing to play
    ch.lastFrame = ch.frame;
    int f0 = int(ch.frame);
    if (!ch.blending) {
        if (ch.frame < clip->startFrame || ch.frame > clip->endFrame)
            ch.frame = clip->startFrame;
        ch.lastFrame = ch.frame;
        f0 = int(ch.frame);
        if (!(p.isDead && p.ragdollActive) && !p.freezeFrames)
            ch.frame += clip->speed * AnimFrameUnits;
    }
    if (ch.frame >= float(set->frameCount)) {
        if (clip->holdFrame >= 0.0f && CheckHeroAttackRelease(index))
            ch.frame = LoopFrame(*clip, *set);
        else
            StartNextClip(p, index, ch, *clip);
        clip = ClipOf(set, ch.anim);
    }
    // 10. and 11. Frame tags and sounds.
    // A head-bone hero model's weapon events and frame sounds belong to the controller's channel advance,
    // which runs in the same frame over the same clip (and its channel records replace these afterwards):
    // here they are left out, so that a tagged frame fires and sounds once.
    const bool headBoneHero = index == MainHeroIndex && p.headCamera != 0;
    if (!headBoneHero) {
        const HeroFrameTagResult tags = RunHeroFrameTags(index, ch, channelNumber);
        if (int(ch.frame) != f0)
            PlayAnimFrameSounds(index, set, int(ch.lastFrame), int(ch.frame), 0, tags.tag, tags.secondMode ? 1 : 0);
    }
    // 12. End of the clip.
    if (clip && ch.frame > clip->endFrame) {
        ch.frame = clip->endFrame;
        int r = 0;
        if (index == MainHeroIndex && p.clipEndReport)
            ch.finished = clip->holdFrame >= 0.0f ? 2 : 1;
        else
            r = CheckHeroAttackRelease(index);
        const int bank = int(p.animBank);
        if (clip->holdFrame >= 0.0f && r == 1) {
            ch.frame = LoopFrame(*clip, *set);
        } else if (r == 2) {
            // The release clip started by the attack check plays on.
        } else if ((ch.anim == bank + 33 || ch.anim == bank + 34) && !ch.blending) {
            p.yaw = p.turnEndYaw;
            p.moveState = p.moveStateAfterTurn;
            const int restart = p.moveState == 0 ? kClipIdle : p.moveState == 1 ? kClipWalk : kClipRun;
            SetPersonAnim(index, bank + restart, 0, 0.2f, 2, 0, 0);
        } else {
            StartNextClip(p, index, ch, *clip);
        }
    }
    // 13. to 15.
    if (ch.anim != animAtStart)
        SyncAttachedMeshAnims(index);
    if (ch.blending || (p.sceneHold[0] && !p.probeFar))
        return;
    if (p.isDead) {
        p.moveState = 0;
        return;
    }
    if (p.sceneHold[1] && !p.probeFar)
        return;
    if (index != MainHeroIndex && p.aiControlOff)
        return;
    // 16. Idle fidgets.
    if (p.moveState == 0 && ch.anim == 0)
        Fidget(p, index, ch, ClipOf(set, ch.anim));
    // 17. Arrival at the route point.
    if (p.moveState != 0)
        UpdatePersonArrival(index);
    // 18.
    if (!StartBlend(p, index, ch, set))
        ch.prevAnim = ch.anim;
}
