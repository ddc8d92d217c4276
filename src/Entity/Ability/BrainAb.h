// The brain holder (slot 8): the entity's brains, updated in order and offered every event.
#pragma once

#include "Entity/CAbility.h"

#include <vector>

class CBrain;
class CEvent;

class CBrainAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CBrainAb();
    ~CBrainAb() override;

    // Loads the brains of the owner's kept description.
    void Init() override;
    void Update() override;
    // Appends one brain per registered child element of "BrainAb".
    void Load(XmlNode* description) override;
    void SetOwner(CEntity* owner) override;

    // Takes the brain (null ignored); a second brain of a type already held is logged and kept.
    void AddBrain(CBrain* brain);
    // The first brain of the type; null when none.
    CBrain* FindBrain(int type) const;
    // Offers the event to each brain in order; true at the first that uses it.
    bool OnEvent(CEvent* event);
    const std::vector<CBrain*>& GetBrains() const { return m_brains; }

private:
    std::vector<CBrain*> m_brains;
    bool m_firstUpdateDone = false;
};
