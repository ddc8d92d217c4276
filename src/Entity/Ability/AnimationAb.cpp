/*
 * Runs a person's animation for its entity: starts clips, fires the commands bound to their
 * frames, moves a looped sound along with a bone, turns the person and converts the root track's
 * movement into world motion. Init, Load and the Play methods settle which mapping entry is
 * current, and Update and ApplyAnimationMotion then compare the last and present frame of channel
 * B to find what was passed. Root motion goes straight to the person's position, or is kept for
 * TakeAnimationRootMotion when the entity has a mover. The free functions at the end reach the
 * ability through the entity manager or an entity.
 */
#include "Entity/Ability/AnimationAb.h"

#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/animation_pose.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "Entity/console_vars.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "persons/anim_channels.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "sound/sound.h"

#include <cmath>
#include <numbers>

using gfx::Matrix;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The source position the game's log rows of this ability name.
constexpr const char* kLogSource = ".\\Entity\\Ability\\AnimationAb";

// The angle minus whole turns (the quotient cut toward zero).
float ReduceTurns(float angle)
{
    // The result keeps the sign of the input: 7.0 becomes about 0.717 and -7.0 about -0.717.
    // Callers that need a non-negative angle use NormalizeAngle2Pi.
    return angle - kTwoPi * std::trunc(angle / kTwoPi);
}

const PersonAnimChannel* ChannelB(const Person* p)
{
    return p ? &p->channels[kChannelB] : nullptr;
}

// The clip of channel B in the person's set; null when channel B plays nothing or the number is outside
// the table.
const AnimClip* ChannelBClip(const Person& p, const AnimationSet** set)
{
    *set = PersonClipSet(p);
    const int clip = p.channels[kChannelB].anim;
    if (!*set || clip < 0 || clip >= kClipCount)
        return nullptr;
    return &(*set)->clips[clip];
}

// The frame at which a clip resumes after its end: the hold frame, or the start frame when the
// hold frame is negative.
float LoopFrame(const AnimClip& clip)
{
    return clip.holdFrame < 0.0f ? clip.startFrame : clip.holdFrame;
}

// The root track's pose at frame f (a whole frame) as rotation and position; identity when the set has
// no root track or no keys there.
bool RootKeys(const AnimationSet& set, int track, int frame, gfx::Quaternion& q, gfx::Vector3& p)
{
    if (track < 0 || uint32_t(track) >= set.trackCount || !set.tracks || frame < 0 || uint32_t(frame) >= set.frameCount)
        return false;
    const BoneTrack& t = set.tracks[track];
    if (!t.rotationKeyIndices || !t.positionKeyIndices)
        return false;
    // Frames store indices into key arrays shared by the set, so both indices are checked against
    // the key counts before use.
    const uint32_t r = t.rotationKeyIndices[frame], k = t.positionKeyIndices[frame];
    if (r >= set.rotationKeyCount || k >= set.positionKeyCount)
        return false;
    q = set.rotationKeys[r];
    p = set.positionKeys[k];
    return true;
}

// The root pose at a fractional frame, interpolated towards the next frame unless that lies past the
// clip's end.
Matrix RootPose(const AnimationSet& set, int track, float clipEnd, float t)
{
    gfx::Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    gfx::Vector3 p(0.0f, 0.0f, 0.0f);
    const float f0 = std::floor(t);
    gfx::Quaternion q0, q1;
    gfx::Vector3 p0, p1;
    if (RootKeys(set, track, int(f0), q0, p0)) {
        q = q0;
        p = p0;
        // At the clip's last frame the pose is held, because the next frame in the set may belong
        // to another clip.
        if (f0 + 1.0f <= clipEnd && RootKeys(set, track, int(f0) + 1, q1, p1)) {
            const float s = t - f0;
            gfx::QuaternionSlerp(&q, &q0, &q1, s);
            gfx::Vec3Lerp(&p, &p0, &p1, s);
        }
    }
    Matrix m;
    gfx::MatrixRotationQuaternion(&m, &q);
    // Translation sits in the fourth row, as the row-vector convention of these matrices requires.
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
    return m;
}

// Motion(a -> b) := pose(b) x inverse(pose(a)).
Matrix Motion(const AnimationSet& set, int track, float clipEnd, float a, float b)
{
    const Matrix from = RootPose(set, track, clipEnd, a);
    Matrix inverse;
    // A pose that cannot be inverted is treated as identity, so the result is then simply the pose
    // at b.
    if (!gfx::MatrixInverse(&inverse, nullptr, &from))
        inverse = Matrix::Identity();
    return RootPose(set, track, clipEnd, b) * inverse;
}

} // namespace

int AngleDelta(float a, float b, float* out)
{
    a = ReduceTurns(a);
    b = ReduceTurns(b);
    const float e = ReduceTurns(b - a);
    int sign = e > 0.0f ? 1 : -1;
    if (std::fabs(e) > kPi)
        sign = -sign;
    if (out)
        *out = e > kPi ? e - kTwoPi : e < -kPi ? e + kTwoPi : e;
    return sign;
}

void NormalizeAngle2Pi(float& angle)
{
    angle = ReduceTurns(angle);
    if (angle < 0.0f)
        angle += kTwoPi;
    // A tiny negative angle would round up to exactly 2 pi.
    if (angle >= kTwoPi)
        angle = 0.0f;
}

// Results live in a ring of 16 matrices per thread. The returned pointer stays good until the
// sixteenth further call on the same thread overwrites it, so it must not be stored or passed to
// another thread.
Matrix* MatrixMultiplyTemp(const Matrix& a, const Matrix& b)
{
    thread_local Matrix results[16];
    thread_local unsigned next = 0;
    Matrix* out = &results[next];
    next = (next + 1) % 16;
    *out = a * b;
    return out;
}

SkeletonPose::SkeletonPose(Person* person)
    : m_person(person)
{
    // Without a person or a mesh with bones the pose stays empty, and copying or translating it
    // then does nothing.
    const Mesh* mesh = person ? GetMesh(person->meshIndex) : nullptr;
    if (mesh && mesh->bones && mesh->boneCount)
        m_bones.assign(mesh->boneCount, Matrix::Identity());
}

void SkeletonPose::CopyFrom(const Matrix* bones, uint32_t count)
{
    if (!bones)
        return;
    // Copies as many bones as both sides have; surplus source bones are ignored and the pose keeps
    // its size.
    for (uint32_t i = 0; i < count && i < m_bones.size(); ++i)
        m_bones[i] = bones[i];
}

void SkeletonPose::Translate(const vector3& offset)
{
    for (Matrix& m : m_bones) {
        m._41 += offset.x;
        m._42 += offset.y;
        m._43 += offset.z;
    }
}

CAnimationAb::CAnimationAb()
    : CAbility("CAnimationAb")
{ }

CAnimationAb::~CAnimationAb() = default;

void CAnimationAb::Init()
{
    Person* p = GetPerson();
    const Mesh* base = p ? GetMesh(p->meshIndex) : nullptr;
    m_originBone = FindMeshBone("tag_origin", base);
    // Bone numbers are looked up once here and belong to the mesh the person has now.
    m_rootBone = FindMeshBone("Bip01", base);
    if (!m_skeleton)
        m_skeleton = std::make_unique<SkeletonPose>(p);
    // Picks up an animation that was already playing, so its commands can fire. This needs the
    // mapping, so Load has to run before Init for it to take effect.
    if (m_mapping && p && !m_current)
        m_current = m_mapping->FindByAnimation(p->channels[kChannelB].anim);
}

void CAnimationAb::Load(XmlNode* description)
{
    // The first mapping read is kept; a later call changes nothing.
    if (!description || m_mapping)
        return;
    const XmlNode* ability = description->FindChild("AnimationAb");
    const XmlNode* mapping = ability ? ability->FindChild("mapping") : nullptr;
    if (mapping)
        m_mapping = std::make_unique<AnimationMapping>(mapping, m_owner);
}

void CAnimationAb::Update()
{
    if (!m_enabled)
        return;
    Person* p = GetPerson();
    if (!p)
        return;
    if (m_current && m_current->commands) {
        // Set on every update, because the commands belong to the mapping entry and act only
        // through their owner.
        m_current->commands->SetOwner(m_owner);
        const AnimationSet* set = nullptr;
        if (const AnimClip* clip = ChannelBClip(*p, &set)) {
            const PersonAnimChannel& b = p->channels[kChannelB];
            const float last = b.lastFrame, now = b.frame;
            const bool same = std::fabs(last - now) <= 2.3841858e-7f; // 2^-22
            if (!same && last < now) {
                m_current->commands->Fire(last, now);
            } else if (!same) {
                // The frame went backwards, so the clip wrapped. With an end of 40, a loop frame
                // of 10, last 38.5 and now 11.5, this fires 39 and the next call fires 10 and 11.
                m_current->commands->Fire(last, clip->endFrame);
                m_current->commands->Fire(LoopFrame(*clip), now);
            }
        }
    }
    // Done after the commands, so a loop attached in this update is placed at its bone right away.
    if (SoundSource* looped = GetLoopedSound()) {
        vector3 at = p->position;
        const PersonMotion* motion = p->personMotion;
        if (motion && motion->m_pBoneModel && m_loopedSoundBone >= 0 && m_loopedSoundBone < motion->BufferBones()) {
            const Matrix& bone = motion->m_pBoneModel[m_loopedSoundBone];
            at += vector3(bone._41, bone._42, bone._43);
        }
        looped->position[0] = at.x;
        looped->position[1] = at.y;
        looped->position[2] = at.z;
    }
}

void CAnimationAb::Disable()
{
    m_enabled = false;
    // Stops the loop too, since Update no longer runs to move it.
    AttachLoopedSound(nullptr, nullptr);
}

CAnimationMappingEntry* CAnimationAb::PlayEntry(CAnimationMappingEntry* entry, bool clearOverride)
{
    if (!entry || entry->animationId == -1)
        return nullptr;
    // The old loop belongs to the animation being replaced and must not play on into the new one.
    AttachLoopedSound(nullptr, nullptr);
    m_current = entry;
    // The cooldown starts before the result is known, so an entry whose animation does not start
    // still has to wait.
    entry->coolDownTimer.SetTime(entry->coolDown);
    const int slot = m_owner ? m_owner->GetPersonSlot() : -1;
    if (clearOverride)
        ClearPersonAnimOverride(slot);
    PlayPersonAnimOnce(slot, entry->animationId, 0.2f);
    // Success is judged by what channel B plays afterwards. A mismatch is only logged, and the
    // entry is returned and stays current.
    const PersonAnimChannel* b = ChannelB(GetPerson());
    const int playing = b ? b->anim : -1;
    const char* path = m_owner ? m_owner->GetDescriptionPath().c_str() : "";
    if (playing == entry->animationId)
        return entry;
    if (playing == -1)
        LogWritef(
            kLogError, kLogSource, 211, true, "не возможно проиграть анимацию ( %i | %s )", entry->animationId, path);
    else
        LogWritef(
            kLogError, kLogSource, 216, true, "вместо анимации %i играет %i ( %s )", entry->animationId, playing, path);
    return entry;
}

bool CAnimationAb::PlayAnimation(int animationId, bool clearOverride)
{
    AttachLoopedSound(nullptr, nullptr);
    const int slot = m_owner ? m_owner->GetPersonSlot() : -1;
    if (clearOverride)
        ClearPersonAnimOverride(slot);
    // A number without a mapping entry still plays, but m_current becomes null and no frame
    // commands fire for it.
    m_current = m_mapping ? m_mapping->FindByAnimation(animationId) : nullptr;
    if (m_current)
        m_current->coolDownTimer.SetTime(m_current->coolDown);
    else
        LogWritef(kLogError, kLogSource, 175, true, "у анимации отсутствует дескриптор ( %i | %s )", animationId,
            m_owner ? m_owner->GetDescriptionPath().c_str() : "");
    return PlayPersonAnimOnce(slot, animationId, 0.2f);
}

bool CAnimationAb::IsAnimationFinished() const
{
    const PersonAnimChannel* b = ChannelB(GetPerson());
    return b && b->finished == 1;
}

bool CAnimationAb::IsMarkerActive(const std::string& name, float time) const
{
    const PersonAnimChannel* b = ChannelB(GetPerson());
    if (!b || !m_mapping)
        return false;
    // Zero stands for the current frame of channel B, so a caller cannot ask about frame 0 itself.
    if (time == 0.0f)
        time = b->frame;
    const CAnimationMappingEntry* entry = m_mapping->FindByAnimation(b->anim);
    return entry && entry->markers && entry->markers->FindActive(name, time);
}

// Stops the loop held so far and takes over the new source; null just detaches. Since the previous
// source is stopped first, a new one must be started after this call, as PlaySound does.
void CAnimationAb::AttachLoopedSound(SoundSource* source, const char* boneName)
{
    // Fetched through the getter so that a source already freed by a sound release is not touched.
    if (SoundSource* previous = GetLoopedSound())
        previous->Stop();
    const Person* p = GetPerson();
    m_loopedSoundBone = boneName && p ? FindMeshBone(boneName, GetMesh(p->meshIndex)) : -1;
    m_loopedSound = source;
    m_loopedSoundGeneration = SoundSourceGeneration;
}

SoundSource* CAnimationAb::GetLoopedSound() const
{
    // Releasing the sound sources (a level change) frees the source behind the pointer.
    return m_loopedSoundGeneration == SoundSourceGeneration ? m_loopedSound : nullptr;
}

float CAnimationAb::Heading() const
{
    const Person* p = GetPerson();
    // Yaw 0 faces +x, while DirectionTo measures from +z towards +x, where +x is pi/2. The quarter
    // turn brings both to the same scale.
    return p ? p->yaw + kPi / 2.0f : 0.0f;
}

float CAnimationAb::DirectionTo(const vector3& point) const
{
    const Person* p = GetPerson();
    const vector3 from = p ? p->position : vector3();
    // Height is ignored; the angle is taken in the horizontal plane only.
    return std::atan2(point.x - from.x, point.z - from.z);
}

void CAnimationAb::TurnToPoint(const vector3& point)
{
    // Turns at once. The yaw may fall below zero here, unlike in RotateToAngle, which normalises
    // it.
    if (Person* p = GetPerson())
        p->yaw = DirectionTo(point) - kPi / 2.0f;
}

void CAnimationAb::SetDirection(float angle)
{
    if (Person* p = GetPerson())
        p->yaw = angle - kPi / 2.0f;
}

int CAnimationAb::AngleToPoint(const vector3& point, float* difference) const
{
    return AngleDelta(Heading(), DirectionTo(point), difference);
}

void CAnimationAb::RotateToAngle(float target, float speed)
{
    Person* p = GetPerson();
    if (!p)
        return;
    NormalizeAngle2Pi(target);
    const float heading = Heading();
    float difference = 0.0f;
    const int sign = AngleDelta(heading, target, &difference);
    // Speed is in degrees per unit of frameStep: 180 with a step of 0.02 turns 3.6 degrees in this
    // call.
    float turned = heading + float(sign) * speed * GetSimClock().frameStep * (kPi / 180.0f);
    // If the shorter way to the target now points in the opposite direction, the step went past
    // it, and the heading snaps to the target instead of swinging around it.
    if (AngleDelta(turned, target, nullptr) == -sign)
        turned = target; // the turn overshot
    float yaw = turned - kPi / 2.0f;
    NormalizeAngle2Pi(yaw);
    p->yaw = yaw;
}

void CAnimationAb::RotateToPoint(const vector3& point, float speed)
{
    RotateToAngle(DirectionTo(point), speed);
}

void CAnimationAb::ApplyAnimationMotion()
{
    Person* p = GetPerson();
    if (!p)
        return;
    if (AiDebug) {
        const vector3 from = p->position + vector3(0.0f, 80.0f, 0.0f);
        const vector3 axis(std::cos(p->yaw), 0.0f, -std::sin(p->yaw));
        drawVector2Point(from, from + axis * 50.0f, 0xFFFFFFFFu);
    }
    if (m_originBone == -1)
        return;
    const AnimationSet* set = nullptr;
    const AnimClip* clip = ChannelBClip(*p, &set);
    if (!clip)
        return;
    // The root track of the set; a mesh's own set has one unnamed track per bone, so there it is the
    // origin bone's.
    int track = set->tagOriginTrack;
    const Mesh* base = GetMesh(p->meshIndex);
    if (track < 0 && base && set == &base->embeddedSet)
        track = m_originBone;
    const PersonAnimChannel& b = p->channels[kChannelB];
    const float start = clip->startFrame, end = clip->endFrame, loop = LoopFrame(*clip);
    const float prev = b.lastFrame, now = b.frame;
    // A frame outside the clip counts as its start, which happens when the last frame still comes
    // from another clip.
    auto inside = [&](float f) { return f < start || f > end ? start : f; };
    Matrix m;
    if (inside(prev) > inside(now)) {
        // A frame before the loop frame cannot follow from a wrap, so the clip was restarted and
        // the jump must not move the person.
        if (inside(now) < loop)
            return;
        // Joins the two parts of a wrap. With prev 38, end 40, loop 10 and now 12, the right
        // factor covers 38 to 40 and the left continues from there with 10 to 12, leaving out the
        // jump from 40 to 10.
        m = Motion(*set, track, end, loop, now) * Motion(*set, track, end, prev, end);
    } else {
        m = Motion(*set, track, end, prev, now);
    }
    vector3 t(m._41, m._42, m._43);
    // The rotation turns the unit x axis into its first row.
    float yawChange = -std::atan2(m._13, m._11);
    if (std::fabs(yawChange) > 2.9670599f) // 170 degrees
        yawChange = 0.0f;
    const float c = std::cos(p->yaw), s = std::sin(p->yaw);
    // Uses the yaw from before this step's turn, since the movement was measured relative to the
    // pose at the previous frame; adding yawChange first would bend the path.
    t = vector3(t.x * c + t.z * s, t.y, -t.x * s + t.z * c);
    p->yaw += yawChange;
    // With a mover the step is only stored and the position stays as it is; without one it is
    // applied here and the stored delta is cleared. The yaw changes in both cases.
    if (m_owner && m_owner->GetAbility(kMoverSlot)) {
        m_motionDelta = t;
    } else {
        m_motionDelta = vector3();
        p->position += t;
    }
    NormalizeAngle2Pi(p->yaw);
}

bool IsEntityBlocking(int personSlot)
{
    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(personSlot) : nullptr;
    const auto* animation = entity ? entity->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    // Passing 0 asks about the frame being played; a missing entity or ability counts as not
    // blocking.
    return animation && animation->IsMarkerActive("block", 0.0f);
}

bool TakeAnimationRootMotion(CEntity* entity, vector3& delta)
{
    auto* animation = entity ? entity->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    if (!animation)
        return false;
    // True means that the ability exists, even if the delta is zero; on false the caller's delta
    // is left untouched.
    delta = animation->TakeMotionDelta();
    return true;
}

const std::vector<Matrix>* GetAnimationSkeletonPose(const CAnimationAb* animation)
{
    // Null without an ability or pose; a pose without a mesh gives an empty list instead.
    const SkeletonPose* pose = animation ? animation->GetSkeletonPose() : nullptr;
    return pose ? &pose->GetBones() : nullptr;
}

void CopyPoseToPersonEntity(int32_t person, const Matrix* model, uint32_t boneCount, bool toPersonPosition)
{
    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(person) : nullptr;
    const auto* animation = entity ? entity->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    SkeletonPose* pose = animation ? animation->GetSkeletonPose() : nullptr;
    const Person* p = entity ? entity->GetPerson() : nullptr;
    if (!pose || !p)
        return;
    // The copy has to come first, as it would overwrite the offset. The optional shift turns bones
    // relative to the person into world positions.
    pose->CopyFrom(model, boneCount);
    if (toPersonPosition)
        pose->Translate(p->position);
}
