// Two fighters that choose their attacks by sector: the team-mate, who follows a leader (the player unless
// another is given) and attacks every enemy it can see and hit from where it stands, and the cover attacker,
// who holds a cover point and attacks out of it. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <memory>

class CMoveBehavior;
class SectorAI;
class SpecAIObject;

class CTeamMateBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kToBattle = 1, kStay = 2, kMove = 3, kAttack = 4, kPreAttack = 5, kSuffer = 6 };
    static constexpr float kFollowDistance = 1000.0f; // farther from the leader: the team-mate follows
    static constexpr float kGoalTolerance = 300.0f;
    static constexpr float kReplanPeriod = 2.0f; // seconds
    static constexpr float kLeastStep = 100.0f; // a way point nearer than this (x-z) is not worth the walk

    CTeamMateBehavior(); // the player leads
    explicit CTeamMateBehavior(CEntity* leader); // null: the player
    ~CTeamMateBehavior() override;

    void Start() override { m_state = kNothing; }
    // Never finished while the owner has a person.
    bool Update() override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    // The target has a parameter ability, is alive, of another team, seen by the owner and in one of its
    // battle sectors turned towards it.
    bool CanAttack(CEntity* target);

    int GetState() const { return m_state; }
    CEntity* GetLeader() const { return m_leader; }
    CEntity* GetEnemy() const { return m_enemy; }
    int GetEnemyPerson() const { return m_enemyPerson; }
    const vector3& GetAimPoint() const { return m_aim; }
    const CMoveBehavior* GetMove() const { return m_move.get(); }
    const CAlarmTimer& GetReplanTimer() const { return m_replan; }

private:
    void RefreshIndices();
    int ChooseAction();
    CEntity* FindEnemy();
    void PlaceSectors(const vector3& target);
    void StartDraw();
    void StartStay();
    void StartFollow();
    void StartPreAttack();
    void StartAttack();
    // A move along the path to the way point nearest to the leader; null when none worth walking to.
    std::unique_ptr<CMoveBehavior> FindFollowPath();
    // True when the follow is over.
    bool UpdateFollow();
    void Replan();
    // True when the owner faces the enemy.
    bool UpdatePreAttack();
    // True when the attack is over.
    bool UpdateAttack();

    CEntity* m_leader = nullptr;
    int m_leaderPerson = -1;
    bool m_leaderIsPlayer = false;
    CEntity* m_enemy = nullptr;
    int m_enemyPerson = -1;
    bool m_enemyIsPlayer = false;
    vector3 m_aim;
    std::unique_ptr<SectorAI> m_sectors;
    CAlarmTimer m_replan;
    std::unique_ptr<CBehavior> m_lookAt;
    std::unique_ptr<CBehavior> m_toStay;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<CBehavior> m_stay;
    std::unique_ptr<CBehavior> m_suffer; // never filled
    int m_state = kNothing;
};

class CCoverAttackBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kToBattle = 1, kMove = 2, kAlign = 3, kCoverStay = 4, kAttack = 5 };
    static constexpr float kReachDistance = 100.0f; // farther from the cover after the walk: given up
    static constexpr float kTargetRange = 10000.0f; // x-z
    static constexpr float kAlignSpeed = 1000.0f; // centimetres per second of the slide into the cover

    CCoverAttackBehavior(); // no cover point
    // Holds the cover point busy while it lives; null: no cover point.
    explicit CCoverAttackBehavior(SpecAIObject* cover);
    ~CCoverAttackBehavior() override;

    // Drops the owner's found-corpse brain.
    void Start() override;
    // Finished when the owner has no parameters, no cover point or no attack sectors at it, cannot reach the
    // cover, or hands over to a battle.
    bool Update() override;
    void DebugDraw() override;
    // A hit hands over to a battle against the player; a question of kind 1 is agreed to.
    bool OnEvent(CEvent* event) override;
    void Relink(CEntity* owner) override;

    // Whether the point lies in the attack sectors of the cover (always while leaving it for a battle);
    // false without a cover point or sectors.
    bool IsInAttackSector(const vector3& point);
    // Whether the cover still serves against the point: its "valid" sectors hold it (always while leaving it
    // for a battle); false without a cover point or such sectors.
    bool IsCoverValid(const vector3& point);

    int GetState() const { return m_state; }
    bool IsInPosition() const { return m_inPosition; }
    bool GetExitFlag() const { return m_exit; }
    CEntity* GetTarget() const { return m_target; }
    SpecAIObject* GetCoverPoint() const { return m_cover; }
    int32_t GetCoverPointId() const { return m_coverId; }
    const SectorAI* GetSectors() const { return m_sectors.get(); }

private:
    void TakeTarget(CEntity* target);
    void BuildSectors();
    CEntity* FindTarget();
    void StartMove();
    // True when the owner stands aligned at the cover.
    bool AlignInCover();
    void StartAttack();
    void StartCoverStay();
    // True when the stay animation ended.
    bool CoverStayStep();

    vector3 m_coverPosition;
    bool m_inPosition = false;
    bool m_exit = false;
    CEntity* m_target = nullptr;
    std::unique_ptr<CBehavior> m_toStay;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<SectorAI> m_sectors;
    SpecAIObject* m_cover = nullptr;
    int32_t m_coverId = -1;
    int m_state = kNothing;
    int m_targetPerson = -1;
    bool m_targetIsPlayer = false;
};

// The "valid" or "attack" sectors of the cover point for the entity, placed at the point and facing its yaw;
// null when the entity's mapping has none for the point's name. The caller owns them.
[[nodiscard]] SectorAI* CreateCoverPointSectors(CEntity* entity, const SpecAIObject* cover, const char* part);
