// Character controllers against real scenes: steps, walls, slopes, hit reports, rigid bodies.
#include "platform/physics/controller.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using phys::Vec3;

class QuietStream final : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

constexpr float kDt = 1.0f / 60.0f;
constexpr float kRadius = 0.3f;
constexpr float kHeight = 1.0f;
constexpr float kSkin = 0.02f;
constexpr float kStepOffset = 0.3f;
// Centre height of a capsule standing on y = 0.
constexpr float kStandY = kHeight * 0.5f + kRadius + kSkin;

struct Recorder final : phys::UserControllerHitReport {
    std::vector<phys::ControllerShapeHit> shapeHits;
    std::vector<phys::ControllersHit> controllerHits;
    float pushOther = 0; // when set, a controller hit pushes the other controller along +x from inside move

    phys::ControllerAction onShapeHit(const phys::ControllerShapeHit& hit) override
    {
        shapeHits.push_back(hit);
        return phys::kActionNone;
    }
    phys::ControllerAction onControllerHit(const phys::ControllersHit& hit) override
    {
        controllerHits.push_back(hit);
        if (pushOther > 0) {
            uint32_t flags = 0;
            hit.other->move(Vec3(pushOther, 0, 0), 0xFFFFFFFFu, 0.001f, flags);
        }
        return phys::kActionPush;
    }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &m_stream);
        ASSERT_NE(m_sdk, nullptr);
        phys::SceneDesc desc;
        desc.gravity = Vec3(0, -9.81f, 0);
        m_scene = m_sdk->createScene(desc);
        ASSERT_NE(m_scene, nullptr);
        m_manager = phys::CreateControllerManager(nullptr);
        // Ground: the top face at y = 0.
        AddBox(Vec3(0, -0.5f, 0), Vec3(50, 0.5f, 50));
    }

    void TearDown() override
    {
        phys::ReleaseControllerManager(m_manager);
        if (m_sdk)
            m_sdk->release();
    }

    phys::Actor* AddBox(
        const Vec3& centre, const Vec3& halfSize, const phys::Mat33& rot = phys::Mat33 {}, uint16_t group = 0)
    {
        phys::BoxShapeDesc box;
        box.dimensions = halfSize;
        box.group = group;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34(rot, centre);
        desc.shapes.push_back(&box);
        phys::Actor* actor = m_scene->createActor(desc);
        EXPECT_NE(actor, nullptr);
        return actor;
    }

    phys::CapsuleController* AddController(
        const Vec3& feet, Recorder* report = nullptr, phys::ControllerManager* manager = nullptr)
    {
        phys::CapsuleControllerDesc desc;
        desc.position = phys::ExtendedVec3(feet.x, feet.y + kStandY, feet.z);
        desc.radius = kRadius;
        desc.height = kHeight;
        desc.skinWidth = kSkin;
        desc.stepOffset = kStepOffset;
        desc.slopeLimit = std::cos(45.0f * 3.14159265f / 180.0f);
        desc.callback = report;
        desc.interactionFlag = phys::kInteractionUseFilter;
        auto* c
            = static_cast<phys::CapsuleController*>((manager ? manager : m_manager)->createController(m_scene, desc));
        EXPECT_NE(c, nullptr);
        return c;
    }

    // Walks like the game's mover: velocity x dt sideways plus gravity x dt every frame.
    uint32_t Walk(phys::Controller& c, const Vec3& velocity, int frames)
    {
        uint32_t all = 0;
        for (int i = 0; i < frames; ++i) {
            uint32_t flags = 0;
            c.move(Vec3(velocity.x * kDt, -9.81f * kDt, velocity.z * kDt), 0xFFFFFFFFu, 0.000001f, flags);
            all |= flags;
        }
        return all;
    }

    QuietStream m_stream;
    phys::PhysicsSdk* m_sdk = nullptr;
    phys::Scene* m_scene = nullptr;
    phys::ControllerManager* m_manager = nullptr;
};

TEST_F(ControllerTest, StandsOnTheGroundAndReportsTheFloorBelow)
{
    phys::Controller* c = AddController(Vec3(0, 0.5f, 0)); // starts in the air
    uint32_t flags = 0;
    for (int i = 0; i < 30; ++i)
        c->move(Vec3(0, -9.81f * kDt, 0), 0xFFFFFFFFu, 0.000001f, flags);
    EXPECT_EQ(flags, uint32_t(phys::kCollisionDown));
    EXPECT_NEAR(c->getPosition().y, kStandY, 0.01);
    EXPECT_NEAR(c->getFilteredPosition().y, c->getPosition().y, 1e-6);
}

TEST_F(ControllerTest, ClimbsStepsUpToTheStepOffsetOnly)
{
    struct Shape {
        float radius, height, skin, stepOffset;
    };
    const Shape usual { kRadius, kHeight, kSkin, kStepOffset };
    const Shape person { 0.3f, 0.5f, 0.2f, 0.3f }; // the persons' controllers: a thick skin, a short capsule
    const Shape wide { 0.4f, 1.0f, 0.01f, 0.45f }; // a round bottom wider than the step offset
    struct Case {
        float stepHeight;
        bool climbs;
        bool box;
        const Shape* shape;
    };
    const Case cases[] = { { 0.2f, true, false, &usual }, { 0.28f, true, false, &usual },
        { 0.6f, false, false, &usual }, { 0.2f, true, true, &usual }, { 0.6f, false, true, &usual },
        // A scan around the step offset.
        { 0.27f, true, false, &person }, { 0.295f, true, false, &person }, { 0.31f, false, false, &person },
        { 0.35f, false, false, &person }, { 0.45f, false, false, &person }, { 0.52f, false, false, &person },
        { 0.6f, false, false, &person }, { 0.42f, true, false, &wide }, { 0.445f, true, false, &wide },
        { 0.46f, false, false, &wide }, { 0.5f, false, false, &wide }, { 0.66f, false, false, &wide },
        { 0.31f, false, true, &usual }, { 0.35f, false, true, &usual } };
    float lane = -45; // lanes 4.5 m apart across the 100 m ground
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.stepHeight << (k.box ? " box" : " capsule") << " radius "
                                          << k.shape->radius << " skin " << k.shape->skin);
        lane += 4.5f;
        AddBox(Vec3(3, k.stepHeight * 0.5f, lane), Vec3(1.5f, k.stepHeight * 0.5f, 1.0f));
        phys::Controller* c = nullptr;
        const Shape& s = *k.shape;
        float standY = s.height * 0.5f + s.radius + s.skin, halfWidth = s.radius;
        if (k.box) {
            phys::BoxControllerDesc desc;
            desc.extents = Vec3(0.3f, 0.8f, 0.3f);
            desc.skinWidth = s.skin;
            desc.stepOffset = s.stepOffset;
            standY = 0.8f + s.skin;
            desc.position = phys::ExtendedVec3(0, standY, lane);
            c = m_manager->createController(m_scene, desc);
        } else {
            phys::CapsuleControllerDesc desc;
            desc.position = phys::ExtendedVec3(0, standY, lane);
            desc.radius = s.radius;
            desc.height = s.height;
            desc.skinWidth = s.skin;
            desc.stepOffset = s.stepOffset;
            desc.slopeLimit = std::cos(45.0f * 3.14159265f / 180.0f);
            c = m_manager->createController(m_scene, desc);
        }
        ASSERT_NE(c, nullptr);
        const uint32_t flags = Walk(*c, Vec3(2, 0, 0), 90);
        if (k.climbs) {
            EXPECT_GT(c->getPosition().x, 2.0);
            EXPECT_NEAR(c->getPosition().y, standY + k.stepHeight, 0.02);
        } else {
            // Stopped one skin width from the step: from its face, or from its edge when that lies below the
            // centre of the capsule's lower hemisphere.
            const float x = float(c->getPosition().x);
            float gap = 1.5f - x - halfWidth;
            if (!k.box) {
                const float lowY = float(c->getPosition().y) - s.height * 0.5f;
                const float dy = lowY - std::min(lowY, k.stepHeight);
                gap = std::hypot(1.5f - x, dy) - s.radius;
            }
            EXPECT_NEAR(gap, s.skin, 0.03);
            EXPECT_NEAR(c->getPosition().y, standY, 0.02);
            EXPECT_TRUE(flags & phys::kCollisionSides);
        }
    }
}

TEST_F(ControllerTest, SlidesAlongAWallItWalksInto)
{
    AddBox(Vec3(0, 2, 1.5f), Vec3(20, 2, 0.5f)); // wall face at z = 1
    phys::Controller* c = AddController(Vec3(0, 0, 0));
    const uint32_t flags = Walk(*c, Vec3(2, 0, 2), 60); // 2 m along x and along z requested
    EXPECT_TRUE(flags & phys::kCollisionSides);
    EXPECT_NEAR(c->getPosition().z, 1.0 - kRadius - kSkin, 0.03);
    EXPECT_GT(c->getPosition().x, 1.8); // the part along the wall is kept
    EXPECT_NEAR(c->getPosition().y, kStandY, 0.02);
}

TEST_F(ControllerTest, KeepsTheSkinWidthAlongTheNormalOfAWallMetAtASlant)
{
    // The persons' capsule (skin 0.2) walks along +x into walls met at an angle; it ends one skin width from
    // the wall, measured along the wall's normal, whatever the angle.
    const float radius = 0.3f, skin = 0.2f;
    float lane = -40;
    for (float degrees : { 90.0f, 45.0f, 20.0f, 10.0f }) {
        SCOPED_TRACE(degrees);
        lane += 20;
        const float a = degrees * 3.14159265f / 180.0f;
        const Vec3 normal(-std::sin(a), 0, std::cos(a)); // faces the controller
        const Vec3 onPlane(2, 0, lane);
        AddBox(onPlane + Vec3(0, 2, 0) - normal * 0.5f, Vec3(10, 2, 0.5f), phys::Mat33::rotY(-a));
        phys::CapsuleControllerDesc desc;
        desc.radius = radius;
        desc.height = 0.5f;
        desc.skinWidth = skin;
        desc.stepOffset = 0.3f;
        desc.slopeLimit = std::cos(45.0f * 3.14159265f / 180.0f);
        desc.position = phys::ExtendedVec3(0, 0.25f + radius + skin, lane);
        phys::Controller* c = m_manager->createController(m_scene, desc);
        ASSERT_NE(c, nullptr);
        const uint32_t flags = Walk(*c, Vec3(2, 0, 0), 90);
        EXPECT_TRUE(flags & phys::kCollisionSides);
        const Vec3 at = c->getPosition().toVec3();
        EXPECT_NEAR(normal.dot(at - onPlane) - radius, skin, 0.01f);
        EXPECT_NEAR(at.y, 0.25f + radius + skin, 0.01f);
    }
}

// A person's capsule (skin 0.2, step offset 0.3) whose straight way passes a square pillar's corner at a grazing
// angle, 0.26 beside its radius, walks on to it and slides past it: the pillar's face ahead, nearly parallel to the
// way, does not hold it back frame after frame from two metres off.
TEST_F(ControllerTest, WalksOnPastAPillarCornerItGrazes)
{
    // The level's pillar (x and z 2.6 .. 3.4, 2.6 high) and floor as the level's triangles, the floor's quad cut
    // along its diagonal.
    std::vector<Vec3> points { { 0, 0, 0 }, { 0, 0, 8 }, { 8, 0, 8 }, { 8, 0, 0 } };
    std::vector<uint32_t> triangles { 0, 1, 2, 0, 2, 3 };
    for (int i = 0; i < 8; ++i)
        points.push_back({ (i & 1) ? 3.4f : 2.6f, (i & 2) ? 2.6f : 0.0f, (i & 4) ? 3.4f : 2.6f });
    for (uint32_t t : { 0u, 2u, 3u, 0u, 3u, 1u, 4u, 5u, 7u, 4u, 7u, 6u, 0u, 1u, 5u, 0u, 5u, 4u, 2u, 6u, 7u, 2u, 7u, 3u,
             0u, 4u, 6u, 0u, 6u, 2u, 1u, 3u, 7u, 1u, 7u, 5u })
        triangles.push_back(t + 4);
    phys::TriangleMeshDesc level;
    level.numVertices = uint32_t(points.size());
    level.numTriangles = uint32_t(triangles.size() / 3);
    level.points = points.data();
    level.triangles = triangles.data();
    phys::TriangleMeshShapeDesc shape;
    shape.meshData = m_sdk->createTriangleMesh(level);
    ASSERT_NE(shape.meshData, nullptr);
    phys::ActorDesc actor;
    actor.shapes.push_back(&shape);
    ASSERT_NE(m_scene->createActor(actor), nullptr);
    phys::CapsuleControllerDesc desc;
    desc.radius = 0.3f;
    desc.height = 1.1f;
    desc.skinWidth = 0.2f;
    desc.stepOffset = 0.3f;
    desc.slopeLimit = std::cos(45.0f * 3.14159265f / 180.0f);
    desc.position = phys::ExtendedVec3(4.73, 0.55 + 0.3 + 0.2, 3.90);
    phys::Controller* c = m_manager->createController(m_scene, desc);
    ASSERT_NE(c, nullptr);
    Vec3 way(2.0f - 4.73f, 0, 3.60f - 3.90f);
    way.normalize();
    double x = c->getPosition().x, slowest = 1.0;
    for (int second = 0; second < 4; ++second) {
        Walk(*c, way * 0.9f, 60);
        slowest = std::min(slowest, x - c->getPosition().x);
        x = c->getPosition().x;
    }
    EXPECT_GT(slowest, 0.5) << "a second of walking took it only " << slowest;
    EXPECT_LT(c->getPosition().x, 2.3);
}

TEST_F(ControllerTest, ClimbsWalkableSlopesButNotSteeperOnes)
{
    struct Case {
        float degrees;
        bool climbs;
    };
    for (const Case& k : { Case { 30, true }, Case { 60, false } }) {
        SCOPED_TRACE(k.degrees);
        const float a = k.degrees * 3.14159265f / 180.0f;
        const float z = k.degrees * 0.4f; // one lane per case
        // A long plank tilted about z, rising along +x from the ground at x = 2.
        const float half = 4.0f;
        const Vec3 centre(2 + half * std::cos(a) + 0.5f * std::sin(a), half * std::sin(a) - 0.5f * std::cos(a), z);
        AddBox(centre, Vec3(half, 0.5f, 1.5f), phys::Mat33::rotZ(a));
        phys::Controller* c = AddController(Vec3(0, 0, z));
        Walk(*c, Vec3(2, 0, 0), 150);
        if (k.climbs) {
            EXPECT_GT(c->getPosition().y, kStandY + 1.0);
        } else {
            EXPECT_LT(c->getPosition().y, kStandY + 0.25);
            EXPECT_LT(c->getPosition().x, 2.5);
        }
    }
}

TEST_F(ControllerTest, ReportsShapeHitsOncePerMoveWithTheSurfaceNormal)
{
    phys::Actor* wall = AddBox(Vec3(1.5f, 2, 0), Vec3(0.5f, 2, 5)); // face at x = 1
    Recorder report;
    phys::Controller* c = AddController(Vec3(0, 0, 0), &report);
    Walk(*c, Vec3(3, 0, 0), 30);
    std::vector<phys::ControllerShapeHit> wallHits;
    for (const auto& h : report.shapeHits) {
        EXPECT_EQ(h.controller, c);
        if (&h.shape->getActor() == wall)
            wallHits.push_back(h);
    }
    ASSERT_FALSE(wallHits.empty());
    EXPECT_LE(wallHits.size(), 30u); // at most one per move
    EXPECT_NEAR(wallHits.back().worldNormal.x, -1.0f, 0.05f);
    EXPECT_NEAR(wallHits.back().worldPos.x, 1.0, 0.05);
    EXPECT_TRUE(report.controllerHits.empty());
}

TEST_F(ControllerTest, AControllerHitMayPushTheOtherControllerFromInsideMove)
{
    Recorder report;
    report.pushOther = 0.5f;
    phys::Controller* a = AddController(Vec3(0, 0, 0), &report);
    phys::Controller* b = AddController(Vec3(1.2f, 0, 0));
    const double bStart = b->getPosition().x;
    uint32_t flags = 0;
    a->move(Vec3(1.0f, 0, 0), 0xFFFFFFFFu, 0.000001f, flags);
    ASSERT_EQ(report.controllerHits.size(), 1u);
    EXPECT_EQ(report.controllerHits[0].controller, a);
    EXPECT_EQ(report.controllerHits[0].other, b);
    EXPECT_TRUE(flags & phys::kCollisionSides);
    EXPECT_LT(a->getPosition().x, 1.2 - 2 * kRadius + 0.01); // stopped at b
    EXPECT_NEAR(b->getPosition().x, bStart + 0.5, 1e-4); // moved by the report

    // Controllers meet each other where they are now, not where their actors were at the last step.
    report.pushOther = 0;
    a->move(Vec3(1.0f, 0, 0), 0xFFFFFFFFu, 0.000001f, flags);
    EXPECT_NEAR(a->getPosition().x, b->getPosition().x - 2 * kRadius - kSkin, 0.01);
    EXPECT_EQ(report.controllerHits.size(), 2u);
}

TEST_F(ControllerTest, AControllerStopsOneSkinWidthFromAnotherWhereverItMeetsIt)
{
    // a walks from the origin; b stands at `other`. Head on, a stops with the axes 2 radii + skin apart; met
    // off its axis, a slides around b keeping that distance; otherwise it walks on.
    struct Case {
        Vec3 other;
        Vec3 walk;
        bool slides;
        Vec3 end; // where a stops, unless it slides
    };
    const float touch = 2 * kRadius + kSkin;
    const float diagonal = (std::sqrt(2.0f) - touch) / std::sqrt(2.0f);
    const Case cases[] = {
        { Vec3(1.2f, 0, 0), Vec3(1, 0, 0), false, Vec3(1.2f - touch, 0, 0) }, // head on
        { Vec3(1, 0, 1), Vec3(0.9f, 0, 0.9f), false, Vec3(diagonal, 0, diagonal) }, // head on across the floor
        { Vec3(1.2f, 0, 0.4f), Vec3(1, 0, 0), true, Vec3() }, // off the axis
        { Vec3(1.2f, 0, 0.7f), Vec3(1, 0, 0), false, Vec3(1, 0, 0) }, // passes by
        { Vec3(1.2f, 0, 0), Vec3(-1, 0, 0), false, Vec3(-1, 0, 0) }, // walks away
    };
    float lane = -40;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "other " << c.other.x << " " << c.other.z);
        lane += 8;
        phys::Controller* a = AddController(Vec3(0, 0, lane));
        AddController(c.other + Vec3(0, 0, lane));
        uint32_t flags = 0;
        a->move(c.walk, 0xFFFFFFFFu, 0.000001f, flags);
        const Vec3 p = a->getPosition().toVec3() - Vec3(0, 0, lane);
        const float apart = std::hypot(p.x - c.other.x, p.z - c.other.z);
        EXPECT_GE(apart, touch - 0.005f);
        EXPECT_NEAR(p.y, kStandY, 0.005);
        if (c.slides) {
            EXPECT_LT(apart, touch + 0.05f); // along its side: the tangent leaves it slowly
            EXPECT_LT(p.z, -0.05f); // turned aside, away from b
        } else {
            EXPECT_NEAR(p.x, c.end.x, 0.005);
            EXPECT_NEAR(p.z, c.end.z, 0.005);
        }
    }
}

TEST_F(ControllerTest, AControllerOfAnotherManagerIsMetByItsActor)
{
    Recorder report;
    phys::Controller* a = AddController(Vec3(0, 0, 0), &report);
    phys::ControllerManager* other = phys::CreateControllerManager(nullptr);
    phys::Controller* b = AddController(Vec3(1.2f, 0, 0), nullptr, other);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m_manager->findByActor(b->getActor()), nullptr);
    EXPECT_EQ(other->findByActor(b->getActor()), b);
    uint32_t flags = 0;
    a->move(Vec3(1.0f, 0, 0), 0xFFFFFFFFu, 0.000001f, flags);
    EXPECT_TRUE(flags & phys::kCollisionSides);
    EXPECT_NEAR(a->getPosition().x, 1.2 - 2 * kRadius - kSkin, 0.01); // stopped at b's actor, a plain body to a
    EXPECT_TRUE(report.controllerHits.empty());
    EXPECT_TRUE(std::any_of(report.shapeHits.begin(), report.shapeHits.end(),
        [&](const phys::ControllerShapeHit& h) { return &h.shape->getActor() == b->getActor(); }));
    phys::ReleaseControllerManager(other);
}

TEST_F(ControllerTest, ControllersOutsideTheActiveGroupsOrWithoutCollisionAreWalkedThrough)
{
    phys::Controller* a = AddController(Vec3(0, 0, 0));
    phys::Controller* b = AddController(Vec3(1.2f, 0, 0));
    b->getActor()->getShapes()[0]->setGroup(8);
    uint32_t flags = 0;
    a->move(Vec3(0.5f, 0, 0), ~(1u << 8), 0.000001f, flags); // group 8 not active: b is no obstacle
    EXPECT_NEAR(a->getPosition().x, 0.5, 1e-4);

    AddBox(Vec3(3, 1, 0), Vec3(0.5f, 1, 1));
    a->setCollision(false);
    a->move(Vec3(4.0f, 0, 0), 0xFFFFFFFFu, 0.000001f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(a->getPosition().x, 4.5, 1e-4);
}

TEST_F(ControllerTest, RigidBodiesLandOnTheControllersActor)
{
    phys::BoxControllerDesc box;
    box.extents = Vec3(0.4f, 0.9f, 0.4f);
    box.skinWidth = kSkin;
    box.position = phys::ExtendedVec3(0, 0.9 + kSkin, 0);
    phys::Controller* c = m_manager->createController(m_scene, box);
    ASSERT_NE(c, nullptr);
    m_manager->updateControllers();
    phys::BoxShapeDesc ball;
    ball.dimensions = Vec3(0.1f, 0.1f, 0.1f);
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(Vec3(0, 3, 0));
    desc.shapes.push_back(&ball);
    desc.body = &body;
    desc.density = 100;
    phys::Actor* actor = m_scene->createActor(desc);
    ASSERT_NE(actor, nullptr);
    for (int i = 0; i < 120; ++i) {
        m_scene->simulate(kDt);
        m_scene->fetchResults(phys::kRigidBodyFinished, true);
    }
    const float top = float(c->getPosition().y) + 0.9f;
    EXPECT_NEAR(actor->getGlobalPosition().y, top + 0.1f, 0.05f); // resting on the controller's box
}

TEST_F(ControllerTest, InvalidDescriptorsAndForeignControllersAreRefused)
{
    phys::CapsuleControllerDesc bad;
    bad.radius = 0;
    bad.height = 1;
    EXPECT_EQ(m_manager->createController(m_scene, bad), nullptr);
    phys::BoxControllerDesc box;
    box.extents = Vec3(0.3f, 0.9f, 0.3f);
    box.position = phys::ExtendedVec3(0, 0.95, 0);
    phys::Controller* c = m_manager->createController(m_scene, box);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getType(), phys::ControllerType::Box);
    EXPECT_EQ(m_manager->getNbControllers(), 1u);
    EXPECT_EQ(m_manager->getController(1), nullptr);

    phys::ControllerManager* other = phys::CreateControllerManager(nullptr);
    other->releaseController(*c); // not its controller: refused
    EXPECT_EQ(m_manager->getNbControllers(), 1u);
    phys::ReleaseControllerManager(other);

    const uint32_t actors = m_scene->getNbActors();
    m_manager->releaseController(*c);
    EXPECT_EQ(m_manager->getNbControllers(), 0u);
    EXPECT_EQ(m_scene->getNbActors(), actors - 1); // its actor went with it
}

} // namespace
