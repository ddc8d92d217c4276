// The explosion pool: records taken and freed, the one blast with its fall-off on Nak models, persons and the
// main hero, and the mines that explode or leap.
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "effects/frame_lights.h"
#include "effects/screen_quake.h"
#include "person_fixture.h"
#include "persons/camera.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "weapons/bullets.h"
#include "weapons/explosions.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "weapons/weapon_pools.h"
#include "world/legacy_collision.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Byte offset into a Nak model record, used like the nakoff offsets. The float there sizes a
// destroyed mine's explosion: the mine test stores 100.7 and expects a radius of 402.8 (four times
// the value) and a damage of 100 (its whole part).
constexpr size_t kBlastValue = 1752;

float Length(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Points the game's globals at data the fixture owns: m_naks backs NakModels and m_entities backs
// game.m_pEM. A test places its targets, requests explosions and then calls UpdateExplosions(),
// since a request only fills a pool record and the harm is done by the update.
class ExplosionTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        ClearExplosions();
        // A fixed clock makes start and end times exact: an explosion added now with duration 0.5
        // runs out at 10.5.
        GameTime = 10.0f;
        m_naks.assign(3, NakModel {});
        // NakModels is a raw pointer into the vector, so m_naks must not grow or be reassigned
        // while a test runs. The count stays 0 until Nak() fills a record.
        NakModels = m_naks.data();
        NakModelCount = 0;
        GetEventQueue()->Clear();
        ScreenQuake = ScreenQuakeState {};
        ScriptCameraActive = 0;
        HeroImpulse = vector3();
        NewDynamicLightCount = 0;
    }
    void TearDown() override
    {
        ClearExplosions();
        GetEventQueue()->Clear();
        // The global is cleared before the manager is destroyed, so game.m_pEM never points at a
        // dead object.
        game.m_pEM = nullptr;
        m_entities.reset();
        NakModels = nullptr;
        NakModelCount = 0;
        // Shrapnel goes into the global bullet pool, which outlives the fixture, so it is emptied
        // here for the next test.
        for (Bullet& b : Bullets)
            b.active = 0;
        BulletCount = 0;
        HeroPosition = HeroImpulse = vector3();
        ScreenQuake = ScreenQuakeState {};
        NewDynamicLightCount = 0;
        PersonFixture::TearDown();
    }

    // Rebuilds record n from scratch as a live, drawn cube with 1000 health and a second damage
    // value of 100, so a loop can call it again for a fresh target. n must be 0 to 2, the size of
    // m_naks. The returned reference points into that vector.
    NakModel& Nak(int n, const vector3& at, float half)
    {
        NakModel& r = m_naks[size_t(n)];
        r = NakModel {};
        r.active() = r.drawFlag() = r.loaded() = 1;
        r.setPosition(at);
        r.setHalfExtent(vector3(half, half, half));
        r.set<float>(nakoff::kHealth, 1000.0f);
        r.set<float>(nakoff::kSecondDamage, 100.0f);
        // The count only grows, so filling record 0 again does not hide records 1 and 2.
        NakModelCount = std::max(NakModelCount, n + 1);
        return r;
    }

    // The hero (person 0, with no box) and persons 1 and 2 driven by entities, their boxes 150 each way.
    void MakePersons()
    {
        for (int i = 0; i < 3; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = p->draw = p->enabled = 1;
            p->relationClass = i == 0 ? 0 : 10;
            // Everyone starts 9000 from the origin, beyond both the blasts set off there and the
            // 3000 reach of the quake. A test then moves in only the person it wants hit.
            p->position = vector3(0.0f, 0.0f, 9000.0f);
            if (i != 0) {
                p->boxMin = vector3(-150.0f, -150.0f, -150.0f);
                p->boxMax = vector3(150.0f, 150.0f, 150.0f);
            }
        }
        PersonCount = 3;
        MainHeroIndex = 0;
        HeroPosition = vector3(0.0f, 0.0f, 9000.0f);
        // The manager is sized from PersonCount, so the persons must be allocated and counted
        // first.
        m_entities = std::make_unique<CEntityManager>(PersonCount);
        m_entities->Attach(Models);
        game.m_pEM = m_entities.get();
    }

    // The damage events of the last update, by target.
    std::vector<CDamageEvent*> DamageTo(CEntity* target) const
    {
        std::vector<CDamageEvent*> found;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kDamageEvent && e->target == target)
                found.push_back(static_cast<CDamageEvent*>(e));
        return found;
    }

    // Requests a blast at the origin lasting one second, so its record is still active after the
    // update that blasts. The default owner of -1 means nobody.
    static void Boom(float radius, float damage, int spareMines = 0, float vehicleDamage = 0.0f, int owner = -1)
    {
        AddExplosion(vector3(0, 0, 0), radius, damage, 1.0f, owner, 0xff782010u, spareMines, 0, vehicleDamage);
    }

    std::vector<NakModel> m_naks;
    std::unique_ptr<CEntityManager> m_entities;
};

TEST_F(ExplosionTest, TheLowestFreeRecordIsTakenAndAFullPoolDropsTheRequest)
{
    // One request more than the pool holds: x values 0 to 255 fill the 256 records, and the last
    // record must still hold 255 afterwards.
    for (int i = 0; i < kExplosionPoolSize + 1; ++i)
        AddExplosion(vector3(float(i), 0, 0), 100.0f, 10.0f, 1.0f, -1, 0, 0, 0, 0.0f);
    EXPECT_EQ(Explosions[kExplosionPoolSize - 1].position.x, 255.0f) << "the 257th is dropped";
    // Two gaps are opened, the higher one first, so a pool that reused the first freed record
    // would pick 7 and fail here. Record 3 must be taken and 7 left free.
    Explosions[7].active = 0;
    Explosions[3].active = 0;
    AddExplosion(vector3(-1, 0, 0), 50.0f, -20.0f, 2.0f, 4, 0xff00ff00u, 1, 1, 3.0f);
    const Explosion& e = Explosions[3];
    EXPECT_EQ(e.position.x, -1.0f);
    EXPECT_EQ(e.startTime, 10.0f);
    EXPECT_EQ(e.radiusSq, 2500.0f);
    EXPECT_EQ(e.damagePending, 1);
    EXPECT_EQ(e.blasted, 0);
    EXPECT_EQ(e.damage, 0u) << "a negative damage does nothing rather than wrapping to four billion";
    EXPECT_EQ(e.owner, 4);
    EXPECT_EQ(e.vehicleDamage, 3.0f);
    EXPECT_EQ(Explosions[7].active, 0);
}

TEST_F(ExplosionTest, BlastsInItsFirstUpdateThenOnlyLightsUntilItsTimeIsUp)
{
    NakModel& crate = Nak(0, vector3(0, 0, 0), 50.0f);
    AddExplosion(vector3(0, 0, 0), 200.0f, 50.0f, 0.0f, -1, 0xffffffffu, 0, 0, 0.0f); // duration 0
    AddExplosion(vector3(0, 0, 0), 200.0f, 50.0f, 0.5f, -1, 0xffffffffu, 0, 0, 0.0f);
    // The zero-duration explosion has already run out by now, yet it must still blast once before
    // it is freed. At the centre each blast takes twice its damage of 50, so two of them bring the
    // crate from 1000 to 800.
    GameTime = 10.03f; // the next frame
    UpdateExplosions();
    EXPECT_FLOAT_EQ(crate.get<float>(nakoff::kHealth), 800.0f) << "each blasted once";
    EXPECT_EQ(Explosions[0].active, 0) << "duration 0: freed in the blast update";
    EXPECT_EQ(Explosions[1].active, 1);
    EXPECT_EQ(Explosions[1].damagePending, 0);
    EXPECT_EQ(NewDynamicLightCount, 0u) << "no light in the blast frame";

    GameTime = 10.4f;
    UpdateExplosions();
    EXPECT_FLOAT_EQ(crate.get<float>(nakoff::kHealth), 800.0f) << "no second blast";
    EXPECT_EQ(NewDynamicLightCount, 1u);
    GameTime = 10.6f;
    // The light count is not reset between updates, so it rises from 1 to 2 here, which shows that
    // the expired explosion lights once more before its record is freed.
    UpdateExplosions(); // time is up: the last light, then free
    EXPECT_EQ(NewDynamicLightCount, 2u);
    EXPECT_EQ(Explosions[1].active, 0);
}

// The fall-off is 1 - distance / (radius + 100). With radius 200 a model 150 away gets 1 - 150 /
// 300 = 0.5. It loses twice the damage times that, 0.5 * 2 * 50 = 50 health.
TEST_F(ExplosionTest, NakModelsFallOffWithDistanceAndMinesAreSparedOnlyWhenAsked)
{
    struct Case {
        const char* what;
        vector3 at;
        float half;
        uint8_t mine, shown;
        int spareMines;
        float k; // expected fall-off, 0: untouched
    };
    // Two conditions are tested apart. Half extents of 150 keep the box within the radius of 200,
    // so the cases at 299 and 300 depend on distance alone. At z 260 with half extent 50 the box
    // begins at 210, outside the radius, so the model is untouched although the distance formula
    // alone would give about 0.13.
    const Case cases[] = {
        { "at the centre", { 0, 0, 0 }, 50, 0, 1, 0, 1.0f },
        { "halfway to radius + 100", { 150, 0, 0 }, 50, 0, 1, 0, 0.5f },
        { "just inside radius + 100", { 299, 0, 0 }, 150, 0, 1, 0, 1.0f / 300.0f },
        { "exactly at radius + 100", { 300, 0, 0 }, 150, 0, 1, 0, 0.0f },
        { "outside the box though near", { 0, 0, 260 }, 50, 0, 1, 0, 0.0f },
        { "hidden", { 0, 0, 0 }, 50, 0, 0, 0, 0.0f },
        { "a mine of a Nak explosion", { 0, 0, 0 }, 50, 1, 1, 1, 0.0f },
        { "a mine of a script explosion", { 0, 0, 0 }, 50, 1, 1, 0, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NakModel& r = Nak(0, c.at, c.half);
        r.bytes[nakoff::kMineKind] = c.mine;
        r.drawFlag() = c.shown;
        ClearExplosions();
        Boom(200.0f, 50.0f, c.spareMines, 10.0f);
        UpdateExplosions();
        EXPECT_NEAR(r.get<float>(nakoff::kHealth), 1000.0f - c.k * 100.0f, 1e-3f);
        // The second damage value drops by twice the vehicle damage of 10 times the fall-off, cut
        // to a whole number: 20 at the centre, 10 halfway, and 0 at 299, where 20 / 300 is below
        // 1.
        EXPECT_NEAR(r.get<float>(nakoff::kSecondDamage), 100.0f - float(int(c.k * 20.0f)), 1e-3f);
        EXPECT_NEAR(r.get<float>(nakoff::kKnockPower), c.k * 25500.0f, 1e-2f);
        // A blast marks the model with 2, while a leaping mine marks itself with 1.
        EXPECT_EQ(r.bytes[nakoff::kKnocked], c.k > 0.0f ? 2 : 0);
        if (c.k > 0.0f) {
            const vector3 u = vector3(r.knockDirection());
            EXPECT_NEAR(Length(u), 1.0f, 1e-5f);
            // The lift also gives a model exactly at the blast point a direction, as its plain
            // offset would be zero and could not be normalised.
            EXPECT_GT(u.y, 0.0f) << "lifted 50 above the centre";
            // 87 is just above 50 * sqrt(3) = 86.6, the farthest corner when each axis is jittered
            // by up to 50.
            EXPECT_LE(Length(vector3(r.vec3(nakoff::kKnockOrigin)) - c.at), 87.0f) << "knock point jittered by 50";
        }
    }
}

// The model stands midway, 100 from each blast, so each fall-off is 2/3 and the powers add up to 2
// * 2/3 * 25500 = 34000. The sideways parts cancel and only the upward lift is left, scaled back
// to unit length. Zero damage still knocks.
TEST_F(ExplosionTest, TwoBlastsInOneFrameAddTheirKnocksAndAverageTheDirections)
{
    NakModel& r = Nak(0, vector3(100, 0, 0), 50.0f);
    AddExplosion(vector3(0, 0, 0), 200.0f, 0.0f, 1.0f, -1, 0, 0, 0, 0.0f);
    AddExplosion(vector3(200, 0, 0), 200.0f, 0.0f, 1.0f, -1, 0, 0, 0, 0.0f);
    UpdateExplosions();
    const float k = 1.0f - 100.0f / 300.0f;
    EXPECT_NEAR(r.get<float>(nakoff::kKnockPower), 2.0f * k * 25500.0f, 0.05f);
    const vector3 u = vector3(r.knockDirection());
    EXPECT_NEAR(u.x, 0.0f, 1e-5f) << "pushed from both sides";
    EXPECT_NEAR(u.y, 1.0f, 1e-5f);
}

// Persons follow the same fall-off and box rule as Nak models, but the damage arrives as an event
// in the queue instead of being taken from a health field.
TEST_F(ExplosionTest, PersonsAreDamagedAndPushedByTheFalloff)
{
    MakePersons();
    CEntity* victim = m_entities->GetEntity(1);
    ASSERT_NE(victim, nullptr);
    struct Case {
        const char* what;
        vector3 at;
        float half; // of the box
        uint8_t excluded;
        float k; // 0: untouched
    };
    const Case cases[] = {
        { "at the centre", { 0, 0, 0 }, 150, 0, 1.0f },
        { "halfway", { 150, 0, 0 }, 150, 0, 0.5f },
        { "just inside radius + 100", { 299, 0, 0 }, 150, 0, 1.0f / 300.0f },
        { "exactly at radius + 100", { 300, 0, 0 }, 150, 0, 0.0f },
        { "outside the box though near", { 0, 0, 250 }, 10, 0, 0.0f },
        { "excluded", { 0, 0, 0 }, 150, 1, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Person& p = *Models[1];
        p.position = c.at;
        p.boxMin = vector3(-c.half, -c.half, -c.half);
        p.boxMax = vector3(c.half, c.half, c.half);
        p.excluded = c.excluded;
        // Push, events and explosions are all reset, or leftovers from a hit case would show up in
        // the untouched ones.
        p.pushVelocity = vector3();
        GetEventQueue()->Clear();
        ClearExplosions();
        Boom(200.0f, 50.0f, 0, 0.0f, 2);
        UpdateExplosions();
        const auto hits = DamageTo(victim);
        if (c.k == 0.0f) {
            EXPECT_TRUE(hits.empty());
            EXPECT_EQ(Length(p.pushVelocity), 0.0f);
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        const float hit = c.k * 100.0f;
        EXPECT_NEAR(hits[0]->data.amount, hit, 1e-3f);
        EXPECT_EQ(hits[0]->data.damageKind, 2);
        EXPECT_EQ(hits[0]->sender, m_entities->GetEntity(2)) << "the owner is the attacker";
        EXPECT_NEAR(hits[0]->data.force, c.k * 6375.0f, 1e-2f) << "the ragdoll's share when the blast kills";
        // The push uses the fall-off twice, once directly and once through the hit: halfway it is
        // 0.5 * 50 * 0.3 = 7.5. At the centre it just reaches the cap of 30.
        EXPECT_NEAR(Length(p.pushVelocity), std::min(c.k * hit * 0.3f, 30.0f), 1e-4f);
        EXPECT_GT(p.pushVelocity.y, 0.0f);
    }
    EXPECT_TRUE(DamageTo(m_entities->GetPlayer()).empty()) << "the hero stood far away";
}

// Person 0 exists here and is the main hero, so the empty sender comes from the owner value and
// not from a missing person.
TEST_F(ExplosionTest, AnOwnerOfZeroIsNotTakenAsTheAttacker)
{
    MakePersons();
    Models[1]->position = vector3(0, 0, 0);
    Boom(200.0f, 50.0f, 0, 0.0f, 0);
    UpdateExplosions();
    const auto hits = DamageTo(m_entities->GetEntity(1));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->sender, nullptr);
}

// The quake fades over 3000 by its own formula, (1 - distance / 3000) * 50, so at 100 it is about
// 48.3. Damage and knock keep the short reach of radius + 100, so at 2999 the hero feels only a
// faint quake. An active script camera suppresses all three.
TEST_F(ExplosionTest, TheHeroQuakesWithin3000AndIsHurtAndKnockedInsideTheBlast)
{
    MakePersons();
    struct Case {
        const char* what;
        float distance;
        uint8_t scriptCamera;
        float quake; // amplitude, 0: none
        float k; // 0: no damage or knock
    };
    const Case cases[] = {
        { "near", 100.0f, 0, (1.0f - 100.0f / 3000.0f) * 50.0f, 2.0f / 3.0f },
        { "just inside the quake", 2999.0f, 0, 50.0f / 3000.0f, 0.0f },
        { "at 3000", 3000.0f, 0, 0.0f, 0.0f },
        { "during a script camera", 100.0f, 1, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only HeroPosition moves; the hero's Person record stays at 9000. The blast therefore
        // measures its distance to the main hero from this global.
        HeroPosition = vector3(c.distance, 0, 0);
        ScriptCameraActive = c.scriptCamera;
        HeroImpulse = vector3();
        ScreenQuake = ScreenQuakeState {};
        GetEventQueue()->Clear();
        ClearExplosions();
        Boom(200.0f, 50.0f);
        UpdateExplosions();
        EXPECT_EQ(ScreenQuake.active, c.quake > 0.0f ? 1 : 0);
        EXPECT_NEAR(ScreenQuake.amplitude, c.quake, 1e-4f);
        const auto hits = DamageTo(m_entities->GetPlayer());
        if (c.k == 0.0f) {
            EXPECT_TRUE(hits.empty());
            EXPECT_EQ(Length(HeroImpulse), 0.0f);
            continue;
        }
        EXPECT_EQ(ScreenQuake.duration, 0.25f);
        ASSERT_EQ(hits.size(), 1u);
        const float hit = c.k * 100.0f;
        EXPECT_NEAR(hits[0]->data.amount, hit, 1e-3f);
        EXPECT_NEAR(Length(HeroImpulse), std::min(c.k * hit * 0.3f, 30.0f), 1e-4f);
    }
    // The last case leaves this set and TearDown() does not touch it, so it is put back here.
    ScriptCameraActive = 0;
}

TEST_F(ExplosionTest, ADestroyedMineExplodesWithShrapnelAndSparesTheMineBesideIt)
{
    NakModel& mine = Nak(0, vector3(0, 0, 0), 20.0f);
    mine.bytes[nakoff::kMineKind] = 1;
    mine.set<float>(kBlastValue, 100.7f);
    NakModel& neighbour = Nak(1, vector3(100, 0, 0), 20.0f);
    neighbour.bytes[nakoff::kMineKind] = 1;
    // The crate is as far from the mine as the neighbour is, 100 units. Its lost health proves
    // that the blast reaches that far, so the neighbour was spared for being a mine.
    NakModel& crate = Nak(2, vector3(0, 0, 100), 20.0f);

    // Destroying the mine frees it at once but only requests the explosion. The shrapnel and the
    // harm to others come with UpdateExplosions() below.
    DamageNakModel(0, 5000.0f, 0, 0); // destroyed: it blows up
    EXPECT_EQ(mine.active(), 0);
    const Explosion& e = Explosions[0];
    ASSERT_EQ(e.active, 1);
    EXPECT_FLOAT_EQ(e.radius, 402.8f);
    EXPECT_EQ(e.damage, 100u);
    EXPECT_EQ(e.duration, 0.25f);
    EXPECT_EQ(e.lightColour, 0xff782010u);
    EXPECT_EQ(e.spareMines, 1);
    EXPECT_EQ(e.shrapnel, 1);

    UpdateExplosions();
    EXPECT_EQ(BulletCount, 32) << "32 shrapnel bullets";
    EXPECT_EQ(neighbour.active(), 1);
    EXPECT_FLOAT_EQ(neighbour.get<float>(nakoff::kHealth), 1000.0f) << "mines do not set each other off";
    EXPECT_EQ(neighbour.bytes[nakoff::kKnocked], 0);
    EXPECT_LT(crate.get<float>(nakoff::kHealth), 1000.0f);
}

// Mine kind 2 leaps instead of exploding at once: the jump sets a state, a straight upward knock
// and a fixed power, and adds no explosion.
TEST_F(ExplosionTest, ABouncingMineLeapsUpward)
{
    NakModel& mine = Nak(0, vector3(10, 20, 30), 20.0f);
    mine.bytes[nakoff::kMineKind] = 2;
    JumpNakMine(0);
    EXPECT_EQ(mine.bytes[nakoff::kMineJumpState], 1);
    EXPECT_EQ(mine.get<float>(2208), 10.0f);
    EXPECT_EQ(mine.bytes[1196], 1) << "its body may move";
    EXPECT_EQ(mine.bytes[nakoff::kKnocked], 1);
    EXPECT_EQ(vector3(mine.knockDirection()), vector3(0, 1, 0));
    EXPECT_EQ(mine.get<float>(nakoff::kKnockPower), 1200.0f);
    // 4.34 is just above 2.5 * sqrt(3) = 4.33, the farthest corner of a jitter of 2.5 on each
    // axis.
    EXPECT_LE(Length(vector3(mine.vec3(nakoff::kKnockOrigin)) - vector3(10, 20, 30)), 4.34f);
    JumpNakMine(-1); // out of the table: nothing
    // Index 7 is past both the count of 1 and the three records behind NakModels, so the call must
    // return before reading the table.
    ExplodeNakModel(7);
    EXPECT_EQ(Explosions[0].active, 0);
}

} // namespace
