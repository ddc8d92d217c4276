// Lists of the small update/draw/self-removal interfaces that game objects implement. An object
// enrols itself in its constructor and leaves in its destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

class UpdatableEntity {
public:
    UpdatableEntity();
    virtual ~UpdatableEntity();
    virtual void update(float dt) = 0;
};

class DrawableEntity {
public:
    DrawableEntity();
    virtual ~DrawableEntity();
    virtual void draw(float dt) = 0;
};

class SelfRemovableEntity {
public:
    SelfRemovableEntity();
    virtual ~SelfRemovableEntity();
    virtual bool isFinished() = 0;
};

class EntityMgr {
public:
    EntityMgr();
    ~EntityMgr();
    EntityMgr(const EntityMgr&) = delete;
    EntityMgr& operator=(const EntityMgr&) = delete;

    void enroll(UpdatableEntity* e);
    void enroll(DrawableEntity* e);
    void enroll(SelfRemovableEntity* e);
    void unroll(UpdatableEntity* e);
    void unroll(DrawableEntity* e);
    void unroll(SelfRemovableEntity* e);

    // Updates every updatable, then deletes the self-removables that report finished.
    void update(float dt);
    // Draws every drawable, then the physics debug geometry (when shown) and the queued debug lines.
    void draw(float dt);
    // Deletes every self-removable object (each destructor unrolls itself).
    void deleteSelfRemovables();

    size_t updatableCount() const { return updatables.size(); }
    size_t drawableCount() const { return drawables.size(); }
    size_t selfRemovableCount() const { return selfRemovables.size(); }

    // A running number for names that must stay unique while this manager lives (the damage zones number
    // their emitters with it and then increase it).
    int32_t runningNumber = 0;

private:
    std::list<UpdatableEntity*> updatables;
    std::list<DrawableEntity*> drawables;
    std::list<SelfRemovableEntity*> selfRemovables;
};
