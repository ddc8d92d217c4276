// The change of the hero's person model with the weapon, on the sample level: its hero grid has the knife at
// group 0 slot 5, the pistol at group 1 slot 2 and the rifle at group 2 slot 5.
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "core/level_flow.h"
#include "map_fixture.h"
#include "persons/anim_channels.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_view.h"
#include "persons/level_reset.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/map_scene.h"
#include "weapons/bullets.h"
#include "weapons/hero_switch.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class HeroPersonSwitchTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        UseRepositoryData();
        ResetHeroControl();
        m_savedUnits[0] = FrameUnits;
        m_savedUnits[1] = AnimFrameUnits;
        FrameUnits = AnimFrameUnits = 1.0f;
        HeroWeaponSlots = HeroWeaponState();
        EnumerateTools(); // the program's start-up scan
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        ReleaseNakModels();
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        PhysXOption = m_savedPhysics;
        FrameUnits = m_savedUnits[0];
        AnimFrameUnits = m_savedUnits[1];
        MapFixture::TearDown();
    }
    static int SlotPerson(int group, int slot) { return HeroWeaponSlots.slots[group][slot].person; }
    float m_savedUnits[2] = {};
    uint8_t m_savedPhysics = 0;
};

} // namespace

TEST_F(HeroPersonSwitchTest, ImmediateSwitchCarriesTheHeroOverToTheWeaponsPerson)
{
    const int old = MainHeroIndex;
    const int pistol = SlotPerson(1, 2);
    ASSERT_GE(pistol, 0);
    ASSERT_NE(pistol, old);
    Person* from = GetPerson(old);
    from->yaw = 1.25f;
    from->position = vector3(120.0f, 10.0f, 340.0f);
    from->toolEntries[3] = { 9912, 7 };
    MainHero_Controller.primaryBusy = MainHero_Controller.secondaryBusy = 1;

    EXPECT_TRUE(SwitchMainHeroPerson(1, 2, false));

    ASSERT_EQ(MainHeroIndex, pistol);
    const Person* to = GetPerson(pistol);
    EXPECT_FLOAT_EQ(to->yaw, 1.25f);
    EXPECT_TRUE(to->position == vector3(120.0f, 10.0f, 340.0f));
    EXPECT_EQ(to->toolEntries[3].id, 9912);
    EXPECT_EQ(to->toolEntries[3].count, 7);
    EXPECT_EQ(from->inUse, 0);
    EXPECT_EQ(to->inUse, 1);
    EXPECT_EQ(HeroWeaponSlots.group, 1);
    EXPECT_EQ(HeroWeaponSlots.slot, 2);
    EXPECT_EQ(HeroSwitchPending, 0);
    EXPECT_EQ(HeroPreviousPerson, old);
    EXPECT_EQ(MainHero_Controller.primaryBusy, 0);
    EXPECT_EQ(MainHero_Controller.secondaryBusy, 0);
    ASSERT_NE(game.m_pEM, nullptr);
    const CEntity* player = game.m_pEM->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetPerson(), to);
    EXPECT_EQ(player->GetPersonSlot(), pistol);
}

TEST_F(HeroPersonSwitchTest, DeferredSwitchWaitsForTheFrameCodeToComplete)
{
    const int old = MainHeroIndex;
    const int rifle = SlotPerson(2, 5);
    ASSERT_GE(rifle, 0);
    ASSERT_NE(rifle, old);
    EXPECT_TRUE(SwitchMainHeroPerson(2, 5, true));
    EXPECT_EQ(MainHeroIndex, old) << "the hero stays until its switch-out clip has played";
    EXPECT_EQ(HeroSwitchPending, 1);
    EXPECT_EQ(HeroSwitchTarget, rifle);
    EXPECT_EQ(HeroPreviousPerson, old);
    EXPECT_EQ(GetPerson(old)->animBank, 0u);
    // The sample's clip set has no switch-out clip: the frame code finds channel B idle and completes.
    for (int frame = 0; frame < 600 && HeroSwitchPending; ++frame)
        UpdateHeroControl();
    EXPECT_EQ(HeroSwitchPending, 0);
    EXPECT_EQ(MainHeroIndex, rifle);
    EXPECT_EQ(GetPerson(old)->inUse, 0);
    EXPECT_EQ(GetPerson(rifle)->inUse, 1);
    EXPECT_EQ(HeroWeaponSlots.group, 2);
    EXPECT_EQ(HeroWeaponSlots.slot, 5);
    EXPECT_EQ(game.m_pEM->GetPlayer()->GetPerson(), GetPerson(rifle));
}

// An empty slot, a pair outside the table or the hero's own slot change nothing but the two busy bytes.
TEST_F(HeroPersonSwitchTest, EmptySlotOrTheHerosOwnPersonOnlyClearsTheBusyBytes)
{
    const int hero = MainHeroIndex;
    int ownGroup = -1, ownSlot = -1;
    for (int g = 0; g < kHeroWeaponGroups && ownGroup < 0; ++g)
        for (int s = 0; s < kHeroWeaponGroupSlots; ++s)
            if (SlotPerson(g, s) == hero) {
                ownGroup = g;
                ownSlot = s;
                break;
            }
    struct Case {
        int group, slot;
    };
    std::vector<Case> cases = { { 9, 31 }, { -1, 0 }, { 0, 32 }, { 10, 0 } };
    if (ownGroup >= 0)
        cases.push_back({ ownGroup, ownSlot });
    ASSERT_EQ(SlotPerson(9, 31), -1);
    Person* p = GetPerson(hero);
    p->position = vector3(50.0f, 0.0f, 60.0f);
    p->yaw = 0.5f;
    const int32_t group = HeroWeaponSlots.group, slot = HeroWeaponSlots.slot;
    const int32_t clipA = p->channels[kChannelA].anim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group * 100 + c.slot);
        MainHero_Controller.primaryBusy = MainHero_Controller.secondaryBusy = 1;
        EXPECT_TRUE(SwitchMainHeroPerson(c.group, c.slot, c.slot % 2 == 1));
        EXPECT_EQ(MainHero_Controller.primaryBusy, 0);
        EXPECT_EQ(MainHero_Controller.secondaryBusy, 0);
        EXPECT_EQ(MainHeroIndex, hero);
        EXPECT_EQ(HeroSwitchPending, 0);
        EXPECT_EQ(HeroWeaponSlots.group, group);
        EXPECT_EQ(HeroWeaponSlots.slot, slot);
        EXPECT_TRUE(p->position == vector3(50.0f, 0.0f, 60.0f));
        EXPECT_FLOAT_EQ(p->yaw, 0.5f);
        EXPECT_EQ(p->channels[kChannelA].anim, clipA);
        EXPECT_EQ(p->inUse, 1);
    }
}

// The hero's shot starts at the muzzle of the weapon he is drawn with: in front of his eye, at the height of his
// hands, not at his feet.
TEST_F(HeroPersonSwitchTest, HeroWithThePistolShootsFromItsMuzzle)
{
    ASSERT_NE(D3DDevice, nullptr); // the fixture's recording device
    const uint8_t savedRenderer = RendererMode;
    RendererMode = 1;
    HeroHealth = 100.0f;
    std::strcpy(LevelName, "sample/sample.txt");
    ASSERT_TRUE(SwitchMainHeroPerson(1, 2, false));
    Person* hero = GetPerson(MainHeroIndex);
    ASSERT_EQ(hero->toolState.toolId, 9912);
    for (int i = 0; i < 3; ++i) {
        CameraBeginFrame();
        UpdateHeroViewAngles();
        UpdateHeroControl();
        CameraUpdateView();
    }
    D3DDevice->SetTransform(gfx::TS_VIEW, &ViewMatrix.m[0][0]); // as the scene pass leaves it
    DrawHeroModel(MainHeroIndex); // the frame before leaves the scene's projection on the device
    const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const vector3 feet = hero->position;
    ASSERT_GT(eye.y - feet.y, 140.0f);
    const vector3 look = vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]) - eye;

    // What the pistol's shot does: a bullet from the eye with an anchor for the muzzle, and the flash.
    const int slot = SpawnBullet(eye, look, 1.0f, 10.0f, MainHeroIndex, 0, FreeBulletAnchor(MainHeroIndex), 9912, 0.0f,
        1.0f, 1, 2.0f, 150.0f, 0xFFC08000u, 0);
    StartMuzzleFlash(MainHeroIndex, false, 9912);
    ASSERT_EQ(hero->flashOn[0], 1);
    DrawHeroModel(MainHeroIndex);

    const vector3 start(Bullets[slot].position[0], Bullets[slot].position[1], Bullets[slot].position[2]);
    EXPECT_TRUE(start == hero->muzzlePoints[0]);
    const vector3 fromEye = start - eye;
    EXPECT_GT(start.y - feet.y, 100.0f) << "at the hands, not the feet";
    EXPECT_LT(start.distance(eye), 80.0f) << "close to the eye";
    EXPECT_GT(fromEye.dot(look), 0.0f) << "in front of the eye";
    RendererMode = savedRenderer;
}
