// The behaviour holder (slot 9): a default behaviour, the current one and a requested next one.
#pragma once

#include "Entity/CAbility.h"

class CBehavior;
namespace boost::archive {
class text_oarchive;
}
class EntityInArchive;

class CBehaviorAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CBehaviorAb();
    ~CBehaviorAb() override;

    // Each "default" child of "BehaviorAb" whose type is registered replaces the default behaviour.
    void Load(XmlNode* description) override;
    void Update() override;

    // Requests a behaviour; the holder owns it in every case (null is ignored). A request of the current
    // behaviour's type merges into it; a non-interruptible pending request refuses the new one.
    void SetNextBehavior(CBehavior* behavior);
    // Replaces next and current by the behaviour and starts it; null is ignored.
    void SetCurrentBehavior(CBehavior* behavior);
    // Unlocking ends a Dummy behaviour; the pending request then becomes current.
    void SetLocked(bool locked);
    void SetDamagePassesWhileLocked(bool value) { m_damagePassesWhileLocked = value; }
    // The pending request replaces the default.
    void MakeNextDefault();
    void DeleteCurrent();
    void DeleteNext();
    // The default, current and next behaviours in a saved game's entities file. The reader relinks each
    // behaviour read to the holder's owner; it throws the archive's exception for a damaged block.
    void SaveBehaviors(boost::archive::text_oarchive& ar);
    void LoadBehaviors(EntityInArchive& ar);
    // Relinks the behaviours read to the holder's owner.
    void RelinkBehaviors();

    CBehavior* GetDefault() const { return m_default; }
    CBehavior* GetCurrent() const { return m_current; }
    CBehavior* GetNext() const { return m_next; }
    bool IsLocked() const { return m_locked; }
    bool DamagePassesWhileLocked() const { return m_damagePassesWhileLocked; }

private:
    void Adopt(CBehavior* behavior);

    bool m_locked = false;
    bool m_damagePassesWhileLocked = false;
    CBehavior* m_default = nullptr;
    CBehavior* m_current = nullptr;
    CBehavior* m_next = nullptr;
};
