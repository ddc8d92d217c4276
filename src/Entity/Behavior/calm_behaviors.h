// A character's calm and searching conduct: standing, drawing or holstering the weapon, searching around a
// point, wandering among way points and dying of poison. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <memory>
#include <string>

class CMoveBehavior;

// Loops the owner's stay animation; never finishes while the owner has a person.
class CStayBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CStayBehavior();
    void Start() override { m_state = 0; }
    bool Update() override;
    void DebugDraw() override;

    int GetState() const { return m_state; }

protected:
    // For the kinds that stand as the stay behaviour does.
    CStayBehavior(int type, const char* className);

    int m_state = 0; // 0 start the stay animation, 1 playing
};

// Switches the owner to the unarmed stance ("nowpn") or to a weapon group, playing the transition animation;
// finishes when the owner stands so (at once when it already does, or without a person or parameters).
class CToStayBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kHolstering = 1, kDrawing = 2 };

    CToStayBehavior(); // "nowpn"
    explicit CToStayBehavior(const std::string& groupName);
    void Start() override { m_state = kNothing; }
    bool Update() override;
    void DebugDraw() override;

    const std::string& GetGroupName() const { return m_groupName; }
    int GetState() const { return m_state; }

private:
    std::string m_groupName;
    int m_state = kNothing;
};

// Plays the poisoned animation with the brains off, then has the owner killed by a damage event from the
// player.
class CPoisonBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CPoisonBehavior();
    void Start() override { m_state = 0; }
    bool Update() override;
    void DebugDraw() override;

    int GetState() const { return m_state; }

private:
    int m_state = 0; // 0 not started, 1 poisoned animation playing
};

class CWanderBehavior;

// Draws the weapon, walks to the way point nearest the point, looks around, then wanders around the point;
// finishes when the wandering does.
class CSearchBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kMove = 1, kLook = 2, kDraw = 3, kWander = 4 };
    static constexpr float kArrival = 200.0f; // the walk ends this close to the chosen way point

    CSearchBehavior(); // at the zero point
    explicit CSearchBehavior(const vector3& point);
    ~CSearchBehavior() override;

    bool Update() override;
    // Takes the newer request's point and heads for it.
    void Merge(CBehavior* newer) override;
    void DebugDraw() override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const vector3& GetPoint() const { return m_point; }
    const CMoveBehavior* GetMove() const { return m_move.get(); }
    const CWanderBehavior* GetWander() const { return m_wander.get(); }

private:
    void GoToSearchPoint();
    // True when there is no search animation to wait for.
    bool StartSearchLook();
    void StartWander();

    int m_state = kNothing;
    std::unique_ptr<CMoveBehavior> m_move;
    std::unique_ptr<CWanderBehavior> m_wander;
    std::unique_ptr<CToStayBehavior> m_toStay;
    vector3 m_point;
};

// Roams from way point to way point around a centre, looking around at each, until its time ("NPC_WanderTime",
// 60 s without parameters) runs out; then says "NothingFound", holsters and finishes. Noises of other teams
// move the centre.
class CWanderBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kChoose = 0, kLookAround = 1, kMove = 2, kNothingFound = 3, kHolster = 4 };
    static constexpr float kDefaultTime = 60.0f;

    CWanderBehavior(); // around the zero point
    explicit CWanderBehavior(const vector3& centre);
    ~CWanderBehavior() override;

    void Start() override;
    bool Update() override;
    // Takes the newer request's centre; state and time go on.
    void Merge(CBehavior* newer) override;
    void DebugDraw() override;
    // Sounds and dangerous sounds of other teams: heard ones move the centre; both kinds are consumed.
    bool OnEvent(CEvent* event) override;
    void Relink(CEntity* owner) override;

    int GetState() const { return m_state; }
    const vector3& GetCentre() const { return m_centre; }
    const CAlarmTimer& GetTimer() const { return m_timer; }
    const CMoveBehavior* GetMove() const { return m_move.get(); }

private:
    void ChooseWanderPoint();
    // True when there is no animation to wait for.
    bool StartLookAround();
    bool StartNothingFound();
    void StartHolster();

    vector3 m_centre;
    CAlarmTimer m_timer;
    std::unique_ptr<CToStayBehavior> m_toStay;
    std::unique_ptr<CMoveBehavior> m_move;
    int m_state = kChoose;
};
