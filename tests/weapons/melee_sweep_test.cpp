// The hero's melee strike in the sample level: the knife's blow sweeps its blade over the frames of each step of
// the swing, as the hero controller plays it, and strikes what the blade meets.
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "sample_hero_fixture.h"
#include "weapons/melee_sweep.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using gfx::Vector3;

constexpr int kSoldier = 1, kCrate = 0;
constexpr int kSwingSlot = 14;
constexpr float kPartValue = 2.0f;
constexpr float kLastBlow = 105.0f, kAfterBlows = 106.0f; // the swing's last frame with the blow marker, the next

class MeleeSweepTest : public SampleHeroFixture {
protected:
    void SetUp() override
    {
        SampleHeroFixture::SetUp();
        ASSERT_NE(GetMeleeHitSweep(), nullptr);
        GetMeleeHitSweep()->reset();
    }
    void TearDown() override
    {
        for (phys::Actor* a : m_actors)
            Physics::current()->m_scene->releaseActor(*a);
        Ragdolls[kSoldier].parts.clear();
        SampleHeroFixture::TearDown();
    }

    // One swing of the weapon in hand, as the controller plays it, stepping `units` animation frames per update
    // until the swing's blow frames (101 to 105, the chop) have passed.
    static void Swing(float units)
    {
        AnimFrameUnits = units;
        MainHero_Controller.primaryBusy = 0;
        ASSERT_TRUE(MainHero_Controller.PlayActionPrimary(kSwingSlot, true));
        while (MainHero_Controller.channelA.frame < kAfterBlows)
            MainHero_Controller.ApplyChannels();
    }

    // A 10 cm box at the point: actor group 3 a part of the soldier's body, 2 the crate, 1 the level.
    phys::Actor* Place(int group, const Vector3& at)
    {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.05f, 0.05f, 0.05f);
        box.group = 26;
        phys::BodyDesc body;
        body.mass = 1;
        body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(at.x * 0.01f, at.y * 0.01f, at.z * 0.01f));
        desc.shapes.push_back(&box);
        if (group != 1)
            desc.body = &body;
        desc.group = uint16_t(group);
        phys::Actor* a = Physics::current()->m_scene->createActor(desc);
        if (!a)
            return nullptr;
        m_actors.push_back(a);
        if (group == 1)
            return a;
        auto& owner = m_owners.emplace_back(std::make_unique<GameObject>());
        owner->objType = group == 3 ? 9 : 1;
        owner->objIndex = group == 3 ? kSoldier : kCrate;
        owner->extra[0] = 2;
        owner->material = 9;
        a->userData = owner.get();
        if (group == 3) {
            RagdollPart part;
            part.used = 1;
            part.actor = a;
            part.partValue = kPartValue;
            Ragdolls[kSoldier].parts.push_back(part);
        }
        return a;
    }

    // The blade of the hero's blow: a swing at nothing, its last segment.
    static SweepSegment Blade()
    {
        Swing(1.0f);
        const MeleeHitSweep& sweep = *GetMeleeHitSweep();
        return sweep.segments.empty() ? SweepSegment {} : sweep.segments.back();
    }

    static std::vector<CDamageEvent*> DamageTo(const CEntity* target)
    {
        std::vector<CDamageEvent*> out;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kDamageEvent && e->target == target)
                out.push_back(static_cast<CDamageEvent*>(e));
        return out;
    }

    std::vector<phys::Actor*> m_actors;
    std::vector<std::unique_ptr<GameObject>> m_owners;
};

// The knife in the hero's hand (the start-up's tools and the hero weapon set's swing, as the level load gives
// them): its blade runs from -10 to 60 along the hand's X axis, posed at both frames of the blow step and every
// fifth of a frame between.
TEST_F(MeleeSweepTest, TheKnifesBladeIsPosedOverTheFramesOfTheStep)
{
    ASSERT_NE(PersonClip(Hero(), 98), nullptr);
    struct Rate {
        float units; // animation frames per update
        size_t fewest, most; // segments of the blow step
    };
    for (const Rate& r : { Rate { 0.2f, 2, 2 }, Rate { 0.5f, 3, 4 }, Rate { 1.0f, 6, 7 } }) {
        SCOPED_TRACE(r.units);
        Swing(r.units);
        const MeleeHitSweep& sweep = *GetMeleeHitSweep();
        EXPECT_EQ(sweep.owner, MainHeroIndex);
        EXPECT_NE(sweep.damageBone, -1);
        EXPECT_GE(sweep.segments.size(), r.fewest);
        EXPECT_LE(sweep.segments.size(), r.most);
        for (const SweepSegment& blade : sweep.segments) {
            EXPECT_NEAR(blade.length, 70.0f, 0.01f);
            const Vector3 pivotToTip = blade.end - blade.pivot;
            EXPECT_NEAR(gfx::Vec3Length(&pivotToTip), 60.0f, 0.01f);
            EXPECT_NEAR(gfx::Vec3Length(&blade.direction), 1.0f, 1e-4f);
        }
    }
}

// What the blade meets, by where it stands and what it is: the soldier's body is struck once per strike with the
// blow's damage times the part's multiplier, the crate loses hit points, the level is only sparked; nothing
// beyond the tip or behind the hero is met.
TEST_F(MeleeSweepTest, TheBlowStrikesWhatTheBladeMeets)
{
    const SweepSegment blade = Blade();
    ASSERT_GT(blade.length, 0.0f);
    const Vector3 middle = (blade.start + blade.end) * 0.5f;
    struct Case {
        const char* what;
        int group;
        Vector3 at;
        float turn; // radians the hero turns before the swing
        bool met;
    };
    const Case cases[] = {
        { "the soldier on the blade", 3, middle, 0.0f, true },
        { "the soldier near the tip", 3, blade.end - blade.direction * 6.0f, 0.0f, true },
        { "the soldier just beyond the tip", 3, blade.end + blade.direction * 8.0f, 0.0f, false },
        { "the soldier out of reach", 3, blade.end + blade.direction * 60.0f, 0.0f, false },
        { "the soldier behind the turned hero", 3, middle, 3.14159265f, false },
        { "the crate on the blade", 2, middle, 0.0f, true },
        { "a wall on the blade", 1, middle, 0.0f, true },
    };
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    ASSERT_NE(soldier, nullptr);
    NakModel* crate = GetNakModel(kCrate);
    ASSERT_NE(crate, nullptr);
    const float yaw = Hero().yaw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phys::Actor* target = Place(c.group, c.at);
        ASSERT_NE(target, nullptr);
        Hero().yaw = yaw + c.turn;
        GetEventQueue()->Clear();
        crate->set<float>(nakoff::kHealth, 100.0f);
        Swing(1.0f);
        const MeleeHitSweep& sweep = *GetMeleeHitSweep();
        const bool met = std::any_of(sweep.hits.begin(), sweep.hits.end(),
            [&](const phys::RaycastHit& h) { return h.shape && &h.shape->getActor() == target; });
        EXPECT_EQ(met, c.met);
        const std::vector<CDamageEvent*> damage = DamageTo(soldier);
        ASSERT_EQ(damage.size(), c.met && c.group == 3 ? 1u : 0u);
        if (!damage.empty()) {
            // The knife's blow: 35 +- 5, doubled by the part.
            EXPECT_GE(damage[0]->data.amount, 30.0f * kPartValue);
            EXPECT_LE(damage[0]->data.amount, 40.0f * kPartValue);
            EXPECT_EQ(damage[0]->data.damageKind, 3);
            EXPECT_EQ(damage[0]->sender, game.m_pEM->GetPlayer());
        }
        const float crateHealth = crate->get<float>(nakoff::kHealth);
        if (c.met && c.group == 2) {
            EXPECT_GE(crateHealth, 60.0f);
            EXPECT_LE(crateHealth, 70.0f);
        } else {
            EXPECT_EQ(crateHealth, 100.0f);
        }
        Physics::current()->m_scene->releaseActor(*target);
        m_actors.pop_back();
        Ragdolls[kSoldier].parts.clear();
    }
    Hero().yaw = yaw;
}

// The last blow frame of a strike in two steps (half a frame per update) meets the soldier in both and strikes him
// once; the wall is met on every step; the next swing strikes again.
TEST_F(MeleeSweepTest, APersonIsStruckOncePerStrikeAndAWallOnEveryStep)
{
    const SweepSegment blade = Blade();
    const Vector3 middle = (blade.start + blade.end) * 0.5f;
    phys::Actor* part = Place(3, middle);
    phys::Actor* wall = Place(1, blade.start + blade.direction * 5.0f);
    ASSERT_TRUE(part && wall);
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    GetEventQueue()->Clear();
    AnimFrameUnits = 0.5f;
    MainHero_Controller.primaryBusy = 0;
    ASSERT_TRUE(MainHero_Controller.PlayActionPrimary(kSwingSlot, true));
    int steps = 0;
    while (MainHero_Controller.channelA.frame < kAfterBlows) {
        MainHero_Controller.ApplyChannels();
        const MeleeHitSweep& sweep = *GetMeleeHitSweep();
        if (MainHero_Controller.channelA.frame >= kLastBlow && MainHero_Controller.channelA.frame < kAfterBlows) {
            ++steps;
            ASSERT_FALSE(sweep.hits.empty());
            EXPECT_EQ(&sweep.hits[0].shape->getActor(), wall) << "the wall is nearer the hand";
        }
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(DamageTo(soldier).size(), 0u) << "the wall shields the soldier";

    Physics::current()->m_scene->releaseActor(*wall);
    m_actors.pop_back();
    GetEventQueue()->Clear();
    Swing(0.5f);
    EXPECT_EQ(DamageTo(soldier).size(), 1u);
    Swing(0.5f);
    EXPECT_EQ(DamageTo(soldier).size(), 2u) << "a new swing strikes again";
}

} // namespace

// The knife's swing chops: over the blow frames of the swing the blade's tip comes down from above the eye's level
// to below a standing man's belt, before the hero, while the blade keeps its length.
TEST_F(MeleeSweepTest, TheSwingChopsTheBladeDownBeforeTheHero)
{
    AnimFrameUnits = 0.5f;
    MainHero_Controller.primaryBusy = 0;
    ASSERT_TRUE(MainHero_Controller.PlayActionPrimary(kSwingSlot, true));
    const Vector3 feet(Hero().position.x, Hero().position.y, Hero().position.z);
    float highest = -1e9f, lowest = 1e9f;
    while (MainHero_Controller.channelA.frame < 106.0f && MainHero_Controller.channelA.anim == 98) {
        MainHero_Controller.ApplyChannels();
        for (const SweepSegment& s : GetMeleeHitSweep()->segments) {
            const float tipHeight = s.end.y - feet.y;
            highest = std::max(highest, tipHeight);
            lowest = std::min(lowest, tipHeight);
            EXPECT_NEAR(s.length, 70.0f, 0.01f);
        }
    }
    EXPECT_GT(highest, 140.0f);
    EXPECT_LT(lowest, 80.0f);
}
