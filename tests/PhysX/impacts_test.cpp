// Impacts between bodies on the real stand-in, and the break-up of a breakable Nak model into pieces that
// become bodies a few per frame.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "core/frame_timing.h"
#include "level_physics_fixture.h"
#include "sound/sound.h"

namespace {

// Drops and breaks Nak models in a stepped scene and reads the outcome from the models' raw fields
// and the physics lists. A test loads its meshes, places its models and then calls
// createNakDynamicBodies(), which builds from what is set by then. Step() runs the simulation
// alone, so it shows contacts; a break needs physics.update(), which takes a model marked in
// destroyed() to 10 and, if it has parts, swaps its body for pieces in m_levelDynBodies. The model
// table, NakBuffers and SoundEnabled are globals that the tests share with the code they drive.
class ImpactsTest : public LevelPhysicsFixture {
protected:
    // A breakable model with `parts` pieces of the crate model, each one 30 cm further along x.
    int BreakableModel(int parts, const char* extra = "")
    {
        LoadModel("models/piece.msh", CrateModel());
        std::string xml = std::string("<body mass=\"10\" ") + extra + ">";
        for (int i = 0; i < parts; ++i)
            xml += "<part mesh=\"models/piece.msh\" offset=\"" + std::to_string(30 * i) + " 0 0\"/>";
        xml += "</body>";
        // The part list reaches the vase through this file, which has the mesh's path with .xml in
        // place of .msh.
        WriteText("models/vase.xml", xml);
        return LoadModel("models/vase.msh", CrateModel());
    }
};

} // namespace

TEST_F(ImpactsTest, FallingOntoTheTerrainIsNoImpactButHittingAKinematicBodyIs)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    WriteText("models/crate.xml", "<body mass=\"10\"/>");
    const int crate = LoadModel("models/crate.msh", CrateModel());
    MakeNaks(3);
    PlaceNak(0, crate, gfx::Vector3(0, 200, 0)); // falls onto the terrain
    PlaceNak(1, crate, gfx::Vector3(500, 300, 0)); // falls onto the kinematic model below it
    PlaceNak(2, crate, gfx::Vector3(500, 25, 0));
    m_naks[2].kinematic() = 1;
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    physics.createNakDynamicBodies();
    ASSERT_TRUE(physics.NakBodyRows[2].actor->readBodyFlag(phys::kBodyKinematic));
    // 90 steps are 1.5 s. Crates reach 25 cm from their centre, so crate 0 has 200 - 25 = 175 cm
    // to fall to the terrain, and crate 1 has 275 - 50 = 225 cm to the top of the held crate.
    Step(90);
    EXPECT_EQ(m_naks[0].get<uint8_t>(7796), 0); // the terrain has no dominance group
    ASSERT_EQ(m_naks[1].get<uint8_t>(7796), 1); // the impact waits for the Nak update's sound
    // Beside the pending flag at 7796, the model keeps the impact point in centimetres at 7800 and
    // the material of the shape that hit at 7812.
    const gfx::Vector3 at = m_naks[1].vec3(7800);
    EXPECT_NEAR(at.x, 500.0f, 5.0f);
    EXPECT_GT(at.y, 50.0f);
    EXPECT_EQ(m_naks[1].get<uint8_t>(7812), GetActorShapeMaterial(physics.NakBodyRows[1].actor, 0));
}

TEST_F(ImpactsTest, PendingImpactIgnoresFurtherImpacts)
{
    WriteText("models/crate.xml", "<body mass=\"10\"/>");
    const int crate = LoadModel("models/crate.msh", CrateModel());
    MakeNaks(2);
    PlaceNak(0, crate, gfx::Vector3(0, 300, 0));
    PlaceNak(1, crate, gfx::Vector3(0, 25, 0));
    m_naks[1].kinematic() = 1;
    // Marks an impact as pending by hand, with a point no landing here would give: the crates meet
    // near x = 0, so an x still at 1 afterwards shows that the stored point was not overwritten.
    m_naks[0].set<uint8_t>(7796, 1);
    m_naks[0].setVec3(7800, gfx::Vector3(1, 2, 3));
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    Step(90);
    EXPECT_FLOAT_EQ(m_naks[0].vec3(7800).x, 1.0f);
    EXPECT_TRUE(physics.findNakDynamicBody(0)->impactIgnored());
}

TEST_F(ImpactsTest, BreakableModelBreaksIntoPiecesFiveAFrame)
{
    const int vase = BreakableModel(7, "cracks_collision=\"0\"");
    MakeNaks(1);
    PlaceNak(0, vase, gfx::Vector3(0, 500, 0));
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    ASSERT_NE(physics.findNakDynamicBody(0), nullptr);
    GameDynamicBody* body = physics.findNakDynamicBody(0);
    // The request marks the model, with destroyed() at 1 and health at -1; the break itself is
    // carried out by the next update.
    body->requestBreak(phys::Vec3(1, 0, 0));
    EXPECT_EQ(m_naks[0].destroyed(), 1);
    EXPECT_FLOAT_EQ(m_naks[0].get<float>(nakoff::kHealth), -1.0f);

    // This update removes the model's body and makes five of the seven pieces; the other two wait
    // in the batch. The next update makes them, 5 + 2 = 7, and the used-up batch leaves the list.
    physics.update(1.0f / 60.0f);
    EXPECT_EQ(m_naks[0].destroyed(), 10);
    EXPECT_EQ(physics.findNakDynamicBody(0), nullptr);
    EXPECT_EQ(physics.NakBodyRows[0].actor, nullptr);
    ASSERT_EQ(physics.m_levelDynBodies.size(), 5u);
    ASSERT_EQ(physics.m_breakPieceBatches.size(), 1u);
    EXPECT_EQ(physics.m_breakPieceBatches.front().pieces.size(), 2u);
    physics.update(1.0f / 60.0f);
    EXPECT_EQ(physics.m_levelDynBodies.size(), 7u);
    EXPECT_TRUE(physics.m_breakPieceBatches.empty());
    for (GameDynamicBody* piece : physics.m_levelDynBodies) {
        EXPECT_EQ(piece->getGameObject()->objType, 7);
        EXPECT_EQ(piece->getActor()->getShapes()[0]->getGroup(), 18); // cracks_collision 0
        EXPECT_EQ(piece->m_persistent, 0);
        EXPECT_FLOAT_EQ(piece->m_lifeTime, 10.0f);
    }
    // The pieces lie where the parts sit on the model: 30 cm apart along x, 5 m up.
    float maxX = 0;
    for (GameDynamicBody* piece : physics.m_levelDynBodies)
        maxX = std::max(maxX, piece->getActor()->getGlobalPosition().x);
    // The last of the seven parts has the offset 6 x 30 = 180 cm, which is 1.8 m in the scene.
    EXPECT_NEAR(maxX, 1.8f, 1e-3f);
}

TEST_F(ImpactsTest, ModelWithoutPartsBreaksInPlaceAndKeepsItsBody)
{
    const int crate = LoadModel("models/crate.msh", CrateModel());
    MakeNaks(1);
    PlaceNak(0, crate, gfx::Vector3(0, 500, 0));
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    // The crate has no settings file and so no part list. The mark is 3 here instead of 1, and the
    // update still brings it to 10, but there is nothing to replace the body with.
    m_naks[0].destroyed() = 3;
    physics.update(1.0f / 60.0f);
    EXPECT_EQ(m_naks[0].destroyed(), 10);
    EXPECT_NE(physics.findNakDynamicBody(0), nullptr);
    EXPECT_TRUE(physics.m_breakPieceBatches.empty());
}

TEST_F(ImpactsTest, BreakIsRetriedWhileItsCrackSoundCannotBeLoadedAndGoesOnWithSoundOff)
{
    const int vase = BreakableModel(2, "crack_sound=\"x.w\""); // a name the sound table refuses
    MakeNaks(1);
    PlaceNak(0, vase, gfx::Vector3(0, 500, 0));
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    // SoundEnabled is global and has to be put back. The checks up to the restore are EXPECTs,
    // which do not leave the test; an ASSERT among them could skip it.
    const int32_t savedSound = SoundEnabled;
    SoundEnabled = 1;
    m_naks[0].destroyed() = 1;
    physics.update(1.0f / 60.0f);
    // The failed load leaves the mark at 1 and the body in place, so the next update finds the
    // model still waiting and tries again.
    EXPECT_EQ(m_naks[0].destroyed(), 1);
    EXPECT_NE(physics.findNakDynamicBody(0), nullptr);
    SoundEnabled = 0;
    physics.update(1.0f / 60.0f);
    EXPECT_EQ(m_naks[0].destroyed(), 10);
    EXPECT_EQ(physics.findNakDynamicBody(0), nullptr);
    SoundEnabled = savedSound;
    // With a single model in the table, index 5 lies past its end and the call returns false.
    EXPECT_FALSE(BreakNakModel(5, 0, phys::Vec3()));
}

TEST_F(ImpactsTest, SampleLevelCrateBreaksIntoTheEightPiecesOfItsSettingsFile)
{
    // Mass, impact class, crack sound and piece count below come from the repository's own data
    // file, so a change to that file has to be matched here.
    WriteText("models/dynamic_box.xml",
        testing_support::ReadFile(testing_support::RepoDataDir() + "/models/dynamic_box.xml"));
    const int crate = LoadModel("models/dynamic_box.msh", meshgen::SampleCrate(25.0f));
    LoadModel("models/dynamic_box_piece.msh", meshgen::SampleCrate(12.5f));
    MakeNaks(1);
    PlaceNak(0, crate, gfx::Vector3(0, 500, 0));
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    GameDynamicBody* body = physics.findNakDynamicBody(0);
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->getActor()->getMass(), 30.0f, 1e-3f);
    EXPECT_EQ(body->getActor()->getDominanceGroup(), 2); // impact class 1
    EXPECT_EQ(body->m_crackSound, "sounds/impacts/wood_01.wav");
    m_naks[0].destroyed() = 1;
    physics.update(1.0f / 60.0f);
    // Eight pieces at five a frame need two updates: 5, then 3.
    physics.update(1.0f / 60.0f);
    EXPECT_EQ(m_naks[0].destroyed(), 10);
    ASSERT_EQ(physics.m_levelDynBodies.size(), 8u);
    for (GameDynamicBody* piece : physics.m_levelDynBodies)
        EXPECT_EQ(piece->getActor()->getShapes()[0]->getGroup(), 2); // cracks_collision 1
}

TEST_F(ImpactsTest, BoneBoundPartPushesAndBreaksWhatItSweepsOnlyOnceItHasMoved)
{
    // A kinematic lever whose collider follows bone 0 and is a pushing trigger, and a crate inside it.
    WriteText("models/lever.xml", "<body><collider slot=\"0\" bone=\"0\" trigger=\"1\"/></body>");
    const int lever = LoadModel("models/lever.msh", CrateModel());
    GetMesh(lever)->colliders[0].physicsFlag = 1; // pusher
    const int crate = LoadModel("models/crate.msh", CrateModel());
    MakeNaks(2);
    PlaceNak(0, lever, gfx::Vector3(0, 100, 0));
    m_naks[0].kinematic() = 1;
    PlaceNak(1, crate, gfx::Vector3(0, 110, 0));
    NakBuffers.assign(2, NakModelBuffers {});
    // An identity bone matrix leaves the part's movement to the model's world matrix alone, which
    // the test changes further down.
    NakBuffers[0].boneMatrices[0].assign(1, gfx::Matrix::Identity());
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    GameDynamicBody* body = physics.findNakDynamicBody(0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_hasPartRecords, 1);
    phys::Shape* part = physics.NakBodyRows[0].actor->getShapes()[0];
    ASSERT_NE(part->userData, nullptr);
    EXPECT_TRUE(part->getFlag(phys::kTriggerOnStay));

    // Not moved yet: no step time, nothing pushed or broken.
    Step(2);
    EXPECT_EQ(m_naks[1].destroyed(), 0);

    // The bone carries the part 20 cm sideways in one 1/60 s frame: the crate is pushed and asked to break.
    const float savedFrame = FrameTiming.frameTime;
    FrameTiming.frameTime = 1.0f / 60.0f;
    gfx::Matrix world;
    gfx::MatrixTranslation(&world, 0, 100, 0);
    m_naks[0].setWorldMatrix(world);
    // The first call gives the part its starting pose, the second one 20 cm further on. Over the
    // frame time set above, that is a sweep of 0.2 m x 60 = 12 m/s; a single call would leave no
    // such movement between two known poses.
    UpdateNakBoneShapes(0);
    gfx::MatrixTranslation(&world, 20, 100, 0);
    m_naks[0].setWorldMatrix(world);
    UpdateNakBoneShapes(0);
    Step(1);
    FrameTiming.frameTime = savedFrame;
    EXPECT_EQ(m_naks[1].destroyed(), 1);
    EXPECT_GT(physics.NakBodyRows[1].actor->getLinearVelocity().x, 0.0f);
    // The buffers were sized for this test's two models, so they are emptied before another test
    // sets up its own table.
    NakBuffers.clear();
}
