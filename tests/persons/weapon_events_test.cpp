// Weapon actions from the frame events of channel A, through the channel advance.
#include "core/frame_units.h"
#include "person_fixture.h"
#include "persons/person_events.h"
#include "persons/person_motion.h"
#include "weapons/hero_weapons.h"

#include <gtest/gtest.h>

namespace {

constexpr int kStriker = 0, kTarget = 1, kHero = 2;

// Three persons on one in-memory set (clip 0 loops over frames 0..19; clip 125 throws): the striker at
// the origin facing +x (yaw 0) with a melee reach of 100, the target and the hero.
class WeaponEventsTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        m_set = new AnimationFileSet();
        m_set->frameCount = 20;
        for (int n : { 0, 124, 125 }) {
            m_set->clips[n].exists = 1;
            m_set->clips[n].startFrame = 0;
            m_set->clips[n].endFrame = 19;
            m_set->clips[n].holdFrame = 0;
            m_set->clips[n].speed = 1.0f;
        }
        m_set->frameTags.assign(20, 0);
        Animations[0] = m_set;
        AnimationCount = 1;
        for (int i = 0; i < 3; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->fixedAnimSet = 1;
            p->toolState.toolId = -1;
        }
        PersonCount = 3;
        MainHeroIndex = kHero;
        for (int i = 0; i < 3; ++i)
            CreatePersonMotion(i);
        S().meleeReach = 100.0f;
        S().targetPerson = kTarget;
        S().personMotion->m_aimDir = vector3(1.0f, 0.0f, 0.0f);
        T().position = vector3(50.0f, 0.0f, 0.0f);
        T().boxMax = vector3(20.0f, 180.0f, 20.0f);
        T().animBank = 128; // keeps its own target unless it has none
        m_savedUnits = AnimFrameUnits;
        CurrentTargetPerson = -1;
        ToolShotViews.clear();
    }
    void TearDown() override
    {
        ToolShotViews.clear();
        AnimFrameUnits = m_savedUnits;
        CurrentTargetPerson = -1;
        PersonFixture::TearDown();
    }
    Person& S() { return *Models[kStriker]; }
    Person& T() { return *Models[kTarget]; }
    Person& H() { return *Models[kHero]; }
    // Channel A of a person from frame `from` over `frames` frames of its set.
    void Advance(int person, float from, float frames, int anim = 0)
    {
        PersonAnimChannel& a = Models[person]->channels[kChannelA];
        a.anim = a.prevAnim = anim;
        a.frame = from;
        AnimFrameUnits = frames;
        Models[person]->personMotion->AdvanceChannel(a, 0, nullptr);
    }

    AnimationFileSet* m_set = nullptr;
    float m_savedUnits = 1.0f;
};

// The push of a strike along +x: (1, 0.1, 0) scaled to 10.
const vector3 kPush(9.950372f, 0.9950372f, 0.0f);

} // namespace

TEST_F(WeaponEventsTest, StrikesOfTheLastEventPassedOverPushAndProvokeTheTarget)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint8_t>> tags; // frame, code
        vector3 targetAt;
        vector3 push; // on the target
        bool hit;
        bool dead = false;
        bool fadingThrow = false; // channel A fades out of a bank+124 clip
    };
    const vector3 up(0.0f, 10.0f, 0.0f);
    const Case cases[] = {
        { "code 5 pushes", { { 4, 5 } }, { 50, 0, 0 }, kPush, true },
        { "codes 6 7 8 10 lift", { { 4, 10 } }, { 50, 0, 0 }, kPush + up, true },
        { "code 9: a strike that pushes nothing", { { 4, 9 } }, { 50, 0, 0 }, vector3(), true },
        { "two events crossed: the later acts", { { 4, 5 }, { 5, 7 } }, { 50, 0, 0 }, kPush + up, true },
        { "code 2 reloads, no strike", { { 4, 2 } }, { 50, 0, 0 }, vector3(), false },
        { "code 3 does nothing", { { 4, 3 } }, { 50, 0, 0 }, vector3(), false },
        { "exactly at the reach", { { 4, 5 } }, { 100, 0, 0 }, kPush, true },
        { "a unit beyond the reach", { { 4, 5 } }, { 101, 0, 0 }, vector3(), false },
        { "beside the striker", { { 4, 5 } }, { 0, 0, 50 }, kPush, true },
        { "behind the striker", { { 4, 5 } }, { -50, 0, 0 }, vector3(), false },
        { "a dead striker", { { 4, 5 } }, { 50, 0, 0 }, vector3(), false, true },
        { "fading out of the throw", { { 4, 5 } }, { 50, 0, 0 }, vector3(), false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_set->frameTags.assign(20, 0);
        for (const auto& [frame, code] : c.tags)
            m_set->frameTags[size_t(frame)] = code;
        S().isDead = c.dead ? 1 : 0;
        PersonAnimChannel& a = S().channels[kChannelA];
        a.fading = c.fadingThrow ? 1 : 0;
        S().channels[kChannelAFade].anim = c.fadingThrow ? 124 : -1;
        T().position = c.targetAt;
        T().pushVelocity = vector3();
        T().targetPerson = -1;
        Advance(kStriker, 4.5f, c.tags.size() == 2 ? 2.0f : 1.0f);
        EXPECT_NEAR(T().pushVelocity.x, c.push.x, 1e-4f);
        EXPECT_NEAR(T().pushVelocity.y, c.push.y, 1e-4f);
        EXPECT_NEAR(T().pushVelocity.z, c.push.z, 1e-4f);
        EXPECT_EQ(T().targetPerson, c.hit ? kStriker : -1); // a hit target without a target turns on the striker
        if (c.hit)
            EXPECT_EQ(CurrentTargetPerson, kTarget);
    }
}

TEST_F(WeaponEventsTest, HeroIsPushedButKeepsItsTargetAndCode30PushesNothing)
{
    m_set->frameTags[4] = 6;
    S().targetPerson = kHero;
    H().position = vector3(50.0f, 0.0f, 0.0f);
    H().targetPerson = -1;
    Advance(kStriker, 4.5f, 1.0f);
    EXPECT_NEAR(H().pushVelocity.y, kPush.y + 10.0f, 1e-4f);
    EXPECT_EQ(H().targetPerson, -1);
    H().pushVelocity = vector3();
    S().relationClass = 30;
    Advance(kStriker, 4.5f, 1.0f);
    EXPECT_EQ(H().pushVelocity, vector3());
}

TEST_F(WeaponEventsTest, ThrowClearsThePendingThrowAndAmmunitionToolsWaitForTheirReloadCheck)
{
    // A throw of clip 125: the pending grenade goes (no projectile slot exists yet, so none is kept).
    m_set->frameTags[4] = 1;
    S().pendingThrow = 2;
    Advance(kStriker, 4.5f, 1.0f, 125);
    EXPECT_EQ(S().pendingThrow, 0);
    EXPECT_EQ(S().thrownProjectile, -1);
    EXPECT_EQ(S().hasThrownProjectile, 0);
    EXPECT_EQ(T().pushVelocity, vector3()); // no strike

    // With a tool that uses ammunition, the shot waits for the person's reload check, which refuses while no
    // weapon keeps a clip: code 1 then does nothing, not even a strike.
    ToolShotView rifle;
    rifle.id = 40;
    rifle.modes[0].usesAmmo = 1;
    ToolShotViews[40] = rifle;
    S().toolState.toolId = 40;
    S().toolState.toolCount = 1;
    Advance(kStriker, 4.5f, 1.0f);
    EXPECT_EQ(S().pushVelocity, vector3());
    EXPECT_EQ(T().pushVelocity, vector3());
    // Codes 4..8 and 10 strike without the check, whatever the tool.
    m_set->frameTags[4] = 4;
    Advance(kStriker, 4.5f, 1.0f);
    EXPECT_NEAR(T().pushVelocity.x, kPush.x, 1e-4f);
}

TEST_F(WeaponEventsTest, HeroEventsHeatTheWeaponUnlessTheFrameIsAMeleeHit)
{
    struct Case {
        const char* what;
        uint8_t passed; // the event passed over at frame 4
        uint8_t atFrame; // the event byte of the frame the channel ends on (5)
        float heat;
    };
    const Case cases[] = {
        { "a strike heats", 4, 0, 0.33f },
        { "a melee hit frame sweeps instead", 4, 1, 0.0f },
        { "no event", 0, 0, 0.0f },
        { "a reload code", 2, 0, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_set->frameTags.assign(20, 0);
        m_set->frameTags[4] = c.passed;
        m_set->frameTags[5] = c.atFrame;
        H().weaponHeat = 0.0f;
        Advance(kHero, 4.5f, 1.0f);
        EXPECT_FLOAT_EQ(H().weaponHeat, c.heat);
    }
    // Heat stops at 1.
    m_set->frameTags.assign(20, 0);
    m_set->frameTags[4] = 4;
    H().weaponHeat = 0.9f;
    Advance(kHero, 4.5f, 1.0f);
    EXPECT_FLOAT_EQ(H().weaponHeat, 1.0f);
}
