// Base of the behaviours: a small state machine that drives the entity's person, held by the behaviour
// ability (or by another behaviour that uses it as a part).
#pragma once

#include <string>

class CEntity;
class CEvent;
struct Person;

enum BehaviorType : int {
    kDummyBehaviorType = 0,
    kStayBehaviorType = 1,
};

class CBehavior {
public:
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
