/*
 * Keeps the lists of objects to update, draw or delete, and passes the game's update and draw
 * calls on to them. The base constructors and destructors find the manager through
 * game.m_pEntityMgr and add or remove their own pointer, so deleting an object changes the lists.
 * Updatables and drawables are only borrowed, while self-removables are deleted here and must come
 * from new.
 */
#include "core/EntityMgr.h"

#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "platform/physics/physics.h"
#include "render/debug_draw.h"

#include <algorithm>
#include <vector>

namespace {
// Null before GameMgr::initialize creates the manager and after release deletes it; objects built
// then join no list.
EntityMgr* CurrentEntityMgr()
{
    return game.m_pEntityMgr;
}
} // namespace

UpdatableEntity::UpdatableEntity()
{
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->enroll(this);
}

UpdatableEntity::~UpdatableEntity()
{
    // The manager is looked up afresh, so an object that outlives it skips the call.
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->unroll(this);
}

DrawableEntity::DrawableEntity()
{
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->enroll(this);
}

DrawableEntity::~DrawableEntity()
{
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->unroll(this);
}

SelfRemovableEntity::SelfRemovableEntity()
{
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->enroll(this);
}

SelfRemovableEntity::~SelfRemovableEntity()
{
    if (EntityMgr* mgr = CurrentEntityMgr())
        mgr->unroll(this);
}

EntityMgr::EntityMgr()
{
    LogWrite(2, "Creating EntityMgr", __FILE__, __LINE__, true);
}

EntityMgr::~EntityMgr()
{
    LogWrite(2, "Destroying EntityMgr", __FILE__, __LINE__, true);
    if (!selfRemovables.empty()) {
        LogWritef(3, __FILE__, __LINE__, true, "SelfRemovableEntities list contains [%d] elements",
            static_cast<int>(selfRemovables.size()));
        // GameMgr clears its pointer only after this destructor returns, so the deleted objects
        // can still unroll.
        deleteSelfRemovables();
    }
}

void EntityMgr::enroll(UpdatableEntity* e)
{
    if (!e) {
        LogWrite(3, "Can't enroll empty updatable entity", __FILE__, __LINE__, true);
        return;
    }
    updatables.push_back(e);
}

void EntityMgr::enroll(DrawableEntity* e)
{
    if (!e) {
        LogWrite(3, "Can't enroll empty drawable entity", __FILE__, __LINE__, true);
        return;
    }
    drawables.push_back(e);
}

void EntityMgr::enroll(SelfRemovableEntity* e)
{
    if (e)
        selfRemovables.push_back(e);
}

void EntityMgr::unroll(UpdatableEntity* e)
{
    // The search only serves the message, since remove ignores a missing pointer.
    if (std::find(updatables.begin(), updatables.end(), e) == updatables.end()) {
        LogWrite(3, "Can't unroll not enrolled updatable entity", __FILE__, __LINE__, true);
        return;
    }
    updatables.remove(e);
}

void EntityMgr::unroll(DrawableEntity* e)
{
    if (std::find(drawables.begin(), drawables.end(), e) == drawables.end()) {
        LogWrite(3, "Can't unroll not enrolled drawable entity", __FILE__, __LINE__, true);
        return;
    }
    drawables.remove(e);
}

void EntityMgr::unroll(SelfRemovableEntity* e)
{
    selfRemovables.remove(e);
}

void EntityMgr::update(float dt)
{
    // An entity enrolled during the loop goes to the end and is still updated in this pass. An
    // update must not delete its own entity, which would invalidate the loop's position.
    for (UpdatableEntity* e : updatables)
        e->update(dt);
    // Collected first, because each delete erases from selfRemovables and would break a loop over
    // it.
    std::vector<SelfRemovableEntity*> finished;
    for (SelfRemovableEntity* e : selfRemovables)
        if (e->isFinished())
            finished.push_back(e);
    // The virtual destructor also runs the other bases' destructors, so an object that is
    // updatable too leaves both lists.
    for (SelfRemovableEntity* e : finished)
        delete e;
}

void EntityMgr::draw(float dt)
{
    for (DrawableEntity* e : drawables)
        e->draw(dt);
    DrawDebugGeometry();
}

void EntityMgr::deleteSelfRemovables()
{
    while (!selfRemovables.empty()) {
        SelfRemovableEntity* e = selfRemovables.front();
        delete e;
        // A destructor that did not unroll (no manager reachable) must not loop forever.
        if (!selfRemovables.empty() && selfRemovables.front() == e)
            selfRemovables.pop_front();
    }
}

void DrawDebugGeometry()
{
    DebugRenderer* debug = GetDebugRenderer();
    if (!debug)
        return;
    // The physics scene's own geometry while physics runs and "nx_vis" shows it.
    Physics* physics = game.m_pPhysics;
    if (PhysXOption == 1 && physics && physics->m_simulate && physics->m_debugDraw && physics->m_scene) {
        if (const phys::DebugRenderable* renderable = physics->m_scene->getDebugRenderable())
            debug->DrawPhysXDebugRenderable(*renderable);
    }
    // Reached with the physics geometry hidden as well, so queued lines do not depend on it.
    debug->FlushDebugRenderer();
}
