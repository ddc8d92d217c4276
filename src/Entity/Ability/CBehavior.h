// Base of the behaviours: a small state machine that drives the entity's person, held by the behaviour
// ability (or by another behaviour that uses it as a part).
#pragma once

#include <string>

class CEntity;
class CEvent;
struct Person;

enum BehaviorType : int {
    kInvalidBehaviorType = -1,
    kDummyBehaviorType = 0,
    kStayBehaviorType = 1,
    kMoveBehaviorType = 2,
    kLookAtBehaviorType = 3,
    kPatrolBehaviorType = 4,
    kPatrolAtPointBehaviorType = 5,
    kBattleBehaviorType = 6,
    kSearchBehaviorType = 7,
    kToStayBehaviorType = 8,
    kAnimationBehaviorType = 9,
    kAnimationSufferBehaviorType = 10,
    kWanderBehaviorType = 11,
    kCheckBehaviorType = 12,
    kCoverBehaviorType = 13,
    kCoverAttackBehaviorType = 14,
    // 15: the die behaviour (kDieBehaviorType)
    kFearBehaviorType = 16,
    kPlayerBehaviorType = 17,
    kKQPlayerBehaviorType = 18,
    kKQFatalityBehaviorType = 19,
    kPoisonBehaviorType = 21,
    kHelicopterBehaviorType = 22,
    kHelicopterDieBehaviorType = 23,
    kHoverBotBehaviorType = 24,
    kTeamMateBehaviorType = 25,
    kAsphyxiateBehaviorType = 28,
    kCriticalDamageBehaviorType = 29,
    kFoundCorpseBehaviorType = 30,
    kInteractiveObjectBehaviorType = 31,
    kMineBehaviorType = 32,
};

class CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CBehavior() = default;
    CBehavior(const CBehavior&) = delete;
    CBehavior& operator=(const CBehavior&) = delete;
    virtual ~CBehavior() = default;

    virtual void SetOwner(CEntity* owner) { m_owner = owner; }
    virtual bool Query() { return false; }
    // True when the behaviour has finished.
    virtual bool Update() { return true; }
    // Takes over a newer behaviour of the same type and deletes it.
    virtual void Merge(CBehavior* newer) { delete newer; }
    // The owner's person record and slot; null and -1 without owner.
    virtual Person* GetPerson();
    virtual int GetPersonIndex();
    // When the behaviour is given to its holder, and again when a default behaviour resumes.
    virtual void Start() { }
    virtual void DebugDraw() { }
    // True when the behaviour used the event.
    virtual bool OnEvent(CEvent* /*event*/) { return false; }
    virtual void Relink(CEntity* owner) { m_owner = owner; }
    // True while the player's behaviour runs a finisher, during which the frame events of the hero's person
    // models are dropped; only the player behaviour of type 18 ever answers true.
    virtual bool IsInFinisher() { return false; }

    // Applies the root motion of the owner's playing clip, then answers whether its full-body clip has
    // ended; false without an animation ability.
    bool IsAnimationDone();
    // The same, but true without an animation ability.
    bool IsAnimationDoneOrNone();

    bool IsInterruptible() const { return m_interruptible; }
    void SetInterruptible(bool value) { m_interruptible = value; }
    int GetType() const { return m_type; }
    CEntity* GetOwner() const { return m_owner; }
    const std::string& GetClassName() const { return m_className; }

protected:
    CBehavior(int type, std::string className)
        : m_type(type)
        , m_className(std::move(className))
    { }

    bool m_interruptible = true;
    int m_value = -1; // for the derived behaviours
    int m_type = -1;
    CEntity* m_owner = nullptr;
    std::string m_className;
};

// The behaviours that the holders create themselves; null while their classes do not exist.
CBehavior* CreateStayBehavior();
CBehavior* CreateDummyBehavior();
CBehavior* CreatePlayerBehavior();
