// The AI doors, on the sample level's niche door (Nak model 5, a leaf at (400, 100, 12) in room A's wall z 0)
// made a two-way door: opening away from the user, self-opening for others than the hero, closing when nobody is
// near, and the script functions; and the level's own door on the soldier's patrol in room B.
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AIObjects.h"
#include "LUA/lua_runtime.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "sample_level_fixture.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

constexpr int kDoorNak = 5;
constexpr int kSoldier = 1;
const vector3 kFar(1300.0f, 0.0f, 460.0f);

class DoorTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        m_door = new AIObjDoor(kDoorNak, 0);
        GetAIObjectManager()->Register(m_door);
        SetMotion(0);
        Place(MainHeroIndex, kFar);
        Place(kSoldier, kFar + vector3(0.0f, 0.0f, 60.0f));
    }
    static void SetMotion(int32_t e) { NakModels[kDoorNak].set<int32_t>(nakoff::kMotion, e); }
    static int32_t Motion() { return NakModels[kDoorNak].get<int32_t>(nakoff::kMotion); }
    static void Place(int person, const vector3& at)
    {
        Person* p = GetPerson(person);
        ASSERT_NE(p, nullptr);
        p->position = at;
    }
    // Runs Lua text in the game's state; its one result as a boolean.
    static bool Lua(const std::string& text)
    {
        lua_State* L = GetLuaState();
        const std::string chunk = "return " + text;
        EXPECT_EQ(LoadScriptText(L, chunk.data(), chunk.size(), "door test"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        const bool result = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return result;
    }
    AIObjDoor* m_door = nullptr;
};

// The leaf swings away from the user: the side of the user and the leaf's state decide the motion; a user on
// the side the open leaf swung to closes it, one on the other side cannot.
TEST_F(DoorTest, UseOpensAwayFromTheUserAndClosesFromTheSideItSwungTo)
{
    const vector3 room(400, 0, 200), behind(400, 0, -200), east(600, 0, 200), west(200, 0, 200);
    struct Case {
        int32_t motion; // the leaf's state before the use (0 closed, 5 open A, 6 open B)
        vector3 user;
        bool canUse;
        int32_t motionAfter;
        int32_t stateAfter;
    };
    const Case cases[] = {
        { 0, room, true, 1, AIObjDoor::Open }, { 0, behind, true, 3, AIObjDoor::Open },
        { 5, east, true, 2, AIObjDoor::Closed }, { 5, west, false, 5, AIObjDoor::Open },
        { 6, east, true, 4, AIObjDoor::Closed }, { 6, west, false, 6, AIObjDoor::Open },
        { 1, room, false, 1, AIObjDoor::Open }, // still opening
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.motion << " from " << c.user.x << ", " << c.user.z);
        m_door->SetLocked(false);
        if (c.motion != 0)
            m_door->OpenTo(1);
        SetMotion(c.motion);
        EXPECT_EQ(m_door->CanUse(c.user), c.canUse);
        m_door->Use(c.user);
        EXPECT_EQ(Motion(), c.motionAfter);
        EXPECT_EQ(m_door->GetState(), c.stateAfter);
    }
    // A locked door is never usable and does not move.
    SetMotion(0);
    m_door->SetLocked(true);
    EXPECT_FALSE(m_door->CanUse(room));
    m_door->Use(room);
    EXPECT_EQ(Motion(), 0);
    EXPECT_EQ(m_door->GetState(), AIObjDoor::Locked);
}

// Another person near the closed door opens it; the hero standing there does not, but keeps it open; with
// nobody near the open door closes.
TEST_F(DoorTest, ADoorOpensForOthersThanTheHeroAndClosesWhenNobodyIsNear)
{
    ASSERT_FALSE(Lua("setAIDoorRadius(5, 150)"));
    EXPECT_FLOAT_EQ(m_door->GetRadius(), 150.0f);
    Place(MainHeroIndex, { 350, 0, 100 });
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(m_door->GetState(), AIObjDoor::Closed);
    EXPECT_EQ(Motion(), 0);

    Place(kSoldier, { 420, 0, 100 });
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(m_door->GetState(), AIObjDoor::Open);
    EXPECT_EQ(Motion(), 1); // away from the soldier, into the niche
    EXPECT_TRUE(Lua("isAIDoorOpened(5)"));

    SetMotion(5); // the leaf has swung open
    Place(kSoldier, kFar);
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(Motion(), 5); // the hero keeps it open

    Place(MainHeroIndex, kFar);
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(m_door->GetState(), AIObjDoor::Closed);
    EXPECT_EQ(Motion(), 2);
    EXPECT_TRUE(Lua("isAIDoorClosed(5)"));
}

// The script functions: a lock stops self-opening; unlocking an open door leaves the leaf open and no automatic
// closing follows; the right-hand opening works only on a closed door; the queries answer for the first door
// of the Nak model; an unknown Nak model answers false.
TEST_F(DoorTest, ScriptFunctionsLockOpenAndAskTheFirstDoorOfTheModel)
{
    ASSERT_FALSE(Lua("setAIDoorRadius(5, 150)"));
    Lua("setAIDoorLock(5, true)");
    EXPECT_TRUE(Lua("isAIDoorLocked(5)"));
    Place(kSoldier, { 420, 0, 100 });
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(Motion(), 0);
    Lua("openAIDoorRight(5)");
    EXPECT_EQ(Motion(), 0);

    Lua("setAIDoorLock(5, false)");
    EXPECT_TRUE(Lua("isAIDoorClosed(5)"));
    Place(kSoldier, kFar);
    Lua("openAIDoorRight(5)");
    EXPECT_EQ(Motion(), 3);
    EXPECT_TRUE(Lua("isAIDoorOpened(5)"));
    SetMotion(6);
    Lua("openAIDoorLeft(5)");
    EXPECT_EQ(Motion(), 6);

    Lua("setAIDoorLock(5, false)"); // closed in name, the leaf stays open
    EXPECT_TRUE(Lua("isAIDoorClosed(5)"));
    m_door->Update(1.0f / 60.0f);
    EXPECT_EQ(Motion(), 6);

    auto* second = new AIObjDoor(kDoorNak, 0);
    GetAIObjectManager()->Register(second);
    second->SetLocked(true);
    EXPECT_FALSE(Lua("isAIDoorLocked(5)"));
    Lua("setAIDoorPortalNumber(5, 3)");
    EXPECT_EQ(second->GetPortals(), std::vector<uint32_t> { 3 });
    EXPECT_FALSE(Lua("isAIDoorOpened(4)"));
    EXPECT_FALSE(Lua("isAIDoorClosed(4)"));
}

} // namespace

namespace {

// The door the level start makes across the soldier's patrol in room A (the scene's last Nak model).
constexpr int kAIDoorNak = 9;

bool CollisionOff(int nak)
{
    GameDynamicBody* body = Physics::current() ? Physics::current()->findNakDynamicBody(unsigned(nak)) : nullptr;
    phys::Actor* actor = body ? body->getActor() : nullptr;
    return actor && actor->getNbShapes() > 0 && (actor->getShapes()[0]->getFlags() & phys::kShapeDisableCollision) != 0;
}

// The door the level start made of that Nak model; null when it made none.
AIObjDoor* LevelDoor()
{
    std::vector<SpecAIObject*> doors;
    if (!GetAIObjectManager()->GetAll(AIObjectType::Door, doors))
        return nullptr;
    for (SpecAIObject* object : doors)
        if (static_cast<AIObjDoor*>(object)->GetNakIndex() == kAIDoorNak)
            return static_cast<AIObjDoor*>(object);
    return nullptr;
}

} // namespace

// The level's own door: a two-way door made from its Nak model's door mesh, with a body. It opens for the
// soldier coming near, its leaf swings open through the mesh's clips, it lets him through a second after it
// opened, and it swings shut once he is gone.
TEST_F(DoorTest, TheLevelsDoorOpensForTheSoldierAndShutsBehindHim)
{
    AIObjDoor* door = LevelDoor();
    ASSERT_NE(door, nullptr) << "the level start made a door of Nak model " << kAIDoorNak;
    EXPECT_EQ(door->GetKind(), 0);
    EXPECT_TRUE(door->IsSelfOpening());
    EXPECT_EQ(door->GetState(), AIObjDoor::Closed);
    NakModel& leaf = NakModels[kAIDoorNak];
    const gfx::Vector3 at = leaf.position();
    EXPECT_FLOAT_EQ(at.x, 700.0f);
    EXPECT_FLOAT_EQ(at.z, 350.0f); // the hinge
    ASSERT_NE(Physics::current()->findNakDynamicBody(unsigned(kAIDoorNak)), nullptr);
    EXPECT_FALSE(CollisionOff(kAIDoorNak));

    // One frame of the door and its leaf at 30 frames a second.
    auto frame = [&] {
        door->Update(1.0f / 30.0f);
        AdvanceNakAnimation(kAIDoorNak, 1.0f);
    };
    // Both at the end of room B, beyond the door's reach.
    Place(MainHeroIndex, kFar);
    Place(kSoldier, kFar + vector3(0.0f, 0.0f, 60.0f));
    frame();
    EXPECT_EQ(door->GetState(), AIObjDoor::Closed);
    EXPECT_EQ(leaf.get<int32_t>(nakoff::kMotion), 0);

    // The soldier comes along his way through the doorway.
    Place(kSoldier, { 800.0f, 0.0f, 400.0f });
    frame();
    EXPECT_EQ(door->GetState(), AIObjDoor::Open);
    const int32_t opening = leaf.get<int32_t>(nakoff::kMotion);
    ASSERT_TRUE(opening == 1 || opening == 3) << opening;
    for (int f = 0; f < 25; ++f)
        frame();
    EXPECT_EQ(leaf.get<int32_t>(nakoff::kMotion), opening == 1 ? 5 : 6) << "swung open and held";
    EXPECT_FALSE(CollisionOff(kAIDoorNak)) << "less than a second open";
    for (int f = 0; f < 10; ++f)
        frame();
    EXPECT_TRUE(CollisionOff(kAIDoorNak)) << "open for more than a second: he passes";

    // He walks back to the end of room B: the door swings shut and blocks the way again.
    Place(kSoldier, kFar);
    frame();
    EXPECT_EQ(door->GetState(), AIObjDoor::Closed);
    EXPECT_EQ(leaf.get<int32_t>(nakoff::kMotion), opening == 1 ? 2 : 4);
    EXPECT_FALSE(CollisionOff(kAIDoorNak));
    for (int f = 0; f < 25; ++f)
        frame();
    EXPECT_EQ(leaf.get<int32_t>(nakoff::kMotion), 0) << "swung shut";
}

// However the frames divide the first second open (steps that add up to exactly one second among them), the
// door lets the soldier through once that second is over, and keeps letting him through.
TEST_F(DoorTest, TheLevelsDoorLetsTheSoldierThroughAfterASecondAtAnyFrameStep)
{
    AIObjDoor* door = LevelDoor();
    ASSERT_NE(door, nullptr);
    for (const float step : { 1.0f / 30.0f, 1.0f / 60.0f, 0.125f, 0.25f, 0.5f }) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        Place(MainHeroIndex, kFar);
        Place(kSoldier, kFar + vector3(0.0f, 0.0f, 60.0f));
        for (int f = 0; f < 60
             && (door->GetState() != AIObjDoor::Closed || NakModels[kAIDoorNak].get<int32_t>(nakoff::kMotion) != 0);
             ++f) {
            door->Update(1.0f / 30.0f);
            AdvanceNakAnimation(kAIDoorNak, 1.0f);
        }
        ASSERT_EQ(door->GetState(), AIObjDoor::Closed);
        Place(kSoldier, { 800.0f, 0.0f, 400.0f });
        const int frames = int(std::ceil(1.0f / step));
        for (int f = 0; f < frames; ++f)
            door->Update(step);
        for (int f = 0; f < 3; ++f) {
            door->Update(step);
            EXPECT_TRUE(CollisionOff(kAIDoorNak)) << "past a second open, frame " << f;
        }
    }
}
