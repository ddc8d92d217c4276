// The small behaviours the others build on: walking to a point along the way-point web, turning to a point,
// an entity or a heading, and doing nothing while the entity is locked. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <memory>

// The hero's melee swings so far; battle behaviours react when it grows.
extern int32_t HeroAttackCounter;

class CPathTraking;
class CLookAtBehavior;
struct CAnimationMappingEntry;

// Debug label colour of the behaviours: (0.5, 0.5, 0), each channel truncated.
constexpr uint32_t kBehaviorLabelColour = 0xFF7F7F00u;
// Draws a behaviour's label 200 above the owner's person; nothing without one.
void DrawBehaviorLabel(CBehavior* behavior, const char* text);
// The owner's role-play parameter of that name; the fallback without owner or role-play ability.
float OwnerParam(const CEntity* owner, const char* name, float fallback);
// Plays a mapping entry on the owner with the person's animation override cleared; false (nothing played)
// without an entry or an animation ability.
bool PlayBehaviorEntry(CEntity* owner, CAnimationMappingEntry* entry);

class CWebAnalizerFilter;
class CMoveBehavior;
// How long a behaviour keeps the way point it walks to from the others' searches.
constexpr float kWayPointReservation = 5.0f; // seconds
// Runs a way-point search of the owner's group from its person with the filter (whose reference point the
// caller set) up to `range`; the chosen way point is reserved and a started move along the path to it
// answered; null when the filter chose nothing.
// `reserve`: how long the way point is kept (seconds); `start`: the move is started before it is answered.
std::unique_ptr<CMoveBehavior> MoveToChosenWayPoint(
    CEntity* owner, CWebAnalizerFilter& filter, float range, float reserve = kWayPointReservation, bool start = true);

class CDummyBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CDummyBehavior();
    void Start() override { }
    // Finished only when the owner has no person.
    bool Update() override;
    void DebugDraw() override;
};

class CLookAtBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum Mode : int { kPoint = 0, kEntity = 1, kHeading = 2 };

    CLookAtBehavior(); // heading 0
    explicit CLookAtBehavior(const vector3& point);
    explicit CLookAtBehavior(CEntity* target);
    explicit CLookAtBehavior(float heading);

    void Start() override { m_turnState = 0; }
    bool Update() override;
    void DebugDraw() override;
    // Finds the target entity again from its person slot.
    void Relink(CEntity* owner) override;

    int GetMode() const { return m_mode; }
    float GetHeading() const { return m_heading; }
    const vector3& GetTargetPoint() const { return m_targetPoint; }
    int GetTurnState() const { return m_turnState; }

private:
    void TakeTarget(CEntity* target);
    // Applies the turning clip's root motion; true when the heading was passed or the clip ended.
    bool TurnStep();

    CEntity* m_targetEntity = nullptr;
    int m_targetPerson = -1;
    bool m_targetIsPlayer = false;
    vector3 m_targetPoint;
    float m_heading = 0.0f;
    int m_mode = kHeading;
    int m_turnState = 0;
};

class CMoveBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kMove = 1, kRotate = 2 };
    static constexpr float kTolerance = 20.0f;
    static constexpr float kPassDistance = 25.0f; // a path point closer than this (x-z) is passed
    static constexpr float kStuckPeriod = 5.0f; // seconds
    static constexpr float kStuckDistance = 100.0f; // the least x-z way per stuck period

    CMoveBehavior(); // to the zero point
    explicit CMoveBehavior(const vector3& target);
    // Follows a copy of the path; the target is the path's goal.
    explicit CMoveBehavior(const CPathTraking& path);
    ~CMoveBehavior() override;

    // True when the remaining path is shorter than the tolerance, the path is used up, the owner got stuck
    // or no path within the tolerance of the target exists.
    bool Update() override;
    // Takes the newer request's target (and path), re-planning when the target moved far enough.
    void Merge(CBehavior* newer) override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    void SetFearGait(bool value) { m_fearGait = value; }
    // How close the path must end to the target, and the remaining length at which the move ends.
    void SetTolerance(float value) { m_tolerance = value; }
    const vector3& GetTarget() const { return m_target; }
    float GetTolerance() const { return m_tolerance; }
    float GetRemaining() const { return m_remaining; }
    const vector3& GetNextPoint() const { return m_nextPoint; }
    int GetState() const { return m_state; }
    const CPathTraking* GetPath() const { return m_path.get(); }
    // A second copy of this move read from a saved game holds this move's path: this move lets go of it.
    void HandPathTo(const CMoveBehavior& copy);

private:
    bool Plan();
    void StartMoving();
    // True when the move ends.
    bool Step();
    bool BattleStrafing() const;
    void Strafe();

    int m_gait = -1;
    bool m_fearGait = false;
    vector3 m_target;
    float m_tolerance = kTolerance;
    float m_remaining = 0.0f;
    vector3 m_nextPoint;
    float m_strafeAngle = 0.0f;
    bool m_replayAnimation = false;
    bool m_turningInPlace = false;
    std::unique_ptr<CPathTraking> m_path;
    std::unique_ptr<CLookAtBehavior> m_lookAt;
    CAlarmTimer m_stuckTimer;
    vector3 m_stuckReference;
    int m_state = kNothing;
};
