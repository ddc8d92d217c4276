// Base of the abilities: one object per fixed slot of an entity, owned by the entity.
#pragma once

#include <string>

class CEntity;
class XmlNode;
struct Person;

// The fixed ability slots; other code reaches an entity's abilities by these numbers.
enum AbilitySlot : int {
    kRpgSlot = 0,
    kAnimationSlot = 1,
    kPerceptionSlot = 2,
    kMoverSlot = 3,
    kMoverPostUpdateSlot = 4,
    kPlayerCarrySlot = 5,
    kRagdollSlot = 6,
    kInventorySlot = 7,
    kBrainSlot = 8,
    kBehaviorSlot = 9,
    kAbilitySlotCount = 10,
};

class CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CAbility() = default;
    CAbility(const CAbility&) = delete;
    CAbility& operator=(const CAbility&) = delete;
    virtual ~CAbility() = default;

    virtual void Init() { }
    virtual void Update() { }
    // Applies a description tree (null: nothing); may run several times.
    virtual void Load(XmlNode* /*description*/) { }
    virtual void PostUpdate() { }
    virtual void Disable() { m_enabled = false; }
    virtual void Enable() { m_enabled = true; }
    virtual void SetOwner(CEntity* owner) { m_owner = owner; }

    CEntity* GetOwner() const { return m_owner; }
    // The owner's person record; null without owner.
    Person* GetPerson() const;
    bool IsEnabled() const { return m_enabled; }
    bool IsInitialised() const { return m_initialised; }
    void SetInitialised(bool value) { m_initialised = value; }
    const std::string& GetClassName() const { return m_className; }

protected:
    explicit CAbility(std::string className)
        : m_className(std::move(className))
    { }

    CEntity* m_owner = nullptr;
    bool m_enabled = true;
    bool m_initialised = false;
    std::string m_className;
};
