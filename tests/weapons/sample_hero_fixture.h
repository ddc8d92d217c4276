// The sample level loaded as the game starts it (the start-up's tool scan, physics on, a developer start), with the
// hero in his first weapon's model: the knife, which swings with the hero weapon set.
#pragma once

#include "Entity/EventQueue.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "map_fixture.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/tool_desc.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

class SampleHeroFixture : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        m_savedUnits = AnimFrameUnits;
        PhysXOption = 1;
        UseRepositoryData();
        EnumerateTools(); // the start-up's scan of the tool files
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_NE(Physics::current(), nullptr);
        Physics::current()->m_scene->setGravity(phys::Vec3(0, 0, 0));
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        GetEventQueue()->Clear();
        AnimFrameUnits = m_savedUnits;
        game.release();
        ReleasePersons();
        ReleaseNakModels();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }

    static Person& Hero() { return *Models[MainHeroIndex]; }

    uint8_t m_savedPhysics = 0;
    float m_savedUnits = 1.0f;
};
