// Characters that do not walk: a helicopter that flies way-point paths to attack points and hovers between
// flights, its crash, a hovering robot that sweeps its gaze and flies spline curves, and a mine that only
// stands. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <memory>
#include <string>

class CPathTraking;
class CWebAnalizer;
class SplinePath;

// Moves its person record directly (the movement abilities are removed when it starts); finishes only at the
// end of a scripted flight.
class CHelicopterBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kChoose = 0, kAttackFlight = 1, kHover = 3, kMoveFlight = 4 };
    static constexpr float kSpeed = 700.0f; // units per second
    static constexpr float kPassDistance = 25.0f; // a path point closer than this (x-z) is passed
    static constexpr float kHoverTime = 5.0f; // seconds
    static constexpr float kTurnSpeed = 10.0f; // degrees per second
    static constexpr float kBlindAimHeight = 50.0f; // above an unseen target's feet
    static constexpr float kReservation = 0.5f; // seconds a chosen way point is kept from other searches

    CHelicopterBehavior();
    // The name is not used.
    explicit CHelicopterBehavior(const std::string& name);
    ~CHelicopterBehavior() override;

    bool Update() override;
    // State CHOOSE; deletes the owner's movement and post-movement abilities.
    void Start() override;
    void DebugDraw() override;

    // Plans a flight to the way point nearest the point; hovers when none is found, does nothing more than
    // stand without a role-play ability.
    void MoveTo(const vector3& point);

    int GetState() const { return m_state; }
    const vector3& GetAimPoint() const { return m_aimPoint; }
    const vector3& GetNextPoint() const { return m_nextPoint; }
    const CAlarmTimer& GetHoverTimer() const { return m_hoverTimer; }
    const CPathTraking* GetPath() const { return m_path.get(); }

private:
    // False without perception or perception target; otherwise the aim point follows the target.
    bool UpdateTarget();
    void StartHover();
    // True when the hover time is over.
    bool HoverStep();
    void ChooseAttackPoint();
    // True when the path has ended.
    bool FlyPath(bool faceAimPoint);
    bool FlyMoveTo() { return FlyPath(false); }
    // Reserves the chosen way point and takes the way to it.
    void TakeSearch(const CWebAnalizer& analizer, int node, int wayPoint);

    std::unique_ptr<CPathTraking> m_path;
    vector3 m_aimPoint;
    vector3 m_nextPoint;
    CAlarmTimer m_hoverTimer;
    int m_state = kChoose;
};

// Throws the broken parts ("Helicopter_BrokenParts") as bodies and starts the "Helicopter_Boom" debris on its
// first update, then keeps the helicopter hidden and disabled; never finishes; not interruptible.
class CHelicopterDieBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CHelicopterDieBehavior();
    void Start() override { m_state = 0; }
    bool Update() override;
    void DebugDraw() override;

    int GetState() const { return m_state; }

private:
    int m_state = 0; // 0 crash pending, 1 crashed
};

// Floats without gravity around where it started, looking around and flying spline curves to wander points;
// stays while the player is within 300; never finishes.
class CHoverBotBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kStart = 0, kLook = 1, kFly = 2 };
    static constexpr float kPlayerNear = 300.0f;
    static constexpr float kTargetRange = 1000.0f;
    static constexpr float kLookRadius = 100.0f;
    static constexpr float kSweepRate = 3.0f; // look-spline distance per second
    static constexpr float kFlySpeed = 200.0f; // units per second
    static constexpr float kKeyReached = 20.0f; // closer than this, the flight parameter runs on
    static constexpr float kStuckPeriod = 5.0f; // seconds
    static constexpr float kStuckDistance = 100.0f; // the least x-z way per stuck period
    static constexpr float kWanderRange = 5000.0f;
    static constexpr float kReservation = 0.5f;

    CHoverBotBehavior();
    ~CHoverBotBehavior() override;

    bool Update() override;
    // State START, the stay animation, home := where the owner stands.
    void Start() override;
    void DebugDraw() override;
    // Starts afresh at the owner's position.
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    CEntity* GetTarget() const { return m_target; }
    const vector3& GetHome() const { return m_home; }
    const CAlarmTimer& GetLookTimer() const { return m_lookTimer; }
    const CAlarmTimer& GetStuckTimer() const { return m_stuckTimer; }
    float GetLookParameter() const { return m_lookParameter; }
    float GetPathParameter() const { return m_pathParameter; }
    const SplinePath* GetLookSpline() const { return m_lookSpline.get(); }
    const SplinePath* GetPathSpline() const { return m_pathSpline.get(); }
    const CPathTraking* GetPath() const { return m_path.get(); }

private:
    void StartLookAround();
    // True when the look-around is over.
    bool LookStep();
    bool IsPlayerNear() const;
    // The last active entity within 1000 that is not a hover bot becomes the target; false (target kept)
    // without perception, false (target cleared) without candidate.
    bool FindTarget(vector3& out);
    void ChooseWanderPoint();
    void BuildPathSpline();
    // True when the flight is over.
    bool FlyStep();

    std::unique_ptr<CPathTraking> m_path;
    CEntity* m_target = nullptr;
    vector3 m_home;
    CAlarmTimer m_lookTimer;
    CAlarmTimer m_stuckTimer;
    vector3 m_lastPosition;
    float m_lookParameter = 0.0f;
    float m_pathParameter = 0.0f;
    std::unique_ptr<SplinePath> m_lookSpline;
    std::unique_ptr<SplinePath> m_pathSpline;
    int m_state = kStart;
};

// Stands like the stay behaviour; never finishes while the owner has a person.
class CMineBehavior : public CStayBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CMineBehavior();
};
