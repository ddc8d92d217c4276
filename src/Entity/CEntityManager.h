// The table of entities: one slot per person record, the list of occupied slots, the player's entity and
// the object behaviours. Owned by the game manager for one level.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

struct Person;
class CEntity;
class CObjectBehaviorList;

class CEntityManager {
public:
    explicit CEntityManager(int personCount);
    ~CEntityManager();
    CEntityManager(const CEntityManager&) = delete;
    CEntityManager& operator=(const CEntityManager&) = delete;

    // Creates the entities of the person table (one per slot, for persons the AI drives, and the player's),
    // applies the player's description and then the scene-local descriptions found beside the scene file
    // (none for a null path).
    void Attach(Person** models, const char* sceneFilePath = nullptr);
    // Runs the ability slots selected by the bit mask on every active entity, in slot order; bit 0 also
    // runs the object behaviours.
    void Update(uint32_t abilityMask);
    // Null for an empty or out-of-range slot.
    CEntity* GetEntity(int slot) const;
    int GetActiveCount() const;
    // The entity of the n-th active slot; null for n outside the active list.
    CEntity* GetActiveEntity(int n) const;
    void RebuildActiveList();
    // Every active entity re-applies its kept description to its parameter ability.
    void ReloadRpgParams();
    // Every character controller of an active entity learns that level geometry changed.
    void ReportSceneChanged();
    // Empties the manager before a saved game's entities are read.
    void Reset();
    // The entities file of a saved game. Save writes every entity with its abilities, behaviours and brains
    // and the object behaviours; false (logged) when the archive or the stream fails. Load reads a whole file
    // into new objects and puts them in place only when all of it was read: a damaged, cut-off or foreign file
    // gives false with one log line and leaves the manager as it was.
    bool Save(std::ostream& out);
    bool Load(std::istream& in);
    // Reads a saved entities part as Load does, into nothing the running game sees; false (logged) when Load
    // would refuse it. A live ragdoll's record can only be read over the ragdoll that Load starts: the part
    // from the first one on is left to Load.
    static bool CheckSaved(std::istream& in);

    // The main hero changed person (a weapon change): the player's entity moves to that slot and points at
    // its person; the entity that slot held takes the player's old slot and person. False (nothing changed)
    // without a player or for a slot outside the table or without a person.
    bool MovePlayerTo(int slot);

    CEntity* GetPlayer() const { return m_player; }
    int GetSlotCount() const { return int(m_slots.size()); }
    CObjectBehaviorList* GetObjectBehaviors() const { return m_objectBehaviors; }

private:
    void DeleteEntities();
    void StoreEntity(int slot, CEntity* entity);

    CEntity* m_player = nullptr;
    std::vector<CEntity*> m_slots;
    std::vector<unsigned> m_active;
    CObjectBehaviorList* m_objectBehaviors = nullptr;
};
