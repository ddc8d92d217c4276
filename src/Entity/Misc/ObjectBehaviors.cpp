/*
 * Runs world objects that act on their own, one list per manager. Add hands an object to the list,
 * Update runs it until it reports that it is done, and the list then deletes it. A deleted object
 * leaves a null entry, so indices stay valid during a pass; the next Update removes it. The free
 * functions wrap the list for callers that may hold a null pointer.
 */
#include "Entity/Misc/ObjectBehaviors.h"

#include "Entity/CEntityManager.h"
#include "Entity/Misc/ai_services.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "world/nak_models.h"

#include <algorithm>

void CObjectBehavior::Integrate()
{
    gfx::MatrixRotationYawPitchRoll(&world, angles.y, angles.x, angles.z);
    // The position goes in after the turn, which would otherwise overwrite the fourth row.
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
}

bool CObjectBehavior::Update()
{
    return true;
}

void CObjectBehavior::OnNakMoved(int) { }

void CObjectBehavior::Attach(CObjectBehaviorList* list)
{
    owner = list;
}

CObjectBehaviorList::~CObjectBehaviorList()
{
    Clear();
}

void CObjectBehaviorList::Add(CObjectBehavior* behavior)
{
    if (!behavior)
        return;
    behavior->owner = this;
    // The same object must not be added twice: DeleteAt would delete it once per entry.
    m_behaviors.push_back(behavior);
}

void CObjectBehaviorList::DeleteAt(size_t index)
{
    delete m_behaviors[index];
    // Nulled and not erased, so that the loops in Update and Clear keep their place.
    m_behaviors[index] = nullptr;
}

void CObjectBehaviorList::Update()
{
    std::erase(m_behaviors, nullptr);
    // By index: an update may append new objects (a launcher's missile), which then run in this pass too.
    for (size_t i = 0; i < m_behaviors.size(); ++i)
        if (m_behaviors[i] && m_behaviors[i]->Update())
            DeleteAt(i);
}

void CObjectBehaviorList::NotifyNakMoved(int nak)
{
    for (size_t i = 0; i < m_behaviors.size(); ++i)
        if (m_behaviors[i])
            m_behaviors[i]->OnNakMoved(nak);
}

void CObjectBehaviorList::Clear()
{
    for (size_t i = 0; i < m_behaviors.size(); ++i)
        DeleteAt(i);
    m_behaviors.clear();
    m_behaviors.shrink_to_fit();
}

bool AddObjectBehavior(CObjectBehaviorList* list, CObjectBehavior* behavior)
{
    if (!behavior)
        return false;
    // The object counts as handed over even on failure, so the caller must not use its pointer
    // after false.
    if (!list) {
        LOG_WARNING("%s", "AddObjectBehavior: no behaviour list; the object is dropped");
        delete behavior;
        return false;
    }
    list->Add(behavior);
    return true;
}

void NotifyObjectBehaviorList(CObjectBehaviorList* list, int nak)
{
    if (list)
        list->NotifyNakMoved(nak);
}

CObjectBehaviorList* CreateObjectBehaviorList(CEntityManager* manager)
{
    return new CObjectBehaviorList(manager);
}

void UpdateObjectBehaviors(CObjectBehaviorList* list)
{
    if (list)
        list->Update();
}

void DestroyObjectBehaviors(CObjectBehaviorList* list)
{
    delete list;
}

void NotifyObjectBehaviors(int nak)
{
    if (game.m_pEM)
        NotifyObjectBehaviorList(game.m_pEM->GetObjectBehaviors(), nak);
}
