// Three reactions of the non-player characters: checking a noise, fleeing from a feared entity and finding
// a corpse. Each speaks its decisions as speaker lines. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <memory>
#include <string>

class CLookAtBehavior;
class CMoveBehavior;
class CWebAnalizerFilter;

// Gives the part its owner and starts it; nothing for null.
void StartSubBehavior(CBehavior* part, CEntity* owner);
// The entity of a person slot again after a saved game: the player entity when it was the player; null for
// slot -1 or without entity manager.
CEntity* FindEntityAgain(CEntity* owner, int person, bool isPlayer);
// Searches the way-point web from the owner's person with the filter around the point; on a result the way
// point is reserved for `reserve` seconds and a move along the smoothed path (owner set, not started) is
// returned. Null without a role-play ability or result.
std::unique_ptr<CMoveBehavior> PlanWebMove(
    CEntity* owner, CWebAnalizerFilter& filter, const vector3& point, float range, float reserve);

class CCheckBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kMove = 1, kSearchMove = 2, kSearch = 3, kToStay = 4, kNothingFound = 5 };
    static constexpr float kReplanPeriod = 2.0f;

    CCheckBehavior(); // the zero point
    explicit CCheckBehavior(const vector3& point);
    ~CCheckBehavior() override;

    // Finished after the nothing-found animation.
    bool Update() override;
    // Takes the newer check's point, re-planning at most once per period.
    void Merge(CBehavior* newer) override;
    // Hears sounds: the point follows them. Never consumes.
    bool OnEvent(CEvent* event) override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const vector3& GetPoint() const { return m_point; }
    const CMoveBehavior* GetMove() const { return m_move.get(); }

private:
    void HeadForPoint();
    void HeadForSearchPoint();
    void StartSearching();
    void PutWeaponAway();
    bool ReplanDue();

    int m_state = kNothing;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<CBehavior> m_toStay;
    CAlarmTimer m_replanTimer;
    vector3 m_point;
};

class CFearBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kFlee = 1, kCower = 2 };
    static constexpr float kFearPeriod = 10.0f; // unseen this long: the fear is over

    CFearBehavior(); // fears the player entity
    explicit CFearBehavior(CEntity* feared); // null: the player entity
    ~CFearBehavior() override;

    bool Update() override;
    // A sound or danger heard while cowering sends the owner fleeing again (consumed).
    bool OnEvent(CEvent* event) override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    CEntity* GetFeared() const { return m_feared; }
    const CMoveBehavior* GetMove() const { return m_move.get(); }

private:
    void Flee();
    void Cower();
    bool FearedInSight() const;

    int m_state = kNothing;
    std::unique_ptr<CMoveBehavior> m_move;
    CAlarmTimer m_fearTimer;
    CEntity* m_feared = nullptr;
    int m_fearedPerson = -1;
    bool m_fearedIsPlayer = false;
};

class CFoundCorpseBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kToBattle = 1, kMoveTo = 2, kLookAt = 3, kPlay = 4, kWander = 5 };
    static constexpr float kNearDistance = 300.0f; // farther: no found-corpse animation
    static constexpr float kAlarmRadius = 2000.0f;

    CFoundCorpseBehavior(); // the zero point
    explicit CFoundCorpseBehavior(const vector3& corpse);
    ~CFoundCorpseBehavior() override;

    void Start() override { m_state = kNothing; }
    // Finished once the wander has been requested.
    bool Update() override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const vector3& GetCorpse() const { return m_corpse; }

private:
    void MoveToCorpse();
    void LookAtCorpse();
    void Play();
    void Wander();

    vector3 m_corpse;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<CLookAtBehavior> m_lookAt;
    std::unique_ptr<CBehavior> m_toStay;
    int m_state = kNothing;
};
