// The AI doors, on the sample level's niche door (Nak model 5, a leaf at (400, 100, 12) in room A's wall z 0)
// made a two-way door: opening away from the user, self-opening for others than the hero, closing when nobody is
// near, and the script functions.
#include "Entity/Misc/AIObjects.h"
#include "LUA/lua_runtime.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "sample_level_fixture.h"
#include "world/nak_model_table.h"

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
