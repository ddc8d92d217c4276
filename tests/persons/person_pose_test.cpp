// Posing a person: a three-bone chain against matrices worked out by hand, the bounds of a pose, the
// channel advance over time, and the visibility pass's culling and levels of detail.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "chain_mesh.h"
#include "core/GameMgr.h"
#include "core/frame_units.h"
#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "persons/person_ragdoll.h"
#include "persons/person_updates.h"
#include "platform/physics/physics.h"
#include "render/console_vars.h"
#include "world/culling.h"
#include "world/game_flags.h"

#include <cmath>
#include <functional>
#include <tuple>

using gfx::Matrix;
using gfx::Vector3;

namespace {

class PersonPoseTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/chain.msh", meshgen::Write(ChainMesh()));
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        ASSERT_NE(Models[0]->personMotion, nullptr);
        Models[0]->usesAnimFile = 0;
        Models[0]->inUse = Models[0]->draw = Models[0]->enabled = 1;
        for (int b = 0; b < 3; ++b)
            Models[0]->lodTrackMap[0][b] = b; // the mesh's own clips
        for (PersonAnimChannel& c : Models[0]->channels)
            c = PersonAnimChannel();
        A().anim = B().anim = 0;
        m_savedUnits = AnimFrameUnits;
    }
    void TearDown() override
    {
        AnimFrameUnits = m_savedUnits;
        PersonFixture::TearDown();
    }
    Person& P() { return *Models[0]; }
    PersonMotion& M() { return *P().personMotion; }
    PersonAnimChannel& A() { return P().channels[kChannelA]; }
    PersonAnimChannel& B() { return P().channels[kChannelB]; }
    // Both channels alike (every bone of the chain follows channel B).
    void Both(const std::function<void(PersonAnimChannel&)>& f)
    {
        f(A());
        f(B());
    }
    static Vector3 T(const Matrix& m) { return { m._41, m._42, m._43 }; }
    float m_savedUnits = 1.0f;
};

void ExpectNear(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

} // namespace

TEST_F(PersonPoseTest, ChainMatchesHandWorkedMatrices)
{
    // The tip of the chain: (0, 10) turned by the pelvis angle, plus the pelvis 10 up.
    const Vector3 straight { 0, 20, 0 }, half { -10 * kS, 10 + 10 * kS, 0 }, quarter { -10, 10, 0 };
    struct Case {
        const char* what;
        std::function<void(PersonMotion&, PersonAnimChannel&)> set;
        Vector3 tip;
    } cases[] = {
        { "frame 0", [](PersonMotion&, PersonAnimChannel& c) { c.frame = 0.0f; }, straight },
        { "slerp halfway between the keys", [](PersonMotion&, PersonAnimChannel& c) { c.frame = 0.5f; }, half },
        { "a whole frame uses its keys alone", [](PersonMotion&, PersonAnimChannel& c) { c.frame = 1.0f; }, quarter },
        { "a frame past the last samples the last", [](PersonMotion&, PersonAnimChannel& c) { c.frame = 2.7f; },
            quarter },
        { "cross-fade halfway from frame 0 to frame 2",
            [this](PersonMotion&, PersonAnimChannel& c) {
                c.frame = 2.0f;
                c.fading = 1;
                c.fadeWeight = 0.5f;
                P().channels[kChannelAFade].frame = P().channels[kChannelBFade].frame = 0.0f;
            },
            half },
        { "cross-fade weight 0 shows the fade source",
            [this](PersonMotion&, PersonAnimChannel& c) {
                c.frame = 2.0f;
                c.fading = 1;
                c.fadeWeight = 0.0f;
                P().channels[kChannelAFade].frame = P().channels[kChannelBFade].frame = 0.0f;
            },
            straight },
        { "in-channel blend of two clips' frames",
            [](PersonMotion&, PersonAnimChannel& c) {
                c.blending = 1;
                c.blendFromFrame = 0.0f;
                c.blendToFrame = 2.9f; // truncated to frame 2
                c.blendWeight = 0.5f;
            },
            half },
        { "hit reaction of weight 0.5 toward frame 2",
            [](PersonMotion& m, PersonAnimChannel& c) {
                c.frame = 0.0f;
                m.m_hitReactionActive = 1;
                m.m_hitReactionFrame = 2.0f;
                m.m_hitReactionWeight = 0.5f;
                m.m_hitReactionSet = 0;
                for (uint32_t b = 0; b < 3; ++b)
                    m.m_pMesh->bones[b].ones[0] = 1.0f;
            },
            half },
    };
    for (const Case& c : cases) {
        Both([](PersonAnimChannel& ch) { ch = PersonAnimChannel(); });
        M().m_hitReactionActive = 0;
        Both([&](PersonAnimChannel& ch) {
            ch.anim = 0;
            c.set(M(), ch);
        });
        M().SetupMeshState();
        M().UpdatePose();
        ExpectNear(T(M().m_pBoneModel[2]), c.tip, c.what);
        // The skinning matrix carries the tip's bind-space point onto the posed tip.
        Vector3 skinned;
        const Vector3 bindTip { 0, 20, 0 };
        gfx::Vec3TransformCoord(&skinned, &bindTip, &M().m_pSkin[2]);
        ExpectNear(skinned, c.tip, c.what);
        // Named point "centre" is the root bone in the world.
        ExpectNear(P().bonePoints[7], { 100, 0, 50 }, c.what);
    }
}

TEST_F(PersonPoseTest, PoseAdvancesBlendsAndFadesAndKeepsTheHeading)
{
    // A completed in-channel blend leaves the channel on its target frame; a finished fade clears its flags.
    Both([](PersonAnimChannel& c) {
        c.blending = 1;
        c.blendToFrame = 2.0f;
        c.blendWeight = 0.9f;
        c.blendRate = 0.2f;
    });
    AnimFrameUnits = 1.0f;
    M().SetupMeshState();
    M().UpdatePose();
    EXPECT_EQ(A().blending, 0);
    EXPECT_FLOAT_EQ(B().frame, 2.0f);
    Both([](PersonAnimChannel& c) {
        c.fading = c.fadeRunning = 1;
        c.fadeWeight = 0.95f;
        c.fadeRate = 0.05f;
    });
    P().crossfadeFlag = 3;
    M().UpdatePose();
    EXPECT_EQ(A().fading, 0);
    EXPECT_EQ(B().fadeRunning, 0);
    EXPECT_EQ(P().crossfadeFlag, 0);
    // The heading turns the whole chain about the vertical axis.
    P().yaw = 3.14159265f;
    Both([](PersonAnimChannel& c) { c.frame = 1.0f; });
    M().SetupMeshState();
    M().UpdatePose();
    ExpectNear(T(M().m_pBoneModel[2]), { 10, 10, 0 }, "turned half round");
    // The script's bone position adds the person's position; a missing bone gives the identity's origin.
    ExpectNear(getPersonBonePos(0, "bip01 spine"), { 110, 10, 50 }, "script bone position");
    ExpectNear(getPersonBonePos(0, "no such bone"), { 0, 0, 0 }, "missing bone");
    ExpectNear(getPersonBoneDir(0, "Bip01 Spine", vector3()), { 110, 10, 50 }, "direction of nothing");
}

TEST_F(PersonPoseTest, EvaluatePoseNeverReadsPastTheKeyArrays)
{
    // A frame in the last whole frame used to read the key indices of one frame past the arrays; it
    // now samples the last frame alone. At the frame count nothing is posed.
    Matrix out[3];
    struct Case {
        float frame;
        bool posed;
        Vector3 tip;
    } cases[] = {
        { 0.5f, true, { -10 * kS, 10 + 10 * kS, 0 } },
        { 1.0f, true, { -10, 10, 0 } },
        { 2.0f, true, { -10, 10, 0 } },
        { 2.5f, true, { -10, 10, 0 } },
        { 2.999f, true, { -10, 10, 0 } },
        { 3.0f, false, {} },
        { 7.0f, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        for (Matrix& m : out)
            m = Matrix();
        M().EvaluatePose(out, c.frame);
        ExpectNear(T(out[2]), c.posed ? c.tip : Vector3 {}, "tip");
        if (!c.posed) {
            EXPECT_EQ(out[2]._44, 0.0f);
        }
    }
    // A track without keys at the frame takes the rest matrix, and its children follow it.
    M().m_pMesh->embeddedSet.tracks[1].positionKeyIndices[1] = 0xFFFFFFFFu;
    M().EvaluatePose(out, 1.0f);
    ExpectNear(T(out[2]), { 0, 20, 0 }, "rest matrix");
}

TEST_F(PersonPoseTest, BoundsOfThePoseAndOfTheBoneBoxes)
{
    Both([](PersonAnimChannel& c) { c.frame = 1.0f; });
    M().SetupMeshState();
    M().UpdatePose();
    // Bone positions (0,0,0), (0,10,0), (-10,10,0), widened by 10 and by 15 more in height.
    ExpectNear(P().boxMin, { -20, -25, -10 }, "pose box min");
    ExpectNear(P().boxMax, { 10, 35, 10 }, "pose box max");
    EXPECT_EQ(P().collisionFromMesh, 1);
    ExpectNear(P().collisionMax, { 15, 60, 15 }, "collision box from the first pose");
    // The bone boxes (2 either way about each bone) give the tighter box.
    M().UpdateBoundsFromBoneBoxes();
    ExpectNear(P().boxMin, { -12, -2, -2 }, "box min");
    ExpectNear(P().boxMax, { 2, 12, 2 }, "box max");
    // Corner (2, 2, 2) of the tip's box, turned a quarter about z with its bone.
    ExpectNear(P().boneCorners[2 * 8 + 7], { 100 - 10 - 2, 12, 52 }, "a corner in the world");
    // The main hero's box is not rewritten by the pose.
    MainHeroIndex = 0;
    P().boxMin = vector3(-1, -1, -1);
    M().UpdatePose();
    ExpectNear(P().boxMin, { -1, -1, -1 }, "hero box");
}

// Each bone box is placed by its own offset and turn before the skinning matrix carries it; a box whose
// has-box byte is clear takes no part. The chain stands straight (frame 0): bones at heights 0, 10 and 20.
TEST_F(PersonPoseTest, BoneBoxesFollowTheirOffsetTurnAndSwitch)
{
    struct Case {
        const char* what;
        int bone;
        meshgen::Vec3 half, offsetShift, rotation;
        bool off;
        Vector3 min, max;
    } cases[] = {
        { "as written", 0, { 2, 2, 2 }, {}, {}, false, { -2, -2, -2 }, { 2, 22, 2 } },
        { "offset", 0, { 2, 2, 2 }, { 5, 0, 0 }, {}, false, { -2, -2, -2 }, { 7, 22, 2 } },
        { "turned a quarter about y", 1, { 4, 1, 1 }, {}, { 0, 90, 0 }, false, { -2, -2, -4 }, { 2, 22, 4 } },
        { "switched off", 2, { 2, 2, 2 }, {}, {}, true, { -2, -2, -2 }, { 2, 12, 2 } },
    };
    for (const Case& c : cases) {
        meshgen::MeshFile chain = ChainMesh();
        meshgen::Bone& bone = chain.bones[size_t(c.bone)];
        bone.hitBoxHalfExtents = c.half;
        for (int a = 0; a < 3; ++a)
            bone.hitBoxOffset[size_t(a)] += c.offsetShift[size_t(a)];
        bone.hitBoxRotation = c.rotation;
        Write("models/chain_boxes.msh", meshgen::Write(chain));
        LoadMeshFile(*M().m_pMesh, "models/chain_boxes.msh", 0, 0, 0, 0);
        ASSERT_EQ(M().m_pMesh->loaded, 1) << c.what;
        if (c.off)
            M().m_pMesh->hitBoxes[c.bone].hasBox = 0;
        Both([](PersonAnimChannel& ch) { ch.frame = 0.0f; });
        M().SetupMeshState();
        M().UpdatePose();
        M().UpdateBoundsFromBoneBoxes();
        ExpectNear(P().boxMin, c.min, c.what);
        ExpectNear(P().boxMax, c.max, c.what);
    }
}

namespace {

// A person animated from an in-memory set: clip 0 loops over frames 0..9, clip 1 (frames 10..12) does not
// loop, clip 2 runs to the end of the set and goes on with clip 0.
class ChannelAdvanceTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        auto* set = new AnimationFileSet();
        set->frameCount = 20;
        auto clip = [&](int n, float start, float end, float loop) {
            set->clips[n].exists = 1;
            set->clips[n].startFrame = start;
            set->clips[n].endFrame = end;
            set->clips[n].holdFrame = loop;
            set->clips[n].speed = 1.0f;
        };
        clip(0, 0, 9, 0);
        clip(1, 10, 12, -1);
        clip(2, 15, 21, -1);
        set->frameTags.assign(20, 0);
        set->frameTags[3] = 5;
        set->frameTags[4] = 7;
        set->frameTags[16] = 2;
        Animations[0] = set;
        AnimationCount = 1;
        Person* p = AllocPerson(0);
        p->inUse = 1;
        p->usesAnimFile = 1;
        p->animFileIndex = 0;
        p->fixedAnimSet = 1;
        PersonCount = 1;
        CreatePersonMotion(0);
        m_savedUnits = AnimFrameUnits;
    }
    void TearDown() override
    {
        AnimFrameUnits = m_savedUnits;
        PersonFixture::TearDown();
    }
    Person& P() { return *Models[0]; }
    PersonAnimChannel& A() { return P().channels[kChannelA]; }
    float m_savedUnits = 1.0f;
};

} // namespace

namespace {

// A player behaviour of the finisher type that answers as told.
class FinisherBehavior : public CBehavior {
public:
    FinisherBehavior(int type, bool inFinisher)
        : CBehavior(type, "test finisher")
        , m_inFinisher(inFinisher)
    { }
    bool IsInFinisher() override { return m_inFinisher; }

private:
    bool m_inFinisher;
};

} // namespace

// While the player's behaviour runs a finisher, the hero's person models (party members) fire no frame
// events; other behaviours, and other persons, are not muted.
TEST_F(ChannelAdvanceTest, PlayersFinisherMutesTheFrameEventsOfPartyMembers)
{
    MainHeroIndex = 0;
    P().partyMember = 1;
    P().enabled = 1;
    CEntityManager entities(PersonCount);
    entities.Attach(Models);
    auto* behaviors = entities.GetPlayer() ? entities.GetPlayer()->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    ASSERT_NE(behaviors, nullptr);
    game.m_pEM = &entities;
    struct Case {
        int type;
        bool inFinisher;
        uint8_t partyMember;
        uint8_t event;
    };
    const Case cases[] = {
        { kKQPlayerBehaviorType, true, 1, 0 }, // muted
        { kKQPlayerBehaviorType, false, 1, 7 }, // no finisher running
        { kPlayerBehaviorType, true, 1, 7 }, // not the finisher's behaviour type
        { kKQPlayerBehaviorType, true, 0, 7 }, // not one of the hero's models
    };
    PersonMotion& m = *P().personMotion;
    AnimFrameUnits = 2.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.inFinisher << " " << int(c.partyMember));
        behaviors->SetCurrentBehavior(new FinisherBehavior(c.type, c.inFinisher));
        P().partyMember = c.partyMember;
        A().anim = A().prevAnim = 0;
        A().frame = 2.5f;
        m.AdvanceChannel(A(), 0, nullptr); // over frames 2, 3 and 4
        EXPECT_EQ(P().lastAnimEvent, c.event);
    }
    game.m_pEM = nullptr;
    MainHeroIndex = -1;
}

TEST_F(ChannelAdvanceTest, FramesEventsAndClipEndsOverTime)
{
    PersonMotion& m = *P().personMotion;
    A().anim = A().prevAnim = 0;
    AnimFrameUnits = 2.5f;
    struct Step {
        float frame;
        uint8_t event;
        bool ended;
    } steps[] = {
        { 2.5f, 0, false }, // frames 0, 1: no events
        { 5.0f, 7, false }, // frames 2, 3, 4: the last non-zero event wins
        { 7.5f, 0, false }, { 0.0f, 0, false }, // past the end frame 9: back to the loop frame, not ended
    };
    for (const Step& s : steps) {
        bool ended = true;
        m.AdvanceChannel(A(), 0, &ended);
        EXPECT_FLOAT_EQ(A().frame, s.frame);
        EXPECT_EQ(P().lastAnimEvent, s.event) << s.frame;
        EXPECT_EQ(ended, s.ended);
    }
    // A non-looping clip stops on its end frame and reports it.
    A().anim = A().prevAnim = 1;
    A().frame = 10.0f;
    AnimFrameUnits = 1.5f;
    bool ended = false;
    m.AdvanceChannel(A(), 0, &ended);
    EXPECT_FALSE(ended);
    m.AdvanceChannel(A(), 0, &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(A().finished, 1);
    EXPECT_FLOAT_EQ(A().frame, 12.0f);
    // Layer 1 gets no events.
    PersonAnimChannel& b = P().channels[kChannelB];
    b.anim = b.prevAnim = 0;
    b.frame = 2.0f;
    P().lastAnimEvent = 9;
    m.AdvanceChannel(b, 1, nullptr);
    EXPECT_EQ(P().lastAnimEvent, 9);
    // A clip running to the end of the set goes on with its next clip at its start frame.
    A().anim = A().prevAnim = 2;
    A().frame = 19.0f;
    m.AdvanceChannel(A(), 0, &ended);
    EXPECT_EQ(A().anim, 0);
    EXPECT_FLOAT_EQ(A().frame, 0.0f);
    // A new clip with blend-on-change starts a blend from the whole frame and returns.
    A().anim = 1;
    A().prevAnim = 0;
    A().blendOnChange = 1;
    A().blending = 0; // the clip change above started a blend of its own
    A().frame = 3.7f;
    m.AdvanceChannel(A(), 0, nullptr);
    EXPECT_EQ(A().blending, 1);
    EXPECT_FLOAT_EQ(A().blendFromFrame, 3.0f);
    EXPECT_FLOAT_EQ(A().blendToFrame, 10.0f);
    EXPECT_FLOAT_EQ(A().frame, 3.7f);
    // An idle channel is left alone.
    A() = PersonAnimChannel();
    m.AdvanceChannel(A(), 0, nullptr);
    EXPECT_EQ(A().anim, -1);
}

TEST_F(ChannelAdvanceTest, DeathIsCountedOnceAndMissingClipsFallBack)
{
    PersonMotion& m = *P().personMotion;
    AnimFrameUnits = 1.0f;
    P().isDead = 1;
    P().deathCounter = 7;
    const int32_t before = LevelCounters[7];
    A().anim = A().prevAnim = 0;
    m.AdvanceChannel(A(), 0, nullptr);
    m.AdvanceChannel(A(), 0, nullptr);
    EXPECT_EQ(LevelCounters[7], before + 1);
    LevelCounters[7] = before;
    // A clip the set lacks falls back to the bank's first clip.
    P().isDead = 0;
    A().anim = A().prevAnim = 50;
    A().frame = 0.0f;
    m.AdvanceChannel(A(), 0, nullptr);
    EXPECT_EQ(A().anim, 0);
    EXPECT_FLOAT_EQ(A().frame, 1.0f);
}

namespace {

// Persons of the chain mesh placed along the view of a camera at the origin looking down +z.
class PersonVisibilityTest : public PersonPoseTest {
protected:
    void SetUp() override
    {
        PersonPoseTest::SetUp();
        Matrix view, projection;
        const Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        gfx::MatrixLookAtLH(&view, &eye, &at, &up);
        gfx::MatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100000.0f);
        const Matrix vp = view * projection;
        m_savedFrustum = ViewCullFrustum;
        ViewCullFrustum.SetFromMatrix(vp.data());
        for (float& c : CameraPosition)
            c = 0.0f;
        m_savedLod = LodEnabled;
        m_savedOccluders = ActiveOccluderCount;
        ActiveOccluderCount = 0;
    }
    void TearDown() override
    {
        ViewCullFrustum = m_savedFrustum;
        LodEnabled = m_savedLod;
        ActiveOccluderCount = m_savedOccluders;
        PersonPoseTest::TearDown();
    }
    CullFrustum m_savedFrustum;
    int32_t m_savedLod = 1;
    uint32_t m_savedOccluders = 0;
};

} // namespace

TEST_F(PersonVisibilityTest, LevelOfDetailAndCullingAtKnownPositions)
{
    P().lodCount = 3;
    P().lodMeshes[1] = P().lodMeshes[2] = P().meshIndex; // the same mesh stands in for the levels
    P().boxMin = vector3(-25, 0, -25);
    P().boxMax = vector3(25, 150, 25);
    struct Case {
        const char* what;
        vector3 at;
        int lod;
        uint8_t inView;
    } cases[] = {
        { "749 ahead", { 0, 0, 749 }, 0, 1 },
        { "751 ahead", { 0, 0, 751 }, 1, 1 },
        { "1501 ahead", { 0, 0, 1501 }, 2, 1 },
        { "far ahead stays on the last level", { 0, 0, 50000 }, 2, 1 },
        { "behind the camera", { 0, 0, -800 }, 1, 0 },
        { "far to the side", { 5000, 0, 500 }, 2, 0 },
    };
    for (const Case& c : cases) {
        P().position = c.at;
        P().viewPoint = c.at;
        UpdatePersonsVisibility();
        EXPECT_EQ(P().currentLod, c.lod) << c.what;
        EXPECT_EQ(M().m_inView, c.inView) << c.what;
        EXPECT_EQ(M().m_wasInView, c.inView) << c.what;
    }
    // "lod" 0 keeps the base mesh at any distance; a single level too.
    LodEnabled = 0;
    UpdatePersonsVisibility();
    EXPECT_EQ(P().currentLod, 0);
    for (auto [distance, count, level] : { std::tuple { 749.0f, 3, 0 }, std::tuple { 751.0f, 3, 1 },
             std::tuple { 1501.0f, 3, 2 }, std::tuple { 9000.0f, 3, 2 }, std::tuple { 9000.0f, 1, 0 } })
        EXPECT_EQ(PersonLodLevel(distance, count), level) << distance;
    // Hidden, excluded, not drawn and hero persons are never in view.
    P().position = vector3(0, 0, 500);
    for (auto hide : std::vector<std::function<void(Person&)>> { [](Person& p) { p.partyMember = 1; },
             [](Person& p) { p.excluded = 1; }, [](Person& p) { p.draw = 0; }, [](Person&) { MainHeroIndex = 0; } }) {
        hide(P());
        UpdatePersonsVisibility();
        EXPECT_EQ(M().m_inView, 0);
        P().partyMember = P().excluded = 0;
        P().draw = 1;
        MainHeroIndex = -1;
    }
}

TEST_F(PersonVisibilityTest, AnimationPassPosesOncePerFrameAndKeepsDeadPersonsOutOfView)
{
    AnimFrameUnits = 1.0f;
    P().position = vector3(0, 0, 500);
    P().viewPoint = P().position;
    ClearPersonMotionsVisibility();
    UpdatePersonsVisibility();
    UpdatePersonsAnimation();
    EXPECT_EQ(M().m_posed, 1);
    // The bone boxes that shots meet are posed with him, where he stands.
    ASSERT_FALSE(P().boneCorners.empty());
    for (const vector3& corner : P().boneCorners)
        EXPECT_LT(corner.distance(P().position), 50.0f) << corner.x << " " << corner.y << " " << corner.z;
    const float frame = B().frame;
    UpdatePersonsAnimation(); // posed already this frame
    EXPECT_FLOAT_EQ(B().frame, frame);
    // Out of view a live person is still posed, its aim jittered about the way it faces: the heading
    // (x = sin, z = cos) is the yaw + pi/2, here at a yaw that faces the person along -x.
    P().position = vector3(0, 0, -500);
    P().yaw = -3.1415927f;
    ClearPersonMotionsVisibility();
    UpdatePersonsVisibility();
    UpdatePersonsAnimation();
    EXPECT_EQ(M().m_posed, 1);
    EXPECT_NEAR(M().m_aimDir.x, -1.0f, 0.001f);
    EXPECT_NEAR(M().m_aimDir.z, 0.0f, 0.026f);
    EXPECT_NEAR(std::sin(P().yaw + 1.5707964f), M().m_aimDir.x, 0.001f);
    // A dead person out of view keeps its last pose.
    P().isDead = 1;
    ClearPersonMotionsVisibility();
    UpdatePersonsVisibility();
    UpdatePersonsAnimation();
    EXPECT_EQ(M().m_posed, 0);
}

TEST_F(PersonPoseTest, PoseAtOneFrameAndTheRagdollHandover)
{
    // The melee sweep's pose at one frame leaves channel A where it was.
    Both([](PersonAnimChannel& c) { c.frame = 0.0f; });
    M().PoseAtFrame(1);
    ExpectNear(T(M().m_pBoneModel[2]), { -10, 10, 0 }, "frame 1");
    EXPECT_FLOAT_EQ(A().frame, 0.0f);
    M().PoseAtFrame(3); // at the frame count: nothing
    ExpectNear(T(M().m_pBoneModel[2]), { -10, 10, 0 }, "unchanged");
    // Between death and the ragdoll the handover poses frame 0 into the previous-frame buffer and the
    // current frame into the model matrices.
    P().isDead = 1;
    P().ragdollBuilt = 1;
    P().ragdollActive = 0;
    P().collisionFromMesh = 1;
    Both([](PersonAnimChannel& c) { c.frame = 1.0f; });
    M().PrepareRagdollHandover();
    ExpectNear(T(M().m_pBonePrev[2]), { 100, 20, 50 }, "reference posture in the world");
    ExpectNear(T(M().m_pBoneModel[2]), { -10, 10, 0 }, "current posture");
    EXPECT_FLOAT_EQ(A().frame, 1.0f);
    // While the ragdoll drives the body the person stands at the origin.
    P().ragdollActive = 2;
    M().PrepareRagdollHandover();
    ExpectNear(P().position, { 0, 0, 0 }, "origin");
}

TEST_F(PersonPoseTest, RagdollDrivesThePoseOfItsBonesAndTheOthersHangBelow)
{
    phys::PhysicsSdk* sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, nullptr);
    ASSERT_NE(sdk, nullptr);
    phys::Scene* scene = sdk->createScene(phys::SceneDesc());
    ASSERT_NE(scene, nullptr);
    // Held with no parts: the previous pose stays.
    Both([](PersonAnimChannel& c) { c.frame = 1.0f; });
    M().SetupMeshState();
    M().UpdatePose();
    P().ragdollActive = 2;
    M().SetupMeshState();
    M().UpdatePose();
    ExpectNear(T(M().m_pBoneModel[2]), { -10, 10, 0 }, "kept");

    // One part on the middle bone, 0.5 m along x and 1 m up.
    phys::BoxShapeDesc box;
    box.dimensions = { 0.1f, 0.1f, 0.1f };
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 100.0f;
    desc.globalPose = phys::Mat34::fromPosition({ 0.5f, 1.0f, 0.0f });
    RagdollPart part;
    part.used = 1;
    part.bone = 1;
    part.actor = scene->createActor(desc);
    ASSERT_NE(part.actor, nullptr);
    Ragdolls[0].parts.push_back(part);

    M().SetupMeshState();
    M().UpdatePose();
    ExpectNear(T(M().m_pBoneModel[1]), { 50, 100, 0 }, "part bone in centimetres");
    ExpectNear(T(M().m_pBoneModel[2]), { 50, 110, 0 }, "child at its rest offset");
    ExpectNear(T(M().m_pSkin[2]), { 50, 90, 0 }, "skinning of the child");
    // The box of the pose is the part's collider, in centimetres.
    EXPECT_NEAR(P().boxMin.x, 40.0f, 1e-3f);
    EXPECT_NEAR(P().boxMax.x, 60.0f, 1e-3f);

    ClearRagdoll(0);
    sdk->release();
}
