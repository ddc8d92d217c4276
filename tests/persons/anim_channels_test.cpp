#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/person_motion.h"

namespace {

// A person animated from an in-memory set whose clips n start at frame 10 n.
class AnimChannelTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        for (int clip : { 0, 9, 11, 13, 20, 124, 128, 137, 176, 1024 })
            Define(*set, clip);
        Animations[0] = set;
        AnimationCount = 1;
        for (int i = 0; i < 2; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
        }
        PersonCount = 2;
        CreatePersonMotion(kNpc);
        MainHeroIndex = kHero;
    }
    static void Define(AnimationFileSet& set, int clip)
    {
        set.clips[clip].exists = 1;
        set.clips[clip].startFrame = float(clip) * 10.0f;
        set.clips[clip].endFrame = float(clip) * 10.0f + 9.0f;
    }
    Person& P(int i) { return *Models[i]; }
    PersonAnimChannel& A(int i) { return P(i).channels[kChannelA]; }
    PersonAnimChannel& B(int i) { return P(i).channels[kChannelB]; }

    static constexpr int kHero = 0, kNpc = 1;
};

} // namespace

TEST_F(AnimChannelTest, DirectSetsOfTheHero)
{
    // Rate 0 means 1; a blend starts only when channel B already plays something.
    A(kHero).frame = B(kHero).frame = 3.0f;
    ASSERT_TRUE(SetPersonAnim(kHero, 9, 1, 0.0f, 0, 0, 0));
    EXPECT_EQ(A(kHero).anim, 9);
    EXPECT_EQ(B(kHero).anim, 9);
    EXPECT_FLOAT_EQ(A(kHero).blendRate, 1.0f);
    EXPECT_EQ(A(kHero).blending, 0);
    EXPECT_FLOAT_EQ(A(kHero).frame, 3.0f); // frames stay for a person no entity drives

    ASSERT_TRUE(SetPersonAnim(kHero, 13, 1, 0.25f, 0, 0, 0));
    EXPECT_EQ(B(kHero).blending, 1);
    EXPECT_FLOAT_EQ(B(kHero).blendFromFrame, 3.0f);
    EXPECT_FLOAT_EQ(B(kHero).blendToFrame, 130.0f);
    EXPECT_EQ(B(kHero).prevAnim, 9);
    EXPECT_EQ(A(kHero).prevAnim, 9);
    EXPECT_FLOAT_EQ(B(kHero).blendRate, 0.25f);

    // Nothing is set while both channels blend (the pose pass ends the blends).
    EXPECT_FALSE(SetPersonAnim(kHero, 0, 0, 1.0f, 0, 0, 0));
    A(kHero).blending = B(kHero).blending = 0;
    // Copy modes and a missing clip.
    B(kHero).frame = 7.0f;
    ASSERT_TRUE(SetPersonAnim(kHero, 0, 0, 1.0f, 2, 0, 0));
    EXPECT_FLOAT_EQ(A(kHero).frame, 7.0f);
    EXPECT_FALSE(SetPersonAnim(kHero, 50, 0, 1.0f, 0, 0, 0));
    EXPECT_EQ(A(kHero).anim, 0);
    EXPECT_FALSE(SetPersonAnim(7, 0, 0, 1.0f, 0, 0, 0)); // no such person
}

TEST_F(AnimChannelTest, SetsOfOtherPersonsCrossFade)
{
    struct Case {
        const char* what;
        int channelB; // clip channel B plays before the set, -1 none
        uint32_t bank;
        int request;
        bool accepted;
        int clip; // clip on both channels afterwards
        uint8_t fading;
        uint32_t bankAfter;
    };
    const Case cases[] = {
        { "channel B idle: direct", -1, 0, 13, true, 13, 0, 0 },
        { "channel B set: cross-fade", 0, 0, 13, true, 13, 1, 0 },
        { "walk keeps a running variant", 11, 0, 9, true, 11, 0, 0 },
        { "missing walk of bank 0 moves to bank 128", 0, 0, 9, true, 137, 1, 128 },
        { "missing clip refused", 0, 0, 60, false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Person& p = P(kNpc);
        const bool noWalk = std::string(c.what).find("missing walk") != std::string::npos;
        for (int walk = 9; walk <= 12; ++walk)
            Animations[0]->clips[walk].exists = (walk == 9 || walk == 11) && !noWalk ? 1 : 0;
        for (PersonAnimChannel& ch : p.channels)
            ch = PersonAnimChannel();
        p.animBank = c.bank;
        A(kNpc).anim = c.channelB;
        B(kNpc).anim = c.channelB;
        p.moveParams[0] = 6.0f;
        EXPECT_EQ(SetPersonAnim(kNpc, c.request, 1, 0.5f, 0, 0, 0), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(A(kNpc).anim, c.channelB);
            continue;
        }
        EXPECT_EQ(A(kNpc).anim, c.clip);
        EXPECT_EQ(B(kNpc).anim, c.clip);
        EXPECT_EQ(p.animBank, c.bankAfter);
        if (c.fading) {
            EXPECT_EQ(B(kNpc).fading, 1);
            EXPECT_EQ(B(kNpc).fadeRunning, 1);
            EXPECT_FLOAT_EQ(B(kNpc).fadeWeight, 0.0f);
            EXPECT_FLOAT_EQ(B(kNpc).fadeRate, CrossfadeRate);
            EXPECT_FLOAT_EQ(B(kNpc).frame, float(c.clip) * 10.0f);
            EXPECT_EQ(p.channels[kChannelBFade].anim, c.channelB);
            EXPECT_FLOAT_EQ(p.moveParams[0], 0.0f);
        }
    }
}

TEST_F(AnimChannelTest, MissingIdleOfAHigherBankLowersTheBank)
{
    P(kHero).animBank = 128;
    Animations[0]->clips[128].exists = 0;
    EXPECT_FALSE(SetPersonAnimNow(kHero, 128, 0, 1.0f, 0, 1));
    EXPECT_EQ(P(kHero).animBank, 0u);
    EXPECT_TRUE(SetPersonAnimNow(kHero, 0, 0, 1.0f, 0, 1));
    EXPECT_FLOAT_EQ(B(kHero).frame, 0.0f);
}

TEST_F(AnimChannelTest, ReloadLockAndLayers)
{
    // A person that reloads takes only idle or the queued clip until a caller forces.
    SetPersonAnim(kNpc, 124, 0, 1.0f, 0, 1, 0);
    P(kNpc).queuedAnim[1] = 13;
    EXPECT_FALSE(SetPersonAnim(kNpc, 13, 0, 1.0f, 0, 1, 0));
    EXPECT_FALSE(SetPersonLayerAnim(kNpc, &A(kNpc), 20, 0, 1.0f, 1, 2));
    EXPECT_TRUE(SetPersonLayerAnim(kNpc, &B(kNpc), 13, 0, 1.0f, 0, 2));
    EXPECT_EQ(B(kNpc).anim, 13);
    EXPECT_EQ(A(kNpc).anim, 124);
    EXPECT_TRUE(SetPersonAnim(kNpc, 13, 0, 1.0f, 0, 1, 1));

    // An upper-body layer on channel A with an in-channel blend from the floor of the frame.
    A(kNpc).frame = 131.6f;
    ASSERT_TRUE(SetPersonLayerAnim(kNpc, &A(kNpc), 20, 1, 0.3f, 1, 2));
    EXPECT_EQ(A(kNpc).anim, 20);
    EXPECT_EQ(B(kNpc).anim, 13);
    EXPECT_EQ(A(kNpc).blending, 1);
    EXPECT_FLOAT_EQ(A(kNpc).blendFromFrame, 131.0f);
    EXPECT_FLOAT_EQ(A(kNpc).blendToFrame, 200.0f);
    // Only the person's own channels are accepted.
    EXPECT_FALSE(SetPersonLayerAnim(kNpc, &A(kHero), 20, 0, 1.0f, 1, 2));
    EXPECT_FALSE(SetPersonLayerAnim(kNpc, &A(kNpc), 20, 0, 1.0f, 0, 2));
}

TEST_F(AnimChannelTest, PushClipAddsTheStoredPushForTheHeroToo)
{
    P(kHero).storedPush = vector3(1, 2, 3);
    P(kHero).pushVelocity = vector3(10, 0, 0);
    ASSERT_TRUE(SetPersonLayerAnim(kHero, &B(kHero), 176, 0, 1.0f, 0, 0));
    EXPECT_FLOAT_EQ(P(kHero).pushVelocity.x, 11.0f);
    EXPECT_FLOAT_EQ(P(kHero).pushVelocity.z, 3.0f);
    EXPECT_EQ(P(kHero).moveState, 14);
    EXPECT_EQ(P(kHero).animBank, 128u);
}

TEST_F(AnimChannelTest, PlayOnceOverrides)
{
    struct Case {
        int clip;
        bool accepted;
    };
    for (const Case& c : { Case { 1024, true }, Case { 1025, false }, Case { -1, false }, Case { 2047, false } }) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(PlayPersonAnimOnce(kNpc, c.clip, 0.2f), c.accepted);
    }
    EXPECT_EQ(LogText().find("нет движения"), std::string::npos); // out-of-range clips are refused silently

    // Both channels fade from their copies into the clip's start.
    ASSERT_TRUE(PlayPersonAnimOnce(kNpc, 13, 0.2f));
    EXPECT_EQ(A(kNpc).anim, 13);
    EXPECT_EQ(B(kNpc).anim, 13);
    EXPECT_EQ(P(kNpc).channels[kChannelAFade].anim, 1024);
    EXPECT_EQ(A(kNpc).fading, 1);
    EXPECT_FLOAT_EQ(A(kNpc).fadeRate, 0.2f);
    EXPECT_FLOAT_EQ(A(kNpc).frame, 130.0f);
    EXPECT_EQ(B(kNpc).blending, 1);
    EXPECT_EQ(B(kNpc).prevAnim, 1024);

    // With the controller's override on, channel A keeps its clip.
    P(kNpc).personMotion->m_overrideAnim = 1;
    ASSERT_TRUE(PlayPersonAnimOnce(kNpc, 20, 0.2f));
    EXPECT_EQ(A(kNpc).anim, 13);
    EXPECT_EQ(B(kNpc).anim, 20);

    // A clip the set lacks is logged.
    EXPECT_FALSE(PlayPersonAnimOnce(kNpc, 30, 0.2f));
    EXPECT_NE(LogText().find("нет движения в анимации ( 30 | models/animation/base/00.anm )"), std::string::npos);
    EXPECT_FALSE(PlayPersonAnimOnce(kHero, 13, 0.2f)); // no motion controller

    ClearPersonAnimOverride(kNpc);
    EXPECT_EQ(P(kNpc).personMotion->m_overrideAnim, 0);
    for (const PersonAnimChannel& ch : P(kNpc).channels)
        EXPECT_EQ(ch.anim, -1);
}

TEST_F(AnimChannelTest, AttachedMeshesFollowChannelA)
{
    Write("models/a.msh", meshgen::Write(PersonMesh()));
    const int32_t mesh = LoadMesh("models/a.msh", 0);
    ASSERT_GE(mesh, 0);
    P(kNpc).meshIndex = mesh;
    P(kNpc).boneAttachedMesh[2] = mesh;
    A(kNpc).anim = 0;
    SyncAttachedMeshAnims(kNpc);
    EXPECT_FLOAT_EQ(Meshes[mesh]->attachClip[2], 0.0f);
    EXPECT_FLOAT_EQ(Meshes[mesh]->attachFrame[2], Meshes[mesh]->embeddedSet.clips[0].startFrame);
    // An idle channel A names no clip: the attached meshes stay as they are.
    Meshes[mesh]->attachClip[2] = 5.0f;
    A(kNpc).anim = -1;
    SyncAttachedMeshAnims(kNpc);
    EXPECT_FLOAT_EQ(Meshes[mesh]->attachClip[2], 5.0f);
}
