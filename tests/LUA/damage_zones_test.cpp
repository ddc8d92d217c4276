// Gas and radiation zones made by scripts in the sample level and run by the game manager's EntityMgr.
#include "LUA/damage_zones.h"
#include "LUA/lua_runtime.h"
#include "core/EntityMgr.h"
#include "core/GameMgr.h"
#include "lua_eval.h"
#include "sample_level_fixture.h"

#include <string>

namespace {

class DamageZoneTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (HasFatalFailure())
            return;
        mgr = game.m_pEntityMgr;
        ASSERT_NE(mgr, nullptr);
        lua.L = L;
    }
    // Occurrences of the text in the log.
    size_t Logged(const std::string& what) const
    {
        const std::string text = m_log.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    EntityMgr* mgr = nullptr;
    LuaEval lua;
};

} // namespace

TEST_F(DamageZoneTest, ZonesLastTheirTimeAtEveryStepSize)
{
    struct Case {
        const char* function;
        float time;
        float step;
        int updates; // the update after which the zone is gone
    };
    const Case cases[] = {
        { "createPoisonGasZone", 0.51f, 1.0f / 60.0f, 31 },
        { "createRadiationZone", 0.51f, 1.0f / 30.0f, 16 },
        { "createPoisonGasZone", 0.51f, 0.05f, 11 },
        { "createRadiationZone", 1.0f, 0.25f, 4 }, // exactly 0 left: finished
        { "createPoisonGasZone", 1.0f, 0.3f, 4 },
        { "createRadiationZone", 2.0f, 5.0f, 1 },
        { "createPoisonGasZone", 0.0f, 1.0f / 60.0f, 1 }, // time 0: gone after its first update
        { "createRadiationZone", -3.0f, 1.0f / 60.0f, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.time) + " s by " + std::to_string(c.step));
        const size_t removables = mgr->selfRemovableCount(), updatables = mgr->updatableCount();
        ASSERT_TRUE(lua.Truth(std::string(c.function) + "(vector3(500, 0, 400), 300, " + std::to_string(c.time)
            + ", 10, 'cloud', 'particles/none.txt')"))
            << lua.error;
        EXPECT_EQ(mgr->selfRemovableCount(), removables + 1);
        EXPECT_EQ(mgr->updatableCount(), updatables + 1);
        for (int k = 1; k < c.updates; ++k) {
            mgr->update(c.step);
            ASSERT_EQ(mgr->selfRemovableCount(), removables + 1) << "gone after update " << k;
        }
        mgr->update(c.step);
        EXPECT_EQ(mgr->selfRemovableCount(), removables);
        EXPECT_EQ(mgr->updatableCount(), updatables);
    }
}

TEST_F(DamageZoneTest, EveryZoneNumbersItsEmitterAndWorksWithoutOne)
{
    // The description gives no emitter: the zones exist without one, each under a name of its own.
    const int32_t first = mgr->runningNumber;
    ASSERT_TRUE(lua.Truth("createPoisonGasZone(vector3(0, 0, 0), 100, 10, 1, 'gas', 'particles/none.txt')"))
        << lua.error;
    ASSERT_TRUE(lua.Truth("createRadiationZone(vector3(0, 0, 0), 100, 10, 1, 'gas', 'particles/none.txt')"))
        << lua.error;
    ASSERT_TRUE(lua.Truth("createPoisonGasZone(vector3(0, 0, 0), 100, 10, 1, 'gas', 'particles/none.txt')"))
        << lua.error;
    EXPECT_EQ(mgr->runningNumber, first + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Logged("emitter &quot;gas" + std::to_string(first + i) + "&quot; could not be made"), 1u) << i;
    EXPECT_FALSE(lua.Run("createPoisonGasZone(vector3(0, 0, 0), 100, 10, 1, 'gas')")); // no description
}

TEST_F(DamageZoneTest, AZoneCountsDownOnlyOnceSetUp)
{
    // Made by code without the script function: inactive, so its time stands still.
    auto* gas = new PoisonGasZone(vector3(1, 2, 3), 4.0f, 0.5f, 7.0f);
    auto* radiation = new RadiationZone(vector3(1, 2, 3), 4.0f, 0.5f, 7.0f);
    EXPECT_EQ(gas->kind, 0);
    EXPECT_EQ(radiation->kind, 2);
    EXPECT_EQ(radiation->radiusSq, 16.0f);
    const size_t removables = mgr->selfRemovableCount();
    for (int k = 0; k < 5; ++k)
        mgr->update(0.25f);
    EXPECT_EQ(mgr->selfRemovableCount(), removables);
    EXPECT_EQ(gas->remaining, 0.5f);
    gas->active = 1;
    mgr->update(0.25f);
    mgr->update(0.25f);
    EXPECT_EQ(mgr->selfRemovableCount(), removables - 1);
    EXPECT_EQ(radiation->remaining, 0.5f);
    // The level's end deletes what is left.
}

TEST_F(DamageZoneTest, NoZoneWithoutALevel)
{
    game.release();
    ASSERT_EQ(game.m_pEntityMgr, nullptr);
    EXPECT_FALSE(lua.Truth("createRadiationZone(vector3(0, 0, 0), 100, 10, 1, 'gas', 'particles/none.txt')"));
    EXPECT_EQ(Logged("createRadiationZone: no level is running"), 1u);
}
