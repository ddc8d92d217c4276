/*
 * Binds a person record to a table of owned abilities and drives them through creation, loading,
 * updates, events and saved-game restore. Construction finds and loads the description first, then
 * creates, initialises and loads the abilities if the person is enabled; Enable repeats those
 * steps for a person that comes into play later. Each frame's work goes to the abilities by slot,
 * limited by a mask and by the distance to the player. Events go to the brains first and reach the
 * behaviour only if no brain consumes them.
 */
#include "Entity/CEntity.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CData.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/console_vars.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/person_tools.h"

#include <cstring>

Person* CAbility::GetPerson() const
{
    return m_owner ? m_owner->GetPerson() : nullptr;
}

CEntity::CEntity(Person* person, int personSlot)
    : m_person(person)
    , m_personSlot(personSlot)
{
    // The description must be loaded before the abilities are set up, because InitAbilities ends
    // by applying it to them.
    GetDescriptionPath(m_descriptionPath, m_name);
    m_description = LoadXmlFile(m_descriptionPath);
    if (!m_person)
        return;
    m_person->aiControlOff = 1;
    m_person->aiControlOffB = 1;
    m_person->entityDriven = 1;
    m_person->bumpFlag = 1;
    m_person->canReload = 1;
    // This comes before the test of the enabled flag, so an excluded person never gets the full
    // set of abilities here.
    if (m_person->excluded)
        m_person->enabled = 0;
    if (m_person->enabled) {
        m_enabled = true;
        CreateAbilities();
        InitAbilities();
    } else if (!m_person->partyMember && !GetAbility(kAnimationSlot)) {
        // A person that is not in play yet still gets its animation ability, so that it can stand posed.
        auto* animation = new CAnimationAb();
        SetAbility(kAnimationSlot, animation);
        // Init comes before Load, as in InitAbilities. The flag set next keeps a later Enable from
        // initialising this ability a second time.
        animation->Init();
        animation->SetInitialised(true);
        animation->Load(m_description.get());
    }
}

CEntity::CEntity() = default;

// The abilities go in slot order while the entity's own members, such as the description tree and
// the data records, still exist.
CEntity::~CEntity()
{
    for (int slot = 0; slot < kAbilitySlotCount; ++slot)
        DeleteAbility(slot);
}

void CEntity::SetAbility(int slot, CAbility* ability)
{
    // Setting the ability a slot already holds must do nothing: the delete below would otherwise
    // free the very object being stored. With a slot out of range the ability is not taken over
    // and stays the caller's.
    if (slot < 0 || slot >= kAbilitySlotCount || ability == m_abilities[slot])
        return;
    delete m_abilities[slot];
    m_abilities[slot] = ability;
    if (ability)
        ability->SetOwner(this);
}

CAbility* CEntity::GetAbility(int slot) const
{
    if (slot < 0 || slot >= kAbilitySlotCount)
        return nullptr;
    return m_abilities[slot];
}

void CEntity::CreateAbilities()
{
    // Only empty slots are filled, so an animation ability made earlier for a posed person
    // survives Enable, and repeated calls add nothing.
    auto create = [this](int slot, auto make) {
        if (!m_abilities[slot])
            SetAbility(slot, make());
    };
    // A party member gets no animation, perception, ragdoll or inventory ability, so GetAbility
    // gives null for those slots and callers must allow for it. The order of creation does not
    // matter for Init, which follows the slot numbers.
    if (m_person && m_person->partyMember) {
        create(kRpgSlot, [] { return new CRpgAb(); });
        create(kBrainSlot, [] { return new CBrainAb(); });
        create(kBehaviorSlot, [] { return new CBehaviorAb(); });
        create(kMoverSlot, [] { return new CMoverAb(); });
        create(kMoverPostUpdateSlot, [] { return new CMoverPostUpdateAb(); });
        create(kPlayerCarrySlot, [] { return new CPlayerCarryAb(); });
    } else {
        create(kBehaviorSlot, [] { return new CBehaviorAb(); });
        create(kAnimationSlot, [] { return new CAnimationAb(); });
        create(kMoverSlot, [] { return new CMoverAb(); });
        create(kMoverPostUpdateSlot, [] { return new CMoverPostUpdateAb(); });
        create(kPerceptionSlot, [] { return new CPerceptionAb(); });
        create(kBrainSlot, [] { return new CBrainAb(); });
        create(kRpgSlot, [] { return new CRpgAb(); });
        create(kRagdollSlot, [] { return new CRagdollAb(); });
        create(kInventorySlot, [] { return new CInventoryAb(); });
    }
}

// Each ability is initialised once, but the description is applied on every call, which is why an
// ability's Load must bear being repeated.
void CEntity::InitAbilities()
{
    for (CAbility* ability : m_abilities) {
        if (ability && !ability->IsInitialised()) {
            ability->Init();
            ability->SetInitialised(true);
        }
    }
    ReloadDescription();
}

// Path and name are worked out anew, yet the tree applied is the one already in memory; the file
// is not read again.
void CEntity::ReloadDescription()
{
    GetDescriptionPath(m_descriptionPath, m_name);
    if (!m_description)
        return;
    Load(m_description.get());
    GetAudioHelper().LoadSets(this, m_description.get());
}

void CEntity::Load(XmlNode* description)
{
    if (!description)
        return;
    for (int slot = 0; slot < kAbilitySlotCount; ++slot) {
        // Brains of other entities were loaded by the brain holder's Init already.
        if (m_abilities[slot] && (slot != kBrainSlot || m_player))
            m_abilities[slot]->Load(description);
    }
    ReloadData(description);
    // Without the attribute the entity keeps the group it had.
    if (const XmlAttribute* group = description->FindAttribute("group"))
        m_group = StringToInt(group->value, -1);
}

// The old records are destroyed here, so pointers obtained from the previous container become
// invalid. A null description leaves an empty container, not a null one.
void CEntity::ReloadData(XmlNode* description)
{
    m_data = std::make_unique<CDataContainer>();
    m_data->Load(description);
}

void CEntity::Enable()
{
    if (m_enabled)
        return;
    CreateAbilities();
    InitAbilities();
    for (CAbility* ability : m_abilities)
        if (ability)
            ability->Enable();
    m_enabled = true;
}

// The abilities are switched off but kept, so Enable can resume them with their state instead of
// building new ones.
void CEntity::Disable()
{
    if (!m_enabled)
        return;
    for (CAbility* ability : m_abilities)
        if (ability)
            ability->Disable();
    StopPersonToolEmitters(m_personSlot, 2);
    StopPersonToolEmitters(m_personSlot, 4);
    m_enabled = false;
}

void CEntity::Update(unsigned mask)
{
    // Visibility is refreshed before the distance test, so it stays current even for persons too
    // far away to be updated.
    if (m_person && m_person->personMotion)
        m_personVisible = IsPersonMotionVisible(m_person->personMotion);
    if (m_manager && m_manager->GetPlayer()) {
        const Person* playerPerson = m_manager->GetPlayer()->GetPerson();
        if (playerPerson && m_person) {
            const float d = playerPerson->position.distance(m_person->position);
            // The limit is scaled by 100 to engine units: an AiDistance of 50 stops updates beyond
            // 5000, while a person at exactly 5000 is still updated. PostUpdate has no such limit.
            if (d > AiDistance * 100.0f)
                return;
        }
    }
    UpdateAbilities(mask);
}

// Bit n of the mask stands for slot n: 0x300 updates just the brain (8) and the behaviour (9).
// Slots run in ascending order, so brains act before the behaviour in the same pass.
void CEntity::UpdateAbilities(unsigned mask)
{
    for (int slot = 0; slot < kAbilitySlotCount; ++slot)
        if (m_abilities[slot] && (mask & (1u << slot)))
            m_abilities[slot]->Update();
}

void CEntity::PostUpdate()
{
    for (CAbility* ability : m_abilities)
        if (ability)
            ability->PostUpdate();
}

bool CEntity::IsBehaviorEnabled() const
{
    const CAbility* behaviors = m_abilities[kBehaviorSlot];
    return behaviors && behaviors->IsEnabled();
}

void CEntity::OnEvent(CEvent* event)
{
    // This also covers a missing behaviour ability, so the behaviour pointer below is not null;
    // the brain pointer still can be. The event is not deleted here and stays with the caller.
    if (!event || !IsBehaviorEnabled())
        return;
    auto* bh = static_cast<CBehaviorAb*>(m_abilities[kBehaviorSlot]);
    auto* br = static_cast<CBrainAb*>(m_abilities[kBrainSlot]);
    // A forced event passes both the lock and a disabled brain ability. For example, damage to a
    // locked entity still reaches its brains if the behaviour ability lets damage pass, while a
    // ping reaches only the head brain.
    const bool force
        = bh->DamagePassesWhileLocked() && (event->type == kDeathRequestEvent || event->type == kDamageEvent);
    if (!force && bh->IsLocked()) {
        // A focused entity still turns its head and speaks its lines.
        if (!br)
            return;
        if (event->type == kPingEvent) {
            if (CBrain* head = br->FindBrain(kHeadBrainType))
                head->OnEvent(event);
        } else if (event->type == kSpeakerEvent) {
            if (CBrain* speaker = br->FindBrain(kSpeakerBrainType))
                speaker->OnEvent(event);
        }
        return;
    }
    // A true result means a brain consumed the event, and the behaviour never sees it.
    if (br && (br->IsEnabled() || force) && br->OnEvent(event))
        return;
    if (bh->IsEnabled() || force) {
        CBehavior* receiver = bh->GetCurrent() ? bh->GetCurrent() : bh->GetDefault();
        if (receiver)
            receiver->OnEvent(event);
    }
}

void CEntity::DeleteAbility(int slot)
{
    if (slot < 0 || slot >= kAbilitySlotCount)
        return;
    delete m_abilities[slot];
    m_abilities[slot] = nullptr;
}

// Reconnects a restored entity to the manager, its person and its description. On failure it
// returns before changing any member, so the caller must heed the result before using the person.
bool CEntity::Relink()
{
    // The slot comes from a saved game: it is checked before the table is read.
    if (m_personSlot < 0 || m_personSlot >= kMaxPersons || !Models[m_personSlot]) {
        LOG_ERROR("CEntity::Relink: person slot %d holds no person", m_personSlot);
        return false;
    }
    m_manager = game.m_pEM;
    m_person = Models[m_personSlot];
    // The saved path is used as it is, not derived again from the person.
    m_description = LoadXmlFile(m_descriptionPath);
    GetAudioHelper().LoadSets(this, m_description.get());
    ReloadData(m_description.get());
    return true;
}

// Unlike first-time setup, the animation ability is loaded before its Init, and Init runs whatever
// its initialised flag says. Apart from the data records, only animation and inventory receive the
// description here.
void CEntity::RestoreAfterLoad(XmlNode* description)
{
    if (CAbility* animation = m_abilities[kAnimationSlot]) {
        animation->Load(description);
        animation->Init();
    }
    if (CAbility* inventory = m_abilities[kInventorySlot])
        inventory->Load(description);
    ReloadData(description);
}

void CEntity::GetDescriptionPath(std::string& path, std::string& name) const
{
    path.clear();
    name.clear();
    if (!m_person)
        return;
    // An explicit description name serves as both path and name, with no folder or extension
    // added.
    if (m_person->descriptionName[0]) {
        path = name = std::string(
            m_person->descriptionName, strnlen(m_person->descriptionName, sizeof(m_person->descriptionName)));
        return;
    }
    // The length is capped at the array size, so a name that fills the whole array without a
    // terminator is not read past its end.
    const std::string file(m_person->name, strnlen(m_person->name, sizeof(m_person->name)));
    size_t cut = file.rfind('/');
    if (cut == std::string::npos)
        cut = file.rfind('\\');
    const std::string dir = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
    std::string base = file.substr(dir.size());
    // The folder is split off first, so dots in it do no harm, and the base ends at its first dot:
    // "persons/guard.v2.skl" gives the name "guard" and the path "persons/guard.xml".
    const size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.resize(dot);
    path = dir + base + ".xml";
    name = base;
}
