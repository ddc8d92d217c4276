// Base of the brains: a brain watches events and the world and requests behaviours.
#pragma once

#include <string>

class CEntity;
class CEvent;

// Brain type ids that the holders and the entity test.
enum BrainType : int {
    kSpeakerBrainType = 1,
    kDamageBrainType = 11,
    kFoundCorpseBrainType = 16,
    kSpineBrainType = 19,
    kHeadBrainType = 22,
    kSlotBrainType = 28,
};

class CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CBrain() = default;
    CBrain(const CBrain&) = delete;
    CBrain& operator=(const CBrain&) = delete;
    virtual ~CBrain() = default;

    virtual void SetOwner(CEntity* owner) { m_owner = owner; }
    virtual void Update() { }
    // True when the brain used the event.
    virtual bool OnEvent(CEvent* /*event*/) { return false; }
    // After a saved game is read.
    virtual void Relink(CEntity* owner) { m_owner = owner; }

    CEntity* GetOwner() const { return m_owner; }
    int GetType() const { return m_type; }
    bool ShouldRemove() const { return m_remove; }
    // The holder deletes the brain at its next update.
    void MarkForRemoval() { m_remove = true; }
    const std::string& GetClassName() const { return m_className; }

protected:
    CBrain(int type, std::string className)
        : m_type(type)
        , m_className(std::move(className))
    { }

    CEntity* m_owner = nullptr;
    int m_type = -1;
    bool m_remove = false; // the holder deletes the brain at its next update
    std::string m_className;
};
