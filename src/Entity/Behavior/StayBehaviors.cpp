// Standing, drawing and holstering the weapon, and dying of poison.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"

namespace {
// Both a weapon group name and the value that makes CToStayBehavior holster; any other name makes
// it draw.
const char* const kUnarmed = "nowpn";
} // namespace

CBehavior* CreateStayBehavior()
{
    return new CStayBehavior();
}
CBehavior* CreateStayFromDescription(XmlNode*)
{
    return new CStayBehavior();
}
CBehavior* CreateToStayBehavior(const std::string& setName)
{
    return new CToStayBehavior(setName);
}
CBehavior* CreateToStayFromDescription(XmlNode*)
{
    return new CToStayBehavior(kUnarmed);
}
CBehavior* CreatePoisonFromDescription(XmlNode*)
{
    return new CPoisonBehavior();
}

CStayBehavior::CStayBehavior()
    : CStayBehavior(kStayBehaviorType, "CStayBehavior")
{ }

CStayBehavior::CStayBehavior(int type, const char* className)
    : CBehavior(type, className)
{ }

// Ends only when the owner has no person; otherwise it alternates between starting the stay clip
// and waiting for its end. Whoever runs it has to stop it.
bool CStayBehavior::Update()
{
    if (!GetPerson())
        return true;
    if (m_state == 0) {
        PlayBehaviorEntry(m_owner, SoldierAH::StayAnimation(m_owner));
        m_state = 1;
    } else if (IsAnimationDone()) {
        m_state = 0; // the stay animation starts again on the next update
    }
    return false;
}

void CStayBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Stay");
}

CToStayBehavior::CToStayBehavior()
    : CToStayBehavior(kUnarmed)
{ }

CToStayBehavior::CToStayBehavior(const std::string& groupName)
    : CBehavior(kToStayBehaviorType, "CToStayBehavior")
    , m_groupName(groupName)
{ }

// Changes between armed and unarmed, and returns true once the stance is reached or when the
// person or rpg ability is missing. If the owner is already in the wanted stance, it ends at the
// first update without a clip.
bool CToStayBehavior::Update()
{
    CRpgAb* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!GetPerson() || !rpg)
        return true;
    switch (m_state) {
    case kNothing:
        if (m_groupName == kUnarmed) {
            if (!rpg->IsArmed())
                return true;
            m_state = kHolstering;
        } else {
            // The test is whether a weapon is out, not which one: an armed owner keeps its present
            // group even if m_groupName differs.
            if (rpg->IsArmed())
                return true;
            // Drawing sets the group and the armed flag before the clip starts. Holstering leaves
            // both alone until the clip is over, so IsArmed stays true while the weapon is being
            // put away.
            rpg->SetWeaponGroup(m_groupName);
            rpg->SetArmed(true);
            m_state = kDrawing;
        }
        // Without a clip for the change there is nothing to wait for: the stance is taken at once (waiting for
        // the end of whatever loop plays would keep the person here for good).
        if (!PlayBehaviorEntry(m_owner, SoldierAH::ToStayAnimation(m_owner, m_groupName))) {
            // Both values depend on m_state, so it may be reset only after these two calls. For
            // "avtomat" they give that group and armed true, for "nowpn" that group and armed
            // false.
            rpg->SetWeaponGroup(m_state == kHolstering ? std::string(kUnarmed) : m_groupName);
            rpg->SetArmed(m_state == kDrawing);
            m_state = kNothing;
            return true;
        }
        break;
    case kHolstering:
    case kDrawing:
        if (IsAnimationDoneOrNone()) {
            rpg->SetWeaponGroup(m_state == kHolstering ? std::string(kUnarmed) : m_groupName);
            rpg->SetArmed(m_state == kDrawing);
            // Back to kNothing, so a further Update checks the stance afresh and ends at once if
            // it still holds.
            m_state = kNothing;
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void CToStayBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "ToStay");
}

CPoisonBehavior::CPoisonBehavior()
    : CBehavior(kPoisonBehaviorType, "CPoisonBehavior")
{ }

// Plays the poison clip with the brain ability disabled, then enables it again and sends the owner
// a damage event. The clip is started on the first update and its end is tested from the second
// one on.
bool CPoisonBehavior::Update()
{
    if (!GetPerson())
        return true;
    CAbility* brains = m_owner->GetAbility(kBrainSlot);
    if (m_state == 0) {
        PlayBehaviorEntry(m_owner, SoldierAH::PoisonAnimation(m_owner));
        if (brains)
            brains->Disable();
        m_state = 1;
        return false;
    }
    if (!IsAnimationDone())
        return false;
    if (brains)
        brains->Enable();
    auto* damage = new CDamageEvent();
    // The player is named as the sender; without a manager the event has no sender.
    damage->sender = m_owner->GetManager() ? m_owner->GetManager()->GetPlayer() : nullptr;
    damage->target = m_owner;
    TDamageDesc desc;
    // The amount is far beyond ordinary health values, so that this one event is meant to be
    // enough.
    desc.amount = 1.0e10f;
    desc.amount2 = 0.0f;
    desc.damageKind = 3;
    damage->SetData(desc);
    // The queue takes over the event. Without a queue it is still owned here and has to be
    // deleted.
    if (EventQueue* queue = GetEventQueue())
        queue->Push(damage);
    else
        delete damage;
    return true;
}

void CPoisonBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Poison");
}
