// Skeleton posing of a person: the pose input, the pose at one frame, the per-frame pose with the two
// channels, their fades and blends and the hit reaction, the matrices derived from a pose, the bounds from
// the bone boxes and the blend back from a ragdoll.
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/emitter_slots.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

constexpr float kThreeHalfPi = 4.712389f;
constexpr float kDegrees = 0.017453292f;

// A matrix without an inverse, such as one scaled to zero, gives the identity instead of leaving
// the result unset.
Matrix Inverse(const Matrix& m)
{
    Matrix out;
    if (!MatrixInverse(&out, nullptr, &m))
        out = Matrix::Identity();
    return out;
}
// The translation sits in the fourth row, so vectors multiply from the left and products read from
// left to right: local * parent takes a bone into its parent's space and on into the model's.
Matrix FromPose(const Quaternion& q, const Vector3& p)
{
    Matrix m;
    MatrixRotationQuaternion(&m, &q);
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
    return m;
}
Vector3 Translation(const Matrix& m)
{
    return { m._41, m._42, m._43 };
}

// The key indices of a track at one whole frame; false when the track or the frame has none. Indices
// stored as -1 read as values past every key count.
bool KeyIndices(const AnimationSet& set, int32_t track, uint32_t frame, uint32_t& rotation, uint32_t& position)
{
    // Each test guards a read below: the track against the track table, the frame against the
    // per-frame index arrays.
    if (track < 0 || uint32_t(track) >= set.trackCount || !set.tracks || frame >= set.frameCount)
        return false;
    const BoneTrack& t = set.tracks[track];
    if (!t.rotationKeyIndices || !t.positionKeyIndices)
        return false;
    rotation = t.rotationKeyIndices[frame];
    position = t.positionKeyIndices[frame];
    return true;
}

// A stored -1 reads as 0xFFFFFFFF and fails here, so a frame without a key is refused together
// with a broken index.
bool KeysValid(const AnimationSet& set, uint32_t r, uint32_t p)
{
    return r < set.rotationKeyCount && p < set.positionKeyCount;
}

// The whole frame holds keys of the track (both indices other than -1).
bool HasKeyAt(const AnimationSet& set, int32_t track, float frame)
{
    uint32_t r = 0, p = 0;
    // Written as a negated comparison so that a NaN frame is refused along with a negative one,
    // before the cast to an unsigned number.
    if (!(frame >= 0.0f) || !KeyIndices(set, track, uint32_t(std::floor(frame)), r, p))
        return false;
    return r != 0xFFFFFFFFu && p != 0xFFFFFFFFu;
}

// A frame is limited to the last one when its ceiling reaches the frame count.
float LimitFrame(const AnimationSet& set, float f)
{
    // With 30 frames, 29.2 has the ceiling 30 and becomes 29, while 28.5 stays and can still blend
    // toward frame 29.
    return std::ceil(f) >= float(set.frameCount) ? float(set.frameCount) - 1.0f : f;
}

// Samples a track between the keys of floor(x) and ceil(x). The second key is read only inside the
// per-frame arrays: a frame in the last whole frame samples that frame alone.
bool Sample(const AnimationSet& set, int32_t track, float x, Quaternion& q, Vector3& p)
{
    // On false, q and p are left unset, so a caller must not use them; the pose code falls back to
    // the bind pose.
    if (!(x >= 0.0f) || track < 0 || uint32_t(track) >= set.trackCount || !set.tracks || !set.tracks[track].valid)
        return false;
    const uint32_t k0 = uint32_t(std::floor(x));
    // With 30 frames, 12.25 gives keys 12 and 13 and a weight of 0.25, while 29.4 gives 29 twice
    // and a weight of 0.
    const uint32_t k1 = std::min(uint32_t(std::ceil(x)), set.frameCount ? set.frameCount - 1 : 0u);
    uint32_t r0, p0, r1, p1;
    // A frame past the end must fail rather than slip back to the last one: with 30 frames, 31.2
    // gives k0 31 and k1 29, and the maximum keeps 31, which KeyIndices refuses.
    if (!KeyIndices(set, track, k0, r0, p0) || !KeyIndices(set, track, std::max(k0, k1), r1, p1))
        return false;
    if (!KeysValid(set, r0, p0) || !KeysValid(set, r1, p1))
        return false;
    const float s = k1 > k0 ? x - float(k0) : 0.0f;
    QuaternionSlerp(&q, &set.rotationKeys[r0], &set.rotationKeys[r1], s);
    Vec3Lerp(&p, &set.positionKeys[p0], &set.positionKeys[p1], s);
    return true;
}

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// Narrower than the hero test of the person pass: HeroAuxIndex does not count here.
bool IsHero(int index)
{
    return index == MainHeroIndex;
}

// The bone controls by kind, each put before the local matrix: the head's aim pitch (collapsed to a point
// while the head is hidden), the aim turn of the hero's neck and the other persons' spine-1, the neck,
// gun and rotor angles and the two extra angle triples.
void ControlBone(
    PersonPoseInput& in, Mesh& m, uint32_t b, bool hero, bool hideHead, const Matrix& parentModel, Matrix& local)
{
    // Bones are picked by tag, not by index. Most controls multiply from the left, so they turn
    // the bone about its own axes before the animated transform carries it on. Their angles come
    // from the pose input, where SetupMeshState sets all but the aim pitch and the two extra
    // triples to zero or to the person's yaw.
    const uint8_t tag = m.bones[b].tag;
    switch (tag) {
    case 1:
        // The head's index is noted while posing; StoreNamedPoints reads it afterwards for point
        // 2.
        m.named.head = int32_t(b);
        local = RotationXMatrix(in.aimPitch) * local;
        // Zero scaling wipes the translation as well, so the head and the bones below it shrink to
        // the origin of the head's parent.
        if (hideHead)
            MatrixScaling(&local, 0.0f, 0.0f, 0.0f);
        break;
    case 10:
    case 12:
        // True for tag 10 of the hero and for tag 12 of anyone else. Tag 10 of another person
        // takes the control angles below, and tag 12 of the hero stays as animated.
        if ((tag == 10) == hero) {
            if (hero)
                in.pitchAxis = { 0.0f, 0.0f, -1.0f };
            // Brings the pitch axis from the person's space into the bone's own: turned by the
            // heading into model space, then back through the parent and the local matrix. The
            // turn can then go in front of the local matrix. With a view pitch of zero it is the
            // identity.
            const Matrix x = RotationYMatrix(in.heading) * (Inverse(parentModel) * Inverse(local));
            Vector3 axis;
            Vec3TransformNormal(&axis, &in.pitchAxis, &x);
            Matrix turn;
            MatrixRotationAxis(&turn, &axis, in.viewPitch);
            local = turn * local * RotationXMatrix(in.aimAngles[1]);
        } else if (tag == 10) {
            local = YawPitchRollMatrix(in.controlYaw, in.controlPitch, in.controlRoll) * local;
        }
        break;
    case 11:
        local = RotationYMatrix(in.controlYaw) * local;
        break;
    case 19:
        local = YawPitchRollMatrix(0.0f, in.controlPitch, 0.0f) * local;
        break;
    case 20:
        local = YawPitchRollMatrix(0.0f, in.controlYaw, 0.0f) * local;
        break;
    case 21:
        local = YawPitchRollMatrix(in.extraA[0], in.extraA[1], in.extraA[2]) * local;
        break;
    case 22:
        local = YawPitchRollMatrix(in.extraB[0], in.extraB[1], in.extraB[2]) * local;
        break;
    default:
        break;
    }
}

} // namespace

// ---- pose input ----

void PersonMotion::SetupMeshState()
{
    // Copies what the pose needs from the person record into m_input and into the mesh. UpdatePose
    // relies on it having run; EvaluatePose calls it by itself.
    if (!m_pPerson || !m_pMesh)
        return;
    Person& p = *m_pPerson;
    Mesh& m = *m_pMesh;
    PersonPoseInput& in = m_input;
    const Mesh* own = MeshAt(p.meshIndex);
    // A person without an animation file takes the clips of its base mesh even when a
    // level-of-detail mesh is drawn. With a file, the drawn mesh's own set is the fallback that
    // PoseSet uses.
    in.clipSet = (!p.usesAnimFile && own) ? &own->embeddedSet : &m.embeddedSet;
    in.useAnimFile = p.usesAnimFile;
    in.animFileIndex = p.animFileIndex;
    // The table holds one row of kMeshBoneTableSize entries for each level; bone b at level 2 is
    // found at 2 * kMeshBoneTableSize + b.
    in.lodRemap = &p.lodTrackMap[0][0];
    in.lodLevel = std::clamp(p.currentLod, 0, kPersonLodCount - 1);
    in.aimPitch = p.aimPitch;
    // The hero controller's free look is not part of the person record: the hero turns with its yaw.
    in.heading = p.yaw;
    in.boundsMin = p.boxMin;
    in.boundsMax = p.boxMax;
    // These angles start from zero at each call, so a value meant for the coming pose has to be
    // written after this method, not before.
    in.controlPitch = in.controlYaw = in.controlRoll = 0.0f;
    in.dead = p.isDead;
    in.deathTime = p.deathTime;
    in.ragdollState = p.ragdollActive;
    in.ragdollExists = p.ragdollBuilt;
    in.owner = m_personIndex;
    std::fill(std::begin(in.aimAngles), std::end(in.aimAngles), 0.0f);
    in.pitchAxis = { 0.0f, -1.0f, 0.0f };
    in.viewPitch = 0.0f;
    // The channels are pointers into the person record, so the weights and frames that UpdatePose
    // moves on are changed in the person itself.
    for (int c = 0; c < 4; ++c)
        in.channels[c] = &p.channels[c];
    in.skinReady = 1;
    in.keepLocal = 0;
    in.drawRange = 40000.0f;
    in.bodyOffset = p.worldMatrix;

    // What the renderer's mesh drawing reads of the same input (the meshes hung on the bones pose from it).
    m.currentSet = const_cast<AnimationSet*>(in.clipSet);
    // These fields belong to the mesh, which persons of the same look can share: they describe the
    // person set up last. UpdateBoundsFromBoneBoxes reads useAnimationFile back from here.
    m.useAnimationFile = in.useAnimFile;
    m.animationFileIndex = in.animFileIndex;
    m.boneRemap = in.lodRemap;
    m.remapTable = in.lodLevel;
    m.headPitch = in.aimPitch;
    m.yaw = in.heading;
    m.overrideA = m.overrideB = m.overrideC = 0.0f;
    m.personIndex = m_personIndex;
    m.personDriven = 1;
    m.clipBase = int32_t(p.animBank);
    m.worldPosition = p.position;
    for (int b = 0; b < kMeshBoneTableSize; ++b)
        m.attachMesh[b] = p.boneAttachedMesh[b];
}

// The clip set of a pose: the ".anm" set when the input uses one, else the input's own.
static const AnimationSet* PoseSet(const PersonPoseInput& in)
{
    // A file index without a loaded set falls through to the input's own set, which may itself be
    // null; callers have to test the result.
    if (in.useAnimFile)
        if (const AnimationSet* set = GetAnimationFileSet(in.animFileIndex))
            return set;
    return in.clipSet;
}

// ---- the pose at one frame ----

void PersonMotion::EvaluatePose(Matrix* out, float frame)
{
    // Poses the skeleton at a single frame into the caller's array, without channels, fades or hit
    // reaction. The array must hold a matrix for each bone posed. m_pBoneModel is left alone, but
    // m_pBoneLocal and the input are overwritten.
    if (!m_pPerson || !m_pMesh || !out || !m_pMesh->bones || !m_pMesh->boneOrder)
        return;
    SetupMeshState();
    m_input.root = Matrix::Identity();
    const AnimationSet* set = PoseSet(m_input);
    // A frame at or past the end, or a NaN, leaves out untouched. A negative frame passes, but
    // finds no keys and gives the bind pose.
    if (!set || !(frame < float(set->frameCount)))
        return;
    const Mesh& m = *m_pMesh;
    const Matrix root = m_input.root * RotationYMatrix(m_input.heading);
    m_input.turnAngle = kThreeHalfPi;
    const bool hero = IsHero(m_personIndex);
    const uint32_t bones = std::min<uint32_t>(m.boneCount, uint32_t(m_bufferBones));
    // boneOrder has to list parents before their children, because each bone multiplies with the
    // parent's matrix already written to out.
    for (uint32_t i = 0; i < bones; ++i) {
        const uint32_t b = m.boneOrder[i];
        MeshBone& bone = m_pMesh->bones[b];
        int32_t t = int32_t(b);
        // The level's remap table turns the mesh bone into a track of the clip set; an entry of -1
        // means no track, and the bone keeps its bind pose.
        if (m_input.lodRemap)
            t = b < uint32_t(kMeshBoneTableSize) ? m_input.lodRemap[m_input.lodLevel * kMeshBoneTableSize + b] : -1;
        Matrix local = bone.bindPose;
        Quaternion q;
        Vector3 p;
        if (t >= 0 && HasKeyAt(*set, t, frame) && Sample(*set, t, frame, q, p))
            local = FromPose(q, p);
        const Matrix& parentModel = (i == 0 || bone.parentIndex < 0) ? root : out[bone.parentIndex];
        // The head is not hidden here, whatever the person's hideHead says.
        ControlBone(m_input, *m_pMesh, b, hero, false, parentModel, local);
        if (m_input.dead || m_input.keepLocal == 1)
            bone.lastLocal = local;
        m_pBoneLocal[b] = local;
        out[b] = local * parentModel;
    }
}

// ---- matrices derived from a pose ----

void PersonMotion::BuildSkinMatrices()
{
    // The inverse bind matrix takes a vertex from bind space into the bone's space, and the model
    // matrix takes it from there into the pose. All model matrices must be final before this runs.
    if (!m_pMesh || !m_pMesh->bones || !m_pSkin)
        return;
    const uint32_t bones = std::min<uint32_t>(m_pMesh->boneCount, uint32_t(m_bufferBones));
    for (uint32_t i = 0; i < bones; ++i)
        m_pSkin[i] = m_pMesh->bones[i].inverseBind * m_pBoneModel[i];
}

// A bone index out of range, -1 included, gives the person's position, so a named bone the mesh
// lacks still yields a usable point. Unlike GetBoneWorldMatrix, this applies the body offset of
// the last SetupMeshState.
vector3 PersonMotion::GetBoneWorldPosition(int bone) const
{
    if (!m_pPerson)
        return vector3();
    if (bone < 0 || bone >= m_bufferBones)
        return m_pPerson->position;
    const Matrix w = m_pBoneModel[bone] * m_input.bodyOffset;
    return vector3(w._41 + m_pPerson->position.x, w._42 + m_pPerson->position.y, w._43 + m_pPerson->position.z);
}

namespace {

// The named points 0..10 of a pose, in the order the rest of the game reads them.
void StoreNamedPoints(const PersonMotion& motion, Person& p, const Mesh& m)
{
    // The order of this list is the numbering of bonePoints: 0 is the right hand, which the person
    // pass takes as the fire position, 2 the head and 7 the root.
    const int32_t bones[11]
        = { m.named.rightHand, m.named.leftHand, m.named.head, m.named.rightForearm, m.named.leftForearm,
              m.named.rightFoot, m.named.leftFoot, m.named.root, m.named.spine, m.named.spine1, m.named.pelvis };
    for (int j = 0; j < 11; ++j)
        p.bonePoints[j] = motion.GetBoneWorldPosition(bones[j]);
    // The emitters that follow the named points.
    for (int j = 0; j < 16; ++j)
        for (int32_t slot : { p.boneEmitterA[j], p.boneEmitterB[j] })
            if (slot != -1)
                SetEmitterPosition(slot, &p.bonePoints[j].x);
}

} // namespace

// Rebuilds the model and skinning matrices from the local ones without sampling a clip or applying
// controls, so a change made to m_pBoneLocal after UpdatePose reaches the bones below it and the
// named points.
void PersonMotion::UpdateBoneMatrices()
{
    if (!m_pPerson || !m_pMesh || !m_pMesh->bones || !m_pMesh->boneOrder)
        return;
    // In these states the matrices are not to be replaced by ones from the animated locals, so
    // nothing is touched.
    if (m_recovering || m_pPerson->ragdollActive == 2 || m_pPerson->isDead)
        return;
    Mesh& m = *m_pMesh;
    const uint32_t bones = std::min<uint32_t>(m.boneCount, uint32_t(m_bufferBones));
    for (uint32_t i = 0; i < bones; ++i) {
        const uint32_t b = m.boneOrder[i];
        MeshBone& bone = m.bones[b];
        if (m_input.dead || m_input.keepLocal)
            bone.lastLocal = m_pBoneLocal[b];
        // A root bone keeps the model matrix it has; a change to its local matrix does not show
        // here.
        if (i > 0 && bone.parentIndex >= 0)
            m_pBoneModel[b] = m_pBoneLocal[b] * m_pBoneModel[bone.parentIndex];
        m_pSkin[b] = bone.inverseBind * m_pBoneModel[b];
    }
    StoreNamedPoints(*this, *m_pPerson, m);
}

// Poses the hit boxes of the base mesh with the skinning matrices of the drawn one and fits the
// person's box around them. It runs after UpdatePose, whose wider box it replaces when at least
// one bone has a hit box.
void PersonMotion::UpdateBoundsFromBoneBoxes()
{
    if (!m_pPerson || !m_pSkin)
        return;
    Person& p = *m_pPerson;
    const Mesh* base = MeshAt(p.meshIndex);
    const int level = std::clamp(p.currentLod, 0, kPersonLodCount - 1);
    const Mesh* lod = level == 0 ? base : MeshAt(p.lodMeshes[level]);
    if (!base || !lod || !base->hitBoxes)
        return;
    const bool remap = lod->useAnimationFile != 0;
    Vector3 lo { 1e8f, 1e8f, 1e8f }, hi { -1e8f, -1e8f, -1e8f };
    bool any = false;
    const uint32_t bones = std::min<uint32_t>(base->boneCount, uint32_t(kPersonBoneTableSize));
    for (uint32_t i = 0; i < bones; ++i) {
        const BoneHitBox& box = base->hitBoxes[i];
        if (!box.hasBox)
            continue;
        int32_t s = int32_t(i);
        // The boxes are numbered by the base mesh but the matrices by the drawn one, so the index
        // is translated for the level. A bone without a counterpart follows bone 0.
        if (remap)
            s = std::max(p.lodBoneMap[level][i], 0);
        if (s >= m_bufferBones)
            continue;
        // The corners are in bind space about the box's own offset and turn; the skinning matrix poses them.
        constexpr float kDegrees = 0.017453292f;
        Matrix turn, shift, place;
        MatrixRotationYawPitchRoll(
            &turn, box.rotation.y * kDegrees, box.rotation.x * kDegrees, box.rotation.z * kDegrees);
        MatrixTranslation(&shift, box.offset.x, box.offset.y, box.offset.z);
        MatrixTranslation(&place, p.position.x, p.position.y, p.position.z);
        // Read from left to right: turn the box, move it to its offset, pose it with the bone,
        // then move it to the person's place in the world.
        const Matrix M = turn * shift * m_pSkin[s] * place;
        for (int c = 0; c < 8; ++c) {
            Vector3 w;
            Vec3TransformCoord(&w, &box.corners[c], &M);
            // Eight corners for each bone of the base mesh: bone 3 fills entries 24 to 31. Corners
            // beyond the array's size still count for the bounds.
            if (size_t(i) * 8 + size_t(c) < p.boneCorners.size())
                p.boneCorners[size_t(i) * 8 + size_t(c)] = w;
            Vec3Minimize(&lo, &lo, &w);
            Vec3Maximize(&hi, &hi, &w);
        }
        any = true;
    }
    // The corners are in world coordinates, but the box is kept relative to the person. While the
    // ragdoll drives the pose the box from UpdatePose stays, though the corners are still
    // refreshed.
    if (any && p.ragdollActive != 2) {
        p.boxMin = vector3(lo - p.position);
        p.boxMax = vector3(hi - p.position);
    }
}

void PersonMotion::UpdateRecoveryPose()
{
    // The blend back runs from the ragdoll's part matrices, which need built ragdolls: nothing to blend from
    // until then, so only the progress moves.
    if (!m_pPerson || !m_recovering || m_pPerson->isDead || !m_pPerson->ragdollBuilt || m_pPerson->ragdollActive != 1)
        return;
    // The progress is capped at 1: 0.98 with a step of 0.05 gives 1, not 1.03.
    // UpdatePersonsAnimation drops the recovering flag in its next pass over the motion.
    m_recoverProgress = std::min(1.0f, m_recoverProgress + m_recoverSpeed * AnimFrameUnits);
}

// ---- the per-frame pose ----

void PersonMotion::UpdatePose()
{
    // Builds the pose from the input of SetupMeshState: each bone is sampled from its channel,
    // controlled, and hung on its parent. Bounds, named points and boxes are then derived from the
    // result. Weights move on after sampling, so a frame shows the weight reached before it.
    if (!m_pPerson || !m_pMesh || !m_pMesh->bones || !m_pMesh->boneOrder)
        return;
    Person& p = *m_pPerson;
    Mesh& m = *m_pMesh;
    const Mesh* base = MeshAt(p.meshIndex);
    const uint32_t bones = std::min<uint32_t>(m.boneCount, uint32_t(m_bufferBones));

    // 1. The previous pose, in world coordinates.
    const uint32_t previous = std::min<uint32_t>(base ? base->boneCount : 0, uint32_t(m_bufferBones));
    // Has to come first: m_pBoneModel still holds the last pose here and is overwritten below.
    for (uint32_t i = 0; i < previous; ++i) {
        m_pBonePrev[i] = m_pBoneModel[i];
        m_pBonePrev[i]._41 += p.position.x;
        m_pBonePrev[i]._42 += p.position.y;
        m_pBonePrev[i]._43 += p.position.z;
    }
    Vector3 lo { 1e8f, 1e8f, 1e8f }, hi { -1e8f, -1e8f, -1e8f };
    const AnimationSet* set = PoseSet(m_input);
    const Matrix root = m_input.root * RotationYMatrix(m_input.heading);
    m_input.turnAngle = kThreeHalfPi;
    PersonAnimChannel* chA = m_input.channels[0];
    PersonAnimChannel* chB = m_input.channels[1];

    // State 2 takes the bones from the physics actors. Clip sampling, hit reaction, in-channel
    // blends and the entity's copy are skipped, while the centre, boxes, points and cross-fades
    // below still run.
    if (m_input.ragdollState == 2) {
        PoseFromRagdoll();
    } else {
        const bool hero = IsHero(m_personIndex);
        for (uint32_t i = 0; i < bones; ++i) {
            const uint32_t b = m.boneOrder[i];
            MeshBone& bone = m.bones[b];
            int32_t t = int32_t(b);
            if (m_input.lodRemap)
                t = b < uint32_t(kMeshBoneTableSize) ? m_input.lodRemap[m_input.lodLevel * kMeshBoneTableSize + b] : -1;
            Matrix local = bone.bindPose;
            // Lower-body bones play channel 1 and fade from channel 3; the others play channel 0
            // and fade from channel 2. Legs and upper body can so run different clips at once.
            PersonAnimChannel* K = bone.lowerBody ? chB : chA;
            if (t >= 0 && set && K && set->frameCount > 0) {
                const PersonAnimChannel* F = bone.lowerBody ? m_input.channels[3] : m_input.channels[2];
                const float f = LimitFrame(*set, K->frame);
                Quaternion q;
                Vector3 pos;
                // A bone without keys at the channel's frame keeps its bind pose, as it does when
                // one of the samples below fails.
                bool ok = HasKeyAt(*set, t, f);
                if (ok) {
                    // A fade wins over an in-channel blend when both are set. Weight 0 is the old
                    // channel's pose and 1 the new one's: at 0.25 the bone has gone a quarter of
                    // the way.
                    if (K->fading && F) {
                        Quaternion q0, q1;
                        Vector3 p0, p1;
                        ok = Sample(*set, t, f, q1, p1) && Sample(*set, t, LimitFrame(*set, F->frame), q0, p0);
                        if (ok) {
                            QuaternionSlerp(&q, &q0, &q1, K->fadeWeight);
                            Vec3Lerp(&pos, &p0, &p1, K->fadeWeight);
                        }
                    } else if (K->blending) {
                        // Both ends are cut to whole frames, so 12.7 samples frame 12 alone, and
                        // the blend weight is the only thing that moves between the two poses.
                        const float a = std::trunc(LimitFrame(*set, K->blendFromFrame));
                        const float c = std::trunc(LimitFrame(*set, K->blendToFrame));
                        Quaternion qa, qc;
                        Vector3 pa, pc;
                        ok = Sample(*set, t, a, qa, pa) && Sample(*set, t, c, qc, pc);
                        if (ok) {
                            QuaternionSlerp(&q, &qa, &qc, K->blendWeight);
                            Vec3Lerp(&pos, &pa, &pc, K->blendWeight);
                        }
                    } else {
                        ok = Sample(*set, t, f, q, pos);
                    }
                }
                if (ok) {
                    if (m_hitReactionActive && set->tracks[t].valid) {
                        const float h = m_hitReactionFrame;
                        uint32_t r = 0, unused = 0, pk = 0;
                        if (h >= 0.0f && KeyIndices(*set, t, uint32_t(std::ceil(h)), r, unused)
                            && KeyIndices(*set, t, uint32_t(std::floor(h)), unused, pk) && KeysValid(*set, r, pk)) {
                            // Each bone has its own share in a reaction set, scaled by the
                            // reaction's current weight: 0.5 and 0.6 pull the bone 0.3 of the way
                            // from the animated pose to the reaction's. The mask keeps the set
                            // index within 0 to 15.
                            const float w = bone.ones[m_hitReactionSet & 15] * m_hitReactionWeight;
                            Quaternion hq;
                            QuaternionSlerp(&hq, &q, &set->rotationKeys[r], w);
                            q = hq;
                            pos = pos + (set->positionKeys[pk] - pos) * w;
                        }
                    }
                    local = FromPose(q, pos);
                }
            }
            // The first bone in the order hangs on the root even if it names a parent. For the
            // others the parent's matrix must be from this frame, hence the walk in boneOrder.
            const Matrix& parentModel = (i == 0 || bone.parentIndex < 0) ? root : m_pBoneModel[bone.parentIndex];
            ControlBone(m_input, m, b, hero, p.hideHead != 0, parentModel, local);
            m_pBoneLocal[b] = local;
            if (m_input.dead || m_input.keepLocal == 1)
                bone.lastLocal = local;
            m_pBoneModel[b] = local * parentModel;
            const Vector3 at = Translation(m_pBoneModel[b]);
            Vec3Minimize(&lo, &lo, &at);
            Vec3Maximize(&hi, &hi, &at);
        }
        // 6, 7. Skinning matrices and the bounds of the pose.
        BuildSkinMatrices();
        // The bounds enclose the joints only, so 10 units are added on each side for the body
        // around them: joints from -20 to 25 give -30 to 35.
        m_input.boundsMin = vector3(lo.x - 10.0f, lo.y - 10.0f, lo.z - 10.0f);
        m_input.boundsMax = vector3(hi.x + 10.0f, hi.y + 10.0f, hi.z + 10.0f);
        // 8. In-channel blends, channel B first.
        for (PersonAnimChannel* c : { chB, chA })
            if (c && c->blending) {
                // At the end of a blend the channel goes on from the frame it blended to. A weight
                // of 0.95 with a step of 0.1 ends it in this frame.
                c->blendWeight += c->blendRate * AnimFrameUnits;
                if (c->blendWeight >= 1.0f) {
                    c->blending = 0;
                    c->frame = c->blendToFrame;
                }
            }
        // 9. The entity's copy of the skeleton.
        if (m_input.keepLocal == 0 && m_input.ragdollExists)
            CopyPoseToPersonEntity(m_personIndex, m_pBoneModel, bones, m_input.ragdollState == 1);
    }

    // 10. Centre and view point.
    vector3 c;
    // The root bone is preferred; a mesh without one, or with one beyond the buffers, takes the
    // middle of the bounds. The next visibility pass measures the camera distance from this point.
    if (m.named.root >= 0 && m.named.root < m_bufferBones)
        c = vector3(p.position + Translation(m_pBoneModel[m.named.root]));
    else
        c = vector3(p.position + (m_input.boundsMin + m_input.boundsMax) * 0.5f);
    m_centre = c;
    p.viewPoint = c;
    // 11. The box of persons other than the hero.
    if (!IsHero(m_personIndex)) {
        p.boxMin = m_input.boundsMin;
        p.boxMax = m_input.boundsMax;
        // Another 15 units are added above and below: a highest joint at 170 gives bounds of 180
        // and a box up to 195.
        p.boxMax.y += 15.0f;
        p.boxMin.y -= 15.0f;
    }
    // 12. The collision box of the first pose.
    if (!p.collisionFromMesh) {
        // The larger half width serves both x and z, so the box stays square and does not depend
        // on which way the person faces in the first pose. A box of -30..30 by -20..20, from -15
        // to 195 high, gives r = 30, a height of 210 and a centre at 105, with the bottom at 0.
        const float hx = (p.boxMax.x - p.boxMin.x) * 0.5f, hz = (p.boxMax.z - p.boxMin.z) * 0.5f;
        const float r = std::max(hx, hz);
        p.collisionMin = vector3(-r, 0.0f, -r);
        p.collisionMax = vector3(r, p.boxMax.y - p.boxMin.y, r);
        p.collisionCenter = vector3((p.collisionMin + p.collisionMax) * 0.5f);
        p.collisionHalfSize = vector3((p.collisionMax - p.collisionMin) * 0.5f);
    }
    // Later poses leave the collision box alone; it is built again only if this flag is cleared
    // elsewhere.
    p.collisionFromMesh = 1;
    // 13, 14. Named points (and their emitters).
    StoreNamedPoints(*this, p, m);
    // 15. Cross-fades, channel B first.
    for (PersonAnimChannel* ch : { chB, chA })
        if (ch && ch->fadeRunning) {
            // The weight moves only while fadeRunning is set; a channel that is fading but not
            // running holds its mixture. Reaching 1 ends both, and the fade's source channel is no
            // longer sampled.
            ch->fadeWeight += ch->fadeRate * AnimFrameUnits;
            if (ch->fadeWeight >= 1.0f) {
                ch->fading = 0;
                ch->fadeRunning = 0;
                p.crossfadeFlag = 0;
            }
        }
    // 16. The animated pose that a recovery blend moves toward.
    if (m_poseMode == 2)
        for (uint32_t k = 0; k < bones; ++k) {
            // Rotation and position are stored apart, in model space, so that each can be blended
            // by itself.
            QuaternionRotationMatrix(&m_pRecoverRot[k], &m_pBoneModel[k]);
            const Vector3 t = Translation(m_pBoneModel[k]);
            m_pRecoverPos[k] = { t.x, t.y, t.z, 0.0f };
        }
}

// Writes model and skinning matrices straight from the physics actors. The local matrices are left
// as they were.
void PersonMotion::PoseFromRagdoll()
{
    // A person without ragdoll parts keeps the pose of the previous frame.
    if (m_personIndex < 0 || m_personIndex >= kRagdollSlots || !m_pMesh || !m_pMesh->bones || !m_pMesh->boneOrder)
        return;
    const Ragdoll& r = Ragdolls[m_personIndex];
    if (r.parts.empty())
        return;
    const Mesh& m = *m_pMesh;
    const uint32_t bones = std::min<uint32_t>(m.boneCount, uint32_t(m_bufferBones));
    // Marks the bones posed by an actor so that the second loop does not overwrite them.
    uint8_t driven[kMeshBoneTableSize] = {};
    phys::Bounds3 bounds;
    // Bones with a part take its actor's pose (metres to centimetres).
    for (const RagdollPart& part : r.parts) {
        if (!part.actor || part.bone < 0 || uint32_t(part.bone) >= bones || part.bone >= kMeshBoneTableSize)
            continue;
        const int32_t b = part.bone;
        driven[b] = 1;
        const phys::Mat34 pose = part.actor->getGlobalPose();
        Matrix& model = m_pBoneModel[b];
        model = Matrix::Identity();
        // The indices are swapped because the physics matrix multiplies column vectors, while the
        // matrices here multiply row vectors.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                model.m[i][j] = pose.M.m[j][i];
        model._41 = pose.t.x * 100.0f;
        model._42 = pose.t.y * 100.0f;
        model._43 = pose.t.z * 100.0f;
        m_pSkin[b] = m.bones[b].inverseBind * model;
        // Only the first shape of each actor counts for the bounds; an actor without shapes adds
        // nothing to them.
        if (part.actor->getNbShapes() > 0) {
            phys::Bounds3 shape;
            part.actor->getShapes()[0]->getWorldBounds(shape);
            bounds.combine(shape);
        }
    }
    // The others hang from their parents at their rest pose.
    for (uint32_t i = 0; i < bones; ++i) {
        const uint32_t b = m.boneOrder[i];
        if (b >= bones || (b < uint32_t(kMeshBoneTableSize) && driven[b]))
            continue;
        const int32_t parent = m.bones[b].parentIndex;
        // Needs the parent's matrix from this frame: set by an actor above or by an earlier step
        // of this loop. A root bone without a part keeps its last matrix, but its skinning matrix
        // is still refreshed.
        if (i > 0 && parent >= 0 && uint32_t(parent) < bones)
            m_pBoneModel[b] = m.bones[b].bindPose * m_pBoneModel[parent];
        m_pSkin[b] = m.bones[b].inverseBind * m_pBoneModel[b];
    }
    // If no part had a shape, the bounds copied in by SetupMeshState stay.
    if (!bounds.isEmpty()) {
        m_input.boundsMin = vector3(bounds.min.x * 100.0f, bounds.min.y * 100.0f, bounds.min.z * 100.0f);
        m_input.boundsMax = vector3(bounds.max.x * 100.0f, bounds.max.y * 100.0f, bounds.max.z * 100.0f);
    }
}

// An unknown bone gives the identity without the person's position, so a caller can't tell it from
// a bone at the world's origin. The body offset is not applied.
void PersonMotion::GetBoneWorldMatrix(Matrix& out, const char* boneName) const
{
    const int32_t b = m_pPerson ? FindMeshBone(boneName, MeshAt(m_pPerson->meshIndex)) : -1;
    if (b < 0 || b >= m_bufferBones) {
        out = Matrix::Identity();
        return;
    }
    out = m_pBoneModel[b];
    out._41 += m_pPerson->position.x;
    out._42 += m_pPerson->position.y;
    out._43 += m_pPerson->position.z;
}

// A missing person or motion gives a default vector, but a missing bone gives (0, 0, 0) from the
// identity, not the person's position.
vector3 getPersonBonePos(int person, const char* bone)
{
    const Person* p = GetPerson(person);
    if (!p || !p->personMotion)
        return vector3();
    Matrix w;
    p->personMotion->GetBoneWorldMatrix(w, bone);
    return vector3(w._41, w._42, w._43);
}

vector3 getPersonBoneDir(int person, const char* bone, const vector3& v)
{
    const Person* p = GetPerson(person);
    if (!p || !p->personMotion)
        return vector3();
    Matrix w;
    p->personMotion->GetBoneWorldMatrix(w, bone);
    Vector3 out;
    // The transform includes the bone's translation, so the result is a world point, not a bare
    // direction: v = (0, 0, 10) on an unturned bone at (100, 50, 0) gives (100, 50, 10). Subtract
    // getPersonBonePos to get the direction. For an unknown bone v comes back unchanged.
    Vec3TransformCoord(&out, &v, &w);
    return vector3(out);
}
