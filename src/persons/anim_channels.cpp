/*
 * Chooses which animation clip a person plays on its two channels, A and B, and how the change is
 * made: at once, by a blend inside the channel, or by a cross-fade that keeps the outgoing state
 * in a copy two slots further on. Clip numbers lie in banks of 128, and the person's animBank is
 * both the base of its bank and the number of its idle clip. Requests for persons other than the
 * hero mostly end in Crossfade, which may swap the clip for a variant or another bank; the hero's
 * are set directly. The setters return false for a refused request, but some state may have
 * changed before the refusal.
 */
#include "persons/anim_channels.h"

#include "core/LogMgr.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "render/mesh.h"

#include <cmath>

namespace {

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// The -1 test matters: without it, index -1 would count as the hero whenever there is no auxiliary
// hero.
bool IsHero(int index)
{
    return index == MainHeroIndex || (HeroAuxIndex != -1 && index == HeroAuxIndex);
}

bool DeadWithRagdoll(const Person& p)
{
    return p.isDead && p.ragdollActive;
}

bool Exists(const Person& p, int clip)
{
    return PersonClip(p, clip) != nullptr;
}

// Gives 0 for a missing clip too, which looks like a real frame, so the setters test Exists before
// they rely on it.
float StartFrame(const Person& p, int clip)
{
    const AnimClip* c = PersonClip(p, clip);
    return c ? c->startFrame : 0.0f;
}

int Bank(const Person& p)
{
    return int(p.animBank);
}

bool IsReloadClip(const Person& p, int clip)
{
    return clip == Bank(p) + kClipReload || clip == Bank(p) + kClipReload2;
}

// The bank's clips 55 to 74 leave the flag as it is, so a throw stays pending through them; other
// clips clear it. In bank 128 those are clips 183 to 202.
void SetPendingThrow(Person& p, int clip)
{
    const int bank = Bank(p);
    if (clip == bank + kClipThrow)
        p.pendingThrow = 1;
    else if (clip < bank + 55 || clip > bank + 74)
        p.pendingThrow = 0;
}

// A missing idle of a higher bank lowers the bank, so that the next attempt uses the lower one.
void DropBankForMissingIdle(Person& p, int clip)
{
    // Bank 256 becomes 128 and bank 128 becomes 0; bank 0 has nothing below it and stays.
    if (clip == Bank(p) && p.animBank >= 128)
        p.animBank -= 128;
}

// SetPersonLayerAnim writes through the pointer but picks the queue slot and the lock test by the
// flag, so the two must name the same channel of this very person.
bool ValidChannel(const Person& p, const PersonAnimChannel* channel, uint8_t isChannelA)
{
    return channel == &p.channels[isChannelA ? kChannelA : kChannelB];
}

// Picks a variant of a group of n clips from base (keeping channel B's clip when it is one of them);
// the base itself when the pick does not exist.
int PickVariant(const Person& p, int base, int n)
{
    // Keeping the current variant makes a repeated request harmless: StartFade then finds the clip
    // already playing. A fresh pick each time would keep starting new fades.
    const int current = p.channels[kChannelB].anim;
    if (current >= base && current < base + n)
        return current;
    const int pick = base + PersonRandomInt(float(n));
    return Exists(p, pick) ? pick : base;
}

void StartFade(Person& p, int c, int clip, float rate)
{
    PersonAnimChannel& ch = p.channels[c];
    const PersonAnimChannel& copy = p.channels[c + 2];
    // A request for the clip already playing, or for the one now being faded out, is dropped, so
    // repeated calls do not restart the fade.
    if (ch.anim == clip || (ch.fading && copy.anim == clip))
        return;
    // The whole channel must be copied before it is overwritten, because the copy is the outgoing
    // side of the fade.
    p.channels[c + 2] = ch;
    ch.anim = clip;
    ch.frame = ch.lastFrame = StartFrame(p, clip);
    ch.fading = 1;
    ch.fadeWeight = 0.0f;
    ch.fadeRate = rate;
    ch.fadeRunning = 1;
    if (c == kChannelB) {
        p.moveParams[1] = p.moveParams[0];
        p.moveParams[0] = 0.0f;
    }
}

// The cross-fade of one channel (channelA/B) or of both (both true).
bool Crossfade(int index, int clip, float rateA, float rateB, bool both, uint8_t isChannelA)
{
    Person* pp = GetPerson(index);
    if (!pp)
        return false;
    Person& p = *pp;
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    const bool hero = IsHero(index);
    const bool busy = (a.blending && b.blending) || (a.fading && b.fading);
    // A busy person other than the hero refuses single-channel requests; a request for both
    // channels is still let through unless the person is entity-driven.
    if (!hero && busy && (!both || p.entityDriven))
        return false;
    if (DeadWithRagdoll(p))
        return false;
    if (IsReloadClip(p, clip))
        p.spreadAccum = 0.0f;
    // While channel A reloads, only the bank's idle gets through, or, for a single channel, the
    // clip queued for that channel.
    if (!hero && a.anim == Bank(p) + kClipReload && clip != Bank(p)) {
        const bool queued = !both && clip == p.queuedAnim[isChannelA ? 0 : 1];
        if (!queued)
            return false;
    }
    if (both && clip != Bank(p) + kClipReload)
        p.queuedAnim[0] = p.queuedAnim[1] = 0;

    // Clip resolution of non-hero persons: variants, then bank fall-backs (a bounded number of rounds).
    if (hero && !Exists(p, clip))
        return false;
    // Example: clip 47 is missing in bank 0, so the bank becomes 128 and the clip 175. The next
    // round tries the variants 175 to 177 and ends the loop if the chosen one exists. The new bank
    // stays set even if that round fails.
    for (int round = 0; !hero; ++round) {
        if (round > 4)
            return false;
        const int bank = Bank(p);
        if (clip == bank + kClipWalk && !p.noWalkVariants) {
            clip = PickVariant(p, bank + kClipWalk, 4);
        } else if (clip == bank + 47 || clip == bank + 50) {
            if (!Exists(p, clip) && bank == 0) {
                p.animBank = 128;
                clip += 128;
                continue;
            }
            clip = PickVariant(p, clip, 3);
        }
        if (Exists(p, clip))
            break;
        DropBankForMissingIdle(p, clip);
        const int now = Bank(p);
        if ((now == 0 || now == 256) && (clip == now + kClipWalk || clip == now + kClipRun)) {
            p.animBank = 128;
            clip += 128;
            continue;
        }
        return false;
    }
    if (!p.bankFixed)
        p.animBank = ClipBank(clip);
    // Must come after the bank change, since the throw clip is recognised relative to the current
    // bank.
    SetPendingThrow(p, clip);
    if (both || isChannelA)
        StartFade(p, kChannelA, clip, rateA);
    if (both || !isChannelA)
        StartFade(p, kChannelB, clip, rateB);
    // Despite its name this receives the value of moveState, so it is 0 for a fade begun in state
    // 0.
    p.crossfadeFlag = p.moveState;
    if (both) {
        p.moveParams[1] = p.moveParams[0];
        p.moveParams[0] = 0.0f;
    }
    return true;
}

// Copy modes of the setters: 1 channel B takes channel A's frames, 2 the other way round.
void CopyFrames(PersonAnimChannel& to, const PersonAnimChannel& from)
{
    to.frame = from.frame;
    to.lastFrame = from.lastFrame;
    to.prevAnim = from.prevAnim;
}
void ApplyCopyMode(PersonAnimChannel& a, PersonAnimChannel& b, uint8_t copyMode)
{
    if (copyMode == 1)
        CopyFrames(b, a);
    else if (copyMode == 2)
        CopyFrames(a, b);
}

// An in-channel blend from the channel's frame (or the given one) to the new clip's start.
void StartBlend(PersonAnimChannel& c, float from, float to, uint8_t blending, int32_t previous)
{
    c.blendFromFrame = from;
    c.blendToFrame = to;
    c.blending = blending;
    c.blendWeight = 0.0f;
    c.prevAnim = previous;
}

// Does not move the frame: the channel goes on from its old position unless the caller sets one.
void SetClip(PersonAnimChannel& c, int clip, uint8_t blendOnChange, float rate)
{
    c.anim = clip;
    c.blendOnChange = blendOnChange;
    c.blendRate = rate;
}

} // namespace

// The person's own animation file takes precedence; if it yields no set, the clips embedded in the
// mesh are used.
const AnimationSet* PersonClipSet(const Person& p)
{
    if (p.usesAnimFile) {
        const AnimationSet* set = GetAnimationFileSet(p.animFileIndex);
        if (set)
            return set;
    }
    const Mesh* m = MeshAt(p.meshIndex);
    return m ? &m->embeddedSet : nullptr;
}

// Markers are returned only for the set they belong to. The comparison with the file's set is also
// what makes the cast below valid, and a tag table shorter than the set's frame count is refused,
// so a frame within the set can index the result.
const uint8_t* PersonFrameMarkers(const Person& p, const AnimationSet* set)
{
    if (!set)
        return nullptr;
    if (p.usesAnimFile && set == GetAnimationFileSet(p.animFileIndex)) {
        const auto* file = static_cast<const AnimationFileSet*>(set);
        return file->frameTags.size() >= set->frameCount ? file->frameTags.data() : nullptr;
    }
    const Mesh* m = MeshAt(p.meshIndex);
    return m && set == &m->embeddedSet ? m->frameEvents : nullptr;
}

// The common gate for clip numbers: out of range, without a set, or marked as not existing all
// give null. The pointer refers into the set's own table.
const AnimClip* PersonClip(const Person& p, int clip)
{
    const AnimationSet* set = PersonClipSet(p);
    if (!set || clip < 0 || clip >= kClipCount || !set->clips[clip].exists)
        return nullptr;
    return &set->clips[clip];
}

// 127 gives 0, 128 gives 128 and 300 gives 256. Negative numbers fall into bank 0, and all from
// 384 up into 384.
uint32_t ClipBank(int clip)
{
    return clip < 128 ? 0u : clip < 256 ? 128u : clip < 384 ? 256u : 384u;
}

bool SetPersonAnim(int index, int clip, uint8_t blend, float rate, uint8_t copyMode, uint8_t direct, uint8_t force)
{
    Person* pp = GetPerson(index);
    if (!pp)
        return false;
    Person& p = *pp;
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    if (rate == 0.0f)
        rate = 1.0f;
    const bool hero = IsHero(index);
    // On this path blend, rate, copyMode and force have no effect; the cross-fade uses
    // CrossfadeRate for both channels.
    if (!hero && !direct && b.anim != -1)
        return CrossfadePersonAnim(index, clip, CrossfadeRate, CrossfadeRate);
    // An empty channel has no pose to blend from.
    if (b.anim == -1)
        blend = 0;
    if ((a.blending && b.blending && !p.entityDriven) || DeadWithRagdoll(p))
        return false;
    if (IsReloadClip(p, clip))
        p.spreadAccum = 0.0f;
    if (!hero && !force && a.anim == Bank(p) + kClipReload && clip != Bank(p))
        return false;
    if (clip != Bank(p) + kClipReload)
        p.queuedAnim[0] = p.queuedAnim[1] = 0;
    if (!Exists(p, clip))
        return false;
    a.blending = b.blending = 0;
    const float start = StartFrame(p, clip);
    // Without a blend only entity-driven persons jump to the clip's start; others keep their
    // frame.
    if (!blend && p.entityDriven)
        a.frame = a.lastFrame = b.frame = b.lastFrame = start;
    const int oldB = b.anim;
    // force records the blend frames even for the same clip, but with blend 0 the blending flag
    // stays 0.
    if ((clip != b.anim && blend) || force)
        StartBlend(b, b.frame, start, blend, oldB);
    if ((clip != a.anim && blend) || force)
        StartBlend(a, a.frame, start, blend, oldB);
    // Comes after the blends, whose tests need the channels' old clips.
    for (PersonAnimChannel* c : { &a, &b })
        SetClip(*c, clip, blend, rate);
    ApplyCopyMode(a, b, copyMode);
    p.clipResetFlag = 0;
    return true;
}

bool SetPersonAnimNow(int index, int clip, uint8_t blendOnChange, float rate, uint8_t copyMode, uint8_t direct)
{
    Person* pp = GetPerson(index);
    if (!pp)
        return false;
    Person& p = *pp;
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    // Happens before any test, so an entity-driven person loses its running fades even if the
    // request is then refused.
    if (p.entityDriven)
        a.fading = b.fading = 0;
    const bool hero = IsHero(index);
    if (!hero && !direct)
        return CrossfadePersonAnim(index, clip, CrossfadeRate, CrossfadeRate);
    if (DeadWithRagdoll(p))
        return false;
    if (IsReloadClip(p, clip))
        p.spreadAccum = 0.0f;
    if (!hero && a.anim == Bank(p) + kClipReload && clip != Bank(p))
        return false;
    if (!Exists(p, clip)) {
        DropBankForMissingIdle(p, clip);
        return false;
    }
    if (!p.bankFixed)
        p.animBank = ClipBank(clip);
    SetPendingThrow(p, clip);
    for (PersonAnimChannel* c : { &a, &b }) {
        SetClip(*c, clip, blendOnChange, rate);
        c->blending = 0;
    }
    // Only channel B is moved to the start. Channel A keeps its frame unless copy mode 2 hands it
    // B's; mode 1 replaces B's start with A's frame.
    b.frame = b.lastFrame = b.blendFromFrame = b.blendToFrame = StartFrame(p, clip);
    ApplyCopyMode(a, b, copyMode);
    p.clipResetFlag = 0;
    return true;
}

bool SetPersonLayerAnim(int index, PersonAnimChannel* channel, int clip, uint8_t blendOnChange, float rate,
    uint8_t isChannelA, uint8_t mode)
{
    Person* pp = GetPerson(index);
    if (!pp || !ValidChannel(*pp, channel, isChannelA))
        return false;
    Person& p = *pp;
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    const bool hero = IsHero(index);
    if (!hero) {
        // Mode 0 is the cross-fade path. Mode 1 sets the clip here but refuses while both channels
        // fade, unless the person is entity-driven; other modes skip that test.
        if (mode == 0)
            return CrossfadePersonLayerAnim(index, clip, CrossfadeRate, isChannelA);
        if (mode == 1 && !p.entityDriven && a.fading && b.fading)
            return false;
        if (channel->blending)
            return false;
    }
    if (DeadWithRagdoll(p) || (p.overrideLock && isChannelA))
        return false;
    const int bank = Bank(p);
    if (!hero && a.anim == bank + kClipReload && clip != bank && clip != p.queuedAnim[isChannelA ? 0 : 1])
        return false;
    if (!hero && clip == bank + kClipWalk && !p.noWalkVariants) {
        // Walk variants already playing on this channel are kept, in bank 128 the clips 137 to
        // 140, so that repeated walk requests do not change the gait.
        if (channel->anim >= bank + 9 && channel->anim <= bank + 12) {
            clip = channel->anim;
        } else {
            const int pick = bank + kClipWalk + PersonRandomInt(4.0f);
            clip = Exists(p, pick) ? pick : bank + kClipWalk;
        }
    }
    if (IsReloadClip(p, clip))
        p.spreadAccum = 0.0f;
    if (!Exists(p, clip)) {
        DropBankForMissingIdle(p, clip);
        return false;
    }
    if (!hero && ((p.moveState >= 6 && p.moveState <= 11) || p.moveState == 14))
        return false;
    // An absolute clip number, not relative to the bank. It must follow the state test above:
    // state 14, set here, would make that test refuse this same clip for anyone but the hero.
    if (clip == 176) {
        p.pushVelocity = vector3(
            p.pushVelocity.x + p.storedPush.x, p.pushVelocity.y + p.storedPush.y, p.pushVelocity.z + p.storedPush.z);
        p.moveState = 14;
    }
    if (!p.bankFixed)
        p.animBank = ClipBank(clip);
    // Only ever sets the flag; unlike SetPendingThrow, no other clip clears it here.
    if (clip == Bank(p) + kClipThrow)
        p.pendingThrow = 1;
    channel->blending = 0;
    // The blend starts from a whole frame: 12.7 becomes 12.
    if (clip != channel->anim && blendOnChange)
        StartBlend(*channel, std::floor(channel->frame), StartFrame(p, clip), 1, channel->anim);
    SetClip(*channel, clip, blendOnChange, rate);
    p.clipResetFlag = 0;
    return true;
}

// The final 1 has no effect, because Crossfade ignores the channel flag when both channels are
// asked for.
bool CrossfadePersonAnim(int index, int clip, float rateA, float rateB)
{
    return Crossfade(index, clip, rateA, rateB, true, 1);
}

bool CrossfadePersonLayerAnim(int index, int clip, float rate, uint8_t isChannelA)
{
    return Crossfade(index, clip, rate, rate, false, isChannelA);
}

// The goal and movement states are reset only once the idle was accepted. For a person other than
// the hero with a clip on channel B, SetPersonAnim cross-fades and the 0.15 is not used.
bool PersonAnimToIdle(int index)
{
    Person* p = GetPerson(index);
    if (!p || !SetPersonAnim(index, int(p->animBank), 1, 0.15f, 0, 0, 0))
        return false;
    p->pendingGoal = 0;
    p->moveState = 0;
    p->moveStateAfterTurn = 0;
    return true;
}

bool PlayPersonAnimOnce(int index, int clip, float rate)
{
    Person* pp = GetPerson(index);
    // A negative clip would index before the clip table: refused like one above 1024.
    if (!pp || clip < 0 || clip > 1024 || !pp->personMotion)
        return false;
    Person& p = *pp;
    // With an override active, channel A keeps its clip and only channel B plays the new one.
    const bool overrideOn = p.personMotion->m_overrideAnim != 0;
    PersonAnimChannel& a = p.channels[kChannelA];
    PersonAnimChannel& b = p.channels[kChannelB];
    b.finished = 0;
    const bool bWasSet = b.anim != -1;
    p.channels[kChannelAFade] = a;
    p.channels[kChannelBFade] = b;
    auto startFade = [rate](PersonAnimChannel& c) {
        c.finished = 0;
        c.fading = 1;
        c.fadeWeight = 0.0f;
        c.fadeRate = rate;
        c.fadeRunning = 1;
    };
    if (!overrideOn)
        startFade(a);
    startFade(b);
    if (DeadWithRagdoll(p))
        return false;
    p.queuedAnim[0] = p.queuedAnim[1] = 0;
    if (!Exists(p, clip)) {
        // The log names the source that was searched: the animation file if it supplied the set,
        // otherwise the mesh.
        const AnimationSet* set = PersonClipSet(p);
        const char* setName = "";
        if (set && p.usesAnimFile && GetAnimationFileSet(p.animFileIndex) == set)
            setName = static_cast<const AnimationFileSet*>(set)->name;
        else if (const Mesh* m = MeshAt(p.meshIndex))
            setName = m->fileName;
        LogWritef(kLogError, "motion_mixer", 148, true, "нет движения в анимации ( %i | %s )", clip, setName);
        return false;
    }
    const float start = StartFrame(p, clip);
    const int oldB = b.anim;
    b.blending = 0;
    b.frame = b.lastFrame = start;
    if (!overrideOn) {
        a.blending = 0;
        a.frame = a.lastFrame = start;
    }
    if (clip != oldB && bWasSet) {
        StartBlend(b, b.frame, start, 1, oldB);
        if (!overrideOn)
            StartBlend(a, a.frame, start, 1, oldB);
    }
    if (!overrideOn)
        SetClip(a, clip, 0, rate);
    SetClip(b, clip, 0, rate);
    if (!overrideOn)
        CopyFrames(b, a);
    p.clipResetFlag = 0;
    return true;
}

void ClearPersonAnimOverride(int index)
{
    Person* p = GetPerson(index);
    if (!p || !p->personMotion)
        return;
    p->personMotion->m_overrideAnim = 0;
    // Clears the fade copies as well. With -1 on channel B, the next SetPersonAnim takes the
    // direct path without a blend.
    for (PersonAnimChannel& c : p->channels)
        c.anim = -1;
}

void SyncAttachedMeshAnims(int index)
{
    Person* p = GetPerson(index);
    Mesh* base = p ? MeshAt(p->meshIndex) : nullptr;
    if (!p || !base)
        return;
    const int clip = p->channels[kChannelA].anim;
    // An idle channel (-1) or a number past the clip table names no clip of the attached meshes.
    if (clip < 0 || clip >= kClipCount)
        return;
    // Bones without an attached mesh keep their old clip and frame entries. The clip number is
    // channel A's, but the frame is the start of that clip in the attached mesh's own set, or 0 if
    // the mesh is gone.
    for (int bone = 0; bone < kPersonBoneTableSize; ++bone) {
        const int32_t attached = p->boneAttachedMesh[bone];
        if (attached == -1)
            continue;
        base->attachClip[bone] = float(uint32_t(clip));
        const Mesh* m = MeshAt(attached);
        base->attachFrame[bone] = m ? m->embeddedSet.clips[clip].startFrame : 0.0f;
    }
}
