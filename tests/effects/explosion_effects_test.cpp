// An explosion starts its type's emitters at its centre on its first update, once: lit emitters take the light
// at the point as their tint, the others none; a type naming a missing emitter starts the rest.
#include "Entity/SimClock.h"
#include "PhysX/Explosions.h"
#include "emitter_fixture.h"

#include <gtest/gtest.h>

namespace {

class ExplosionEffectsTest : public EmitterTest {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        Write("emitters/flash.emt", SimpleEmitter().File());
        Write("emitters/lit.emt", SimpleEmitter().U8(586, 1).File()); // lit by the scene
        Write("scripts/Explosions/settings.xml", { kTypes, kTypes + sizeof kTypes - 1 });
        CExplosionManager::release();
    }
    void TearDown() override
    {
        CExplosionManager::release();
        GetSimClock().frameStep = 0;
        EmitterTest::TearDown();
    }
    static constexpr char kTypes[]
        = "<Explosions>\n"
          "  <Boom lifeTime=\"1\" scaleSpeed=\"100\" emitter1=\"emitters/flash.emt\" emitter2=\"emitters/none.emt\" "
          "emitter3=\"emitters/lit.emt\"/>\n"
          "</Explosions>\n";
};

TEST_F(ExplosionEffectsTest, FirstUpdateBurstsTheTypesEmittersAtTheCentreOnce)
{
    const gfx::Vector3 at(120.0f, 40.0f, -30.0f);
    CSphericalExplosion boom(at, "Boom");
    ASSERT_EQ(boom.emitters.size(), 3u);
    EXPECT_EQ(NumSmokes, 0u);
    GetSimClock().frameStep = 0.1f;
    boom.update(0.1f);
    EXPECT_EQ(boom.effectsStarted, 1);
    ASSERT_EQ(NumSmokes, 2u) << "the missing emitter is skipped";
    const SmokeEmitter* flash = GetSmokeEmitter(0);
    const SmokeEmitter* lit = GetSmokeEmitter(1);
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(lit, nullptr);
    for (const SmokeEmitter* e : { flash, lit }) {
        EXPECT_EQ(e->active, 1);
        EXPECT_FLOAT_EQ(e->position.x, at.x);
        EXPECT_FLOAT_EQ(e->position.y, at.y);
        EXPECT_FLOAT_EQ(e->position.z, at.z);
    }
    EXPECT_EQ(flash->tint, 0);
    EXPECT_EQ(lit->tint, 1);
    EXPECT_EQ(lit->tintColor1, 0xFFFFFFFFu);
    EXPECT_EQ(lit->tintColor2 >> 24, 0xFFu) << "the light at the point with full alpha";

    boom.update(0.1f);
    EXPECT_EQ(NumSmokes, 2u) << "started once";
}

} // namespace
