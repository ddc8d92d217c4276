// Rigged persons for the behaviour tests: the game's clock and the way points reset, and for a fight a real
// entity manager, a physics scene for walls and AI objects of the test's own.
#pragma once

#include "../anim_fixture.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "fight_rig.h"
#include "web_fixture.h"

#include <memory>

namespace fight_rig {

// The rig with the game's clock from zero at 60 frames a second and an empty way-point table searched with the
// fake line test.
class WebRigFixture : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        DestroySimClock();
        GetSimClock().frameStep = 1.0f / 60.0f;
        Waypoints.clear();
        web_test::Walls.clear();
        m_previousLineTest = SetWebLineTest(&web_test::FakeLineTest);
    }
    void TearDown() override
    {
        SetWebLineTest(m_previousLineTest);
        Waypoints.clear();
        web_test::Walls.clear();
        DestroySimClock();
        RigFixture::TearDown();
    }

    WebLineTest m_previousLineTest = nullptr;
};

class FightFixture : public WebRigFixture {
protected:
    // The entity manager over the rig's records (the player among them), the enemy's feet at `enemyFeet`, and
    // the test's AI objects in the game's place. Called once the records are in.
    void StartFight(int enemy, const vector3& enemyFeet)
    {
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        ASSERT_NE(m_manager->GetPlayer(), nullptr);
        PlaceEnemy(enemy, enemyFeet);
        m_savedObjects = game.m_pAIObjects;
        game.m_pAIObjects = &m_objects;
    }
    void TearDown() override
    {
        game.m_pAIObjects = m_savedObjects;
        m_objects.Clear();
        GetEventQueue()->Clear();
        m_manager.reset();
        WebRigFixture::TearDown();
    }
    CEntity& E(int slot) { return *m_manager->GetEntity(slot); }
    CRpgAb& Rpg(int slot) { return *E(slot).GetAbility<CRpgAb>(kRpgSlot); }
    // A box across z = 300 whose shapes are in the collision group.
    phys::Actor* Wall(uint16_t group)
    {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(10.0f, 2.0f, 0.1f);
        box.group = group;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, 1.0f, 3.0f));
        desc.shapes.push_back(&box);
        return m_physics.m_scene->createActor(desc);
    }

    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
    AIObjectManager m_objects;
    AIObjectManager* m_savedObjects = nullptr;
};

} // namespace fight_rig
