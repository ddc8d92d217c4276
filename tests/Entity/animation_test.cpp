#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/animation_pose.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "anim_fixture.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "persons/anim_channels.h"
#include "persons/person_parts.h"

#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

const char kRigDescription[] = R"(<rig group="1">
  <RpgAb HP="50" />
  <AnimationAb>
    <mapping>
      <move>
        <walk id="9" prob="2" lookat="0.5" spinelookat="0" exit="1" cool_down="1.5">
          <AnimCmd playeventsound="0 w0 0 0" PlayEventSound_b="38 W38 0 0" playeventsound_c="39 w39 0 0"
                   playeventsound_d="1 w1 0 0" playeventsound2="20 w20 0 0" playeventsound_e="38 w38b 0 0"
                   sound="5 ignored 0 0" playeventsound_f="6 short" />
        </walk>
        <deep><deeper><late id="5" spinelookat="true" exit="true">
          <AnimCmd playeventsound="0 late 0 0 a b c d e f g h" />
          <marker>
            <block start="2" end="6" bone="Bip01 Head" push_multiplier="1.5" />
            <noend start="1" />
            <strike start="0.5" end="1" tool_start="5" tool_end="9" />
          </marker>
        </late></deeper></deep>
      </move>
      <odd id="3.5" prob="x" lookat="y" cool_down="z" />
      <turn id="50" />
      <loopat20 id="13" />
      <walkgroup>
        <a id="9" prob="1" />
        <b id="13" prob="3" />
      </walkgroup>
      <negative><a id="9" prob="-1" /></negative>
      <zeros><a id="9" prob="0" /><b id="13" prob="0" /></zeros>
      <mixed><a id="9" prob="-5" /><b id="13" prob="2" /></mixed>
      <cooling><a id="9" cool_down="5" /><b id="13" cool_down="0" /></cooling>
    </mapping>
  </AnimationAb>
</rig>)";

class AnimationTest : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        Write("rig.xml", kRigDescription);
        m_entity = &AddRigPerson(0, "rig");
        m_animation = m_entity->GetAbility<CAnimationAb>(kAnimationSlot);
        ASSERT_NE(m_animation, nullptr);
        ASSERT_NE(m_animation->GetMapping(), nullptr);
    }
    AnimationMapping& Mapping() { return *m_animation->GetMapping(); }
    Person& P() { return *m_entity->GetPerson(); }
    PersonAnimChannel& B() { return P().channels[kChannelB]; }

    CEntity* m_entity = nullptr;
    CAnimationAb* m_animation = nullptr;
};

} // namespace

TEST_F(AnimationTest, MappingReadsEntriesGroupsAndMarkers)
{
    const CAnimationMappingEntry* walk = Mapping().FindByPath("move/walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->animationId, 9);
    EXPECT_EQ(walk->weight, 2);
    EXPECT_FLOAT_EQ(walk->lookAt, 0.5f);
    EXPECT_FALSE(walk->spineLookAt);
    EXPECT_TRUE(walk->exit);
    EXPECT_FLOAT_EQ(walk->coolDown, 1.5f);
    EXPECT_EQ(walk->markers, nullptr);
    ASSERT_NE(walk->commands, nullptr);
    // Attribute order, frames in order of first appearance; "sound" names no command; lower case.
    const auto& frames = walk->commands->GetFrames();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[1].frame, 38);
    ASSERT_EQ(frames[1].commands.size(), 2u);
    EXPECT_EQ(frames[1].commands[0].tokens[1], "w38");
    EXPECT_EQ(frames[1].commands[1].tokens[1], "w38b");

    // Groups are not entries; an entry three levels down is found; bools written other than 0/1 keep
    // their defaults; numbers that do not parse give the defaults.
    EXPECT_EQ(Mapping().FindByPath("move"), nullptr);
    const CAnimationMappingEntry* late = Mapping().FindByPath("move/deep/deeper/late");
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->spineLookAt);
    EXPECT_FALSE(late->exit);
    const CAnimationMappingEntry* odd = Mapping().FindByPath("odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->animationId, -1);
    EXPECT_EQ(odd->weight, 1);
    EXPECT_FLOAT_EQ(odd->lookAt, 0.0f);
    EXPECT_FLOAT_EQ(odd->coolDown, 0.0f);

    // Commands and markers of clip 5 (starting at frame 120) are shifted to absolute frames; twelve tokens
    // keep nine; a marker without "end" is dropped.
    ASSERT_NE(late->commands, nullptr);
    EXPECT_EQ(late->commands->GetFrames()[0].frame, 120);
    EXPECT_EQ(late->commands->GetFrames()[0].commands[0].tokenCount, CAnimCommand::kMaxTokens);
    ASSERT_NE(late->markers, nullptr);
    ASSERT_EQ(late->markers->markers.size(), 2u);
    const AnimMarker& block = late->markers->markers[0];
    EXPECT_EQ(block.bone, "Bip01 Head");
    EXPECT_FLOAT_EQ(block.pushMultiplier, 1.5f);
    EXPECT_FLOAT_EQ(block.toolStart, -30.0f);
    EXPECT_FLOAT_EQ(late->markers->markers[1].toolEnd, 9.0f);
    struct Case {
        float time;
        bool active;
    } cases[] = { { 121.99f, false }, { 122.0f, true }, { 125.99f, true }, { 126.0f, false } };
    for (const Case& c : cases)
        EXPECT_EQ(late->markers->FindActive("block", c.time) != nullptr, c.active) << c.time;
    EXPECT_EQ(late->markers->FindActive("Block", 123.0f), nullptr);

    // The marker question goes through the entry playing on channel B.
    ASSERT_TRUE(m_animation->PlayAnimation(5, false));
    B().frame = 123.0f;
    EXPECT_TRUE(m_animation->IsMarkerActive("block", 0.0f));
    EXPECT_FALSE(m_animation->IsMarkerActive("block", 127.0f));
    EXPECT_EQ(Mapping().FindByAnimation(5), late);
}

TEST_F(AnimationTest, WeightedChoiceWithSeededRand)
{
    // Weights 1 and 3: the first wins on r in 0..1 of r = rand % 5, the second on 2..4.
    const CAnimationMappingEntry* first = Mapping().FindByPath("walkgroup/a");
    const CAnimationMappingEntry* second = Mapping().FindByPath("walkgroup/b");
    GameSrand(11);
    std::vector<int> draws;
    for (int i = 0; i < 40; ++i)
        draws.push_back(GameRand() % 5);
    GameSrand(11);
    int firsts = 0;
    for (int r : draws) {
        const CAnimationMappingEntry* chosen = Mapping().ChooseEntry("walkgroup");
        EXPECT_EQ(chosen, r <= 1 ? first : second) << r;
        firsts += chosen == first;
    }
    EXPECT_GT(firsts, 0);
    EXPECT_LT(firsts, 40);

    // A negative weight counts as nothing: alone or with zeros nothing is chosen (no division by zero);
    // beside a positive one it keeps only the first candidate's r = 0.
    EXPECT_EQ(Mapping().ChooseEntry("negative"), nullptr);
    EXPECT_EQ(Mapping().ChooseEntry("zeros"), nullptr);
    EXPECT_EQ(Mapping().ChooseEntry("nosuchgroup"), nullptr);
    GameSrand(3);
    std::vector<int> mixed;
    for (int i = 0; i < 30; ++i)
        mixed.push_back(GameRand() % 3);
    GameSrand(3);
    for (int r : mixed)
        EXPECT_EQ(Mapping().ChooseEntry("mixed"), Mapping().FindByPath(r == 0 ? "mixed/a" : "mixed/b")) << r;

    // An entry just played waits out its cool-down on the simulation clock; one of cool-down 0 does not.
    CAnimationMappingEntry* slow = Mapping().FindByPath("cooling/a");
    CAnimationMappingEntry* fast = Mapping().FindByPath("cooling/b");
    m_animation->PlayEntry(slow, false);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Mapping().ChooseEntry("cooling"), fast);
    GetSimClock().time += 4.9f;
    EXPECT_EQ(Mapping().ChooseEntry("cooling"), fast);
    GetSimClock().time += 0.2f;
    m_animation->PlayEntry(fast, false);
    std::set<const CAnimationMappingEntry*> chosen;
    for (int i = 0; i < 20; ++i)
        chosen.insert(Mapping().ChooseEntry("cooling"));
    EXPECT_EQ(chosen, (std::set<const CAnimationMappingEntry*> { slow, fast }));
}

TEST_F(AnimationTest, CommandsFireOnceInTheirFrameRanges)
{
    std::vector<std::string> lines;
    m_entity->GetAbility<CBrainAb>(kBrainSlot)->AddBrain(new anim_test::LineBrain(&lines));
    ASSERT_EQ(m_animation->PlayEntry(Mapping().FindByPath("move/walk"), false), Mapping().FindByPath("move/walk"));
    ASSERT_EQ(B().anim, 9);
    struct Case {
        float last, now;
        std::vector<std::string> fired;
    } cases[] = {
        { 10.0f, 21.0f, { "w20" } }, { 19.5f, 20.0f, {} }, // the range ends before frame 20
        { 20.0f, 20.5f, { "w20" } }, { 20.0f, 20.0f, {} }, // no frame passed
        { 20.0f, 20.0000001f, {} }, // within 2^-22
        { 38.0f, 2.0f, { "w38", "w38b", "w39", "w0", "w1" } }, // the clip wrapped: to its end, then from its loop
        { 39.5f, 40.0f, {} }, { 0.0f, 10.0f, { "w0", "w1" } }, // "w6" has too few tokens
    };
    for (const Case& c : cases) {
        lines.clear();
        B().lastFrame = c.last;
        B().frame = c.now;
        m_animation->Update();
        EXPECT_EQ(lines, c.fired) << c.last << " -> " << c.now;
    }

    // A command at frame 0 of the clip starting at 120 fires when the animation passes frame 120.
    m_animation->PlayEntry(Mapping().FindByPath("move/deep/deeper/late"), false);
    lines.clear();
    B().lastFrame = 119.5f;
    B().frame = 120.5f;
    m_animation->Update();
    EXPECT_EQ(lines, std::vector<std::string> { "late" });

    // A disabled ability fires nothing.
    lines.clear();
    m_animation->Disable();
    m_animation->Update();
    EXPECT_TRUE(lines.empty());
}

TEST_F(AnimationTest, RootMotionFromTagOrigin)
{
    ASSERT_EQ(m_animation->GetOriginBone(), 1);
    ASSERT_EQ(m_animation->GetRootBone(), 0);
    struct Case {
        const char* what;
        int clip;
        float last, now, yaw;
        bool mover;
        vector3 moved; // motion delta with a mover, position change without
        float yawAfter;
    } cases[] = {
        { "forward", 9, 10.0f, 12.0f, 0.0f, true, { 0, 0, 4 }, 0.0f },
        { "forward, turned a quarter", 9, 10.0f, 12.0f, kPi / 2, true, { 4, 0, 0 }, kPi / 2 },
        { "half frames interpolate", 9, 10.0f, 10.5f, 0.0f, true, { 0, 0, 1 }, 0.0f },
        { "wrapped: to the end, then from the loop", 9, 38.0f, 2.0f, 0.0f, true, { 0, 0, 8 }, 0.0f },
        { "wrapped below the loop frame: the last delta stays", 13, 38.0f, 5.0f, 0.0f, true, { 0, 0, 8 }, 0.0f },
        { "a 30 degree turn", 50, 50.0f, 51.0f, 0.0f, true, { 0, 0, 2 }, kPi / 6 },
        { "a turn past 170 degrees is dropped", 50, 51.0f, 52.0f, 0.0f, true, { -1.0f, 0, 1.7320508f }, 0.0f },
        { "without a mover the person moves", 9, 10.0f, 12.0f, 0.0f, false, { 0, 0, 4 }, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.mover)
            m_entity->DeleteAbility(kMoverSlot);
        ASSERT_TRUE(m_animation->PlayAnimation(c.clip, false));
        B().lastFrame = c.last;
        B().frame = c.now;
        P().yaw = c.yaw;
        P().position = vector3(100.0f, 0.0f, 100.0f);
        m_animation->ApplyAnimationMotion();
        const vector3 moved = c.mover ? m_animation->GetMotionDelta() : P().position - vector3(100.0f, 0.0f, 100.0f);
        EXPECT_NEAR(moved.x, c.moved.x, 1e-4f);
        EXPECT_NEAR(moved.y, c.moved.y, 1e-4f);
        EXPECT_NEAR(moved.z, c.moved.z, 1e-4f);
        EXPECT_NEAR(P().yaw, c.yawAfter, 1e-5f);
        if (c.mover)
            EXPECT_EQ(P().position, vector3(100.0f, 0.0f, 100.0f));
        else
            EXPECT_EQ(m_animation->GetMotionDelta(), vector3());
    }
}

TEST(AnimationAngles, AngleDeltaAndNormalize)
{
    struct Case {
        float a, b;
        int sign;
        float out;
    } cases[] = {
        { 0.0f, 3.0f * kPi / 2.0f, -1, -kPi / 2.0f }, // a quarter turn the other way
        { 0.0f, 0.0f, -1, 0.0f },
        { 0.1f, 0.3f, 1, 0.2f },
        { 6.0f, 0.2f, 1, 0.2f + 2.0f * kPi - 6.0f },
        { -7.0f, -0.5f, 1, -0.5f - (-7.0f + 2.0f * kPi) },
    };
    for (const Case& c : cases) {
        float out = 99.0f;
        EXPECT_EQ(AngleDelta(c.a, c.b, &out), c.sign) << c.a << " " << c.b;
        EXPECT_NEAR(out, c.out, 1e-5f) << c.a << " " << c.b;
    }
    for (float angle : { -0.5f, 7.0f, -13.0f, 0.0f, 2.0f * kPi }) {
        float n = angle;
        NormalizeAngle2Pi(n);
        EXPECT_GE(n, 0.0f);
        EXPECT_LT(n, 2.0f * kPi);
        EXPECT_NEAR(std::cos(n), std::cos(angle), 1e-5f);
    }
}

TEST_F(AnimationTest, TurnsNeverPassTheTarget)
{
    GetSimClock().frameStep = 0.1f;
    P().yaw = -kPi / 2.0f; // heading 0
    m_animation->RotateToAngle(kPi / 2.0f, 90.0f); // 9 degrees this step
    float heading = P().yaw + kPi / 2.0f;
    NormalizeAngle2Pi(heading);
    EXPECT_NEAR(heading, 9.0f * kPi / 180.0f, 1e-5f);
    m_animation->RotateToAngle(kPi / 2.0f, 1000.0f); // 100 degrees would pass the target
    EXPECT_NEAR(P().yaw, 0.0f, 1e-5f);
    m_animation->TurnToPoint(P().position + vector3(0.0f, 0.0f, -10.0f)); // behind: direction pi
    EXPECT_NEAR(P().yaw, kPi / 2.0f, 1e-5f);
    float difference = 0.0f;
    EXPECT_EQ(m_animation->AngleToPoint(P().position + vector3(10.0f, 0.0f, 0.0f), &difference), -1);
    EXPECT_NEAR(difference, -kPi / 2.0f, 1e-5f);
}

TEST_F(AnimationTest, SkeletonPoseFollowsThePosePass)
{
    // The pose pass copies the bones into the entity's pose when the person has a ragdoll; with the ragdoll
    // active (state 1) the copy is moved to the person's position.
    CEntityManager manager(PersonCount);
    manager.Attach(Models);
    game.m_pEM = &manager;
    const auto* animation = manager.GetEntity(0)->GetAbility<CAnimationAb>(kAnimationSlot);
    const std::vector<gfx::Matrix>* pose = GetAnimationSkeletonPose(animation);
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->size(), 4u);
    EXPECT_EQ(GetAnimationSkeletonPose(nullptr), nullptr);

    P().ragdollBuilt = 1;
    P().position = vector3(10.0f, 0.0f, 20.0f);
    ASSERT_TRUE(m_animation->PlayAnimation(9, false));
    B().frame = P().channels[kChannelA].frame = 5.0f;
    PersonMotion& motion = *P().personMotion;
    motion.SetupMeshState();
    motion.UpdatePose();
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(std::memcmp(&(*pose)[size_t(b)], &motion.m_pBoneModel[b], sizeof(gfx::Matrix)), 0) << b;
        if (b != 1) { // the pass poses the skeleton below "Bip01", not the second root "tag_origin"
            EXPECT_EQ((*pose)[size_t(b)]._44, 1.0f) << b;
        }
    }

    gfx::Matrix bones[4];
    for (gfx::Matrix& m : bones)
        gfx::MatrixTranslation(&m, 1.0f, 2.0f, 3.0f);
    CopyPoseToPersonEntity(0, bones, 4, true);
    EXPECT_EQ((*pose)[3]._41, 11.0f);
    EXPECT_EQ((*pose)[3]._43, 23.0f);
    CopyPoseToPersonEntity(0, bones, 2, false); // fewer bones: the rest stay
    EXPECT_EQ((*pose)[0]._41, 1.0f);
    EXPECT_EQ((*pose)[3]._41, 11.0f);
    CopyPoseToPersonEntity(42, bones, 4, false); // no such entity: nothing
    game.m_pEM = nullptr;
}

TEST_F(AnimationTest, CommandsActOnTheOwnersPerson)
{
    // One attribute per case, fired over frame 0 of a fresh command set owned by the rig's entity. The
    // player stands 8 metres away: a limit of 10 metres reaches it, one of 5 does not.
    Person& hero = AddRigRecord(1, "hero", vector3(0.0f, 0.0f, 800.0f));
    hero.relationClass = 0;
    hero.partyMember = 1;
    MainHeroIndex = 1;
    CEntityManager manager(PersonCount);
    manager.Attach(Models);
    ASSERT_NE(manager.GetPlayer(), nullptr);
    m_entity->SetManager(&manager);
    std::vector<std::string> lines;
    m_entity->GetAbility<CBrainAb>(kBrainSlot)->AddBrain(new anim_test::LineBrain(&lines));
    const int origin = 1; // "tag_origin"; bone names with blanks cannot be written as one token
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        int attached; // boneAttachedMesh of the origin bone afterwards; -2: the rig mesh's index
        int morph; // the morph channel that must be active afterwards, -1 none
        std::vector<std::string> lines;
    } cases[] = {
        { "attach a mesh", "attachmesh", "0 TAG_ORIGIN rig.msh", -2, -1, {} },
        { "detach it", "detachmesh_1", "0 tag_origin", -1, -1, {} },
        { "attach to an unknown bone", "attachmesh", "0 nosuchbone rig.msh", -1, -1, {} },
        { "attach a missing mesh", "attachmesh", "0 tag_origin missing.msh", -1, -1, {} },
        { "too few tokens", "attachmesh", "0 tag_origin", -1, -1, {} },
        { "a morph", "playmorf", "0 3 0.5 0", -1, 3, {} },
        { "a negative morph channel", "playmorf", "0 -1 0.5 1", -1, -1, {} },
        { "a speaker line", "playeventsound", "0 Hello 0 0", -1, -1, { "hello" } },
        { "a line within reach of the player", "playeventsound", "0 near 0 0 10", -1, -1, { "near" } },
        { "a line the player is too far for", "playeventsound", "0 far 0 0 5", -1, -1, {} },
        { "a tool with count -1", "activatetool", "0 knife -1", -1, -1, {} },
        { "a script without a Lua state", "script", "0 Foo()", -1, -1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        std::fill(std::begin(P().morphActive), std::end(P().morphActive), 0);
        XmlNode element("AnimCmd");
        element.AddAttribute(c.name, c.value);
        CAnimCommand commands(&element);
        commands.SetOwner(m_entity);
        commands.Fire(0.0f, 1.0f);
        const int expected = c.attached == -2 ? P().meshIndex : c.attached;
        EXPECT_EQ(P().boneAttachedMesh[origin], expected);
        for (int m = 0; m < kPersonMorphChannels; ++m)
            EXPECT_EQ(P().morphActive[m] != 0, m == c.morph) << m;
        EXPECT_EQ(lines, c.lines);
    }
    m_entity->SetManager(nullptr);
}

TEST_F(AnimationTest, MeleeAsksWhetherAnEntityBlocks)
{
    EXPECT_FALSE(IsEntityBlocking(0)); // no entity manager
    CEntityManager manager(PersonCount);
    manager.Attach(Models);
    game.m_pEM = &manager;
    auto* animation = manager.GetEntity(0)->GetAbility<CAnimationAb>(kAnimationSlot);
    ASSERT_TRUE(animation->PlayAnimation(5, false));
    for (float frame : { 121.5f, 122.0f, 125.5f, 126.0f }) {
        B().frame = frame;
        EXPECT_EQ(IsEntityBlocking(0), frame >= 122.0f && frame < 126.0f) << frame;
    }
    B().frame = 123.0f;
    EXPECT_FALSE(IsEntityBlocking(-1));
    EXPECT_FALSE(IsEntityBlocking(5));
    game.m_pEM = nullptr;
}

TEST_F(AnimationTest, BonesBeyondThePersonTablesAreRefused)
{
    // A mesh may have up to 256 bones, the person's per-bone tables hold 128: a command naming bone 128 or
    // later changes nothing (it would write past the table).
    meshgen::MeshFile many = anim_test::RigMesh();
    for (int b = 4; b < 130; ++b) {
        meshgen::Bone bone = many.bones[2];
        bone.name = "extra" + std::to_string(b);
        many.bones.push_back(bone);
    }
    testing_support::WriteFile(m_dir / "many.msh", meshgen::Write(many));
    os::RefreshPathIndex();
    Person& p = AddRigRecord(1, "many");
    p.meshIndex = LoadMesh("many.msh", 0);
    ASSERT_NE(p.meshIndex, -1);
    ASSERT_EQ(FindMeshBone("extra129", GetMesh(p.meshIndex)), 129);
    CEntity owner(&p, 1);
    const float fovCosine = p.fovCosine = 0.25f;
    struct Case {
        const char* name;
        const char* value;
        int bone; // the bone whose table entry changes, -1 none
    } cases[] = {
        { "attachmesh", "0 extra127 rig.msh", 127 },
        { "attachmesh", "0 extra128 rig.msh", -1 },
        { "attachmesh", "0 extra129 rig.msh", -1 },
        { "detachmesh", "0 extra129", -1 },
    };
    for (const Case& c : cases) {
        std::fill(std::begin(p.boneAttachedMesh), std::end(p.boneAttachedMesh), -1);
        XmlNode element("AnimCmd");
        element.AddAttribute(c.name, c.value);
        CAnimCommand commands(&element);
        commands.SetOwner(&owner);
        commands.Fire(0.0f, 1.0f);
        for (int b = 0; b < kPersonBoneTableSize; ++b)
            EXPECT_EQ(p.boneAttachedMesh[b], b == c.bone ? P().meshIndex : -1) << c.value << " " << b;
        EXPECT_EQ(p.fovCosine, fovCosine) << c.value;
    }
}

TEST_F(AnimationTest, ThrownMeshesFlyAlongThePersonsHeading)
{
    // A crate hung on "tag_origin" is thrown as a body with the impulse turned by the person's yaw; a life
    // time makes it go after that many seconds, none keeps it.
    Physics physics;
    testing_support::WriteFile(m_dir / "crate.msh", meshgen::Write(meshgen::SampleCrate(10.0f)));
    os::RefreshPathIndex();
    gfx::MatrixTranslation(&P().personMotion->m_pBoneModel[1], 0.0f, 100.0f, 0.0f);
    P().position = vector3(0.0f, 0.0f, 0.0f);
    P().yaw = kPi / 2.0f;
    struct Case {
        const char* value;
        bool persistent;
        float life;
    } cases[] = {
        { "0 tag_origin 10 0 0 0 0 0 5", false, 5.0f }, { "0 tag_origin 10 0 0 0 0 0 0", true, 0.0f },
        { "0 tag_origin 10 0 0", true, 0.0f }, // too few tokens: nothing thrown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const size_t before = physics.m_gameDynBodies.size();
        XmlNode element("AnimCmd");
        element.AddAttribute("attachmesh", "0 tag_origin crate.msh");
        element.AddAttribute("throwphysmesh", c.value);
        CAnimCommand commands(&element);
        commands.SetOwner(m_entity);
        commands.Fire(0.0f, 1.0f);
        const bool thrown = std::string(c.value).size() > 20;
        ASSERT_EQ(physics.m_gameDynBodies.size(), before + (thrown ? 1u : 0u));
        EXPECT_NE(P().boneAttachedMesh[1], -1); // the mesh stays on the bone
        if (!thrown)
            continue;
        const GameDynamicBody& body = *physics.m_gameDynBodies.back();
        EXPECT_EQ(body.m_persistent != 0, c.persistent);
        EXPECT_EQ(body.m_lifeTime, c.life);
        const phys::Vec3 v = body.getActor()->getLinearVelocity();
        EXPECT_NEAR(v.x, 0.0f, 1e-4f); // x of the impulse turned a quarter: along -z
        EXPECT_LT(v.z, -1e-3f);
        const phys::Vec3 at = body.getActor()->getGlobalPosition();
        EXPECT_NEAR(at.y, 1.0f, 1e-4f); // the bone, 100 above the feet, in metres
    }
}

TEST_F(AnimationTest, ARestoredAbilityFindsThePlayingEntryAgain)
{
    // After a saved game the ability is made anew, loaded and initialised: the entry of channel B's clip
    // becomes current again, so its commands go on firing.
    ASSERT_TRUE(m_animation->PlayAnimation(50, false));
    m_entity->SetAbility(kAnimationSlot, new CAnimationAb());
    auto* restored = m_entity->GetAbility<CAnimationAb>(kAnimationSlot);
    EXPECT_EQ(restored->GetCurrentEntry(), nullptr);
    m_entity->RestoreAfterLoad(m_entity->GetDescription());
    ASSERT_NE(restored->GetMapping(), nullptr);
    EXPECT_EQ(restored->GetCurrentEntry(), restored->GetMapping()->FindByPath("turn"));
    EXPECT_EQ(restored->GetOriginBone(), 1);
}

TEST_F(AnimationTest, TheMoverTakesEachRootMotionOnce)
{
    // The NPC's movement callback moves the controller by the root motion in metres, once.
    ASSERT_TRUE(m_animation->PlayAnimation(9, false));
    B().lastFrame = 10.0f;
    B().frame = 12.0f;
    P().yaw = 0.0f;
    m_animation->ApplyAnimationMotion();
    phys::Vec3 d;
    bool jump = true, crouch = true, direct = true;
    ASSERT_TRUE(NpcAnimationMove(m_entity, d, jump, crouch, direct));
    EXPECT_NEAR(d.z - TheMoverWorld.gravity.z * TheMoverWorld.simulationStep, 0.04f, 1e-6f);
    EXPECT_FALSE(jump || crouch || direct);
    vector3 again(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(TakeAnimationRootMotion(m_entity, again));
    EXPECT_EQ(again, vector3());
    m_entity->DeleteAbility(kAnimationSlot);
    EXPECT_FALSE(TakeAnimationRootMotion(m_entity, again));
    EXPECT_FALSE(NpcAnimationMove(m_entity, d, jump, crouch, direct));
}
