/*
 * Checks what an entity's perception sees, and at which point of the target, by staging small
 * scenes in an otherwise empty physics world. The fixture writes the descriptions, builds the
 * persons and attaches an entity manager to them; the tests then set poses, light, player flags
 * and walls, and run the ability's updates through Look. A scene has to be complete before Look,
 * since the queries after it are checked against that state. Entity positions are in centimetres
 * and physics shapes in metres, so the two differ by a factor of 100. Several inputs are globals,
 * which the fixture saves and puts back.
 */
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntityManager.h"
#include "Entity/console_vars.h"
#include "PhysX/Physics.h"
#include "anim_fixture.h"
#include "core/frustum.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"

#include <numbers>

namespace {

// Each number is a slot in Models and in the entity manager alike, so it picks both a person and
// that person's entity.
constexpr int kWatcher = 0, kEnemy = 1, kFriend = 2, kHero = 3, kLoner = 4, kLoner2 = 5, kFinder = 6;

// Rig persons under a real entity manager on an empty physics scene: two watchers of group 1 at the origin
// (the second finds corpses), an enemy, a friend, two persons without a group and the player. The watchers'
// heads stand 160 above their feet, looking along +z (or -z when turned).
class PerceptionTest : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        // The weapon group "lit" exists for one row of CanSeeCases: with it selected, a target at
        // light 0 is still seen 600 away. The other groups get no settings here and run on the
        // defaults.
        Write("watcher.xml",
            R"(<watcher group="1"><RpgAb HP="50" /><PerceptionAb><lit ignore_lighting="1" /></PerceptionAb></watcher>)");
        Write("finder.xml", R"(<finder group="1"><RpgAb HP="50" /></finder>)");
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("friend.xml", R"(<friend group="1"><RpgAb HP="50" /></friend>)");
        Write("loner.xml", R"(<loner><RpgAb HP="50" /></loner>)");
        Write("loner2.xml", R"(<loner2><RpgAb HP="50" /></loner2>)");
        // The beam test depends on PL_FonarikDistance: 12 metres gives its twelve points. The
        // flashlight rows need the same length, because a beam from z = 600 must pass the watcher
        // at z = 0.
        Write("persons/mhero.xml",
            R"(<player group="0"><RpgAb HP="100" CC_CapRadius="0.3" CC_CapHeight="1.1" PL_FonarikDistance="12" /></player>)");
        AddRigRecord(kWatcher, "watcher");
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, 600.0f));
        AddRigRecord(kFriend, "friend", vector3(0.0f, 0.0f, 600.0f));
        Person& hero = AddRigRecord(kHero, "hero", vector3(0.0f, 0.0f, 600.0f));
        hero.relationClass = 0;
        hero.partyMember = 1;
        AddRigRecord(kLoner, "loner");
        AddRigRecord(kLoner2, "loner2", vector3(0.0f, 0.0f, 400.0f));
        AddRigRecord(kFinder, "finder");
        // The player's slot and all the records must be in place before the manager is made,
        // because its size comes from PersonCount and GetPlayer is checked right after Attach.
        MainHeroIndex = kHero;
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        ASSERT_NE(m_manager->GetPlayer(), nullptr);
        // This brain is the only difference that lets the finder see a dead ally where the plain
        // watcher sees nothing.
        m_manager->GetEntity(kFinder)
            ->GetAbility<CBrainAb>(kBrainSlot)
            ->AddBrain(new entity_test::ProbeBrain(kFoundCorpseBrainType, &m_journal, "corpse"));
        // These two are not posed by CanSeeCases as targets, so their body point is set here. It
        // puts loner2's at (0, 100, 400), which the watcher has to see in the test of entities
        // without a group.
        for (int slot : { kLoner2, kFinder })
            Models[slot]->bonePoints[7] = Models[slot]->position + vector3(0.0f, 100.0f, 0.0f);
        // TearDown reads these back by index, so both places must keep the same order.
        m_saved = { FlashlightOn, PlayerUnvisible, ScriptCameraActive };
    }
    void TearDown() override
    {
        FlashlightOn = m_saved[0];
        PlayerUnvisible = m_saved[1];
        ScriptCameraActive = m_saved[2];
        // The manager goes while the persons it was attached to still exist. It also goes before
        // m_journal, whose address the probe brain was given and which, being declared later,
        // would otherwise be destroyed first.
        m_manager.reset();
        RigFixture::TearDown();
    }
    CEntity& E(int slot) { return *m_manager->GetEntity(slot); }
    CPerceptionAb& Eyes(int slot) { return *E(slot).GetAbility<CPerceptionAb>(kPerceptionSlot); }
    CRpgAb& Rpg(int slot) { return *E(slot).GetAbility<CRpgAb>(kRpgSlot); }
    // The head's pose as the pose pass leaves it, then the watcher's late update.
    void Look(int slot, bool turned)
    {
        gfx::Matrix head;
        // Half a turn about the vertical axis maps +z to -z, so a turned watcher has its back to
        // everything placed at positive z.
        gfx::MatrixRotationY(&head, turned ? std::numbers::pi_v<float> : 0.0f);
        head._42 = 160.0f;
        // Bone 2 is the head. Its matrix is written directly because no animation pass runs here
        // to fill it.
        Models[slot]->personMotion->m_pBoneModel[2] = head;
        Eyes(slot).PostUpdate();
        Eyes(slot).Update();
    }
    // The named points of an NPC pose: the head 180 above its feet, the other points 100 above.
    static void Pose(int slot, const vector3& feet)
    {
        // All points get the body height first and the head is raised afterwards, so the order of
        // these two steps matters. The 80 between them is what lets a wall cover one and leave the
        // other open.
        for (vector3& point : Models[slot]->bonePoints)
            point = feet + vector3(0.0f, 100.0f, 0.0f);
        Models[slot]->bonePoints[2] = feet + vector3(0.0f, 180.0f, 0.0f);
    }
    // A wall across z = 300 from 100 below the floor up to `top` (centimetres); null for top 0.
    phys::Actor* Wall(float top)
    {
        if (top == 0.0f)
            return nullptr;
        phys::BoxShapeDesc box;
        // Box dimensions are half sizes. For top = 140 the half height is (1.4 + 1) / 2 = 1.2 and
        // the centre lies at (1.4 - 1) / 2 = 0.2, so the wall spans -1.0 to 1.4 metres.
        box.dimensions = phys::Vec3(10.0f, (top * 0.01f + 1.0f) * 0.5f, 0.1f);
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, (top * 0.01f - 1.0f) * 0.5f, 3.0f));
        desc.shapes.push_back(&box);
        return m_physics.m_scene->createActor(desc);
    }

    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
    entity_test::Journal m_journal;
    std::array<uint8_t, 3> m_saved {};
};

} // namespace

TEST_F(PerceptionTest, CanSeeCases)
{
    // The expected point for the player is 50 below this camera height, 165 - 50 = 115, and does
    // not come from the bone points. That is why the player's rows leave the feet empty.
    CameraPosition[0] = 0.0f;
    CameraPosition[1] = 165.0f;
    CameraPosition[2] = 600.0f;
    HeroPosition = vector3(0.0f, 0.0f, 600.0f);
    const vector3 cameraRegion(0.0f, 115.0f, 600.0f), body(0.0f, 100.0f, 600.0f), head(0.0f, 180.0f, 600.0f);
    // Distances run from the eye at height 160 to the body point at 100. Feet at z = 160 give
    // sqrt(60² + 160²), about 171 and inside the dark limit of 180, while z = 175 gives 185. At
    // half light the limit is half of the 2000 full view distance, so z = 990 passes at about 992
    // and z = 1005 fails at about 1007. With a wall of 140, the line to the body crosses z = 300
    // at height 130 and is blocked, but the line to the head crosses at 170 and is clear.
    struct Case {
        const char* what;
        int observer, target;
        vector3 feet; // of an NPC target
        bool seen;
        vector3 seenPoint;
        float light = 1.0f; // the target's light modulation
        const char* kind = "nowpn"; // the observer's weapon group
        bool dead = false;
        float wallTop = 0.0f;
        bool turned = false;
        uint8_t flashlight = 0, unvisible = 0, scriptCamera = 0;
    } cases[] = {
        { "an enemy ahead", kWatcher, kEnemy, { 0, 0, 600 }, true, body },
        { "in the dark the limit is 180", kWatcher, kEnemy, { 0, 0, 600 }, false, {}, 0.0f },
        { "in the dark, 171 away", kWatcher, kEnemy, { 0, 0, 160 }, true, { 0, 100, 160 }, 0.0f },
        { "in the dark, 185 away", kWatcher, kEnemy, { 0, 0, 175 }, false, {}, 0.0f },
        { "half lit: limit 1000", kWatcher, kEnemy, { 0, 0, 990 }, true, { 0, 100, 990 }, 0.5f },
        { "half lit, beyond 1000", kWatcher, kEnemy, { 0, 0, 1005 }, false, {}, 0.5f },
        { "ignoring the light", kWatcher, kEnemy, { 0, 0, 600 }, true, body, 0.0f, "lit" },
        { "beyond the view distance", kWatcher, kEnemy, { 0, 0, 2100 }, false, {} },
        { "beside the view", kWatcher, kEnemy, { 600, 0, 100 }, false, {} },
        { "a living ally", kWatcher, kFriend, { 0, 0, 600 }, false, {} },
        { "a dead ally, no corpse finder", kWatcher, kFriend, { 0, 0, 600 }, false, {}, 1.0f, "nowpn", true },
        { "a dead ally, corpse finder", kFinder, kFriend, { 0, 0, 600 }, true, body, 1.0f, "nowpn", true },
        { "a dead enemy, no corpse finder", kWatcher, kEnemy, { 0, 0, 600 }, false, {}, 1.0f, "nowpn", true },
        { "a wall hides the body, not the head", kWatcher, kEnemy, { 0, 0, 600 }, true, head, 1.0f, "nowpn", false,
            140.0f },
        { "a wall hides everything", kWatcher, kEnemy, { 0, 0, 600 }, false, {}, 1.0f, "nowpn", false, 400.0f },
        { "the player ahead", kWatcher, kHero, {}, true, cameraRegion },
        { "the player, unvisible", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", false, 0.0f, false, 0, 1 },
        { "the player, script camera", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", false, 0.0f, false, 0, 0, 1 },
        { "the player, dead", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", true },
        { "the player behind a wall", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", false, 400.0f },
        { "the player behind the watcher", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", false, 0.0f, true },
        { "behind, but the flashlight shines ahead", kWatcher, kHero, {}, true, cameraRegion, 1.0f, "nowpn", false,
            0.0f, true, 1 },
        { "behind, flashlight, a wall", kWatcher, kHero, {}, false, {}, 1.0f, "nowpn", false, 400.0f, true, 1 },
    };
    // The entities live through the whole table, so every row sets health, light, weapon group and
    // the player flags anew. Otherwise the dead ally of one row would still be dead in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pose(c.target, c.feet);
        Rpg(c.target).SetParamFloat(kRpgLightModulate, c.light);
        Rpg(c.target).SetParamFloat(kRpgHP, c.dead ? 0.0f : 50.0f);
        Rpg(c.observer).SetWeaponGroup(c.kind);
        FlashlightOn = c.flashlight;
        PlayerUnvisible = c.unvisible;
        ScriptCameraActive = c.scriptCamera;
        // The flashlight shines from the player towards the watcher's view.
        CameraLookAt[0] = 0.0f;
        CameraLookAt[1] = 165.0f;
        // The beam runs along -z past the origin, so its far part lies in front of a turned
        // watcher. With the wall it ends on the player's side of z = 300, behind that watcher, and
        // gives nothing away.
        CameraLookAt[2] = -2000.0f;
        phys::Actor* wall = Wall(c.wallTop);

        Look(c.observer, c.turned);
        const CPerceptionAb::TVisible* visible = Eyes(c.observer).FindVisible(&E(c.target));
        // A value no row expects, so a CanSee that returns true without filling the point is
        // caught.
        vector3 point(-1.0f, -1.0f, -1.0f);
        // The direct query and the list kept by the update must agree on every row.
        EXPECT_EQ(Eyes(c.observer).CanSee(&E(c.target), &point), c.seen);
        EXPECT_EQ(visible != nullptr, c.seen);
        if (c.seen) {
            EXPECT_EQ(point, c.seenPoint);
            // EXPECT_EQ does not stop the test, so a missing entry reaches this line and must not
            // be dereferenced.
            if (visible) {
                EXPECT_EQ(visible->point, c.seenPoint);
            }
        }
        // A wall left standing would block the view in the rows that follow.
        if (wall)
            m_physics.m_scene->releaseActor(*wall);
    }
}

TEST_F(PerceptionTest, FlashlightPointsRunFromTheBeamEndBack)
{
    CameraPosition[0] = 0.0f;
    CameraPosition[1] = 165.0f;
    CameraPosition[2] = 600.0f;
    CameraLookAt[0] = 0.0f;
    CameraLookAt[1] = 165.0f;
    CameraLookAt[2] = 0.0f;
    std::vector<vector3> points;
    FlashlightOn = 0;
    Eyes(kWatcher).GetFlashlightPoints(points);
    EXPECT_TRUE(points.empty());
    FlashlightOn = 1;
    // The beam starts at z = 600 and points to -z: 1200 ahead is z = -600, the first point, and
    // 100 ahead is z = 500, the last.
    Eyes(kWatcher).GetFlashlightPoints(points);
    ASSERT_EQ(points.size(), 12u); // 12 metres: 1200 down to 100, not the camera itself
    EXPECT_NEAR(points.front().z, -600.0f, 1e-3f);
    EXPECT_NEAR(points.back().z, 500.0f, 1e-3f);
    // A wall whose face stands 3.3 metres ahead cuts the beam there.
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(10.0f, 10.0f, 0.1f);
    phys::ActorDesc desc;
    // The centre at 2.6 plus the half depth of 0.1 puts the near face at z = 270, which is 330
    // from the camera. Steps of 100 back from there, 330, 230, 130 and 30, make the four points.
    desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, 0.0f, 2.6f));
    desc.shapes.push_back(&box);
    ASSERT_NE(m_physics.m_scene->createActor(desc), nullptr);
    // The vector still holds the twelve earlier points; a size of 4 shows that the call replaces
    // them and does not append.
    Eyes(kWatcher).GetFlashlightPoints(points);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points.front().z, 270.0f, 0.5f);
}

TEST_F(PerceptionTest, ParametersByWeaponGroupAndEntitiesWithoutGroup)
{
    // Kinds read from the description; unknown kinds and words give the documented values.
    Write("kinds.xml", R"(<kinds><PerceptionAb>
        <nowpn vertical="word" horizontal="word" distance="7" hear="x" ignore_lighting="2" />
        <avtomat vertical="70" />
    </PerceptionAb></kinds>)");
    // An ability without an owner is enough here, because Load and GetParams need only the
    // description.
    CPerceptionAb eyes;
    std::unique_ptr<XmlNode> tree = LoadXmlFile("kinds.xml");
    eyes.Load(tree.get());
    struct Case {
        const char* kind;
        float vertical, horizontal, distance, hear;
        bool ignore;
    } cases[] = {
        { "nowpn", 20, 50, 7, 20, true },
        { "avtomat", 70, 100, 20, 20, false },
        { "unknown", 40, 100, 20, 20, false },
    };
    // In "nowpn" the unreadable words come out as 20, 50 and 20, and "2" counts as true. An
    // attribute missing from "avtomat" gives the same value as an unknown kind, such as 100 for
    // horizontal.
    for (const Case& c : cases) {
        const CPerceptionAb::TParam& p = eyes.GetParams(c.kind);
        EXPECT_EQ(p.vertical, c.vertical) << c.kind;
        EXPECT_EQ(p.horizontal, c.horizontal) << c.kind;
        EXPECT_EQ(p.distance, c.distance) << c.kind;
        EXPECT_EQ(p.hear, c.hear) << c.kind;
        EXPECT_EQ(p.ignoreLighting, c.ignore) << c.kind;
    }

    // Two entities without a group never see each other; the watcher's log says so once.
    ASSERT_EQ(E(kLoner).GetGroup(), -1);
    // Two looks give the message two chances to appear, which the check for a single occurrence
    // needs.
    Look(kLoner, false);
    Look(kLoner, false);
    EXPECT_FALSE(Eyes(kLoner).CanSee(&E(kLoner2), nullptr));
    const std::string log = LogText();
    const std::string line = "has no group";
    // Without this check the next one would pass on an empty log, since find and rfind both return
    // npos when nothing matches.
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    // The enemy without a group is seen by the grouped watcher.
    Look(kWatcher, false);
    EXPECT_NE(Eyes(kWatcher).FindVisible(&E(kLoner2)), nullptr);
}

TEST_F(PerceptionTest, TargetTurnsTheFrustumAndRelinksFromItsSlot)
{
    // Turned away, the watcher still sees the enemy it watches: the frustum faces the target.
    Pose(kEnemy, vector3(0.0f, 0.0f, 600.0f));
    // The target is set before Look so that the update can aim at it; by the head alone, the
    // watcher would face -z.
    Eyes(kWatcher).SetTarget(&E(kEnemy));
    Look(kWatcher, true);
    EXPECT_NE(Eyes(kWatcher).FindVisible(&E(kEnemy)), nullptr);
    EXPECT_EQ(Eyes(kWatcher).GetTargetSlot(), kEnemy);
    EXPECT_FALSE(Eyes(kWatcher).IsTargetPlayer());
    // The frustum's eye is the head.
    EXPECT_EQ(Eyes(kWatcher).GetFrustum().GetPosition(), vector3(0.0f, 160.0f, 0.0f));

    Eyes(kWatcher).SetTarget(m_manager->GetPlayer());
    EXPECT_TRUE(Eyes(kWatcher).IsTargetPlayer());
    // Setting the same owner again must not lose the target: it is found once more from the
    // remembered slot.
    Eyes(kWatcher).SetOwner(&E(kWatcher));
    EXPECT_EQ(Eyes(kWatcher).GetTarget(), m_manager->GetPlayer());
    // Clearing the target resets the slot to -1, so a later owner change has nothing to find.
    Eyes(kWatcher).SetTarget(nullptr);
    EXPECT_EQ(Eyes(kWatcher).GetTargetSlot(), -1);
}
