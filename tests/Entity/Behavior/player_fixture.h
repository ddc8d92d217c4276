// The player's entity under a real entity manager (the game's manager while the test runs), with its
// character controller on a floor of a physics scene, and a victim rig with finisher records in front of it.
#pragma once

#include "../anim_fixture.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "LUA/lua_runtime.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "menu/game_menu.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "platform/physics/controller.h"
#include "weapons/ItemBelt.h"

#include <numbers>

namespace player_test {

// Builds the global game state that the player tests share, and clears it again. SetUp writes the
// two entity descriptions, adds a rig record for each, builds a manager over them and installs it
// in game.m_pEM. Tests then reach the entities through accessors that ask the manager afresh on
// each call, and steer the scene through globals such as Models and CameraLookAt. PlaceForFinisher
// resets only positions, the victim's yaw and the camera, so a test looping over cases must
// restore health, item and behaviours itself.
constexpr int kVictim = 0, kHero = 1;
constexpr float kPi = std::numbers::pi_v<float>;
// One step serves both the entity clock and the mover's simulation, so a slide at 10 m/s covers 10
// / 60, about 0.167 m, in one MoverTick.
constexpr float kStep = 1.0f / 60.0f;

class PlayerFixture : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        // Dropped before the step is set, or the new step would be lost with the old clock.
        DestroySimClock();
        GetSimClock().frameStep = kStep;
        TheMoverWorld.simulationStep = kStep;
        ResetActionInputForTests();
        phys::BoxShapeDesc floor;
        floor.dimensions = phys::Vec3(50.0f, 0.5f, 50.0f);
        phys::ActorDesc desc;
        // The dimensions are half extents, so a centre at -0.5 puts the floor's top at y = 0, the
        // height where both persons stand.
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, -0.5f, 0.0f));
        // The description keeps a pointer to the local shape, which must therefore outlive
        // createActor.
        desc.shapes.push_back(&floor);
        m_physics.m_scene->createActor(desc);
        // The axe record comes first, so a search with the knife in hand has to pass over it and
        // take the second: player animation 5, victim animation die_back.
        Write("victim.xml",
            R"(<victim group="2"><RpgAb HP="50" /><Data>)"
            R"(<fatality marker="" tool_name="axe" distance="1" id_self_anim="die_front" id_player_anim="9" )"
            R"(angle_incr="0" angle="35" bone_name="Bip01 Head" view_angle="40" player_dir_incr="0" />)"
            R"(<fatality marker="" tool_name="knife" distance="1.2" id_self_anim="die_back" id_player_anim="5" )"
            R"(angle_incr="0" angle="35" bone_name="Bip01 Head" view_angle="40" player_dir_incr="90" />)"
            R"(</Data></victim>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        AddRigRecord(kVictim, "victim");
        Person& hero = AddRigRecord(kHero, "hero");
        hero.relationClass = 0;
        hero.partyMember = 1;
        MainHeroIndex = kHero;
        // Made after both records are added, so that PersonCount and Models cover the victim and
        // the hero.
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        m_savedManager = game.m_pEM;
        game.m_pEM = m_manager.get();
        // A failure here leaves SetUp and skips the test body, which matters because
        // ControllerCentre uses the controller unchecked.
        ASSERT_NE(Player().GetAbility<CMoverAb>(kMoverSlot)->GetController(), nullptr);
        ItemBelt* belt = GetItemBelt();
        belt->weaponName = "knife";
        belt->setActiveSet(BeltSet::Weapon);
        PlaceForFinisher();
    }
    void TearDown() override
    {
        // The global pointer goes back before the manager is destroyed, so it never dangles.
        game.m_pEM = m_savedManager;
        game.m_useKeyPressed = 0;
        GetEventQueue()->Clear();
        m_manager.reset();
        ReleaseItemBelt();
        ResetActionInputForTests();
        // These globals outlive the fixture; a test that ends in mid-finisher would otherwise
        // leave control disabled for the next.
        ControlDisabled = 0;
        MainHeroControlDisabled = 0;
        MenuEscapeLocked = 0;
        EscapeDisabled = 0;
        GodMode = 0;
        HeroYaw = HeroPitch = HeroYawAccumulator = HeroPitchAccumulator = 0.0f;
        MainHero_Controller.channelA = MainHero_Controller.channelB = PersonAnimChannel();
        for (int k = 0; k < 3; ++k)
            CameraPosition[k] = CameraLookAt[k] = 0.0f;
        DestroySimClock();
        RigFixture::TearDown();
    }
    CEntity& Player() { return *m_manager->GetPlayer(); }
    CEntity& Victim() { return *m_manager->GetEntity(kVictim); }
    CMoverAb& PlayerMover() { return *Player().GetAbility<CMoverAb>(kMoverSlot); }
    CBehaviorAb& VictimBehaviors() { return *Victim().GetAbility<CBehaviorAb>(kBehaviorSlot); }
    // A new game player behaviour as the player's current one (the movement callbacks look there).
    CKQ_PlayerBehavior& HeldPlayer()
    {
        auto* behavior = new CKQ_PlayerBehavior();
        // The ability takes over the behaviour, so callers must not delete it.
        Player().GetAbility<CBehaviorAb>(kBehaviorSlot)->SetCurrentBehavior(behavior);
        return *behavior;
    }
    // The controller's centre (metres).
    phys::Vec3 ControllerCentre()
    {
        const phys::ExtendedVec3& c = PlayerMover().GetController()->getPosition();
        return phys::Vec3(float(c.x), float(c.y), float(c.z));
    }
    // The player at the origin looking from 160 up at the victim's feet 100 ahead along +z; the victim faces
    // the player (its heading, yaw + pi/2, points back along -z).
    void PlaceForFinisher()
    {
        Models[kHero]->position = vector3();
        Models[kVictim]->position = vector3(0.0f, 0.0f, 100.0f);
        // Assigned, not added, so a repeated call undoes any turn a test case made.
        Models[kVictim]->yaw = kPi * 0.5f;
        const float eye[3] = { 0.0f, 160.0f, 0.0f }, at[3] = { 0.0f, 0.0f, 100.0f };
        for (int k = 0; k < 3; ++k) {
            CameraPosition[k] = eye[k];
            CameraLookAt[k] = at[k];
        }
    }
    // One tick of the player's mover and the controllers.
    void MoverTick()
    {
        PlayerMover().Update();
        m_physics.updateControllers();
    }

    // Declared before the manager and so destroyed after it, as the player's controller lives in
    // this scene.
    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
    CEntityManager* m_savedManager = nullptr;
};

} // namespace player_test
