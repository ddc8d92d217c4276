// The helicopter, its crash, the hover bot and the mine on rigged persons under a real entity manager: the
// flyer in slot 1 (group 1), an ally (group 1), an enemy (group 2), a second hover bot and the player; way
// points along +x; sight from the flyer's real perception on an empty physics scene.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/flyer_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/spline_path.h"
#include "effects/RigidEmittersFactory.h"
#include "fight_fixture.h"
#include "web_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// Runs behaviours on persons held by a real entity manager: Install makes one the current
// behaviour of a slot, Tick moves the clock, and the test calls Update itself and reads back
// state, path, position and way-point reservations. Place puts persons in range for a case and
// parks them far off again afterwards, because a person left near the flyer could become a target
// in the next case. Moving differs by kind: the helicopter changes its position in Update, while
// the hover bot hands displacements to the animation ability, which the test takes out and
// applies. Waypoints, the clock and Models are shared globals, so loops over several cases reset
// what they use.
constexpr int kHero = 0, kFlyer = 1, kAlly = 2, kEnemy = 3, kOtherBot = 4;
constexpr float kPi = std::numbers::pi_v<float>;
// Far beyond the distances that matter here, such as the hover bot's 1000 and the helicopter's
// sight, so a person parked there plays no part.
constexpr float kFar = 50000.0f;

// Sets up five persons, with the flyer at the origin and the others parked in four different
// directions. Tests bring in the ones they need.
class FlyerTest : public fight_rig::WebRigFixture {
protected:
    void SetUp() override
    {
        WebRigFixture::SetUp();
        // The middle part name stands for a mesh that cannot be loaded, so the crash has three
        // names to go through and two pieces to throw.
        Write("flyer.xml",
            R"(<flyer group="1"><RpgAb HP="50" APF_WebRange="30" Helicopter_BrokenParts="rig.msh none.msh rig.msh")"
            R"( Helicopter_Boom="boom" /><PerceptionAb><nowpn ignore_lighting="1" /></PerceptionAb></flyer>)");
        Write("ally.xml", R"(<ally group="1"><RpgAb HP="50" /></ally>)");
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("bot.xml", R"(<bot group="1"><RpgAb HP="50" /></bot>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        Person& hero = AddRigRecord(kHero, "hero", vector3(kFar, 0.0f, 0.0f));
        hero.relationClass = 0;
        hero.partyMember = 1;
        AddRigRecord(kFlyer, "flyer");
        AddRigRecord(kAlly, "ally", vector3(-kFar, 0.0f, 0.0f));
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, kFar));
        AddRigRecord(kOtherBot, "bot", vector3(0.0f, 0.0f, -kFar));
        MainHeroIndex = kHero;
        // Built after the records and MainHeroIndex are in place, since the manager is attached to
        // those records and has to find the player among them.
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        ASSERT_NE(m_manager->GetPlayer(), nullptr);
        // The crash tests point this global at an emitters object on their own stack. TearDown
        // puts the old pointer back, so none is left to an object that is gone.
        m_savedEmitters = game.m_pRigidEmitters;
    }
    void TearDown() override
    {
        game.m_pRigidEmitters = m_savedEmitters;
        // The entities go before the base class tears down the rig they were attached to.
        m_manager.reset();
        WebRigFixture::TearDown();
    }
    CEntity& E(int slot) { return *m_manager->GetEntity(slot); }
    Person& P(int slot = kFlyer) { return *Models[slot]; }
    CPerceptionAb& Eyes() { return *E(kFlyer).GetAbility<CPerceptionAb>(kPerceptionSlot); }
    CBehaviorAb& Holder(int slot = kFlyer) { return *E(slot).GetAbility<CBehaviorAb>(kBehaviorSlot); }
    CAnimationAb& Animation() { return *E(kFlyer).GetAbility<CAnimationAb>(kAnimationSlot); }
    // The behaviour becomes the flyer's current one (started); the holder owns it.
    template <class B> B& Install(B* behavior, int slot = kFlyer)
    {
        Holder(slot).SetCurrentBehavior(behavior);
        return *behavior;
    }
    // A person's feet and its named body points (100 above, the head 180).
    static void Place(int slot, const vector3& feet)
    {
        Models[slot]->position = feet;
        for (vector3& point : Models[slot]->bonePoints)
            point = feet + vector3(0.0f, 100.0f, 0.0f);
        // Written after the loop, which has just put all the body points, the head among them, at
        // 100.
        Models[slot]->bonePoints[2] = feet + vector3(0.0f, 180.0f, 0.0f);
    }
    // The flyer's head 160 above its feet, looking along +z, as the pose pass leaves it.
    void HeadAlongZ()
    {
        // The bone matrix carries world coordinates, so the flyer's position is written into its
        // translation. Call this after Place: a head left at the old position would look from
        // there.
        gfx::Matrix head;
        gfx::MatrixRotationY(&head, 0.0f);
        head._41 = P().position.x;
        head._42 = P().position.y + 160.0f;
        head._43 = P().position.z;
        P().personMotion->m_pBoneModel[2] = head;
        // The eyes take over the head's pose in PostUpdate, so it has to come after the matrix is
        // written.
        Eyes().PostUpdate();
    }
    // One tick of dt seconds.
    static void Tick(float dt)
    {
        // Sets the step and advances the time together, since flights move by frameStep while
        // timers follow the time. The step stays in force until it is set again.
        GetSimClock().frameStep = dt;
        GetSimClock().time += dt;
    }
    // Way points along x at 0, 1000, 2000 ... (height y), linked to their neighbours.
    static void Corridor(int count, float y = 0.0f)
    {
        Waypoints.clear();
        for (int i = 0; i < count; ++i) {
            std::vector<int32_t> links;
            if (i > 0)
                links.push_back(i - 1);
            if (i + 1 < count)
                links.push_back(i + 1);
            Waypoints.push_back(web_test::MakeWaypoint(1000.0f * float(i), 0.0f, links, y));
        }
    }
    static int ReservedCount(float until)
    {
        // Counts the way points whose reservation ends at the given time, within 0.0001. With a
        // time half a second from now, it tells how many were reserved at this moment.
        int n = 0;
        for (const Waypoint& w : Waypoints)
            n += std::fabs(w.busyUntil - until) < 1e-4f ? 1 : 0;
        return n;
    }
    // A static floor whose top is at height 0.
    phys::Actor* Floor()
    {
        // The box's dimensions are half sizes, so a centre at -0.5 with a half height of 0.5 puts
        // the top at 0. Physics lengths are a hundredth of the game's units. The caller releases
        // the actor.
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(100.0f, 0.5f, 100.0f);
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, -0.5f, 0.0f));
        desc.shapes.push_back(&box);
        return m_physics.m_scene->createActor(desc);
    }

    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
    RigidEmittersFactory* m_savedEmitters = nullptr;
};

} // namespace

TEST_F(FlyerTest, FactoryKeysAndMakersGiveTheirClasses)
{
    struct Case {
        const char* key;
        int type;
        const char* className;
        bool interruptible;
    };
    const Case cases[] = {
        { "Helicopter", 22, "CHelicopterBehavior", true },
        { "HelicopterDie", 23, "CHelicopterDieBehavior", false },
        { "HoverBot", 24, "CHoverBotBehavior", true },
        { "Mine", 32, "CMineBehavior", true },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBehavior> b(GetBehaviorFactory().Create(c.key, nullptr));
        ASSERT_NE(b, nullptr) << c.key;
        EXPECT_EQ(b->GetType(), c.type) << c.key;
        EXPECT_EQ(b->GetClassName(), c.className) << c.key;
        EXPECT_EQ(b->IsInterruptible(), c.interruptible) << c.key;
    }
    // The two maker functions have to give the same types as the factory keys, and their results
    // also belong to the caller.
    std::unique_ptr<CBehavior> helicopter(CreateHelicopterBehavior());
    std::unique_ptr<CBehavior> crash(CreateHelicopterDieBehavior());
    ASSERT_NE(helicopter, nullptr);
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(helicopter->GetType(), kHelicopterBehaviorType);
    EXPECT_EQ(crash->GetType(), kHelicopterDieBehaviorType);

    // A scripted flight asked of another kind of behaviour is refused, and nothing is touched.
    std::unique_ptr<CBehavior> mine(GetBehaviorFactory().Create("Mine", nullptr));
    // The type has to be checked before the cast, because the caller holds a plain CBehavior
    // pointer that may be of another class or null. The mine here has no owner either.
    HelicopterBehaviorMoveTo(mine.get(), vector3(1.0f, 2.0f, 3.0f));
    HelicopterBehaviorMoveTo(nullptr, vector3());
    EXPECT_NE(LogText().find("not a helicopter behaviour"), std::string::npos);
}

TEST_F(FlyerTest, HelicopterDropsItsMoversAndHoversForGoodWithoutATarget)
{
    ASSERT_NE(E(kFlyer).GetAbility(kMoverSlot), nullptr);
    auto& heli = Install(new CHelicopterBehavior(std::string("ignored")));
    // The movers are deleted and not just disabled, and that has already happened when Install
    // returns.
    EXPECT_EQ(E(kFlyer).GetAbility(kMoverSlot), nullptr);
    EXPECT_EQ(E(kFlyer).GetAbility(kMoverPostUpdateSlot), nullptr);
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kChoose);

    Corridor(3);
    const vector3 start = P().position;
    EXPECT_FALSE(heli.Update());
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kHover);
    EXPECT_FLOAT_EQ(heli.GetHoverTimer().duration, 5.0f);
    EXPECT_TRUE(heli.GetHoverTimer().autoUpdate);
    // After 299 ticks the 5 s are not over yet. The 300th tick ends the hover and gives one update
    // in kChoose before the next hover begins.
    for (int i = 0; i < 299; ++i) { // 4.983 s
        Tick(1.0f / 60.0f);
        EXPECT_FALSE(heli.Update());
        ASSERT_EQ(heli.GetState(), CHelicopterBehavior::kHover) << i;
    }
    Tick(1.0f / 60.0f);
    heli.Update(); // 5 s: the hover is over
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kChoose);
    Tick(1.0f / 60.0f);
    heli.Update(); // still no target: it hovers again at once
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kHover);
    EXPECT_EQ(P().position, start);
    // A way point chosen in the last update would be reserved until half a second from now. There
    // is a web to choose from, but without a target none is taken.
    EXPECT_EQ(ReservedCount(GetSimClock().time + 0.5f), 0);
}

TEST_F(FlyerTest, HelicopterAimsAtWhereItSeesTheTargetOrAboveItsFeet)
{
    struct Case {
        const char* what;
        int target;
        vector3 feet;
        vector3 aim;
    };
    // All three targets stand on the ground straight ahead. A seen target is aimed at by its body
    // point, 100 up. Where sight fails, because of the shared group or the distance of 2500, the
    // aim falls back to 50 above the feet.
    const Case cases[] = {
        { "an enemy ahead is seen at its body", kEnemy, { 0, 0, 600 }, { 0, 100, 600 } },
        { "an ally is never seen: 50 above its feet", kAlly, { 0, 0, 600 }, { 0, 50, 600 } },
        { "an enemy beyond sight: 50 above its feet", kEnemy, { 0, 0, 2500 }, { 0, 50, 2500 } },
    };
    // One helicopter serves all the rows, so the aim point has to be worked out afresh in each
    // update and not kept from the row before.
    auto& heli = Install(new CHelicopterBehavior());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.target, c.feet);
        E(c.target).GetAbility<CRpgAb>(kRpgSlot)->SetParamFloat(kRpgLightModulate, 1.0f);
        // Called again for each row, after the target has been placed and before the update that
        // looks at it.
        HeadAlongZ();
        Eyes().SetTarget(&E(c.target));
        heli.Update();
        EXPECT_EQ(heli.GetAimPoint(), c.aim);
        Place(c.target, vector3(kFar, 0.0f, kFar));
    }
}

// A scripted flight to the way point nearest the point, at 700 units per second along x, ends when the last
// point is within 25: the same distance and time at every frame rate.
TEST_F(FlyerTest, HelicopterScriptedFlightRunsAtItsSpeedAtEveryFrameRate)
{
    for (float fps : { 25.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        const float dt = 1.0f / fps;
        // The clock starts again at zero, so a reservation made now ends at exactly 0.5.
        DestroySimClock();
        Corridor(3);
        Place(kFlyer, vector3());
        // A target is needed even for a scripted flight, because a helicopter that has none drops
        // out of the flight into a hover.
        Eyes().SetTarget(&E(kAlly));
        auto& heli = Install(new CHelicopterBehavior());
        heli.MoveTo(vector3(2100.0f, 0.0f, 300.0f));
        ASSERT_EQ(heli.GetState(), CHelicopterBehavior::kMoveFlight);
        EXPECT_EQ(ReservedCount(0.5f), 1);
        EXPECT_FLOAT_EQ(Waypoints[2].busyUntil, 0.5f);
        ASSERT_NE(heli.GetPath(), nullptr);
        // The goal is the way point and not the point asked for: (2100, 0, 300) is about 316 from
        // the one at 2000 and about 1140 from the one at 1000.
        EXPECT_EQ(heli.GetPath()->GetGoal(), vector3(2000.0f, 0.0f, 0.0f));

        int moves = 0;
        bool finished = false;
        // The cap of 2000 updates keeps a flight that does not end from hanging the test.
        for (int i = 0; i < 2000 && !finished; ++i) {
            const vector3 before = P().position;
            Tick(dt);
            finished = heli.Update();
            if (!finished) {
                ++moves;
                EXPECT_NEAR(P().position.x - before.x, 700.0f * dt, 1e-3f);
            }
        }
        ASSERT_TRUE(finished);
        // Finished at the first update that starts within 25 of the last point.
        const int expectedMoves = int(std::floor(1975.0 / (700.0 * double(dt)))) + 1;
        // At 60 frames a step is 11.67, and 1975 / 11.67 is about 169.3, so 170 moves are
        // expected. That leaves the helicopter near 1983, within 25 of the point, and the
        // following update finishes without moving.
        EXPECT_EQ(moves, expectedMoves);
        // Each move adds a little rounding, so the tolerance grows with the number of moves.
        EXPECT_NEAR(P().position.x, 700.0f * dt * float(moves), 0.05f * float(moves) * dt + 0.05f);
        EXPECT_FLOAT_EQ(P().position.y, 0.0f);
        EXPECT_FLOAT_EQ(P().position.z, 0.0f);
        EXPECT_NEAR(float(moves) * dt, 1975.0f / 700.0f, dt + 1e-4f);
    }
}

TEST_F(FlyerTest, HelicopterPassesAPointWithin25HorizontallyWhateverTheHeight)
{
    struct Case {
        vector3 at;
        bool finished; // at the first update
    };
    // Only x and z count. (1990, 800, 0) is 10 away and (2000, -600, 24) is 24 away, so both have
    // arrived, while 1974 and z = 26 are each 26 away and have not. Height alone neither helps nor
    // hinders.
    const Case cases[] = {
        { { 1990, 800, 0 }, true },
        { { 2000, -600, 24 }, true },
        { { 1976, 0, 0 }, true },
        { { 1974, 0, 0 }, false },
        { { 2000, 900, 26 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x + c.at.y + c.at.z);
        Corridor(3);
        Place(kFlyer, c.at);
        Eyes().SetTarget(&E(kAlly));
        auto& heli = Install(new CHelicopterBehavior());
        HelicopterBehaviorMoveTo(&heli, vector3(2000.0f, 0.0f, 0.0f)); // as the script's flight order does
        ASSERT_EQ(heli.GetState(), CHelicopterBehavior::kMoveFlight);
        EXPECT_EQ(heli.Update(), c.finished);
        if (c.finished) {
            // An update that finishes the flight must not move the helicopter as well.
            EXPECT_EQ(P().position, c.at);
        } else {
            // The move itself does use the height: it runs straight at the way point in all three
            // axes, cut to 700 times the frame step. From (2000, 900, 26) it therefore goes mostly
            // downwards.
            vector3 expected(2000.0f - c.at.x, -c.at.y, -c.at.z);
            expected.setLength(700.0f * GetSimClock().frameStep);
            EXPECT_NEAR(P().position.distance(c.at + expected), 0.0f, 1e-3f);
        }
    }
}

TEST_F(FlyerTest, HelicopterAttacksFromAWayPointAndHoversWhenTheTargetIsLost)
{
    struct Case {
        const char* what;
        bool scripted;
    };
    // Both kinds of flight have to react to a lost target, so the same loss is played through each
    // of them.
    for (const Case& c : { Case { "attack flight", false }, Case { "scripted flight", true } }) {
        SCOPED_TRACE(c.what);
        DestroySimClock();
        Corridor(4);
        Place(kFlyer, vector3());
        Place(kAlly, vector3(3000.0f, 0.0f, 0.0f));
        Eyes().SetTarget(&E(kAlly));
        auto& heli = Install(new CHelicopterBehavior());
        if (c.scripted) {
            // MoveTo enters the flight by itself, whereas the attack flight below needs one update
            // to choose its way point.
            heli.MoveTo(vector3(3000.0f, 0.0f, 0.0f));
            ASSERT_EQ(heli.GetState(), CHelicopterBehavior::kMoveFlight);
            heli.Update();
        } else {
            heli.Update(); // an attack point is chosen and the flight begins
            ASSERT_EQ(heli.GetState(), CHelicopterBehavior::kAttackFlight);
            EXPECT_EQ(ReservedCount(0.5f), 1);
        }
        for (int i = 0; i < 10; ++i) {
            Tick(1.0f / 60.0f);
            EXPECT_FALSE(heli.Update());
        }
        // Ten ticks at the scripted flight's 700 per second come to about 117, so more than 100
        // shows that the flight was under way before the target was taken.
        EXPECT_GT(P().position.x, 100.0f);
        Eyes().SetTarget(nullptr);
        // The update that notices the loss changes the state without a last move.
        const vector3 lost = P().position;
        EXPECT_FALSE(heli.Update());
        EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kHover);
        EXPECT_EQ(P().position, lost);
    }
}

TEST_F(FlyerTest, HelicopterWithoutWayPointsHoversAndWithoutRpgOnlyStands)
{
    // With a target set, the empty web is the one reason left to hover here.
    Eyes().SetTarget(&E(kAlly));
    auto& heli = Install(new CHelicopterBehavior());
    heli.Update();
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kHover); // no way point to attack from
    heli.MoveTo(vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(heli.GetState(), CHelicopterBehavior::kHover);

    Corridor(3);
    // Now there are way points and a target, but no parameters. The helicopter stays in kChoose
    // and takes no path, not even for a scripted flight.
    E(kFlyer).DeleteAbility(kRpgSlot);
    auto& lone = Install(new CHelicopterBehavior());
    lone.Update();
    EXPECT_EQ(lone.GetState(), CHelicopterBehavior::kChoose); // tried again on every update
    lone.MoveTo(vector3(2000.0f, 0.0f, 0.0f));
    EXPECT_EQ(lone.GetState(), CHelicopterBehavior::kChoose);
    EXPECT_EQ(lone.GetPath(), nullptr);
}

TEST_F(FlyerTest, CrashThrowsTheLoadablePartsOnceThenHidesTheHelicopter)
{
    RigidEmittersFactory emitters;
    // The section name is the one in the flyer's Helicopter_Boom, which is how the crash finds
    // this emitter.
    Write("scripts/boom.txt", "[boom]\ntotal_num = 1\nmesh = 1;rig.msh\n");
    ASSERT_TRUE(emitters.loadRigidEmittersInfo("scripts/boom.txt"));
    game.m_pRigidEmitters = &emitters;
    Place(kFlyer, vector3(100.0f, 500.0f, -200.0f));
    // A rotation that is not the identity shows that the pieces take over the helicopter's
    // orientation: _11 has to be cos(0.5).
    gfx::MatrixRotationY(&P().worldMatrix, 0.5f);
    P().worldMatrix._41 = 7.0f; // the pose's own translation is replaced by the position

    auto& crash = Install(new CHelicopterDieBehavior());
    // The first update throws the parts and starts the debris. Nothing of this has happened when
    // Install returns.
    EXPECT_FALSE(crash.Update());
    EXPECT_EQ(crash.GetState(), 1);
    ASSERT_EQ(m_physics.m_breakPieceBatches.size(), 1u);
    const BreakPieceBatch& batch = m_physics.m_breakPieceBatches.front();
    // Three names were given and the middle one is skipped without stopping the third.
    ASSERT_EQ(batch.pieces.size(), 2u); // "none.msh" does not load
    for (const BodySpawnDesc& piece : batch.pieces) {
        EXPECT_EQ(piece.mesh, P().meshIndex);
        EXPECT_FLOAT_EQ(piece.world._11, std::cos(0.5f));
        EXPECT_FLOAT_EQ(piece.world._41, 100.0f);
        EXPECT_FLOAT_EQ(piece.world._42, 500.0f);
        EXPECT_FLOAT_EQ(piece.world._43, -200.0f);
        EXPECT_FLOAT_EQ(piece.scale[0] + piece.scale[1] + piece.scale[2], 3.0f);
        // Both magnitudes are zero or more, so a sum of zero means that the piece starts with
        // neither speed nor spin.
        EXPECT_FLOAT_EQ(piece.linearVelocity.magnitude() + piece.angularVelocity.magnitude(), 0.0f);
        EXPECT_EQ(piece.collideWithAll, 1);
    }
    EXPECT_EQ(emitters.EmitterCount(), 1u);
    EXPECT_EQ(P().enabled, 1); // hidden from the next update on
    EXPECT_TRUE(E(kFlyer).IsEnabled());

    // Repeated updates keep the helicopter hidden and must not throw again: the batch and emitter
    // counts after the loop are still one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(crash.Update());
        EXPECT_EQ(P().enabled, 0);
        EXPECT_EQ(P().draw, 0);
        EXPECT_FALSE(E(kFlyer).IsEnabled());
    }
    EXPECT_EQ(m_physics.m_breakPieceBatches.size(), 1u);
    EXPECT_EQ(emitters.EmitterCount(), 1u);
}

TEST_F(FlyerTest, CrashWithoutPartsStillStartsTheDebrisAndWithoutRpgDoesNothing)
{
    RigidEmittersFactory emitters;
    Write("scripts/boom.txt", "[boom]\ntotal_num = 1\nmesh = 1;rig.msh\n");
    ASSERT_TRUE(emitters.loadRigidEmittersInfo("scripts/boom.txt"));
    game.m_pRigidEmitters = &emitters;
    E(kFlyer).GetAbility<CRpgAb>(kRpgSlot)->SetParamText(85, "");
    auto& crash = Install(new CHelicopterDieBehavior());
    crash.Update();
    // With no part names there is no batch at all, not an empty one. The debris does not depend on
    // the parts and starts as before.
    EXPECT_TRUE(m_physics.m_breakPieceBatches.empty());
    EXPECT_EQ(emitters.EmitterCount(), 1u);

    // The enemy's slot is used for the case without parameters. The crash stays in state 0 there,
    // and the person remains enabled, so nothing is hidden.
    E(kEnemy).DeleteAbility(kRpgSlot);
    auto& bare = Install(new CHelicopterDieBehavior(), kEnemy);
    EXPECT_FALSE(bare.Update());
    EXPECT_FALSE(bare.Update());
    EXPECT_EQ(bare.GetState(), 0);
    EXPECT_EQ(P(kEnemy).enabled, 1);
}

// Recomputes the three points of the gaze curve independently, on a circle of radius 100 around
// the bot at its own height, and compares them with the keys the bot made.
TEST_F(FlyerTest, HoverBotSweepsItsGazeFromAheadPastTheTargetAndBack)
{
    const float r = 100.0f, h = 300.0f;
    struct Case {
        const char* what;
        float yaw;
        vector3 target; // kFar: none
    };
    // Yaw 0 faces +x and a growing yaw turns towards -z, so -pi/2 faces +z. With the bot at height
    // 300, the third target is about 949 away, still inside the 1000 within which targets are
    // taken.
    const Case cases[] = {
        { "target to the right, facing +x", 0.0f, { 0, 0, -500 } },
        { "target ahead-left, facing +x", 0.0f, { 500, 0, 500 } },
        { "target behind, facing +z", -kPi / 2, { 30, 0, -900 } },
        { "no target", 0.7f, { kFar, 0, kFar } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(kFlyer, vector3(0.0f, h, 0.0f));
        P().yaw = c.yaw;
        Place(kEnemy, c.target);
        auto& bot = Install(new CHoverBotBehavior());
        EXPECT_EQ(bot.GetHome(), vector3(0.0f, h, 0.0f));
        EXPECT_FALSE(bot.Update());
        EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
        const CVar* gravity = E(kFlyer).GetAbility<CRpgAb>(kRpgSlot)->GetParam(12);
        // The parameter has to be set in all its forms, because text, integer, float and flag are
        // stored side by side and a reader may use any one of them.
        EXPECT_EQ(gravity->text, "1");
        EXPECT_EQ(gravity->intValue, 1);
        EXPECT_FLOAT_EQ(gravity->floatValue, 1.0f);
        EXPECT_TRUE(gravity->boolValue);
        const bool hasTarget = c.target.x != kFar;
        EXPECT_EQ(bot.GetTarget(), hasTarget ? &E(kEnemy) : nullptr);
        // The length of the look varies, so the test can only hold it to its range of 3 to 7 s.
        EXPECT_GE(bot.GetLookTimer().duration, 3.0f);
        EXPECT_LE(bot.GetLookTimer().duration, 7.0f);

        const SplinePath* look = bot.GetLookSpline();
        ASSERT_NE(look, nullptr);
        ASSERT_EQ(look->KeyCount(), 3);
        const vector3 centre(0.0f, h, 0.0f);
        const vector3 ahead = centre + vector3(r * std::cos(c.yaw), 0.0f, -r * std::sin(c.yaw));
        // Without a target the direction falls back to straight ahead. The turn is then zero and
        // all three keys are the same point.
        vector3 towards = hasTarget ? vector3(c.target.x, 0.0f, c.target.z) : ahead - centre;
        towards.y = 0.0f;
        towards.setLength(r);
        const float a = std::atan2(towards.x, towards.z) - std::atan2(ahead.x, ahead.z);
        // Brings the turn into -pi to pi, so that the sweep takes the shorter way round.
        const float wrapped = std::remainder(a, 2.0f * kPi);
        // The middle key overshoots by half the turn. In the first row the target is a quarter
        // turn away, so the gaze goes 135 degrees round, to about (-70.7, -70.7) in x and z, and
        // then comes back to 90.
        const float past = c.yaw + 1.5f * wrapped;
        const vector3 beyond = centre + vector3(r * std::cos(past), 0.0f, -r * std::sin(past));
        const vector3 expected[3] = { ahead, beyond, centre + towards };
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(look->Key(k)->position.distance(expected[k]), 0.0f, 1e-3f) << k;
            // The keys lie at 0, 1 and 2 on the curve's parameter, whatever the distance between
            // the points.
            EXPECT_FLOAT_EQ(look->Key(k)->distance, float(k));
            EXPECT_FLOAT_EQ(look->Key(k)->tension, 0.01f);
            EXPECT_FLOAT_EQ(look->Key(k)->bias, 0.1f);
        }
        // Parks the enemy again, since the last test row relies on there being nobody near.
        Place(kEnemy, vector3(0.0f, 0.0f, kFar));
    }
}

// The sweep runs the look parameter at 3 per second over keys 0..2: about 2/3 s at every frame rate, turning
// no faster than 400 degrees per second; then the gaze follows the target at 60.
TEST_F(FlyerTest, HoverBotSweepTakesTwoThirdsOfASecondThenTurnsSlowly)
{
    for (float fps : { 25.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        const float dt = 1.0f / fps;
        DestroySimClock();
        GetSimClock().frameStep = dt;
        // The same seed for each frame rate gives each run the same random sequence.
        GameSrand(1);
        Place(kFlyer, vector3());
        P().yaw = 0.0f;
        Place(kEnemy, vector3(0.0f, 0.0f, -500.0f));
        auto& bot = Install(new CHoverBotBehavior());
        float elapsed = 0.0f;
        int updates = 0;
        // The first update builds the curve, so it is left out of the measured time.
        bot.Update();
        while (bot.GetLookSpline() && updates < 1000) {
            const float before = P().yaw;
            Tick(dt);
            elapsed += dt;
            bot.Update();
            float turned = 0.0f;
            // Measures the turn as a difference of angles, so that a yaw passing the wrap does not
            // look like a nearly full turn.
            AngleDelta(before, P().yaw, &turned);
            // At 25 frames a second the limit is 16 degrees in one update.
            EXPECT_LE(std::fabs(turned), 400.0f * dt * kPi / 180.0f + 1e-4f);
            ++updates;
        }
        EXPECT_GT(elapsed, 2.0f / 3.0f - 1e-3f);
        // The sweep can end only on an update, so it may run up to one step over: at 25 frames it
        // takes 17 updates, 0.68 s, where two thirds would be 0.667.
        EXPECT_LE(elapsed, 2.0f / 3.0f + dt + 1e-3f);
        // The target moves a quarter turn away: the gaze follows at 60 degrees per second.
        Place(kEnemy, vector3(500.0f, 0.0f, 0.0f));
        for (int i = 0; i < 3; ++i) {
            const float before = P().yaw;
            Tick(dt);
            bot.Update();
            float turned = 0.0f;
            AngleDelta(before, P().yaw, &turned);
            // At 25 frames this is 2.4 degrees an update. Three updates come nowhere near the
            // quarter turn, so each has to turn at the full rate.
            EXPECT_NEAR(std::fabs(turned), 60.0f * dt * kPi / 180.0f, 1e-4f);
        }
        // Less than a second has gone by of a look that lasts at least 3 s, so the bot cannot have
        // flown off in the meantime.
        ASSERT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
        Place(kEnemy, vector3(0.0f, 0.0f, kFar));
    }
}

TEST_F(FlyerTest, HoverBotTargetsTheLastNearEntityThatIsNotAHoverBot)
{
    // The other bot is ruled out by the behaviour it runs, so it has to be given one before the
    // flyer searches.
    Install(new CHoverBotBehavior(), kOtherBot);
    struct Case {
        const char* what;
        vector3 ally, enemy, otherBot;
        int target; // -1: none
    };
    // The last match in the list wins and not the nearest: the enemy at 900 beats the ally at 500.
    // Groups play no part, as the ally can be taken too. The distance includes height, with 1000
    // itself still in range.
    const Case cases[] = {
        { "the later one in the list wins", { 500, 0, 0 }, { 0, 0, 900 }, { 100, 0, 0 }, kEnemy },
        { "beyond 1000 is out", { 500, 0, 0 }, { 0, 0, 1001 }, { 100, 0, 0 }, kAlly },
        { "exactly 1000 is in", { 500, 0, 0 }, { 0, 1000, 0 }, { 100, 0, 0 }, kEnemy },
        { "another hover bot is never a target", { kFar, 0, 0 }, { kFar, 0, 0 }, { 100, 0, 0 }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(kAlly, c.ally);
        Place(kEnemy, c.enemy);
        Place(kOtherBot, c.otherBot);
        // A new bot for each row starts with no target, so none can be left over from the row
        // before.
        auto& bot = Install(new CHoverBotBehavior());
        bot.Update();
        EXPECT_EQ(bot.GetTarget(), c.target == -1 ? nullptr : &E(c.target));
    }
    // Without perception the old target is kept.
    Place(kAlly, vector3(500.0f, 0.0f, 0.0f));
    auto& bot = Install(new CHoverBotBehavior());
    bot.Update();
    ASSERT_EQ(bot.GetTarget(), &E(kAlly));
    // From here the flyer cannot search. The ally is also moved out of range, so a search that
    // still ran would drop him, and the target that remains must be the old one.
    E(kFlyer).DeleteAbility(kPerceptionSlot);
    Place(kAlly, vector3(kFar, 0.0f, 0.0f));
    // Start begins the look anew, which is the point at which a target would be chosen.
    bot.Start();
    bot.Update();
    EXPECT_EQ(bot.GetTarget(), &E(kAlly));
}

TEST_F(FlyerTest, HoverBotStaysWhileThePlayerIsWithin300)
{
    struct Case {
        float heroDistance;
        int stateAfterLook;
    };
    const Case cases[] = {
        { 300.0f, CHoverBotBehavior::kLook },
        { 301.0f, CHoverBotBehavior::kFly },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heroDistance);
        // With the clock back at zero, its time can be compared directly with the length of the
        // look.
        DestroySimClock();
        GetSimClock().frameStep = 0.1f;
        Corridor(3);
        Place(kFlyer, vector3());
        Place(kHero, vector3(0.0f, 0.0f, c.heroDistance));
        auto& bot = Install(new CHoverBotBehavior());
        bot.Update();
        const float lookTime = bot.GetLookTimer().duration;
        // Ticks until just past the end of the look, whose random length was read above. Before
        // that moment the bot has to be still looking.
        while (GetSimClock().time < lookTime + 0.05f) {
            Tick(0.1f);
            bot.Update();
            if (GetSimClock().time < lookTime - 1e-3f) {
                ASSERT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
            }
        }
        // The limit of 300 is included: at 300 the bot begins another look, and at 301 it picks a
        // way point and has a path.
        EXPECT_EQ(bot.GetState(), c.stateAfterLook);
        EXPECT_EQ(bot.GetPath() != nullptr, c.stateAfterLook == CHoverBotBehavior::kFly);
        // Choosing the flight must not move the bot yet.
        EXPECT_EQ(P().position, vector3());
    }
    Place(kHero, vector3(kFar, 0.0f, 0.0f));
}

// The flight curve has one key per path point, lifted 30..129, its last key where the bot is; the bot
// follows it at no more than 200 per second (the mover applies each displacement) until the parameter drops
// below the first key's distance.
TEST_F(FlyerTest, HoverBotFliesTheCurveFromItselfToTheWayPoint)
{
    for (float fps : { 30.0f, 120.0f }) {
        SCOPED_TRACE(fps);
        const float dt = 1.0f / fps;
        DestroySimClock();
        GetSimClock().frameStep = dt;
        Corridor(3);
        Place(kFlyer, vector3(0.0f, 50.0f, 0.0f));
        auto& bot = Install(new CHoverBotBehavior());
        bot.Update();
        // A look lasts at most 7 s, so the limit of 10 s is reached only if the bot fails to fly
        // off. The ASSERT below then reports it.
        while (bot.GetState() == CHoverBotBehavior::kLook && GetSimClock().time < 10.0f) {
            Tick(dt);
            bot.Update();
        }
        ASSERT_EQ(bot.GetState(), CHoverBotBehavior::kFly);
        const CPathTraking* path = bot.GetPath();
        const SplinePath* curve = bot.GetPathSpline();
        ASSERT_NE(path, nullptr);
        ASSERT_NE(curve, nullptr);
        const std::vector<vector3>& points = path->GetPoints();
        ASSERT_GE(points.size(), 2u);
        ASSERT_EQ(curve->KeyCount(), int(points.size()));
        EXPECT_EQ(curve->Key(curve->KeyCount() - 1)->position, P().position);
        // The curve is flown backwards: the parameter starts at the last key, where the bot is,
        // and runs down to key 0 at the goal.
        EXPECT_FLOAT_EQ(bot.GetPathParameter(), curve->LastDistance());
        EXPECT_EQ(path->GetStart(), P().position); // no floor below: the search starts where it hovers
        // Stops before the last key, which is the bot's own position and gets no lift.
        for (int k = 0; k + 1 < curve->KeyCount(); ++k) {
            const float lift = curve->Key(k)->position.y - points[size_t(k)].y;
            EXPECT_GE(lift, 30.0f) << k;
            EXPECT_LE(lift, 129.0f) << k;
            EXPECT_FLOAT_EQ(curve->Key(k)->position.x, points[size_t(k)].x);
        }
        EXPECT_FLOAT_EQ(bot.GetStuckTimer().duration, 5.0f);
        EXPECT_TRUE(bot.GetStuckTimer().repeat);
        const vector3 goal = curve->Key(0)->position;

        int ticks = 0;
        while (bot.GetState() == CHoverBotBehavior::kFly && ticks < 100000) {
            Tick(dt);
            bot.Update();
            // The test does the mover's part: it takes the displacement out of the animation
            // ability, checks it against the speed limit and adds it to the position itself.
            const vector3 step = Animation().TakeMotionDelta();
            EXPECT_LE(std::sqrt(step.dot(step)), 200.0f * dt + 1e-3f);
            P().position += step;
            ++ticks;
        }
        EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
        // Within 20 of the curve point whose parameter was the last one at or above the first key's.
        EXPECT_LT(P().position.distance(goal), 20.0f + 1100.0f * dt);
        // Even in a straight line the distance covered takes this long at 200 per second, so a
        // shorter flight would mean the limit was broken.
        EXPECT_GE(float(ticks) * dt + 1e-3f, P().position.distance(vector3(0.0f, 50.0f, 0.0f)) / 200.0f);
    }
}

TEST_F(FlyerTest, HoverBotFlightEndsWhenStuckOrWhenThePlayerComes)
{
    for (bool playerComes : { false, true }) {
        SCOPED_TRACE(playerComes);
        DestroySimClock();
        GetSimClock().frameStep = 0.1f;
        Corridor(3);
        Place(kFlyer, vector3(0.0f, 50.0f, 0.0f));
        Place(kHero, vector3(kFar, 0.0f, 0.0f));
        auto& bot = Install(new CHoverBotBehavior());
        bot.Update();
        while (bot.GetState() == CHoverBotBehavior::kLook && GetSimClock().time < 10.0f) {
            Tick(0.1f);
            bot.Update();
        }
        ASSERT_EQ(bot.GetState(), CHoverBotBehavior::kFly);
        const float flightStart = GetSimClock().time;
        if (playerComes) {
            // At the bot's own height and 250 away, the player is inside the 300 that keep it in
            // place. One update is enough to end the flight.
            Place(kHero, vector3(0.0f, 50.0f, 250.0f));
            Tick(0.1f);
            bot.Update();
            EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
            continue;
        }
        // The displacements are never applied: after 5 s it has made no way and looks around.
        while (bot.GetState() == CHoverBotBehavior::kFly && GetSimClock().time < flightStart + 20.0f) {
            Tick(0.1f);
            bot.Update();
            // Taken and dropped: the bot keeps asking to move while its position stays the same,
            // which is what the stuck timer has to notice.
            Animation().TakeMotionDelta();
        }
        EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
        // The timer's 5 s can be noticed only on a tick, hence the tolerance of one step of 0.1 s.
        EXPECT_NEAR(GetSimClock().time - flightStart, 5.0f, 0.11f);
    }
    Place(kHero, vector3(kFar, 0.0f, 0.0f));
}

TEST_F(FlyerTest, HoverBotSearchesFromTheFloorBelowAndReservesItsWayPointBriefly)
{
    phys::Actor* floor = Floor();
    Corridor(3);
    // The bot hovers well above the ground on which the way points lie, so the path search cannot
    // simply start where it is.
    Place(kFlyer, vector3(0.0f, 150.0f, 0.0f));
    auto& bot = Install(new CHoverBotBehavior());
    bot.Update();
    while (bot.GetState() == CHoverBotBehavior::kLook && GetSimClock().time < 10.0f) {
        Tick(0.1f);
        bot.Update();
    }
    ASSERT_EQ(bot.GetState(), CHoverBotBehavior::kFly);
    ASSERT_NE(bot.GetPath(), nullptr);
    // With a floor below, the search starts 20 above its top and not from the bot's height of 150.
    EXPECT_NEAR(bot.GetPath()->GetStart().y, 20.0f, 1e-3f);
    // The reservation runs for half a second from the last update, the one in which the way point
    // was chosen.
    EXPECT_EQ(ReservedCount(GetSimClock().time + 0.5f), 1);
    m_physics.m_scene->releaseActor(*floor);
}

TEST_F(FlyerTest, HoverBotWithoutAnimationOrRpgNeverMoves)
{
    // The way points are there, so what holds the bot back is the deleted ability and not an empty
    // web.
    Corridor(3);
    E(kFlyer).DeleteAbility(kAnimationSlot);
    auto& bot = Install(new CHoverBotBehavior());
    bot.Update(); // the look ends at once: a wander point is chosen
    EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kFly);
    bot.Update(); // and the flight ends at once
    EXPECT_EQ(bot.GetState(), CHoverBotBehavior::kLook);
    EXPECT_EQ(P().position, vector3());

    E(kFlyer).DeleteAbility(kRpgSlot);
    auto& bare = Install(new CHoverBotBehavior());
    // Choosing a point to wander to needs the parameters, so the bot stays in the look update
    // after update, even though way points exist.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(bare.Update());
        EXPECT_EQ(bare.GetState(), CHoverBotBehavior::kLook); // no wandering without parameters
    }
}

TEST_F(FlyerTest, MineStandsLikeAStayAndNeverFinishes)
{
    // State 0 starts the stay clip and state 1 waits for its end. A raised flag takes the mine
    // back to 0, and neither step reports it as finished.
    auto& mine = Install(new CMineBehavior());
    EXPECT_EQ(mine.GetState(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(mine.Update());
        EXPECT_EQ(mine.GetState(), 1);
        P().channels[kChannelB].finished = 1; // the stay clip ends: it starts again
        EXPECT_FALSE(mine.Update());
        EXPECT_EQ(mine.GetState(), 0);
        // Lowers the flag again by hand, so that the next round waits on a fresh clip.
        P().channels[kChannelB].finished = 0;
    }
    // Start has to put the mine back to state 0, so that it plays its clip from the beginning.
    mine.Start();
    EXPECT_EQ(mine.GetState(), 0);
    // Without an owner there is no person to stand for, so the first update finishes it.
    CMineBehavior orphan;
    EXPECT_TRUE(orphan.Update());
}
