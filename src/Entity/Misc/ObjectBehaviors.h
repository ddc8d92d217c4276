// Object behaviours: self-driven world objects that belong to no entity (homing missiles, turrets on Nak
// models), kept in one list per entity manager and updated after its entities. Game-tick thread; the moved-Nak
// notice comes from the draw pass on the main thread after the tick.
#pragma once

#include "core/math_helpers.h"

#include <string>
#include <vector>

class CEntityManager;
class CObjectBehaviorList;

class CObjectBehavior {
public:
    CObjectBehavior() = default;
    virtual ~CObjectBehavior() = default;
    CObjectBehavior(const CObjectBehavior&) = delete;
    CObjectBehavior& operator=(const CObjectBehavior&) = delete;

    // world := the yaw-pitch-roll turn of `angles` (pitch, yaw, roll) placed at `position`.
    void Integrate();
    // One frame of work; true when finished (the list then deletes the object). The base is finished at once.
    virtual bool Update();
    // Nak model `nak` has just been posed by the draw pass.
    virtual void OnNakMoved(int nak);
    // After a saved game was read: the owner and whatever the object rebuilds from its kept values.
    virtual void Attach(CObjectBehaviorList* list);

    CObjectBehaviorList* owner = nullptr;
    vector3 position;
    vector3 angles; // radians: pitch, yaw, roll
    gfx::Matrix world = gfx::Matrix::Identity(); // row vectors; the fourth row is the object's position
    std::string name;
};

class CObjectBehaviorList {
public:
    explicit CObjectBehaviorList(CEntityManager* manager)
        : m_manager(manager)
    { }
    ~CObjectBehaviorList();
    CObjectBehaviorList(const CObjectBehaviorList&) = delete;
    CObjectBehaviorList& operator=(const CObjectBehaviorList&) = delete;

    // Takes over `behavior` and appends it; its owner becomes this list.
    void Add(CObjectBehavior* behavior);
    // Drops the null entries (keeping the order), then updates each object and deletes those that finish.
    void Update();
    // OnNakMoved(nak) on every object.
    void NotifyNakMoved(int nak);
    // Deletes every object and empties the list.
    void Clear();

    CEntityManager* GetManager() const { return m_manager; }
    // Entries in order; an entry is null between the deletion of a finished object and the next update.
    const std::vector<CObjectBehavior*>& Entries() const { return m_behaviors; }

private:
    void DeleteAt(size_t index);

    std::vector<CObjectBehavior*> m_behaviors;
    CEntityManager* m_manager = nullptr;
};

// Hands `behavior` to the list (which then owns it); false, and the behaviour deleted, without a list.
bool AddObjectBehavior(CObjectBehaviorList* list, CObjectBehavior* behavior);
// The list's OnNakMoved for one Nak model; nothing for null.
void NotifyObjectBehaviorList(CObjectBehaviorList* list, int nak);
