// The entities file of a saved game: the entity manager's part (active list, player, entity records, ability
// blocks, object behaviours) and the records of the entity and its abilities.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/Misc/object_behaviors_save.h"
#include "Entity/saved_records.h"
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "world/waypoints.h"

#include <boost/serialization/map.hpp>
#include <exception>
#include <typeinfo>
#include <vector>

namespace boost::serialization {

template <class Archive> void serialize(Archive& ar, Jump& j, const unsigned)
{
    SavedFloat(ar, j.velocity);
    SavedFloat(ar, j.elapsed);
    ar& j.active& j.slowMotionSeen;
}

template <class Archive> void serialize(Archive& ar, CPerceptionAb::TParam& p, const unsigned)
{
    SavedFloat(ar, p.vertical);
    SavedFloat(ar, p.horizontal);
    SavedFloat(ar, p.distance);
    SavedFloat(ar, p.hear);
    ar& p.ignoreLighting;
}

} // namespace boost::serialization

namespace {

// What a load has started in the running game while reading (ragdolls, whose saved parts follow the parts
// that the start builds), undone when the load fails.
struct RagdollStarts {
    struct Start {
        int slot;
        uint8_t state;
    };
    std::vector<Start> starts;
};
RagdollStarts* LoadingRagdolls = nullptr;

// Set while a part is only checked: a ragdoll record is read without starting the ragdoll.
bool CheckingOnly = false;

template <class Archive> void SavedVec(Archive& ar, phys::Vec3& v)
{
    SavedFloat(ar, v.x);
    SavedFloat(ar, v.y);
    SavedFloat(ar, v.z);
}

template <class Archive> void RegisterAbilities(Archive& ar)
{
    ar.template register_type<CRpgAb>();
    ar.template register_type<CAnimationAb>();
    ar.template register_type<CPerceptionAb>();
    ar.template register_type<CMoverAb>();
    ar.template register_type<CMoverPostUpdateAb>();
    ar.template register_type<CPlayerCarryAb>();
    ar.template register_type<CRagdollAb>();
    ar.template register_type<CBehaviorAb>();
    ar.template register_type<CBrainAb>();
}

// The ability slots that the file holds, in order, with the class each must hold (the game reaches an ability
// by its slot and takes its class for granted).
struct SavedSlot {
    int slot;
    const std::type_info& type;
};
const SavedSlot kSavedSlots[] = {
    { kRpgSlot, typeid(CRpgAb) },
    { kAnimationSlot, typeid(CAnimationAb) },
    { kPerceptionSlot, typeid(CPerceptionAb) },
    { kMoverSlot, typeid(CMoverAb) },
    { kMoverPostUpdateSlot, typeid(CMoverPostUpdateAb) },
    { kPlayerCarrySlot, typeid(CPlayerCarryAb) },
    { kRagdollSlot, typeid(CRagdollAb) },
    { kBrainSlot, typeid(CBrainAb) },
    { kBehaviorSlot, typeid(CBehaviorAb) },
};

// A description path from a file names a file inside the data tree: relative, without a way up.
bool InsideDataTree(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

[[noreturn]] void RefuseRecord()
{
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

// The person's ragdoll record: flags and counts, then the pose and motion of every part that has an actor.
void SaveRagdollRecord(EntityOutArchive& ar, Ragdoll& r)
{
    uint32_t partCount = uint32_t(r.parts.size());
    uint32_t jointCount = uint32_t(r.joints.size());
    ar& r.started& r.awake& partCount& jointCount;
    for (RagdollPart& part : r.parts) {
        if (!part.actor)
            continue;
        gfx::Matrix pose;
        NxMat34ToD3DMatrix(pose, part.actor->getGlobalPose());
        ar& pose;
        bool free = part.actor->isDynamic() && !part.actor->readBodyFlag(phys::kBodyKinematic);
        ar& free;
        if (free) {
            phys::Vec3 values[4] = { part.actor->getLinearVelocity(), part.actor->getLinearMomentum(),
                part.actor->getAngularVelocity(), part.actor->getAngularMomentum() };
            for (phys::Vec3& v : values)
                SavedVec(ar, v);
        }
    }
}

// One part's entry of a saved ragdoll record.
struct SavedRagdollPart {
    size_t index = 0;
    gfx::Matrix pose;
    bool free = false;
    phys::Vec3 values[4]; // linear velocity and momentum, angular velocity and momentum
};

// Reads a ragdoll record over a ragdoll whose parts are `hasActor` (true for a part with an actor): an entry for
// each part with an actor below the record's part count. A record of more parts than that ragdoll has is refused
// (which of them had actors cannot be known).
void ReadRagdollRecord(
    EntityInArchive& ar, Ragdoll& flags, const std::vector<bool>& hasActor, std::vector<SavedRagdollPart>& parts)
{
    uint32_t partCount = 0;
    uint32_t jointCount = 0;
    ar& flags.started& flags.awake& partCount& jointCount;
    if (partCount > hasActor.size())
        RefuseRecord();
    for (uint32_t i = 0; i < partCount; ++i) {
        if (!hasActor[i])
            continue;
        SavedRagdollPart& part = parts.emplace_back();
        part.index = i;
        ar& part.pose;
        ar& part.free;
        if (part.free)
            for (phys::Vec3& v : part.values)
                SavedVec(ar, v);
    }
}

// Read over the ragdoll just started; the built parts and joints all stay in the record, so that releasing the
// ragdoll still frees every one.
void LoadRagdollRecord(EntityInArchive& ar, Ragdoll& r)
{
    std::vector<bool> hasActor;
    for (const RagdollPart& part : r.parts)
        hasActor.push_back(part.actor != nullptr);
    std::vector<SavedRagdollPart> parts;
    ReadRagdollRecord(ar, r, hasActor, parts);
    for (SavedRagdollPart& saved : parts) {
        phys::Actor* actor = r.parts[saved.index].actor;
        phys::Mat34 placed;
        D3DMatrixToNxMat34(placed, saved.pose);
        actor->setGlobalPose(placed);
        if (saved.free) {
            actor->clearBodyFlag(phys::kBodyKinematic);
            actor->setLinearVelocity(saved.values[0]);
            actor->setLinearMomentum(saved.values[1]);
            actor->setAngularVelocity(saved.values[2]);
            actor->setAngularMomentum(saved.values[3]);
        }
    }
}

} // namespace

template <class Archive> void CAbility::serialize(Archive& ar, unsigned)
{
    ar& m_className& m_enabled& m_initialised;
}

template <class Archive> void CEntity::serialize(Archive& ar, unsigned)
{
    SavedIndex(ar, m_personSlot);
    ar& m_group& m_name& m_descriptionPath& m_personVisible& m_player& m_enabled;
}

template <class Archive> void CRpgAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    ar& m_reserved& m_weaponGroup;
    int32_t count = kRpgParamCount;
    ar& count;
    if (count < 0 || count > kRpgParamCount)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::array_size_too_short));
    for (int i = 0; i < count; ++i)
        ar& m_params[i];
    ar& m_battleWeaponGroup& m_normalWeaponGroup;
}

template <class Archive> void CAnimationAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    SavedIndex(ar, m_originBone);
    SavedIndex(ar, m_rootBone);
    SavedFloat(ar, m_motionDelta.x);
    SavedFloat(ar, m_motionDelta.y);
    SavedFloat(ar, m_motionDelta.z);
}

template <class Archive> void CPerceptionAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    SavedIndex(ar, m_headBone);
    SavedIndex(ar, m_targetSlot);
    ar& m_targetIsPlayer& m_reserved& m_default& m_params;
}

template <class Archive> void CMoverAb::serialize(Archive& ar, unsigned)
{
    // Values this mover keeps nowhere are written as they stand in a mover that never used them.
    bool noFlag = false;
    int32_t noInt = 0;
    phys::Vec3 noVec;
    bool inWater = m_waterVolumeIndex != -1;
    bool hold = false;
    ar& boost::serialization::base_object<CAbility>(*this);
    SavedVec(ar, m_lastHorizontal);
    ar& noFlag& m_started& noInt;
    SavedFloat(ar, m_footOffset);
    ar& m_jump& m_stance& noFlag;
    SavedVec(ar, m_pushVelocity);
    SavedFloat(ar, m_pushTime);
    SavedVec(ar, m_accumulated);
    SavedVec(ar, noVec);
    ar& m_carried& noInt;
    SavedIndex(ar, m_waterVolumeIndex);
    ar& inWater& noInt;
    SavedIndex(ar, m_ladderVolumeIndex);
    ar& m_onLadder& m_onActor;
    SavedIndex(ar, m_actorRow);
    SavedIndex(ar, m_shapeIndex);
    SavedVec(ar, m_localPoint);
    ar& noFlag;
    SavedVec(ar, m_lastSetPosition);
    SavedFloat(ar, m_height);
    ar& m_movementMode& hold;
}

template <class Archive> void CMoverPostUpdateAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    ar& m_started;
}

template <class Archive> void CPlayerCarryAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    ar& m_state;
    SavedIndex(ar, m_carriedIndex);
    ar& m_pickupTimer& m_releaseTimer;
    SavedFloat(ar, m_throwCharge);
}

template <class Archive> void CRagdollAb::serialize(Archive& ar, unsigned)
{
    ar& boost::serialization::base_object<CAbility>(*this);
    if constexpr (Archive::is_saving::value) {
        const bool active = m_active && m_personSlot >= 0 && m_personSlot < kMaxPersons && Models[m_personSlot];
        ar& active;
        if (!active)
            return;
        SavedIndex(ar, m_personSlot);
        ar& Models[m_personSlot]->ragdollActive;
        SaveRagdollRecord(ar, Ragdolls[m_personSlot]);
    } else {
        bool active = false;
        ar& active;
        if (!active)
            return;
        int slot = -1;
        SavedIndex(ar, slot);
        uint8_t state = 0;
        ar& state;
        // Only a person of the loaded level can take the ragdoll.
        if (slot < 0 || slot >= kMaxPersons || slot >= kRagdollSlots || !Models[slot])
            RefuseRecord();
        if (CheckingOnly) {
            // Read over the ragdoll the load would start, which is neither started nor touched here.
            Ragdoll flags;
            std::vector<SavedRagdollPart> parts;
            ReadRagdollRecord(ar, flags, RagdollActorsOnStart(slot), parts);
            return;
        }
        if (LoadingRagdolls)
            LoadingRagdolls->starts.push_back({ slot, Models[slot]->ragdollActive });
        CreateRagdollForSlot(slot);
        LoadRagdollRecord(ar, Ragdolls[slot]);
        Models[slot]->ragdollActive = state;
        if (state == 2)
            SetRagdollKinematic(slot, false);
    }
}

ENTITY_SAVE_INSTANTIATE(CAbility);
ENTITY_SAVE_INSTANTIATE(CEntity);
ENTITY_SAVE_INSTANTIATE(CRpgAb);
ENTITY_SAVE_INSTANTIATE(CAnimationAb);
ENTITY_SAVE_INSTANTIATE(CPerceptionAb);
ENTITY_SAVE_INSTANTIATE(CMoverAb);
ENTITY_SAVE_INSTANTIATE(CMoverPostUpdateAb);
ENTITY_SAVE_INSTANTIATE(CPlayerCarryAb);
ENTITY_SAVE_INSTANTIATE(CRagdollAb);

void CEntity::SaveAbilities(EntityOutArchive& ar)
{
    RegisterAbilities(ar);
    for (const SavedSlot& saved : kSavedSlots) {
        CAbility* ability = m_abilities[saved.slot];
        bool present = ability != nullptr;
        ar& present;
        if (!present)
            continue;
        ar& ability;
        if (saved.slot == kBehaviorSlot)
            static_cast<CBehaviorAb*>(ability)->SaveBehaviors(ar);
    }
}

// Reads into the entity's empty slots; owners are given after the whole file has been read (RelinkLoaded).
void CEntity::LoadAbilities(EntityInArchive& ar)
{
    RegisterAbilities(ar);
    for (const SavedSlot& saved : kSavedSlots) {
        bool present = false;
        ar& present;
        if (!present)
            continue;
        CAbility* ability = nullptr;
        ar& ability;
        if (!ability)
            RefuseRecord();
        delete m_abilities[saved.slot];
        m_abilities[saved.slot] = ability;
        if (typeid(*ability) != saved.type)
            RefuseRecord(); // another ability class in this slot
        if (saved.slot == kBehaviorSlot)
            static_cast<CBehaviorAb*>(ability)->LoadBehaviors(ar);
    }
}

namespace {

// Owns what a load has read until the whole file has been read.
struct LoadedEntities {
    std::vector<unsigned> active;
    std::vector<CEntity*> slots;
    std::vector<CObjectBehavior*> objects;
    RagdollStarts ragdolls;
    bool kept = false;

    LoadedEntities() { LoadingRagdolls = &ragdolls; }
    LoadedEntities(const LoadedEntities&) = delete;
    LoadedEntities& operator=(const LoadedEntities&) = delete;
    ~LoadedEntities()
    {
        LoadingRagdolls = nullptr;
        if (kept)
            return;
        for (CEntity* entity : slots)
            delete entity;
        for (CObjectBehavior* object : objects)
            delete object;
        // Ragdolls started while reading go again, latest first, and their persons keep the state they had.
        for (auto it = ragdolls.starts.rbegin(); it != ragdolls.starts.rend(); ++it) {
            ReleaseRagdoll(it->slot);
            if (Models[it->slot])
                Models[it->slot]->ragdollActive = it->state;
        }
    }
};

template <class Archive> void RegisterEntities(Archive& ar)
{
    ar.template register_type<CEntity>();
    ar.template register_type<CAbility>();
}

void ReadEntities(EntityInArchive& ar, LoadedEntities& loaded, uint32_t& playerSlot)
{
    RegisterEntities(ar);
    uint32_t count = 0;
    ar& count;
    if (count > kMaxPersons)
        RefuseRecord();
    loaded.active.resize(count);
    for (unsigned& slot : loaded.active)
        ar& slot;
    uint32_t slotCount = 0;
    ar& playerSlot& slotCount;
    if (slotCount > kMaxPersons)
        RefuseRecord();
    // The active list holds each occupied slot once, in ascending order: the ability blocks follow in that order.
    for (size_t i = 0; i < loaded.active.size(); ++i)
        if (loaded.active[i] >= slotCount || (i > 0 && loaded.active[i] <= loaded.active[i - 1]))
            RefuseRecord();
    loaded.slots.assign(slotCount, nullptr);
    for (unsigned slot : loaded.active) {
        CEntity* entity = nullptr;
        ar& entity;
        loaded.slots[slot] = entity;
        // Every entity names a person of the loaded level.
        if (!entity || entity->GetPersonSlot() < 0 || entity->GetPersonSlot() >= kMaxPersons
            || !Models[entity->GetPersonSlot()])
            RefuseRecord();
        if (!entity->GetDescriptionPath().empty() && !InsideDataTree(entity->GetDescriptionPath()))
            RefuseRecord();
    }
    for (unsigned slot : loaded.active)
        loaded.slots[slot]->LoadAbilities(ar);
    if (!ReadObjectBehaviors(ar, loaded.objects))
        RefuseRecord();
}

} // namespace

// Gives every ability read its owner and every behaviour read its entities (after all entities are in place).
void CEntity::RelinkLoaded()
{
    for (CAbility* ability : m_abilities)
        if (ability)
            ability->SetOwner(this);
    if (auto* behaviors = dynamic_cast<CBehaviorAb*>(m_abilities[kBehaviorSlot]))
        behaviors->RelinkBehaviors();
}

bool CEntityManager::Save(std::ostream& out)
{
    try {
        EntityOutArchive ar(out);
        RegisterEntities(ar);
        uint32_t count = uint32_t(m_active.size());
        ar& count;
        for (unsigned slot : m_active)
            ar& slot;
        uint32_t playerSlot = 0xFFFFFFFFu;
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_player && m_slots[i] == m_player)
                playerSlot = uint32_t(i);
        uint32_t slotCount = uint32_t(m_slots.size());
        ar& playerSlot& slotCount;
        for (unsigned slot : m_active) {
            CEntity* entity = GetEntity(int(slot));
            if (!entity)
                throw std::runtime_error("an active slot holds no entity");
            ar& entity;
        }
        for (unsigned slot : m_active)
            GetEntity(int(slot))->SaveAbilities(ar);
        if (!SaveObjectBehaviors(m_objectBehaviors, ar))
            throw std::runtime_error("the object behaviours failed");
    } catch (const std::exception& e) {
        LOG_ERROR("CEntityManager::Save: the entities could not be written (%s)", e.what());
        return false;
    }
    if (!out) {
        LOG_ERROR("%s", "CEntityManager::Save: the entities could not be written");
        return false;
    }
    return true;
}

bool CEntityManager::CheckSaved(std::istream& in)
{
    struct Checking {
        Checking() { CheckingOnly = true; }
        ~Checking() { CheckingOnly = false; }
    } checking;
    LoadedEntities loaded;
    uint32_t playerSlot = 0;
    try {
        EntityInArchive ar(in, StreamBytesLeft(in));
        ReadEntities(ar, loaded, playerSlot);
    } catch (const std::exception& e) {
        LOG_ERROR(
            "CEntityManager::CheckSaved: the saved entities are damaged, cut off or of another build (%s)", e.what());
        return false;
    }
    return true;
}

bool CEntityManager::Load(std::istream& in)
{
    LoadedEntities loaded;
    uint32_t playerSlot = 0;
    try {
        EntityInArchive ar(in, StreamBytesLeft(in));
        ReadEntities(ar, loaded, playerSlot);
    } catch (const std::exception& e) {
        LOG_ERROR("CEntityManager::Load: the saved entities are damaged, cut off or of another build (%s); the "
                  "current entities are kept",
            e.what());
        return false;
    }
    // The whole file has been read: the new entities take the place of the current ones.
    loaded.kept = true;
    DeleteEntities();
    m_slots.swap(loaded.slots);
    m_active.swap(loaded.active);
    m_player = playerSlot < m_slots.size() ? m_slots[playerSlot] : nullptr;
    for (CEntity* entity : m_slots)
        if (entity)
            entity->Relink();
    for (CEntity* entity : m_slots)
        if (entity)
            entity->RelinkLoaded();
    for (CEntity* entity : m_slots) {
        if (!entity)
            continue;
        // The inventory is not saved: a fresh one is filled from the description below.
        entity->SetAbility(kInventorySlot, new CInventoryAb());
        if (entity->GetDescription())
            entity->RestoreAfterLoad(entity->GetDescription());
    }
    for (Waypoint& w : Waypoints)
        if (w.enabled && !w.locked) {
            w.runtime = 0;
            w.busyUntil = 0.0f;
        }
    AttachObjectBehaviors(m_objectBehaviors, loaded.objects);
    return true;
}
