/*
 * Keeps a table that owns one heap-allocated entity per occupied person slot, a compact list of
 * the occupied slots, and a plain pointer to the player's entity, which also sits in the table.
 * Attach fills the table, and the per-tick loops then walk only the compact list, so a newly
 * stored entity is not updated until RebuildActiveList has run. The last two free functions reach
 * the manager through the game object and return false when there is none.
 */
#include "Entity/CEntityManager.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/EntityXmlLoader.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/ai_services.h"
#include "Entity/SimClock.h"
#include "Entity/console_vars.h"
#include "Entity/entity_updates.h"
#include "Entity/player_light.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "persons/persons.h"

namespace {

const char kPlayerDescription[] = "persons/mhero.xml";

// Creates the character controller unless the entity already has one: the player's mover makes its
// controller when it gets its owner, and a second one would stay behind in the scene.
void CreateControllerOnce(CEntity* entity)
{
    auto* mover = entity->GetAbility<CMoverAb>(kMoverSlot);
    if (mover && !mover->HasController())
        mover->CreateController();
}

} // namespace

// A negative count gives an empty table; converted straight to size_t it would ask for an enormous
// vector.
CEntityManager::CEntityManager(int personCount)
    : m_slots(size_t(personCount > 0 ? personCount : 0), nullptr)
{
    CreateAnimationHelper();
    RebuildPatrolPaths();
    m_objectBehaviors = CreateObjectBehaviorList(this);
}

// Entities are deleted first, before the object behaviours and shared helpers are torn down.
CEntityManager::~CEntityManager()
{
    DeleteEntities();
    DestroyObjectBehaviors(m_objectBehaviors);
    m_objectBehaviors = nullptr;
    DestroyAnimationHelper();
    DestroyPatrolPaths();
    DestroyAudioHelper();
    DestroyEventQueue();
    DestroySimClock();
}

void CEntityManager::DeleteEntities()
{
    // Iterating by reference nulls the table entries themselves. The active list is not touched,
    // so until it is rebuilt its slots resolve to null, which the loops over it check for.
    for (CEntity*& entity : m_slots) {
        delete entity;
        entity = nullptr;
    }
    m_player = nullptr;
}

// The slot must already be in range. The player pointer is dropped before its entity is deleted,
// so it cannot dangle.
void CEntityManager::StoreEntity(int slot, CEntity* entity)
{
    CEntity*& stored = m_slots[size_t(slot)];
    if (stored == m_player && stored != entity)
        m_player = nullptr;
    delete stored;
    stored = entity;
}

bool CEntityManager::MovePlayerTo(int slot)
{
    if (!m_player || slot < 0 || slot >= GetSlotCount() || slot >= PersonCount || !Models[slot])
        return false;
    const int from = m_player->GetPersonSlot();
    if (from == slot)
        return true;
    // The player's own slot number must agree with the table, or the swap would overwrite some
    // other entity.
    if (from < 0 || from >= GetSlotCount() || m_slots[size_t(from)] != m_player)
        return false;
    CEntity* other = m_slots[size_t(slot)];
    // The other entity must take the player's person before the player gets its new one. With the
    // player in slot 3 moving to 7, the entity of 7 receives slot 3 and the old person; if 7 was
    // empty, slot 3 becomes empty.
    if (other)
        other->SetPerson(m_player->GetPerson(), from);
    m_slots[size_t(from)] = other;
    m_slots[size_t(slot)] = m_player;
    m_player->SetPerson(Models[slot], slot);
    RebuildActiveList();
    return true;
}

void CEntityManager::Attach(Person** models, const char* sceneFilePath)
{
    if (!models)
        return;
    const int count = GetSlotCount();
    for (int i = 0; i < count; ++i) {
        // Slots below the person count may be null (a restored game allocates on demand).
        Person* person = models[i];
        if (!person || person->relationClass != 10)
            continue;
        auto* entity = new CEntity(person, i);
        entity->SetManager(this);
        StoreEntity(i, entity);
        CreateControllerOnce(entity);
    }

    if (MainHeroIndex < 0 || MainHeroIndex >= count || !models[MainHeroIndex]) {
        LOG_ERROR("CEntityManager::Attach: no main hero person (index %d)", MainHeroIndex);
    } else {
        // If the loop above already made an entity for this slot, StoreEntity deletes it in favour
        // of the player's.
        auto* player = new CEntity(models[MainHeroIndex], MainHeroIndex);
        player->SetManager(this);
        player->SetPlayer(true);
        StoreEntity(MainHeroIndex, player);
        m_player = player;
        if (auto* behaviors = player->GetAbility<CBehaviorAb>(kBehaviorSlot))
            behaviors->SetNextBehavior(CreatePlayerBehavior());
        if (std::unique_ptr<XmlNode> description = LoadXmlFile(kPlayerDescription)) {
            player->SetName("player");
            player->SetDescriptionPath(kPlayerDescription);
            player->Load(description.get());
            GetAudioHelper().LoadSets(player, description.get());
        }
        // The player's mover made its controller when it got its owner, from the role-play defaults: the
        // description's controller shape was not read yet. It is made again from the loaded parameters.
        if (auto* mover = player->GetAbility<CMoverAb>(kMoverSlot))
            mover->ReleaseController();
        CreateControllerOnce(player);
    }

    RebuildActiveList();
    EntityXmlLoader::Instance().LoadAll(this, sceneFilePath);
}

void CEntityManager::Update(uint32_t abilityMask)
{
    // RebuildActiveList must not run from inside an entity's Update: it clears the vector being
    // iterated here.
    for (unsigned slot : m_active)
        if (CEntity* entity = GetEntity(int(slot)))
            entity->Update(abilityMask);
    // Mask 5 (bits 0 and 2) runs the object behaviours, after all entities; mask 4 does not.
    if (abilityMask & 1u)
        UpdateObjectBehaviors(m_objectBehaviors);
    if (EntityDebug)
        DebugDrawPatrolPaths();
}

CEntity* CEntityManager::GetEntity(int slot) const
{
    if (slot < 0 || slot >= GetSlotCount())
        return nullptr;
    return m_slots[size_t(slot)];
}

int CEntityManager::GetActiveCount() const
{
    return int(m_active.size());
}

// Also null when the listed slot was emptied after the last rebuild.
CEntity* CEntityManager::GetActiveEntity(int n) const
{
    if (n < 0 || n >= GetActiveCount())
        return nullptr;
    return GetEntity(int(m_active[size_t(n)]));
}

// Occupied slots 0, 3 and 4 give the list {0, 3, 4}. The ascending order matters: reading a saved
// file refuses a list that is not strictly ascending.
void CEntityManager::RebuildActiveList()
{
    m_active.clear();
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i])
            m_active.push_back(unsigned(i));
}

void CEntityManager::ReloadRpgParams()
{
    for (int n = 0; n < GetActiveCount(); ++n) {
        CEntity* entity = GetActiveEntity(n);
        if (!entity || !entity->GetDescription())
            continue;
        if (CAbility* rpg = entity->GetAbility(kRpgSlot))
            rpg->Load(entity->GetDescription());
    }
}

void CEntityManager::ReportSceneChanged()
{
    for (int n = 0; n < GetActiveCount(); ++n) {
        CEntity* entity = GetActiveEntity(n);
        auto* mover = entity ? entity->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
        if (mover && mover->HasController())
            mover->ReportSceneChanged();
    }
}

void CEntityManager::Reset()
{
    DestroyAnimationHelper();
    DestroyPatrolPaths();
    RebuildPatrolPaths();
    CreateAnimationHelper();
    DeleteEntities();
    // The table shrinks to zero slots, so GetEntity returns null for every index until Load swaps
    // in a table of the saved size.
    m_slots.clear();
    m_active.clear();
    DestroyObjectBehaviors(m_objectBehaviors);
    m_objectBehaviors = CreateObjectBehaviorList(this);
    // Queued events hold raw sender and target pointers, which may name entities deleted above.
    GetEventQueue()->Clear();
}

void PostUpdateActiveEntities(CEntityManager& em)
{
    for (int n = 0; n < em.GetActiveCount(); ++n) {
        CEntity* entity = em.GetActiveEntity(n);
        if (!entity)
            continue;
        entity->PostUpdate();
        // Each entity gets its own ping, which lives only for this pass, so a receiver must not
        // keep its address.
        CPingEvent ping;
        entity->OnEvent(&ping);
    }
}

bool ReloadEntityRpgParams()
{
    if (!game.m_pEM) {
        LOG_WARNING("%s", "ReloadEntityRpgParams: no entity manager");
        return false;
    }
    game.m_pEM->ReloadRpgParams();
    return true;
}

// On false the caller's value is left unwritten.
bool GetPlayerLightLevel(float* level)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    auto* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg || !level)
        return false;
    *level = rpg->GetLightLevel();
    return true;
}
