// The Nak model script functions over the sample level, loaded as the program loads it and called from Lua
// text in the game's own state: results, the effects in the model, physics, portal, volume and trigger tables,
// and the failure value with one log line for every refused index.
#include "LUA/lua_runtime.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "lua_eval.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "render/video.h"
#include "sample_level_fixture.h"
#include "weapons/explosions.h"
#include "weapons/hero_weapons.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

// The sample level's models: 0 and 4 carry dynamic bodies, 1..3 are hidden way markers without a body.
constexpr int kBody = 0, kNoActor = 1,
              kCount = 12; // the sample's models, the turret, the AI door and the two cover points last

// Fixture for the Nak model functions. A test writes a state through Lua text or straight into a
// model's record, then reads it back by the other route, so that a getter and a setter sharing the
// same mistake cannot hide each other. Call, Num and Warnings are the three ways in.
class NakApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // lines below would go on to use a level and physics that may not be there.
        if (HasFatalFailure())
            return;
        // The tests rely on these facts: kCount is the first refused index, model 0 has a body and
        // model 1 has none. If the sample level changes, the failure shows here rather than as odd
        // results further down.
        ASSERT_EQ(NakModelCount, kCount);
        ASSERT_NE(Actor(kBody), nullptr);
        ASSERT_EQ(Actor(kNoActor), nullptr);
    }

    // The row is read anew at each use because hiding a model empties it and showing the model
    // fills it again. The index is not checked, so callers pass only model numbers that exist.
    static phys::Actor* Actor(int nak) { return Physics::current()->NakBodyRows[size_t(nak)].actor; }

    // Runs Lua code and gives its results as numbers (booleans as 0 and 1); fails the test on a Lua error.
    std::vector<double> Call(const std::string& code)
    {
        // A helper is made for each call and pointed at the game's own Lua state, so globals and
        // model changes made by one piece of text are still there for the next.
        LuaEval lua;
        lua.L = L;
        return lua.Numbers(code);
    }
    double Num(const std::string& expr)
    {
        // Only the first result counts. Text that returns nothing gives -12345, a number no test
        // here expects, so the comparison fails instead of reading past an empty list.
        const std::vector<double> r = Call("return " + expr);
        return r.empty() ? -12345.0 : r[0];
    }
    size_t Warnings(const std::string& text) const { return LogCount(text); }
};

TEST_F(NakApiTest, EveryFunctionIsBound)
{
    // Asking for the type works even for a missing name: an unbound global is nil, its type is
    // 'nil', the comparison gives false and Num turns that into 0. No function is called, so
    // arguments and results are left to the other tests.
    for (const char* name : { "createREmitter", "createPEmitter", "bindPEToObject", "unbindPE", "isPEActive",
             "activatePE", "setOnlyPosUpdate", "getPERelPos", "setPERelPos", "getPEGlobalPos", "setPEGlobalPos",
             "getPEDir", "setPEDir", "getPEAutoUnbindTime", "setPEAutoUnbindTime", "getPSize", "setPSize",
             "getPLifeTime", "setPLifeTime", "getPStartAlpha", "getPEndAlpha", "setPStartAlpha", "setPEndAlpha",
             "setPEVolumeSize", "getPEVolumeSize", "getNakExtendedID", "getNakHealth", "setNakHealth",
             "getNakHealthRelMax", "setNakHealthRelMax", "isNakDead", "nakKill", "isNakKnocked", "getNakKnockParam",
             "isNakDraw", "setNakDraw", "setNakTexture", "startNakMotion", "getNakModelMotion", "getNakModelFrame",
             "getNakAutorot", "setNakAutorot", "setNakModelFriendlyGroup", "setNakModelDrawShield", "getNakPosition",
             "setNakPosition", "getNakModelBonePos", "moveNakModelInBonePos", "MeshAttachToActorShape", "enablePortal",
             "disablePortal", "startAviVideo", "setPropertyVolumePositionAndOrientation", "isDynBodyEnabled",
             "dynBodyEnable", "dynBodyDisable", "dynBodySetVelocity", "dynBodyAddForceAtRelPos", "dynBodyAddForceAtPos",
             "setKinematicObjectAxisRot", "WorldToLocalVec", "LocalToWorldVec", "WorldToLocalPos", "LocalToWorldPos",
             "rayDetect", "rayGetContact", "rayDetectDist", "rayDetectDistPos", "rayDetectDistPosNorm",
             "segmentTriggerIntersect", "createBoom", "createBoomNoFrag", "addScriptDecal", "addShoot", "addShoot2",
             "addShoot3" })
        EXPECT_EQ(Num(std::string("type(") + name + ") == 'function'"), 1.0) << name;
}

TEST_F(NakApiTest, ModelStateReachesTheRecord)
{
    NakModel& r = NakModels[kBody];
    // The field is written straight at its byte offset, so the getter is checked against the
    // record itself and not against a setter.
    r.set<int32_t>(1932, 77); // extended id
    EXPECT_EQ(Num("getNakExtendedID(0)"), 77);

    // The share is in percent of the maximum: 40 percent of 100 is 40, so health and share read
    // the same here.
    EXPECT_EQ(Num("setNakHealthRelMax(0, 40)"), 1);
    EXPECT_FLOAT_EQ(r.get<float>(nakoff::kHealth), 40.0f); // maximum 100
    EXPECT_FLOAT_EQ(Num("getNakHealth(0)"), 40.0f);
    EXPECT_FLOAT_EQ(Num("getNakHealthRelMax(0)"), 40.0f);
    EXPECT_EQ(Num("isNakDead(0)"), 0);
    EXPECT_EQ(Num("setNakHealthRelMax(0, 0)"), 1); // zero health without destruction
    // Zero health alone makes the model count as dead. The destroyed mark is separate and stays 0,
    // which is why raising the health afterwards is still possible.
    EXPECT_EQ(Num("isNakDead(0)"), 1);
    EXPECT_EQ(r.destroyed(), 0);
    EXPECT_EQ(Num("setNakHealth(0, 25)"), 1);
    EXPECT_FLOAT_EQ(r.get<float>(nakoff::kHealth), 25.0f);
    // A model without maximum health has no share of it rather than a division by zero.
    EXPECT_EQ(Num("getNakHealthRelMax(1)"), 0.0);

    EXPECT_EQ(Num("startNakMotion(0, 3)"), 1);
    EXPECT_EQ(r.get<int32_t>(nakoff::kMotion), 3);
    EXPECT_EQ(Num("startNakMotion(0, -1)"), -1); // refused: the motion stays
    EXPECT_EQ(Num("getNakModelMotion(0)"), 3);
    // 7.5 has an exact binary form, so the frame survives the way from float to Lua number and can
    // be compared without a tolerance.
    r.set<float>(nakoff::kMotionFrame, 7.5f);
    EXPECT_EQ(Num("getNakModelFrame(0)"), 7.5);

    EXPECT_EQ(Num("setNakAutorot(0, vector3(1, 2, 3))"), 1);
    EXPECT_EQ(r.vec3(nakoff::kAutoRotation), gfx::Vector3(1, 2, 3));
    // The vector is an out parameter: the script makes it, the function fills it in place and
    // returns only success. The list therefore holds the 1 for success first and then the three
    // components.
    EXPECT_EQ(Call("local v = vector3() local ok = getNakAutorot(0, v) return ok, v.x, v.y, v.z"),
        (std::vector<double> { 1, 1, 2, 3 }));

    EXPECT_EQ(Num("setNakModelFriendlyGroup(0, 6)"), 1);
    EXPECT_EQ(r.get<int32_t>(nakoff::kFriendlyGroup), 6);
    EXPECT_EQ(Num("setNakModelDrawShield(0, 1, ARGBColor(255, 16, 32, 64), 2.5)"), 1);
    EXPECT_EQ(r.get<uint8_t>(8989), 1);
    // The colour is packed with alpha in the top byte, then red, green and blue: 255, 16, 32, 64
    // become FF, 10, 20, 40.
    EXPECT_EQ(r.get<uint32_t>(8992), 0xFF102040u);
    EXPECT_EQ(r.get<float>(8996), 2.5f);

    // The knock vectors come back only while the model is knocked: the point first, then the direction.
    const std::string knock = "local a, b = vector3(), vector3() local ok = getNakKnockParam(0, a, b) "
                              "return ok, a.x, b.x";
    // While the model is not knocked only the success value is compared; what the two vectors hold
    // is left open.
    EXPECT_EQ(Call(knock)[0], 0);
    r.set<uint8_t>(nakoff::kKnocked, 1);
    r.setVec3(nakoff::kKnockOrigin, gfx::Vector3(5, 0, 0));
    // Point and direction get different x values, 5 and 0.5, so exchanged out parameters would
    // show in the result.
    r.setVec3(7708, gfx::Vector3(0.5f, 0, 0));
    EXPECT_EQ(Num("isNakKnocked(0)"), 1);
    EXPECT_EQ(Call(knock), (std::vector<double> { 1, 5, 0.5 }));
}

// Index -1, the count and the count + 1 give each function's failure value, one warning and no change.
TEST_F(NakApiTest, BadIndicesGiveTheFailureValueAndOneWarning)
{
    // One refused call: a printf pattern with a single %d for the index, and the number the script
    // must get back.
    struct Case {
        const char* call; // %d is the index
        double failure;
    };
    // The failure value belongs to the function: many give -1, while health readings, knock
    // queries and shots give 0. Calls that return a vector are read through one component, since
    // Num takes only numbers. MeshAttachToActorShape has two rows because both of its model
    // numbers are checked, each with a valid 0 in the other place.
    const Case cases[] = {
        { "getNakExtendedID(%d)", -1 },
        { "getNakHealth(%d)", 0 },
        { "setNakHealth(%d, 0)", -1 },
        { "getNakHealthRelMax(%d)", 0 },
        { "setNakHealthRelMax(%d, 0)", -1 },
        { "isNakDead(%d)", -1 },
        { "nakKill(%d)", -1 },
        { "isNakKnocked(%d)", 0 },
        { "getNakKnockParam(%d, vector3(), vector3())", 0 },
        { "isNakDraw(%d)", -1 },
        { "setNakDraw(%d, true)", -1 },
        { "setNakTexture(%d, 'textures/eff/gray.bmp')", -1 },
        { "startNakMotion(%d, 1)", -1 },
        { "getNakModelMotion(%d)", -1 },
        { "getNakModelFrame(%d)", -1 },
        { "getNakAutorot(%d, vector3())", -1 },
        { "setNakAutorot(%d, vector3())", -1 },
        { "setNakModelFriendlyGroup(%d, 1)", -1 },
        { "setNakModelDrawShield(%d, 1, ARGBColor(), 1)", -1 },
        { "getNakPosition(%d).x", 0 },
        { "setNakPosition(%d, vector3())", -1 },
        { "getNakModelBonePos(%d, 'root').x", 0 },
        { "moveNakModelInBonePos(%d, 'root')", -1 },
        { "MeshAttachToActorShape(%d, 0, 0, Vec3(), Vec3(), Vec3())", -1 },
        { "MeshAttachToActorShape(0, %d, 0, Vec3(), Vec3(), Vec3())", -1 },
        { "isDynBodyEnabled(%d)", -1 },
        { "dynBodyEnable(%d)", -1 },
        { "dynBodyDisable(%d)", -1 },
        { "dynBodySetVelocity(%d, vector3(1, 0, 0))", -1 },
        { "dynBodyAddForceAtRelPos(%d, vector3(1, 0, 0), vector3())", -1 },
        { "dynBodyAddForceAtPos(%d, vector3(1, 0, 0), vector3())", -1 },
        { "setKinematicObjectAxisRot(%d, vector3())", -1 },
        { "WorldToLocalVec(%d, vector3(1, 2, 3)).x", 0 },
        { "LocalToWorldPos(%d, vector3(1, 2, 3)).y", 0 },
        { "addShoot(%d, 1, vector3(1, 0, 0), 0, 0)", 0 },
        { "addShoot2(%d, 1, vector3(1, 0, 0), vector3(), 0)", 0 },
        { "addShoot3(%d, 1, 0, vector3(1, 0, 0), vector3(), 0)", 0 },
    };
    // A full copy of model 0's record, taken before the refused calls. A setter that fell back to
    // the first model instead of refusing would change these bytes.
    const NakModel before = NakModels[kBody];
    for (const Case& c : cases)
        for (int index : { -1, kCount, kCount + 1 }) {
            char call[160];
            std::snprintf(call, sizeof call, c.call, index);
            // The log keeps growing through the test, so the count is taken before each call and
            // must rise by exactly one. A second line for the same refusal fails just as a missing
            // one does.
            const size_t warnings = Warnings("no Nak model");
            EXPECT_EQ(Num(call), c.failure) << call;
            EXPECT_EQ(Warnings("no Nak model"), warnings + 1) << call;
        }
    // Comparing the raw bytes covers the whole record, including fields that have no accessor in
    // this test.
    EXPECT_EQ(std::memcmp(before.bytes, NakModels[kBody].bytes, sizeof before.bytes), 0);
    // A model without a body answers the actor functions like a bad index.
    for (const char* call : { "isDynBodyEnabled(1)", "dynBodyDisable(1)", "dynBodySetVelocity(1, vector3())",
             "dynBodyAddForceAtPos(1, vector3(), vector3())" })
        EXPECT_EQ(Num(call), -1) << call;
    // A missing body is not answered alike everywhere: placing the model and shooting from it give
    // 0 here, where the body switches above give -1.
    EXPECT_EQ(Num("setNakPosition(1, vector3(1, 2, 3))"), 0);
    EXPECT_EQ(Num("addShoot(1, 1, vector3(1, 0, 0), 0, 0)"), 0);
    EXPECT_EQ(Num("WorldToLocalPos(1, vector3(1, 2, 3)).z"), 0);
}

TEST_F(NakApiTest, ActorFunctionsMoveAndSwitchTheBody)
{
    // The pointer is kept for the whole test, which holds only because no step here hides the
    // model; hiding would release the actor.
    phys::Actor* a = Actor(kBody);
    // The body must start out dynamic and not kinematic, or the later checks on switching and
    // velocity would prove nothing.
    ASSERT_TRUE(a->isDynamic());
    ASSERT_FALSE(a->readBodyFlag(phys::kBodyKinematic));

    // Scripts give positions in hundredths of the physics unit: 300, 200, 100 reach the actor as
    // 3, 2, 1, and getNakPosition multiplies them back by 100.
    EXPECT_EQ(Num("setNakPosition(0, vector3(300, 200, 100))"), 1);
    EXPECT_EQ(a->getGlobalPosition(), phys::Vec3(3.0f, 2.0f, 1.0f));
    EXPECT_EQ(Call("local p = getNakPosition(0) return p.x, p.y, p.z"), (std::vector<double> { 300, 200, 100 }));
    EXPECT_EQ(Num("isDynBodyEnabled(0)"), 1);
    // A position that is not finite is reported and not applied.
    EXPECT_EQ(Num("setNakPosition(0, vector3(0/0, 0, 0))"), 1);
    EXPECT_EQ(Warnings("setNakPosition !nxPos.isFinite()"), 1u);
    EXPECT_EQ(a->getGlobalPosition(), phys::Vec3(3.0f, 2.0f, 1.0f));

    EXPECT_EQ(Num("dynBodyDisable(0)"), 1);
    EXPECT_TRUE(a->readBodyFlag(phys::kBodyKinematic));
    // A kinematic body takes neither velocity nor forces, and the call still succeeds.
    EXPECT_EQ(Num("dynBodySetVelocity(0, vector3(5, 0, 0))"), 1);
    EXPECT_EQ(a->getLinearVelocity(), phys::Vec3());
    EXPECT_EQ(Num("dynBodyAddForceAtRelPos(0, vector3(5, 0, 0), vector3())"), 1);
    EXPECT_EQ(a->getLinearVelocity(), phys::Vec3());

    // The flag is cleared first so that the 1 found afterwards must come from dynBodyEnable and
    // not from the loaded level.
    NakModels[kBody].set<uint8_t>(1196, 0);
    EXPECT_EQ(Num("dynBodyEnable(0)"), 1);
    EXPECT_FALSE(a->readBodyFlag(phys::kBodyKinematic));
    EXPECT_EQ(NakModels[kBody].get<uint8_t>(1196), 1); // the body now stays dynamic when rebuilt
    EXPECT_EQ(Num("dynBodySetVelocity(0, vector3(5, 0, 0))"), 1);
    // Velocities are handed over as they are: 5 stays 5, unlike positions, which are divided by
    // 100.
    EXPECT_EQ(a->getLinearVelocity(), phys::Vec3(5, 0, 0));
    // Frozen axes are freed by a push at a local point.
    a->raiseBodyFlag(phys::kBodyFrozenPosX);
    EXPECT_EQ(Num("dynBodyAddForceAtRelPos(0, vector3(0, 1, 0), vector3())"), 1);
    EXPECT_FALSE(a->readBodyFlag(phys::kBodyFrozenPosX));

    EXPECT_EQ(Num("setKinematicObjectAxisRot(0, vector3(1, 2, 3))"), 1);
    EXPECT_EQ(Physics::current()->NakBodyRows[kBody].angles, phys::Vec3(1, 2, 3));

    // The transforms go through the actor's pose and back.
    a->setGlobalPose(phys::Mat34(phys::Mat33::rotY(0.7f), phys::Vec3(1, 2, 3)));
    for (const char* pair : { "WorldToLocalVec(0, LocalToWorldVec(0, vector3(4, -5, 6)))",
             "WorldToLocalPos(0, LocalToWorldPos(0, vector3(4, -5, 6)))" }) {
        // The inner call goes from local to world and the outer one back, so the start vector 4,
        // -5, 6 must return. The tolerance covers float rounding in the rotation.
        const std::vector<double> v = Call(std::string("local v = ") + pair + " return v.x, v.y, v.z");
        ASSERT_EQ(v.size(), 3u) << pair;
        EXPECT_NEAR(v[0], 4, 1e-4) << pair;
        EXPECT_NEAR(v[1], -5, 1e-4) << pair;
        EXPECT_NEAR(v[2], 6, 1e-4) << pair;
    }
    // The round trips would also pass if neither direction did anything, so this checks one
    // direction alone: the local origin must land on the actor's translation. It comes out as 1,
    // 2, 3 and not 100, 200, 300, so these transforms do not scale as setNakPosition does.
    const std::vector<double> t = Call("local v = LocalToWorldPos(0, vector3()) return v.x, v.y, v.z");
    EXPECT_EQ(t, (std::vector<double> { 1, 2, 3 })); // the translation in metres, as the actor holds it
}

TEST_F(NakApiTest, BonesAndShapeAttachments)
{
    const Mesh* mesh = GetMesh(NakModels[kBody].meshIndex());
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->boneCount, 0u);
    // The name is taken from the mesh and put in quotes as a Lua string, so the test does not
    // depend on what the sample's first bone is called.
    const std::string bone = std::string("'") + mesh->bones[0].name + "'";
    gfx::Matrix pose = gfx::Matrix::Identity();
    pose._41 = 10.0f; // the bone's current pose: 10 along x
    // The list gets a single matrix, for bone 0 only, so only the first bone may be asked for in
    // this test.
    NakBuffers[kBody].boneMatrices[0].assign(1, pose);

    // Vectors are rows here, with the translation in _41 to _43, so the bone's pose stands on the
    // left and the model's world matrix is applied after it.
    const gfx::Matrix expected = pose * NakModels[kBody].worldMatrix();
    EXPECT_EQ(Call("local p = getNakModelBonePos(0, " + bone + ") return p.x, p.y, p.z"),
        (std::vector<double> { expected._41, expected._42, expected._43 }));
    EXPECT_EQ(Call("local p = getNakModelBonePos(0, 'no such bone') return p.x, p.y, p.z"),
        (std::vector<double> { 0, 0, 0 }));

    // A running motion is set up so that the refused calls can be seen to leave it alone, while
    // the successful one resets it to -1 and the frame to 0.
    NakModels[kBody].set<int32_t>(nakoff::kMotion, 2);
    EXPECT_EQ(Num("moveNakModelInBonePos(0, 'no such bone')"), -1);
    EXPECT_EQ(Num("moveNakModelInBonePos(0, '')"), -1);
    EXPECT_EQ(NakModels[kBody].get<int32_t>(nakoff::kMotion), 2);
    EXPECT_EQ(Num("moveNakModelInBonePos(0, " + bone + ")"), 1);
    // Moving the model uses the mesh's base transform where reading the bone position used the
    // world matrix. The model's present place therefore does not enter the result.
    const gfx::Matrix placed = pose * mesh->baseTransform;
    EXPECT_EQ(NakModels[kBody].position(), gfx::Vector3(placed._41, placed._42, placed._43));
    EXPECT_EQ(NakModels[kBody].get<int32_t>(nakoff::kMotion), -1);
    EXPECT_EQ(NakModels[kBody].get<float>(nakoff::kMotionFrame), 0.0f);
    // The body must move along with the record. The actor's position is multiplied by 100 to
    // compare it in script units.
    const phys::Vec3 at = Actor(kBody)->getGlobalPosition() * 100.0f;
    EXPECT_NEAR(at.x, placed._41, 1e-3);
    EXPECT_NEAR(at.z, placed._43, 1e-3);

    // Shape numbers at or past the actor's count are refused; a shape without part record is left alone.
    const std::string shapes = std::to_string(Actor(kBody)->getNbShapes());
    EXPECT_EQ(Num("MeshAttachToActorShape(0, 4, " + shapes + ", Vec3(), Vec3(), Vec3())"), -1);
    // The answer is 1 although nothing was attached, so success alone does not mean that the list
    // of attached meshes grew.
    EXPECT_EQ(Num("MeshAttachToActorShape(0, 1, 0, Vec3(), Vec3(), Vec3())"), 1);
    EXPECT_TRUE(Physics::current()->m_attachedMeshes.empty());
    EXPECT_EQ(Num("MeshAttachToActorShape(1, 0, 0, Vec3(), Vec3(), Vec3())"), -1); // target without a body
}

TEST_F(NakApiTest, HidingReleasesTheBodyAndShowingRebuildsIt)
{
    // With the model hidden its body row is empty, and the body functions then answer as for a
    // model that never had one.
    EXPECT_EQ(Num("setNakDraw(0, false)"), 1);
    EXPECT_EQ(NakModels[kBody].drawFlag(), 0);
    EXPECT_EQ(Actor(kBody), nullptr);
    EXPECT_EQ(Num("isNakDraw(0)"), 0);
    EXPECT_EQ(Num("isDynBodyEnabled(0)"), -1);

    EXPECT_EQ(Num("setNakDraw(0, true)"), 1);
    EXPECT_EQ(Num("isNakDraw(0)"), 1);
    EXPECT_EQ(NakModels[kBody].get<int32_t>(nakoff::kReservedSlot), -1);
    // The actor has to be fetched again, since showing the model builds a new body and a pointer
    // from before the hiding would no longer be valid.
    phys::Actor* a = Actor(kBody);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isDynamic());
    EXPECT_FALSE(a->readActorFlag(phys::kActorDisableCollision));
    const std::vector<double> p = Call("local p = getNakPosition(0) return p.x, p.y, p.z");
    ASSERT_EQ(p.size(), 3u);
    // The rebuilt body stands where the model is, x 650 and z 700, within one unit; it does not
    // start at the origin.
    EXPECT_NEAR(p[0], 650, 1.0);
    EXPECT_NEAR(p[2], 700, 1.0);

    // Without a keep-dynamic flag the rebuilt body is kinematic.
    EXPECT_EQ(Num("setNakDraw(0, false)"), 1);
    // Both flags are cleared while the model is hidden, because they are read when the body is
    // built. 1196 is the one that dynBodyEnable sets.
    NakModels[kBody].set<uint8_t>(1196, 0);
    NakModels[kBody].set<uint8_t>(1198, 0);
    EXPECT_EQ(Num("setNakDraw(0, true)"), 1);
    ASSERT_NE(Actor(kBody), nullptr);
    EXPECT_TRUE(Actor(kBody)->readBodyFlag(phys::kBodyKinematic));
}

TEST_F(NakApiTest, RaysHitTheBodyUnlessRaysAreOff)
{
    // The ray starts 300 units straight above the body's origin, in script units, so it meets the
    // body wherever the level has placed it.
    const phys::Vec3 at = Actor(kBody)->getGlobalPosition() * 100.0f;
    char from[96];
    std::snprintf(from, sizeof from, "local from = vector3(%f, %f, %f) ", at.x, at.y + 300.0f, at.z);
    // The direction has length 2 on purpose. The distances and hit points below still come out in
    // plain units, so the functions must bring it to unit length first.
    const std::string down = std::string(from) + "local dir = vector3(0, -2, 0) ";

    EXPECT_EQ(Call(down + "return rayDetect(4294967295, from, dir, 1000)")[0], 1);
    EXPECT_EQ(Call(down + "return rayDetect(4294967295, from, dir, 10)")[0], 0); // too short
    const std::vector<double> dist = Call(down + "return rayDetectDist(4294967295, from, dir, 1000)");
    ASSERT_EQ(dist.size(), 2u);
    EXPECT_EQ(dist[0], 1);
    EXPECT_GT(dist[1], 0);
    // The hit lies on the upper side of the body, above its origin, so the distance must be
    // shorter than the 300 units to that origin.
    EXPECT_LT(dist[1], 300);
    const std::vector<double> pos = Call(down
        + "local p = vector3() local hit, d = rayDetectDistPos(4294967295, from, dir, 1000, p) "
          "return hit, d, p.y");
    ASSERT_EQ(pos.size(), 3u);
    // Start height minus distance gives the height of the hit, which ties the out vector to the
    // distance from the call before.
    EXPECT_NEAR(pos[2], at.y + 300.0f - dist[1], 0.5);
    const std::vector<double> norm = Call(down
        + "local p, n = vector3(), vector3() local hit, d = rayDetectDistPosNorm(4294967295, from, dir, 1000, p, n) "
          "return hit, n.y");
    // The surface hit from above faces straight up, so its normal has y 1.
    EXPECT_EQ(norm, (std::vector<double> { 1, 1 }));
    const std::vector<double> contact = Call(down
        + "local c = contact() local hit = rayGetContact(4294967295, from, dir, 1000, c) "
          "return hit, c.depth, c.pos.y, c.normal.y");
    ASSERT_EQ(contact.size(), 4u);
    EXPECT_EQ(contact[0], 1);
    // The contact's depth is the distance along the ray, not how far something has sunk in; it
    // equals what rayDetectDist gave.
    EXPECT_NEAR(contact[1], dist[1], 1e-3);
    EXPECT_NEAR(contact[2], pos[2], 1e-3);

    // The switch belongs to the physics object and not to the call: the same ray that hit above
    // now reports no hit.
    Physics::current()->m_raycastDisabled = 1;
    EXPECT_EQ(Call(down + "return rayDetect(4294967295, from, dir, 1000)")[0], 0);
    EXPECT_EQ(Call(down + "return rayDetectDist(4294967295, from, dir, 1000)")[0], 0);
}

TEST_F(NakApiTest, PortalsVolumesAndTriggerSegments)
{
    const uint32_t portals = uint32_t(LevelPortals.size());
    ASSERT_GT(portals, 0u);
    EXPECT_EQ(Num("disablePortal(0)"), 1);
    // The record stores the opposite of what the script says: disabling sets off to 1, enabling
    // clears it.
    EXPECT_EQ(LevelPortals[0].off, 1);
    EXPECT_EQ(Num("enablePortal(0)"), 1);
    EXPECT_EQ(LevelPortals[0].off, 0);
    // The first number past the end, the next one, and the largest 32-bit value, which is what -1
    // becomes when taken as unsigned.
    for (uint32_t bad : { portals, portals + 1, 0xFFFFFFFFu }) {
        EXPECT_EQ(Num("enablePortal(" + std::to_string(bad) + ")"), -1);
        EXPECT_EQ(Num("disablePortal(" + std::to_string(bad) + ")"), -1);
    }

    ASSERT_FALSE(PVolumes.empty());
    const float p[3] = { 1000.0f, 50.0f, -2000.0f };
    // The point must lie outside before the move, or finding it inside afterwards would prove
    // nothing. It is the new centre itself, so the box's size and turn do not matter.
    EXPECT_FALSE(IsPointInPVolume(p, 0));
    Call("setPropertyVolumePositionAndOrientation(0, vector3(1000, 50, -2000), vector3(0, 0.5, 0))");
    EXPECT_EQ(PVolumes[0].centre[0], 1000.0f);
    EXPECT_EQ(PVolumes[0].yaw, 0.5f);
    EXPECT_TRUE(IsPointInPVolume(p, 0)); // the box was rebuilt around its new centre
    Call("setPropertyVolumePositionAndOrientation(" + std::to_string(PVolumes.size()) + ", vector3(), vector3())");
    // One line in total: the refused call wrote it, and the valid call before it wrote none.
    EXPECT_EQ(Warnings("no PVolume"), 1u);

    ASSERT_FALSE(Triggers.empty());
    const Trigger& t = Triggers[0];
    char through[200];
    // The segment runs along x through the trigger's centre, 5000 units to each side, so it has to
    // cross whatever the trigger's turn.
    std::snprintf(through, sizeof through, "segmentTriggerIntersect(vector3(%f, %f, %f), vector3(%f, %f, %f), 0)",
        t.centre[0] - 5000.0f, t.centre[1], t.centre[2], t.centre[0] + 5000.0f, t.centre[1], t.centre[2]);
    EXPECT_EQ(Num(through), 1);
    EXPECT_EQ(Num("segmentTriggerIntersect(vector3(0, 90000, 0), vector3(10, 90000, 0), 0)"), 0);
    EXPECT_EQ(Num("segmentTriggerIntersect(vector3(), vector3(1, 1, 1), " + std::to_string(Triggers.size()) + ")"), 0);
    // With the physics option off, the same segment that crossed the trigger a moment ago gives 0.
    PhysXOption = 0;
    EXPECT_EQ(Num(through), 0);
}

// The named emitters answer for an empty or unknown name without touching anything; the one-argument
// activatePE is a second overload.
TEST_F(NakApiTest, EmittersRefuseUnknownNames)
{
    for (const char* call : { "createPEmitter('', 'emitters/smoke.emt')", "createPEmitter('smoke', '')",
             "bindPEToObject('nothing', 1, 0)", "unbindPE('nothing')", "isPEActive('')", "activatePE('nothing', true)",
             "activatePE('nothing')", "setOnlyPosUpdate('nothing', true)", "getPERelPos('nothing', vector3())",
             "setPEDir('nothing', vector3())", "setPEAutoUnbindTime('nothing', -1)", "setPSize('nothing', -1)",
             "setPLifeTime('nothing', -5)", "setPStartAlpha('nothing', 300)", "setPEndAlpha('nothing', -3)",
             "setPEVolumeSize('nothing', vector3(1, 1, 1))" })
        EXPECT_EQ(Num(call), 0) << call;
    for (const char* call : { "getPEAutoUnbindTime('nothing')", "getPSize('nothing')", "getPLifeTime('')",
             "getPStartAlpha('nothing')", "getPEndAlpha('nothing')" })
        EXPECT_EQ(Num(call), 0.0) << call;
    EXPECT_EQ(Call("local v = getPEVolumeSize('nothing') return v.x, v.y, v.z"), (std::vector<double> { 0, 0, 0 }));
    // Here the name is acceptable and the file is what is missing, so the refusal comes from
    // loading and is logged with the file's name.
    EXPECT_EQ(Num("createPEmitter('smoke', 'emitters/none.emt')"), 0);
    EXPECT_EQ(Warnings("don't create emitter [emitters/none.emt]"), 1u);
    // This function gives no result to compare. Call fails the test on a Lua error, so running
    // through is the check.
    Call("createREmitter('nothing', vector3(), vector3(0, 30, 0))");
}

TEST_F(NakApiTest, ShotsExplosionsAndDecals)
{
    // The sample level's tools carry no descriptions: one as the tool loader makes it.
    ToolShotView& desc = ToolShotViews[41];
    desc.id = 41;
    desc.modes[0].spread = 20;
    desc.modes[0].speedBase = 300;
    desc.modes[0].damageBase = 10;
    const std::string tool = "41";
    EXPECT_EQ(Num("addShoot(0, " + tool + ", vector3(1, 0, 0), 50, 0)"), 1);
    // The flag is put to 0 first so that the check after the call can tell a flag put back from
    // one left set by the last argument, 1.
    HeroWorldToolFlag = 0;
    EXPECT_EQ(Num("addShoot2(0, " + tool + ", vector3(1, 0, 0), vector3(0, 10, 0), 1)"), 1);
    EXPECT_EQ(HeroWorldToolFlag, 0); // set only for the call
    EXPECT_EQ(Num("addShoot3(0, " + tool + ", 0, vector3(1, 0, 0), vector3(), 1)"), 1);
    EXPECT_EQ(Num("addShoot(0, 999999, vector3(1, 0, 0), 50, 0)"), 0); // an unknown tool fires nothing
    EXPECT_EQ(Num("createBoom(vector3(0, 0, 0), 100, 1, 50.7)"), 1);
    EXPECT_EQ(Num("createBoomNoFrag(vector3(0, 0, 0), 100, 1, 50)"), 1);
    EXPECT_EQ(Num("addScriptDecal(vector3(), vector3(0, -1, 0), 10, 0, 0)"),
        0); // kind 0 answers 0 whether a decal was laid or not
    // The table is global and outlives the test, so the made-up description is taken out again.
    ToolShotViews.erase(41);
}

TEST_F(NakApiTest, StartingAVideoAnswersWhetherThisStartWorked)
{
    // The option is global, so its value is kept and put back at the end. The checks between are
    // EXPECTs, which go on after a failure, so the last line is still reached.
    const uint8_t videos = VideoEnabled;
    VideoEnabled = 1;
    EXPECT_EQ(Num("startAviVideo('video/logo.avi')"), 1);
    EXPECT_TRUE(IsVideoPlaying());
    // With videos switched off in the options a start does nothing, whatever else still plays.
    VideoEnabled = 0;
    EXPECT_EQ(Num("startAviVideo('video/logo2.avi')"), 0);
    VideoEnabled = 1;
    // The option is on again, so this start fails for want of the file. It gives 0, and no video
    // plays afterwards.
    EXPECT_EQ(Num("startAviVideo('video/none.avi')"), 0);
    EXPECT_FALSE(IsVideoPlaying());
    VideoEnabled = videos;
}

TEST_F(NakApiTest, AnExplosionsDamageIsCutToAnIntegerAsEveryScriptNumberIs)
{
    // Outside the integer range, NaN and the infinities give 0; a whole number past 32 bits wraps.
    const struct {
        const char* damage;
        uint32_t stored;
    } cases[] = {
        { "50.7", 50u },
        { "-3", 0u },
        { "0/0", 0u },
        { "1e30", 0u },
        { "-1e30", 0u },
        { "math.huge", 0u },
        { "2^32 + 512", 512u },
    };
    for (const auto& c : cases) {
        for (const char* function : { "createBoom", "createBoomNoFrag" }) {
            // The script gets back only 1 and not the place in the pool, so the slots in use are
            // noted beforehand and the new explosion is the first one active now that was not
            // active then.
            bool wasActive[kExplosionPoolSize];
            for (int i = 0; i < kExplosionPoolSize; ++i)
                wasActive[i] = Explosions[i].active != 0;
            EXPECT_EQ(Num(std::string(function) + "(vector3(0, 0, 0), 100, 1, " + c.damage + ")"), 1) << c.damage;
            int added = -1;
            for (int i = 0; i < kExplosionPoolSize && added < 0; ++i)
                if (Explosions[i].active && !wasActive[i])
                    added = i;
            // This has to stop the test: added is the index for the next lines, and -1 would reach
            // outside the pool.
            ASSERT_NE(added, -1) << function << " " << c.damage;
            EXPECT_EQ(Explosions[added].damage, c.stored) << function << " " << c.damage;
            // The slot is given back at once, so the 14 calls of this test, 7 values through 2
            // functions, do not fill the pool.
            Explosions[added].active = 0;
        }
    }
}

} // namespace
