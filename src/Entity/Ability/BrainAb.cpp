/*
 * Owns the entity's brains, updates them in list order and offers them events until one uses the
 * event. Brains are created from the children of the "BrainAb" element and appended. While the
 * ability is enabled they all run, and those asking for removal are deleted afterwards. While it
 * is disabled, a few fixed types still run and nothing is removed.
 */
#include "Entity/Ability/BrainAb.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CEntity.h"
#include "Entity/CFactory.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"

#include <algorithm>

CBrainAb::CBrainAb()
    : CAbility("CBrainAb")
{ }

CBrainAb::~CBrainAb()
{
    for (CBrain* brain : m_brains)
        delete brain;
}

void CBrainAb::Init()
{
    // Load appends and does not clear, so loading the same description again adds a second set of
    // brains.
    if (m_owner && m_owner->GetDescription())
        Load(m_owner->GetDescription());
}

void CBrainAb::Load(XmlNode* description)
{
    XmlNode* node = description ? description->FindChild("BrainAb") : nullptr;
    if (!node)
        return;
    for (const auto& child : node->children)
        AddBrain(GetBrainFactory().Create(child->name, child.get()));
}

void CBrainAb::AddBrain(CBrain* brain)
{
    if (!brain)
        return;
    for (const CBrain* held : m_brains)
        if (held->GetType() == brain->GetType())
            LogWrite(kLogCritical, "duplaicate brain loaded", ".\\Entity\\Ability\\BrainAb", 116, true);
    // A duplicate is appended too, but FindBrain keeps returning the earlier one.
    brain->SetOwner(m_owner);
    m_brains.push_back(brain);
}

CBrain* CBrainAb::FindBrain(int type) const
{
    for (CBrain* brain : m_brains)
        if (brain->GetType() == type)
            return brain;
    return nullptr;
}

bool CBrainAb::OnEvent(CEvent* event)
{
    // By index: a brain may add another while it handles the event.
    for (size_t i = 0; i < m_brains.size(); ++i)
        if (m_brains[i]->OnEvent(event))
            return true;
    return false;
}

void CBrainAb::SetOwner(CEntity* owner)
{
    m_owner = owner;
    for (CBrain* brain : m_brains)
        brain->Relink(owner);
}

void CBrainAb::Update()
{
    if (m_enabled) {
        // The first enabled update does nothing but set the flag; disabled updates do not count as
        // the first.
        if (!m_firstUpdateDone) {
            m_firstUpdateDone = true;
            return;
        }
        for (size_t i = 0; i < m_brains.size(); ++i)
            m_brains[i]->Update();
        // Removal waits until the loop is over, so no brain is deleted during its own Update. The
        // partition keeps the order, which decides who sees an event first, and leaves the removed
        // pointers intact at the end for deletion; std::remove_if would not guarantee that.
        auto removed = std::stable_partition(
            m_brains.begin(), m_brains.end(), [](const CBrain* brain) { return !brain->ShouldRemove(); });
        for (auto it = removed; it != m_brains.end(); ++it)
            delete *it;
        m_brains.erase(removed, m_brains.end());
        return;
    }
    const auto* behaviors = m_owner ? m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    // The damage brain of a disabled holder needs both the lock and the pass flag.
    const bool damagePasses = behaviors && behaviors->IsLocked() && behaviors->DamagePassesWhileLocked();
    for (int type : { int(kSpineBrainType), int(kSlotBrainType), int(kDamageBrainType) }) {
        if (type == kDamageBrainType && !damagePasses)
            continue;
        if (CBrain* brain = FindBrain(type))
            brain->Update();
    }
}
