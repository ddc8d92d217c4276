// The fire sources' frame update: the flame's light, the harm it does through the damage events to the persons its
// reach and sight take in, the turn towards it, and the relations only the hero's own flame worsens.
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "effects/fire_source_update.h"
#include "effects/fire_sources.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/scene_effects.h"
#include "fire_persons.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "scoped_frame_clock.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class FireSourceUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearFireSources();
        ReleasePersons();
        ResetPersonTables();
        GetEventQueue()->Clear();
        NewDynamicLightCount = 0;
        WeaponFireSource = -1;
        FrameTiming.frameTime = 0.05f;
    }
    void TearDown() override
    {
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_entities.reset();
        m_physics.reset();
        ReleasePersons();
        ResetPersonTables();
        ClearFireSources();
        NewDynamicLightCount = 0;
        WeaponFireSource = -1;
        MainHeroIndex = -1;
        HeroPosition = vector3();
    }

    // Persons standing at the x positions (fire_persons.h); person 0 is the hero when withHero is set.
    void MakePersons(std::initializer_list<float> xs, bool withHero = false)
    {
        ASSERT_NO_FATAL_FAILURE(fire_test::StandPersons(xs));
        for (int i = 0; i < PersonCount; ++i)
            GetPerson(i)->relationClass = 10;
        MainHeroIndex = withHero ? 0 : -1;
        if (withHero)
            HeroPosition = GetPerson(0)->position;
        m_entities = std::make_unique<CEntityManager>(PersonCount);
        m_entities->Attach(Models);
        game.m_pEM = m_entities.get();
    }

    // A flame at the origin (its centre 50 above), marked for this frame as the frame marks it.
    static int Flame(float size, uint32_t colour = 0x00FF8000u)
    {
        const float at[3] = { 0.0f, 0.0f, 0.0f };
        const int slot = AddFireSource(at, size, colour, 50);
        MarkFireSourcesForUpdate();
        return slot;
    }

    std::vector<const CDamageEvent*> DamageTo(int person) const
    {
        const CEntity* target = person == MainHeroIndex ? m_entities->GetPlayer() : m_entities->GetEntity(person);
        std::vector<const CDamageEvent*> found;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kDamageEvent && e->target == target)
                found.push_back(static_cast<const CDamageEvent*>(e));
        return found;
    }

    std::unique_ptr<CEntityManager> m_entities;
    std::unique_ptr<Physics> m_physics;
};

} // namespace

// A flame of size 5 reaches 2 x 5 + 10 = 20 beyond a box: a box of half width 30 is hurt while its centre is at
// most 50 away on x, on either side.
TEST_F(FireSourceUpdateTest, AFlameHurtsThePersonsItsReachTakesIn)
{
    struct Case {
        float x;
        bool hurt;
    };
    const Case cases[] = { { 49.0f, true }, { 50.0f, true }, { 50.5f, false }, { -50.0f, true }, { -51.0f, false },
        { 500.0f, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SetUp();
        MakePersons({ c.x });
        Flame(5.0f);
        UpdateFireSources();
        const auto hits = DamageTo(0);
        ASSERT_EQ(hits.size(), c.hurt ? 1u : 0u);
        if (c.hurt) {
            EXPECT_FLOAT_EQ(hits[0]->data.amount, kFireDamagePerSecond * 0.05f);
            EXPECT_FLOAT_EQ(hits[0]->data.extra[1], 50.0f) << "the flame's centre";
            EXPECT_GT(hits[0]->data.direction.x * c.x, 0.0f) << "pointing away from the flame";
            const vector3 facing = GetPerson(0)->facingDirection;
            EXPECT_LT(facing.x * c.x, 0.0f) << "turned towards the flame";
        }
        TearDown();
    }
}

TEST_F(FireSourceUpdateTest, EachMarkedActiveRecordLightsOnceAndOnlyMarkedLivingPersonsInSightAreHurt)
{
    MakePersons({ 40.0f, -40.0f, 0.0f });
    GetPerson(2)->health = 0.0f; // dead: no harm
    fire_test::AddWall(m_physics, { -20.0f, 90.0f, 0.0f }, { 5.0f, 200.0f, 200.0f }); // hides person 1 from the flame
    const int slot = Flame(5.0f, 0x7F102030u);
    UpdateFireSources();
    EXPECT_EQ(DamageTo(0).size(), 1u);
    EXPECT_TRUE(DamageTo(1).empty()) << "behind the wall";
    EXPECT_TRUE(DamageTo(2).empty()) << "dead";
    ASSERT_EQ(NewDynamicLightCount, 1u);
    EXPECT_EQ(NewDynamicLights[0].colour, 0xFF102030u) << "the kind in the top byte is not a colour";
    EXPECT_FLOAT_EQ(NewDynamicLights[0].position.y, 50.0f);
    EXPECT_EQ(FireSources[slot].updateThisFrame, 0);

    // Unmarked, the record does nothing the next time; an inactive one lights nothing and hurts nobody.
    GetEventQueue()->Clear();
    UpdateFireSources();
    EXPECT_TRUE(DamageTo(0).empty());
    FireSources[slot].active = 0;
    MarkFireSourcesForUpdate();
    UpdateFireSources();
    EXPECT_TRUE(DamageTo(0).empty());
    EXPECT_EQ(NewDynamicLightCount, 1u);
    EXPECT_EQ(FireSources[slot].updateThisFrame, 0);
}

TEST_F(FireSourceUpdateTest, OnlyTheHerosOwnFlameWorsensAttitudesAndItSparesTheHero)
{
    MakePersons({ 0.0f, 40.0f }, true);
    GetPerson(1)->attitudeToHero = 1;
    Flame(5.0f);
    UpdateFireSources();
    EXPECT_EQ(DamageTo(0).size(), 1u) << "a level's flame burns the hero too";
    EXPECT_EQ(GetPerson(1)->attitudeToHero, 1);

    GetEventQueue()->Clear();
    WeaponFireSource = 0;
    MarkFireSourcesForUpdate();
    UpdateFireSources();
    EXPECT_TRUE(DamageTo(0).empty());
    EXPECT_EQ(DamageTo(1).size(), 1u);
    EXPECT_EQ(GetPerson(1)->attitudeToHero, 0);
}
