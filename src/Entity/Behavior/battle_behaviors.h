// Fighting one enemy: the battle behaviour draws the weapon, picks firing positions or a cover point, attacks
// by sector, reloads, blocks melee blows, reacts to hits and searches for a lost enemy; the cover behaviour
// is its part for fighting from a cover point. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <memory>
#include <string>

class CMoveBehavior;
class SectorAI;
class SpecAIObject;

// Incremented by every battle against the player entity on each update outside COVER_POINT and WANDER; the
// HUD reads it and clears it once a frame.
extern uint32_t EngagedEnemyCount;

class CBattleBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int {
        kNothing = 0,
        kFire = 1,
        kAim = 2,
        kToBattle = 3,
        kMove = 4,
        kReload = 5,
        kCoverPoint = 6,
        kWander = 7,
        kSuffer = 8,
        kParry = 9,
        kCriticalDamage = 10,
    };
    static constexpr int kFullClip = 30; // ammunition after a reload
    static constexpr float kBlockDistance = 200.0f;
    // A cover point the owner could not reach is left out of the cover search for this long (simulation seconds).
    static constexpr float kFailedCoverPause = 15.0f;
    // An enemy not seen for this long while the owner holds a cover point is lost (simulation seconds).
    static constexpr float kUnseenInCover = 10.0f;

    // The result of a cover search.
    struct TCoverQuery {
        vector3 position;
        float heading = 0.0f; // the cover point's yaw
        SpecAIObject* cover = nullptr;
        std::string kind; // the cover point's kind name
        CEntity* owner = nullptr;
        CEntity* enemy = nullptr;
    };

    CBattleBehavior(); // no enemy
    explicit CBattleBehavior(CEntity* enemy); // may be null
    ~CBattleBehavior() override;

    // The enemy and the last known position (its person's) change; the battle goes on.
    void SetEnemy(CEntity* enemy);
    // Full ammunition, the last known position refreshed and the attack timer armed.
    void Start() override;
    // Finished when the enemy is missing, dead or of the owner's group, or the search after losing it ends.
    bool Update() override;
    // Takes the newer battle's enemy.
    void Merge(CBehavior* newer) override;
    bool OnEvent(CEvent* event) override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    // Nearest free cover point within radius of the owner from which the enemy can be attacked; fills the
    // query. False when none.
    bool FindCoverPoint(float radius);

    int GetState() const { return m_state; }
    CEntity* GetEnemy() const { return m_enemy; }
    int GetEnemyPerson() const { return m_enemyPerson; }
    const vector3& GetLastKnownPosition() const { return m_lastKnown; }
    int GetLostCount() const { return m_lostCount; }
    const TCoverQuery& GetCoverQuery() const { return m_coverQuery; }
    const CBehavior* GetCover() const { return m_cover.get(); }
    const CBehavior* GetWander() const { return m_wander.get(); }
    const CMoveBehavior* GetMove() const { return m_move.get(); }
    uint32_t GetLastMeleeSerial() const { return m_lastMeleeSerial; }

private:
    void TakeEnemy(CEntity* enemy);
    bool EnemyInSight() const;
    bool HasPerception() const;
    Person* EnemyPerson() const;
    vector3 EnemyPosition() const;
    void ChooseAction();
    bool RunState(); // true: the battle is over
    bool PlanAttackMove();
    void CheckLineOfFire();
    void StartFiring();
    bool FireStep();
    bool TryBlock();
    bool SectorHit();
    void StartWandering();
    void LoseTarget();
    void TurnToEnemy(float speed);
    void ArmAttackTimer();
    void EnsureSectors();
    void PlaceSectorsTowardsEnemy(const vector3& origin);
    bool TakeMeleeSerial(CEntity* sender);
    void StartSuffer(CEvent* event);

    vector3 m_lastKnown;
    std::unique_ptr<CBehavior> m_toStay;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<CBehavior> m_cover;
    std::unique_ptr<CBehavior> m_wander;
    std::unique_ptr<CBehavior> m_suffer;
    std::unique_ptr<CBehavior> m_critical;
    bool m_blockTried = false;
    CEntity* m_enemy = nullptr;
    int m_enemyPerson = -1;
    bool m_enemyIsPlayer = false;
    std::unique_ptr<SectorAI> m_sectors;
    CAlarmTimer m_spotTimer;
    CAlarmTimer m_attackTimer;
    CAlarmTimer m_moveTimer;
    int m_lostCount = 0;
    uint32_t m_lastMeleeSerial = 0;
    TCoverQuery m_coverQuery;
    int m_state = kNothing;
    // The cover point the owner last failed to reach (-1 none) and when (not saved: a loaded battle may try it
    // once more).
    int32_t m_failedCoverId = -1;
    float m_failedCoverTime = 0.0f;
    float m_lastSeenTime = 0.0f; // when the enemy was last in sight (not saved: a loaded battle starts it anew)
};

class CCoverBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kMove = 1, kAttack = 3, kHideIn = 4, kHideOut = 5 };
    static constexpr float kMoveTolerance = 8.0f;
    static constexpr float kReachDistance = 100.0f; // farther from the cover after the walk: given up

    CCoverBehavior(); // no cover point
    // Holds the query's cover point busy while it lives.
    CCoverBehavior(CEntity* enemy, const CBattleBehavior::TCoverQuery& query);
    ~CCoverBehavior() override;

    // The found-corpse brain is dropped and the sectors of the cover kind are made.
    void Start() override;
    // Finished when the enemy is missing or dead, the cover cannot be reached, or after hiding out.
    bool Update() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    bool IsInCover() const { return m_inCover; }
    // True once the walk to the cover point ended too far from it.
    bool IsUnreached() const { return m_unreached; }
    SpecAIObject* GetCoverPoint() const { return m_coverPoint; }
    int32_t GetCoverPointId() const { return m_coverPointId; }

private:
    void TakeEnemy(CEntity* enemy);
    // False when neither an attack nor a hide-out could start.
    bool StartAttack();
    void HideIn();

    std::unique_ptr<SectorAI> m_sectors;
    CEntity* m_enemy = nullptr;
    int m_enemyPerson = -1;
    bool m_enemyIsPlayer = false;
    bool m_inCover = false;
    vector3 m_coverPosition;
    float m_coverHeading = 0.0f;
    std::string m_coverKind;
    std::unique_ptr<CMoveBehavior> m_move;
    SpecAIObject* m_coverPoint = nullptr;
    int32_t m_coverPointId = -1;
    int m_state = kNothing;
    bool m_unreached = false;
};
