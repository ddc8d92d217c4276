// The hero's melee strike as a swept blade: segments along the damage bone over the frames of each step, the
// blows they land, and the wall-mine placement test that the item belt uses. Main thread.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <utility>
#include <vector>

// One pose of the blade, in engine units.
struct SweepSegment {
    gfx::Vector3 start; // blade base
    gfx::Vector3 end; // blade tip
    gfx::Vector3 direction; // unit, start to end
    gfx::Vector3 pivot; // the damage bone's origin
    float length = 0.0f;
};

// The state of the hero's current strike.
class MeleeHitSweep {
public:
    // Forgets the struck targets and the debug segments; the next strike posts its noise again.
    void reset();
    // One step of the strike: sweeps the blade from the clip's frame at the start of this step to the current
    // frame and lands `damage` and `push` on what it meets for the first time in this strike.
    void begin(float damage, float push);

    int32_t damageBone = -1;
    int32_t owner = -1;
    std::vector<SweepSegment> segments; // this step's blade poses
    std::vector<SweepSegment> debugSegments; // every pose since the last reset while "tracedebug" is on
    std::vector<phys::RaycastHit> hits; // this step's hits, one per actor
    std::vector<std::pair<int32_t, const void*>> struck; // (owner, person entity or Nak model record)
    gfx::Vector3 swingDirection;
    uint8_t noisePosted = 0;

    void buildSegments(int32_t bone, float bladeStart, float range);
    SweepSegment segmentAt(float frame, float bladeStart, float range, int32_t bone, const gfx::Matrix& local);
    void recordSegment(const SweepSegment& segment);
    bool collectHits();
    void applyHits(float damage, float push);
    void hitSurface(const phys::RaycastHit& hit);
    void hitGameObject(const phys::RaycastHit& hit, float damage, float push);
    void hitPerson(const phys::RaycastHit& hit, float damage, float push);
    void hitVehicle(const phys::RaycastHit& hit, float damage, float push);
    bool isStruck(int32_t who, const void* target) const;
    void addStruck(int32_t who, const void* target);
    bool hasHitActor(const phys::Actor* actor) const;
    void drawDebug() const;
};

struct AnimationSet;
struct Mesh;
// The blade's local matrix on a bone: the rotation about x, y and z, the scale and the offset of the bone's
// track (of the ".anm" set when fromFile, else of the mesh's own bone), with the mesh's hold corrections
// added on the hold bone; the identity without a track.
[[nodiscard]] gfx::Matrix BladeLocalMatrix(const Mesh& mesh, const AnimationSet* set, bool fromFile, int32_t bone);

// The hero's sweep, made on first use; null only when it could not be allocated.
[[nodiscard]] MeleeHitSweep* GetMeleeHitSweep();

// Whether a wall mine can be placed where the view looks: a wall-like surface within 200 of the eye, flat for 15
// around the point, and a clear line from the eye. The actor, normal, group and index outputs may change even
// when the answer is no; the point changes only once the surface faces sideways. For group 2 the index is the
// Nak model's (left alone when the actor has no game object); for the level it is -1 and the actor null.
bool TestMinePlacement(gfx::Vector3& point, gfx::Vector3& normal, phys::Actor*& actor, uint32_t& group, int32_t& index);
// The parts of the mine test, from and to in engine units.
bool MineSurfaceTest(const gfx::Vector3& from, const gfx::Vector3& to, gfx::Vector3& point, phys::Actor*& actor,
    gfx::Vector3& normal, uint32_t& group, int32_t& index);
bool MineLineBlocked(const gfx::Vector3& from, const gfx::Vector3& to);
