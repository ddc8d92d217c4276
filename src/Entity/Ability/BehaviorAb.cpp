/*
 * Owns up to three behaviours and runs one per tick: the current one if there is one, otherwise
 * the default. A request waits in the next slot until the running behaviour is interruptible or
 * finishes. Adopt sets the owner and starts a behaviour when it enters the holder, so moving it
 * between slots must not start it again. While the holder is locked, a current behaviour that
 * finishes is followed by a dummy instead of the request.
 */
#include "Entity/Ability/BehaviorAb.h"

#include "Entity/Ability/CBehavior.h"
#include "Entity/CEntity.h"
#include "Entity/CFactory.h"
#include "Entity/console_vars.h"
#include "core/xml_tree.h"

Person* CBehavior::GetPerson()
{
    return m_owner ? m_owner->GetPerson() : nullptr;
}

int CBehavior::GetPersonIndex()
{
    return m_owner ? m_owner->GetPersonSlot() : -1;
}

CBehaviorAb::CBehaviorAb()
    : CAbility("CBehaviorAb")
{ }

CBehaviorAb::~CBehaviorAb()
{
    delete m_next;
    delete m_current;
    delete m_default;
}

void CBehaviorAb::Adopt(CBehavior* behavior)
{
    behavior->SetOwner(m_owner);
    behavior->Start();
}

void CBehaviorAb::Load(XmlNode* description)
{
    const XmlNode* node = description ? description->FindChild("BehaviorAb") : nullptr;
    if (!node)
        return;
    for (const auto& child : node->children) {
        if (child->name != "default")
            continue;
        const XmlAttribute* type = child->FindAttribute("type");
        XmlNode* element = child->FindChild("behavior");
        if (!type || !element)
            continue;
        CBehavior* behavior = GetBehaviorFactory().Create(type->value, element);
        if (!behavior)
            continue;
        delete m_default;
        m_default = behavior;
        Adopt(m_default);
    }
}

void CBehaviorAb::SetNextBehavior(CBehavior* behavior)
{
    if (!behavior)
        return;
    if (m_current && m_current->GetType() == behavior->GetType()) {
        // Ownership goes to Merge, and the newer behaviour is neither given an owner nor started
        // here.
        m_current->Merge(behavior);
        return;
    }
    if (m_next) {
        if (!m_next->IsInterruptible()) {
            // The refused behaviour is deleted, so callers must not use their pointer after the
            // call.
            delete behavior;
            return;
        }
        delete m_next;
    }
    m_next = behavior;
    Adopt(m_next);
}

void CBehaviorAb::SetCurrentBehavior(CBehavior* behavior)
{
    if (!behavior)
        return;
    // Replaces without asking IsInterruptible. The argument must not already sit in one of these
    // two slots, since both are deleted before it is stored.
    DeleteNext();
    DeleteCurrent();
    m_current = behavior;
    Adopt(m_current);
}

void CBehaviorAb::SetLocked(bool locked)
{
    m_locked = locked;
    // An ordinary current behaviour keeps running after unlocking.
    if (!locked && m_current && m_current->GetType() == kDummyBehaviorType) {
        DeleteCurrent();
        // The request was started when it was made.
        m_current = m_next;
        m_next = nullptr;
    }
}

void CBehaviorAb::MakeNextDefault()
{
    if (!m_next)
        return;
    delete m_default;
    m_default = m_next;
    m_next = nullptr;
}

void CBehaviorAb::DeleteCurrent()
{
    delete m_current;
    m_current = nullptr;
}

void CBehaviorAb::DeleteNext()
{
    delete m_next;
    m_next = nullptr;
}

void CBehaviorAb::Update()
{
    if (!m_enabled)
        return;
    if (!m_default) {
        m_default = CreateStayBehavior();
        if (m_default)
            Adopt(m_default);
    }
    if (m_next) {
        if (!m_current) {
            // With no current behaviour, the default decides whether the request may enter.
            if (!m_default || m_default->IsInterruptible()) {
                m_current = m_next;
                m_next = nullptr;
            }
        } else if (m_current->IsInterruptible()) {
            DeleteCurrent();
            m_current = m_next;
            m_next = nullptr;
        }
    }
    if (m_current) {
        if (AiDebug)
            m_current->DebugDraw();
        // True means finished, and then the request takes over even from a non-interruptible
        // behaviour.
        if (m_current->Update()) {
            DeleteCurrent();
            if (m_locked) {
                m_current = CreateDummyBehavior();
                if (m_current)
                    Adopt(m_current);
            } else if (m_next) {
                m_current = m_next;
                m_next = nullptr;
            } else if (m_default) {
                m_default->Start();
            }
        }
    }
    // A default that has just resumed is updated in the same tick, right after its Start; a
    // request that moved in after the current one finished gets its first Update in the next tick.
    if (!m_current && m_default) {
        if (AiDebug)
            m_default->DebugDraw();
        m_default->Update();
    }
}
