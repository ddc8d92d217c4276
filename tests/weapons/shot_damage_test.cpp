// Damage entry points: Nak models (health, one destruction, their lights) and the main hero hurt by falls.
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/frame_units.h"
#include "effects/world_lights.h"
#include "person_fixture.h"
#include "persons/hero_control.h"
#include "persons/hero_globals.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

namespace {

// Exercises two damage paths through program-wide state. The Nak tests call DamageNakModel
// directly on a two-model table and read back health, second strength, the destroyed flag and
// light bytes. The hero tests drive UpdateHeroControl through a scripted fall and inspect the
// damage event left in the queue, not the hero's health. Model table, map lights, event queue and
// entity manager are globals, so each fixture fills them before a test and empties or restores
// them afterwards.
class NakDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_naks.assign(2, NakModel {});
        for (NakModel& n : m_naks) {
            n.active() = n.loaded() = 1;
            n.set<float>(nakoff::kHealth, 100.0f);
            n.set<float>(nakoff::kSecondDamage, 100.0f);
        }
        // The table borrows the vector's storage, so m_naks must not be resized after this without
        // setting the pointer again.
        NakModels = m_naks.data();
        NakModelCount = 2;
        LevelMaps[0].lights.clear();
    }
    void TearDown() override
    {
        NakModels = nullptr;
        NakModelCount = 0;
        LevelMaps[0].lights.clear();
    }
    // Adds a light to map 0 and overwrites the two bytes that destruction changes. It returns the
    // index because a model's record refers to its lights by index.
    static int32_t Light(uint8_t effect, uint8_t intensity)
    {
        const int32_t i = AddWorldLight(0, { 0, 0, 0 }, { 0, 0, 0 }, 0xffffff, 0, 300, 90, 0, 0, 1, 0);
        GetWorldLight(i)->bytes[worldlight::kEffect] = effect;
        GetWorldLight(i)->bytes[worldlight::kFixedIntensity] = intensity;
        return i;
    }
    std::vector<NakModel> m_naks;
};

TEST_F(NakDamageTest, HealthFallsAndTheModelIsDestroyedOnce)
{
    // The first damage is taken from health and the second from the separate strength. Destruction
    // comes once health is 0 or less, and health is not clamped: 100 - 130 stays at -30.
    struct Case {
        const char* what;
        float damage;
        int second;
        float health;
        float secondStrength;
        uint8_t destroyed;
    };
    const Case cases[] = {
        { "a scratch", 30.0f, 5, 70.0f, 95.0f, 0 },
        { "down to exactly 0", 100.0f, 0, 0.0f, 100.0f, 1 },
        { "below 0", 130.0f, 0, -30.0f, 100.0f, 1 },
    };
    for (const Case& c : cases) {
        // Each case needs fresh models. Without this the damage would add up, and the second case
        // would end at 70 - 100 = -30 instead of 0.
        SetUp();
        DamageNakModel(0, c.damage, 0, c.second);
        EXPECT_FLOAT_EQ(m_naks[0].get<float>(nakoff::kHealth), c.health) << c.what;
        EXPECT_FLOAT_EQ(m_naks[0].get<float>(nakoff::kSecondDamage), c.secondStrength) << c.what;
        EXPECT_EQ(m_naks[0].destroyed(), c.destroyed) << c.what;
        EXPECT_EQ(m_naks[1].destroyed(), 0) << c.what;
    }
    // Indices outside the table change nothing.
    DamageNakModel(-1, 500.0f, 0, 0);
    // Index 2 equals NakModelCount, the first one past the end.
    DamageNakModel(2, 500.0f, 0, 0);
    EXPECT_FLOAT_EQ(m_naks[1].get<float>(nakoff::kHealth), 100.0f);
}

TEST_F(NakDamageTest, DestructionPutsOutOrFlaresTheModelsLightsOnce)
{
    NakModel& nak = m_naks[0];
    nak.bytes[1952] = 1; // main light
    nak.set<int32_t>(2180, Light(0, 255));
    struct Attached {
        uint8_t effect, intensity;
        int32_t step;
        uint8_t effectAfter, intensityAfter;
    };
    // A step of 0 gives effect 8 and leaves the intensity alone; another step gives 11 and is
    // added to it. 250 + 10 stops at 255, where a plain byte would wrap to 4.
    const Attached attached[] = {
        { 3, 200, 0, 8, 200 }, // no step: out
        { 3, 250, 10, 11, 255 }, // raised, saturating
        { 255, 100, 3, 255, 103 }, // a light without effect keeps it
    };
    // Three parallel arrays in the raw record describe the attached lights: a one-byte flag at
    // 1396, then a four-byte light index at 1404 and a four-byte step at 1644.
    for (size_t i = 0; i < std::size(attached); ++i) {
        nak.bytes[1396 + i] = 1;
        nak.set<int32_t>(1404 + 4 * i, Light(attached[i].effect, attached[i].intensity));
        nak.set<int32_t>(1644 + 4 * i, attached[i].step);
    }
    nak.bytes[1396 + 3] = 1;
    nak.set<int32_t>(1404 + 12, 99); // an attached light index outside the list is skipped

    // Health goes 100, 40, -20, so only the second hit destroys the model. A repeated flare on the
    // third would show as 106 instead of 103 on the last attached light.
    DamageNakModel(0, 60.0f, 0, 0);
    EXPECT_EQ(GetWorldLight(nak.get<int32_t>(2180))->bytes[worldlight::kEffect], 0) << "still whole";
    DamageNakModel(0, 60.0f, 0, 0);
    DamageNakModel(0, 60.0f, 0, 0); // already destroyed: no second flare
    EXPECT_EQ(GetWorldLight(nak.get<int32_t>(2180))->bytes[worldlight::kEffect], 8);
    for (size_t i = 0; i < std::size(attached); ++i) {
        const MapLight* l = GetWorldLight(nak.get<int32_t>(1404 + 4 * i));
        EXPECT_EQ(l->bytes[worldlight::kEffect], attached[i].effectAfter) << i;
        EXPECT_EQ(l->bytes[worldlight::kFixedIntensity], attached[i].intensityAfter) << i;
    }
}

// The hero falls through the control update, which tracks the top of the fall and hurts him on landing.
class HeroFallDamageTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Person* p = AllocPerson(0);
        p->inUse = p->draw = p->enabled = 1;
        p->health = 100.0f;
        PersonCount = 1;
        MainHeroIndex = 0;
        // The person has to be in place first, since the manager is sized by PersonCount and
        // attached to Models.
        m_entities = std::make_unique<CEntityManager>(PersonCount);
        m_entities->Attach(Models);
        game.m_pEM = m_entities.get();
        ResetHeroControl();
        m_savedUnits[0] = FrameUnits;
        m_savedUnits[1] = AnimFrameUnits;
        // One unit per update makes the frame counts of the cases independent of real time.
        FrameUnits = AnimFrameUnits = 1.0f;
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        // Queued events point at entities, so the queue is emptied and the game's raw pointer
        // cleared before the manager is destroyed.
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_entities.reset();
        ResetHeroControl();
        HeroPosition = HeroImpulse = HeroMotion = vector3();
        HeroLanded = 1;
        FrameUnits = m_savedUnits[0];
        AnimFrameUnits = m_savedUnits[1];
        PersonFixture::TearDown();
    }
    // Frames in the air from `height`, then the collision move puts the hero on the ground at 0.
    void FallFrom(float height, int framesInAir)
    {
        HeroPosition = vector3(0, height, 0);
        HeroImpulse = vector3();
        HeroLanded = 1;
        UpdateHeroControl(); // standing on the ledge: the top of the fall starts here
        HeroLanded = 0;
        // The height stays put during these updates; they only let falling speed build up. The
        // drop itself comes from the position set afterwards.
        for (int f = 0; f < framesInAir; ++f)
            UpdateHeroControl();
        HeroPosition = vector3(0, 0, 0);
        HeroLanded = 1;
        UpdateHeroControl();
    }
    std::unique_ptr<CEntityManager> m_entities;
    float m_savedUnits[2] = {};
};

TEST_F(HeroFallDamageTest, ALongFallHurtsTheHeroThroughHisEntity)
{
    // Without a player no event is posted, and the cases expecting no damage would pass for the
    // wrong reason.
    ASSERT_NE(m_entities->GetPlayer(), nullptr);
    // Damage needs both a drop of more than 500 and enough speed at landing, so the same 1100 drop
    // hurts after 40 frames but not after one.
    struct Case {
        float height;
        int framesInAir;
        float damage; // 0: none
    };
    const Case cases[] = {
        { 1100.0f, 40, 200.0f }, // (1100 - 500) / 3
        { 500.0f, 40, 0.0f }, // at the limit: nothing
        { 1100.0f, 1, 0.0f }, // set down gently (too slow at the landing)
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        FallFrom(c.height, c.framesInAir);
        const auto& events = GetEventQueue()->Events();
        if (c.damage == 0.0f) {
            EXPECT_TRUE(events.empty()) << c.height << " " << c.framesInAir;
            continue;
        }
        // Stops the test before events[0] is read from an empty list.
        ASSERT_EQ(events.size(), 1u) << c.height;
        auto* damage = static_cast<CDamageEvent*>(events[0]);
        EXPECT_EQ(damage->type, kDamageEvent);
        EXPECT_EQ(damage->target, m_entities->GetPlayer());
        EXPECT_EQ(damage->sender, nullptr);
        EXPECT_FLOAT_EQ(damage->data.amount, c.damage);
        EXPECT_EQ(damage->data.amount2, 0.0f);
        EXPECT_EQ(damage->data.damageKind, 3);
    }
}

TEST(HeroDamage, WithoutPlayerNothingIsPosted)
{
    // There is no fixture here, so the test puts the global manager back itself.
    CEntityManager* saved = game.m_pEM;
    game.m_pEM = nullptr;
    GetEventQueue()->Clear();
    DamageMainHero(50.0f, 1);
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
    game.m_pEM = saved;
}

} // namespace
