// A soldier whose description has hit-reaction clips, hit the way the game hits him: damage events through the
// event queue to his damage brain, which tells his brains and his battle how he suffers. Each kind of hit plays
// its own reaction: a light hit the suffer brain's hit pose, a heavy hit the suffer clip, a hit that severs a
// part the part's dying clip, a blocked blow the block clip; a hit from close by picks the near clips.
#include "Behavior/fight_fixture.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "persons/anim_channels.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int kSoldier = 0, kEnemy = 1, kHero = 2;
constexpr int kHeadBone = 2; // "Bip01 Head" of the rig

// The rig's clips: 9 starts at frame 0, 50 at 50, 5 at 120.
const char* const kSoldierDescription = R"(<soldier group="1">
    <RpgAb HP="100" Armor="-1" AnimSufferDamage="20" />
    <PerceptionAb><nowpn ignore_lighting="1" /><avtomat ignore_lighting="1" /></PerceptionAb>
    <AnimationAb><mapping><avtomat>
        <suffer_anim><near id="9" /></suffer_anim>
        <suffer_block><block id="9" /></suffer_block>
        <suffer_frame><near id="5" /></suffer_frame>
        <range_suffer>
            <suffer_anim><far id="9" /></suffer_anim>
            <suffer_frame><far id="50" /></suffer_frame>
        </range_suffer>
        <DieAnimation><headless><fall id="9" /></headless></DieAnimation>
    </avtomat></mapping></AnimationAb>
    <BrainAb>
        <Damage />
        <Suffer />
        <Slot>
            <head hp="40">
                <damage_bones a="Bip01 Head" />
                <whole hp_min="1" hp_max="100" model="rig.msh" />
                <stump hp_min="0" hp_max="0" model="rig_stump.msh" animation="headless" />
            </head>
        </Slot>
    </BrainAb>
</soldier>)";

class HitReactionTest : public fight_rig::FightFixture {
protected:
    void SetUp() override
    {
        FightFixture::SetUp();
        testing_support::WriteFile(m_dir / "rig_stump.msh", meshgen::Write(anim_test::RigMesh()));
        Write("soldier.xml", kSoldierDescription);
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        AddRigRecord(kSoldier, "soldier");
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, 600.0f));
        AddRigHero(kHero, vector3(0.0f, 0.0f, -3000.0f));
        StartFight(kEnemy, vector3(0.0f, 0.0f, 600.0f));
        game.m_pEM = m_manager.get(); // the event queue delivers through the game's manager
        SetBattleState(&E(kSoldier), true);
        // The brain holder's first update only starts it; the second readies the slot brain.
        Brains().Update();
        Brains().Update();
    }
    void TearDown() override
    {
        game.m_pEM = nullptr;
        FightFixture::TearDown();
    }
    CBrainAb& Brains() { return *E(kSoldier).GetAbility<CBrainAb>(kBrainSlot); }
    CBehaviorAb& Behaviors() { return *E(kSoldier).GetAbility<CBehaviorAb>(kBehaviorSlot); }
    CAnimationAb& Animation() { return *E(kSoldier).GetAbility<CAnimationAb>(kAnimationSlot); }
    const PersonMotion& Motion() { return *Models[kSoldier]->personMotion; }
    // The soldier fights the enemy from now on, with his hit points full.
    void Fight()
    {
        Rpg(kSoldier).SetParamFloat(kRpgHP, 100.0f);
        Behaviors().SetCurrentBehavior(new CBattleBehavior(&E(kEnemy)));
        Behaviors().Update();
    }
    // The enemy's hit as the weapons post it (kind 3: from close by), dispatched, taken by the damage brain, and
    // the soldier's behaviour run once.
    void Hit(float amount, int kind, int bone = -1)
    {
        auto* hit = new CDamageEvent();
        hit->sender = &E(kEnemy);
        hit->target = &E(kSoldier);
        hit->data.amount = amount;
        hit->data.damageKind = kind;
        hit->data.hitPart = uint32_t(bone);
        GetEventQueue()->Push(hit);
        GetEventQueue()->Dispatch();
        Brains().Update();
        Behaviors().Update();
    }
    const CAnimationMappingEntry* Entry(const char* path) { return Animation().GetMapping()->FindByPath(path); }
    int ClipStart(int clip) { return int(PersonClip(*Models[kSoldier], clip)->startFrame); }
};

} // namespace

TEST_F(HitReactionTest, EachKindOfHitPlaysItsOwnReaction)
{
    struct Case {
        const char* what;
        float amount;
        int kind; // of the damage: 3 from close by
        int bone;
        const char* entry; // the clip the battle's hit reaction plays; null: none
        int hitPoseClip; // the clip of the suffer brain's hit pose; -1: none
    } cases[] = {
        { "a light hit from afar", 5.0f, 0, -1, nullptr, 50 },
        { "a light hit from close by", 5.0f, 3, -1, nullptr, 5 },
        { "a heavy hit from afar", 30.0f, 0, -1, "avtomat/range_suffer/suffer_anim/far", -1 },
        { "a heavy hit from close by", 30.0f, 3, -1, "avtomat/suffer_anim/near", -1 },
        { "a hit that takes the head", 40.0f, 3, kHeadBone, "avtomat/DieAnimation/headless/fall", -1 },
    };
    const char* const reactions[] = { "avtomat/range_suffer/suffer_anim/far", "avtomat/suffer_anim/near",
        "avtomat/DieAnimation/headless/fall", "avtomat/suffer_block/block" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fight();
        Models[kSoldier]->personMotion->m_hitReactionActive = 0;
        Hit(c.amount, c.kind, c.bone);
        for (const char* reaction : reactions) {
            ASSERT_NE(Entry(reaction), nullptr) << reaction;
            EXPECT_EQ(Animation().GetCurrentEntry() == Entry(reaction), c.entry && std::string(c.entry) == reaction)
                << reaction;
        }
        EXPECT_EQ(Motion().m_hitReactionActive, c.hitPoseClip >= 0 ? 1 : 0);
        if (c.hitPoseClip >= 0) {
            // The pose's frame is the clip's first plus 0..3 by the side the hit came from.
            EXPECT_GE(Motion().m_hitReactionFrame, float(ClipStart(c.hitPoseClip)));
            EXPECT_LE(Motion().m_hitReactionFrame, float(ClipStart(c.hitPoseClip) + 3));
        }
    }
}

// The blade of a player who blocks tells its owner his blow was blocked (a suffer event of kind 3 from the owner's
// marker brain): the attacker reels back with his block clip.
TEST_F(HitReactionTest, ABlockedBlowPlaysTheBlockClip)
{
    Fight();
    CSufferEvent blocked;
    blocked.data.react = 3;
    blocked.sender = &E(kSoldier);
    blocked.target = &E(kHero);
    E(kSoldier).OnEvent(&blocked);
    Behaviors().Update();
    ASSERT_NE(Entry("avtomat/suffer_block/block"), nullptr);
    EXPECT_EQ(Animation().GetCurrentEntry(), Entry("avtomat/suffer_block/block"));
    EXPECT_EQ(Motion().m_hitReactionActive, 0) << "a blocked blow is no light hit";
}
