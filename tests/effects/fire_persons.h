// Persons and walls for the fire tests: persons in use standing in a row on x, each a box 60 wide and 180 high on
// its feet with 100 HP, and static boxes in the physics scene that block the lines of sight.
#pragma once

#include "PhysX/Physics.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace fire_test {

// Persons 0, 1, ... at (x, 0, 0) for the x positions in order; PersonCount becomes their number.
inline void StandPersons(const std::vector<float>& xs)
{
    for (size_t i = 0; i < xs.size(); ++i) {
        Person* p = AllocPerson(int(i));
        ASSERT_NE(p, nullptr);
        p->inUse = p->draw = p->enabled = 1;
        p->position = vector3(xs[i], 0.0f, 0.0f);
        p->boxMin = vector3(-30, 0, -30);
        p->boxMax = vector3(30, 180, 30);
        p->health = 100.0f;
    }
    PersonCount = int(xs.size());
}

// A static box (centimetres) in the physics scene, which is made on first use.
inline void AddWall(std::unique_ptr<Physics>& physics, const gfx::Vector3& centre, const gfx::Vector3& half)
{
    if (!physics)
        physics = std::make_unique<Physics>();
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
    phys::ActorDesc desc;
    desc.shapes.push_back(&box);
    desc.globalPose = phys::Mat34(phys::Mat33(), phys::Vec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f));
    ASSERT_NE(physics->m_scene->createActor(desc), nullptr);
}

} // namespace fire_test
