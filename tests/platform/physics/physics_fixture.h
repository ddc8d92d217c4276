// A small world for the physics tests: SDK with a recording output stream, one scene, and helpers that
// build the usual actors.
#pragma once

#include "platform/physics/physics.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace physics_test {

// Keeps every error and print of the SDK.
class RecordingOutput : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char* message, const char*, int) override { errors.push_back(message); }
    // Assertion failures land in the same list as errors, so a test that checks `errors` sees
    // both.
    phys::AssertResponse reportAssertViolation(const char* message, const char*, int) override
    {
        errors.push_back(message);
        return phys::AssertResponse::Breakpoint;
    }
    void print(const char* message) override { prints.push_back(message); }
    std::vector<std::string> errors;
    std::vector<std::string> prints;
};

class PhysicsTest : public ::testing::Test {
protected:
    // ASSERT_NE returns from SetUp on failure, so a null SDK or scene is not used further here.
    void SetUp() override
    {
        sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &output);
        ASSERT_NE(sdk, nullptr);
        phys::SceneDesc desc;
        desc.gravity = { 0, -9.81f, 0 };
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        // The fixed step equals the default dt of step(), so step(60) covers one second of
        // simulated time.
        scene->setTiming(1.0f / 60.0f, 8, phys::TimeStepMethod::Fixed);
    }
    // Replaces the scene by an empty one of the same SDK.
    void freshScene()
    {
        // Actor, material and joint pointers taken from the old scene must not be used after this.
        // SDK parameters and the messages in `output` are not reset here, so a test clears
        // `output.errors` itself before checking for a new one.
        sdk->releaseScene(*scene);
        phys::SceneDesc desc;
        desc.gravity = { 0, -9.81f, 0 };
        scene = sdk->createScene(desc);
        scene->setTiming(1.0f / 60.0f, 8, phys::TimeStepMethod::Fixed);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when `sdk` may still be
        // null.
        if (sdk)
            sdk->release();
    }

    // Waits for the results of each step before starting the next, so poses and velocities read
    // afterwards belong to the finished step.
    void step(int n = 1, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < n; ++i) {
            scene->simulate(dt);
            scene->flushStream();
            scene->fetchResults(phys::kRigidBodyFinished, true);
        }
    }

    phys::Actor* groundPlane(uint16_t group = 0)
    {
        phys::PlaneShapeDesc plane;
        plane.group = group;
        phys::ActorDesc desc;
        desc.shapes.push_back(&plane);
        return scene->createActor(desc);
    }

    // Mass follows from the full volume: half extents of 0.25 give 0.125 cubic metres, so density
    // 400 makes 50 kg. A static box ignores `density`.
    phys::Actor* box(const phys::Vec3& pos, const phys::Vec3& halfExtents, float density = 1000.0f, uint16_t group = 0,
        bool dynamic = true)
    {
        phys::BoxShapeDesc shape;
        shape.dimensions = halfExtents;
        shape.group = group;
        // Declared outside the branch because `desc` keeps a pointer to it until createActor runs.
        phys::BodyDesc body;
        phys::ActorDesc desc;
        desc.shapes.push_back(&shape);
        if (dynamic) {
            desc.body = &body;
            desc.density = density;
        }
        desc.globalPose.t = pos;
        return scene->createActor(desc);
    }

    // Here `dynamic` comes before `group`, the reverse of box().
    phys::Actor* sphere(const phys::Vec3& pos, float radius, bool dynamic = true, uint16_t group = 0)
    {
        phys::SphereShapeDesc shape;
        shape.radius = radius;
        shape.group = group;
        phys::BodyDesc body;
        phys::ActorDesc desc;
        desc.shapes.push_back(&shape);
        if (dynamic) {
            desc.body = &body;
            desc.density = 1000.0f;
        }
        desc.globalPose.t = pos;
        return scene->createActor(desc);
    }

    RecordingOutput output;
    phys::PhysicsSdk* sdk = nullptr;
    phys::Scene* scene = nullptr;
};

} // namespace physics_test
