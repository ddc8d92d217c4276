// A level physics fixture for vehicle tests: Nak models placed with their world matrices, joint links between a
// vehicle's body and its wheels, and every vehicle and description released after each test.
#pragma once

#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "level_physics_fixture.h"

class VehicleLevelFixture : public LevelPhysicsFixture {
protected:
    void TearDown() override
    {
        NxAllVehicles::releaseAllVehicles(m_physics ? m_physics->m_scene : nullptr);
        VehicleInfoList::clear();
        LevelPhysicsFixture::TearDown();
    }
    void place(int i, int mesh, const gfx::Vector3& at)
    {
        PlaceNak(i, mesh, at);
        gfx::Matrix world;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                world.m[r][c] = r == c ? 1.0f : 0.0f;
        world._41 = at.x;
        world._42 = at.y;
        world._43 = at.z;
        m_naks[size_t(i)].setWorldMatrix(world);
    }
    void link(int nak, int slot, int partner, uint8_t kind)
    {
        JointNakSetup& s = m_joints[size_t(nak)];
        s.bytes[slot] = 1;
        s.setPartner(slot, partner);
        s.bytes[640 + slot] = kind;
    }
};
