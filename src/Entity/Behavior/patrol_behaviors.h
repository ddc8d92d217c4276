// Watch duty: roaming among way points around a centre, and walking a named patrol path end to end and back,
// with a look-out animation at each point. Neither handles events. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <memory>
#include <string>

class AIObjNavigation;
class PatrolPath;

class CPatrolAtPointBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kMove = 1, kLookout = 2 };

    CPatrolAtPointBehavior();
    // A zero centre stands for where the owner stands at the start; the search range is rangeValue x 200.
    CPatrolAtPointBehavior(const vector3& centre, float rangeValue);
    ~CPatrolAtPointBehavior() override;

    void Start() override;
    // Never finishes while the owner has a person.
    bool Update() override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const vector3& GetCentre() const { return m_centre; }
    float GetRangeValue() const { return m_rangeValue; }
    const CBehavior* GetSubBehavior() const { return m_sub.get(); }

private:
    void ChooseNextPoint();
    bool StartLookout();

    int m_state = kNothing;
    std::unique_ptr<CBehavior> m_sub;
    vector3 m_centre;
    float m_rangeValue = 0.0f;
};

class CPatrolBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kLookout = 1, kMove = 2 };
    static constexpr float kSpeechPeriod = 30.0f; // seconds between "MOTIONSOUND" lines

    CPatrolBehavior();
    explicit CPatrolBehavior(const std::string& pathName);
    ~CPatrolBehavior() override;

    // Finds the path and the point of it nearest to the owner.
    void Start() override;
    // Finished when there is no person, no path or no current point.
    bool Update() override;
    void DebugDraw() override;
    // Finds the path and the current point again (by name and id).
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const std::string& GetPathName() const { return m_pathName; }
    PatrolPath* GetPath() const { return m_path; }
    AIObjNavigation* GetCurrentPoint() const { return m_current; }
    int32_t GetCurrentPointId() const { return m_currentId; }
    bool GetDirection() const { return m_direction; }
    const CBehavior* GetSubBehavior() const { return m_sub.get(); }

private:
    void LoadPath();
    void StartWalk();
    bool UpdateWalk();
    // True: no look-out animation, go on at once.
    bool StartLookout();
    void NextPoint();

    CAlarmTimer m_speechTimer;
    PatrolPath* m_path = nullptr;
    AIObjNavigation* m_current = nullptr;
    int32_t m_currentId = -1;
    int m_state = kNothing;
    std::string m_pathName;
    std::unique_ptr<CBehavior> m_sub;
    bool m_direction = true;
    std::unique_ptr<CBehavior> m_stay; // never filled
};
