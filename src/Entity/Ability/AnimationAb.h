// The animation ability (slot 1 of non-player entities): plays the entries of the entity's animation mapping
// on its person, fires their commands for the frames that pass, keeps a looped sound at a bone, turns the
// person and turns the motion of the "tag_origin" bone into movement (root motion). Game-tick thread.
#pragma once

#include "Entity/CAbility.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimationMapping;
class SoundSource;
struct CAnimationMappingEntry;

// A copy of the last skeleton pose of a person (model matrices of the base mesh's bones), read by the
// ragdoll ability.
class SkeletonPose {
public:
    // Identity matrices, one per bone of the person's base mesh; none for a null person or no mesh.
    explicit SkeletonPose(Person* person);

    // Copies min(count, bone count) matrices.
    void CopyFrom(const gfx::Matrix* bones, uint32_t count);
    // Adds the offset to every bone's translation.
    void Translate(const vector3& offset);

    Person* GetPerson() const { return m_person; }
    uint32_t GetBoneCount() const { return uint32_t(m_bones.size()); }
    const std::vector<gfx::Matrix>& GetBones() const { return m_bones; }

private:
    Person* m_person = nullptr;
    std::vector<gfx::Matrix> m_bones;
};

class CAnimationAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CAnimationAb();
    ~CAnimationAb() override;

    // Finds "tag_origin" and "Bip01" in the person's base mesh and makes the skeleton pose; finds the
    // playing entry again (after a saved game).
    void Init() override;
    // Builds the mapping from "AnimationAb"/"mapping" once; later loads never replace it.
    void Load(XmlNode* description) override;
    // Fires the current entry's commands for the frames channel B passed; moves the looped sound.
    void Update() override;
    // Also releases the looped sound.
    void Disable() override;

    // Plays the entry's clip once (blend 0.2) and makes it current; null (nothing done) for a null entry or
    // an entry without clip. A clip that does not start, or is replaced, is logged.
    CAnimationMappingEntry* PlayEntry(CAnimationMappingEntry* entry, bool clearOverride);
    // Plays the clip whether or not the mapping has an entry for it; what PlayPersonAnimOnce answers.
    bool PlayAnimation(int animationId, bool clearOverride);
    // Channel B reported the end of a clip without loop.
    bool IsAnimationFinished() const;
    // A marker of that name of the entry playing on channel B holds the time (0: channel B's frame).
    bool IsMarkerActive(const std::string& name, float time) const;

    // Stops the previous looped sound and keeps the new one (null: none) at the named bone (null or unknown:
    // at the person's position).
    void AttachLoopedSound(SoundSource* source, const char* boneName);
    // The looped sound; null when none (or when the sound sources were released since).
    SoundSource* GetLoopedSound() const;

    // Turning: the person's yaw is the heading minus pi/2; directions are atan2(dx, dz).
    void TurnToPoint(const vector3& point);
    void SetDirection(float angle);
    // The sign of the shortest turn from the heading to the point; the signed difference into out.
    int AngleToPoint(const vector3& point, float* difference) const;
    // Turns towards the angle by speed (degrees per second) x the simulation step, never past it.
    void RotateToAngle(float target, float speed);
    void RotateToPoint(const vector3& point, float speed);
    // Root motion of the clip on channel B between its last and its current frame: moves the mover (through
    // the motion delta) or the person, and turns the person.
    void ApplyAnimationMotion();

    AnimationMapping* GetMapping() const { return m_mapping.get(); }
    CAnimationMappingEntry* GetCurrentEntry() const { return m_current; }
    SkeletonPose* GetSkeletonPose() const { return m_skeleton.get(); }
    // Centimetres of the last root motion, for the mover; (0, 0, 0) when the person itself was moved.
    const vector3& GetMotionDelta() const { return m_motionDelta; }
    // The motion delta, which becomes (0, 0, 0): the mover takes each root motion once.
    // Adds a displacement of the entity's own (a hovering flight) to what the mover takes next.
    void AddMotionDelta(const vector3& delta) { m_motionDelta += delta; }
    vector3 TakeMotionDelta()
    {
        const vector3 delta = m_motionDelta;
        m_motionDelta = vector3();
        return delta;
    }
    int GetOriginBone() const { return m_originBone; }
    int GetRootBone() const { return m_rootBone; }

private:
    float Heading() const;
    float DirectionTo(const vector3& point) const;

    int m_originBone = -1;
    int m_rootBone = -1;
    std::unique_ptr<AnimationMapping> m_mapping;
    CAnimationMappingEntry* m_current = nullptr;
    vector3 m_motionDelta;
    std::unique_ptr<SkeletonPose> m_skeleton;
    SoundSource* m_loopedSound = nullptr;
    uint32_t m_loopedSoundGeneration = 0; // the sound sources' generation the pointer belongs to
    int m_loopedSoundBone = -1;
};

// The signed direction (+1 or -1) of the shortest turn from a to b (radians); the signed shortest difference
// into out when given.
int AngleDelta(float a, float b, float* out);
// The angle reduced into [0, 2 pi).
void NormalizeAngle2Pi(float& angle);
// a x b into the next of 16 result matrices of the calling thread, used in turn; valid for 16 further calls.
gfx::Matrix* MatrixMultiplyTemp(const gfx::Matrix& a, const gfx::Matrix& b);
// The person of the slot is inside a "block" marker of its playing entry; false without entity manager,
// entity or animation ability.
bool IsEntityBlocking(int personSlot);
