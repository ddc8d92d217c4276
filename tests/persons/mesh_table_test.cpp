/*
 * Exercises the mesh table through LoadMesh, ReleaseMesh and ReleasePersons, using small model
 * files written by the fixture. A load returns the index of an entry already holding that name,
 * otherwise it fills a free entry, and -1 means failure. The tests share the global Meshes and
 * MeshCount, so the expected indices depend on the order of loads and releases within each test.
 * MeshCount bounds the used part of the table and may include freed entries.
 */
#include "person_fixture.h"
#include "persons/mesh_table.h"

using MeshTableTest = PersonFixture;

TEST_F(MeshTableTest, FindOrLoadComparesNormalisedNames)
{
    Write("models/a.msh", meshgen::Write(meshgen::SampleBox()));
    const int32_t a = LoadMesh("models/a.msh", 0);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(LoadMesh("Models\\A.msh", 0), a);
    EXPECT_EQ(MeshCount, 1);
    // "a.m" is only a piece of the stored name, so a match on part of a name would wrongly return
    // 0.
    EXPECT_EQ(LoadMesh("a.m", 0), -1);
    EXPECT_EQ(MeshCount, 1);
}

TEST_F(MeshTableTest, FailedLoadLeavesItsEntryFreeForTheNext)
{
    Write("models/a.msh", meshgen::Write(meshgen::SampleBox()));
    Write("models/b.msh", meshgen::Write(meshgen::SampleBox()));
    ASSERT_EQ(LoadMesh("models/a.msh", 0), 0);
    EXPECT_EQ(LoadMesh("models/missing.msh", 0), -1);
    EXPECT_EQ(MeshCount, 1);
    EXPECT_EQ(LoadMesh("models/b.msh", 0), 1);
    // A freed entry below MeshCount is reused.
    ReleaseMesh(Meshes[0]);
    // Entry 0 is free now, but the name is still found at 1: a free entry must not be taken before
    // the used ones are searched.
    EXPECT_EQ(LoadMesh("models/b.msh", 0), 1);
    EXPECT_EQ(LoadMesh("models/a.msh", 0), 0);
    EXPECT_EQ(MeshCount, 2);
}

TEST_F(MeshTableTest, FullTableRefusesOnlyWhenNoEntryIsFree)
{
    Write("models/a.msh", meshgen::Write(meshgen::SampleBox()));
    // 1023 entries in use (one record shared by all of them), one freed below a kept high one.
    auto* shared = new Mesh();
    shared->loaded = 1;
    std::strcpy(shared->fileName, "models/kept.msh");
    for (int i = 0; i < kMeshSlots - 1; ++i)
        Meshes[i] = shared;
    MeshCount = kMeshSlots - 1;
    Meshes[500] = nullptr;
    EXPECT_EQ(LoadMesh("models/a.msh", 0), 500);
    // This file was never written, so -1 alone would not prove the table is full; the logged
    // message does.
    EXPECT_EQ(LoadMesh("models/b.msh", 0), -1);
    EXPECT_NE(LogText().find("To Many Meshes"), std::string::npos);
    EXPECT_EQ(MeshCount, kMeshSlots - 1);
    // Clears each pointer to the shared record before its single delete, so no entry is left
    // dangling.
    for (Mesh*& m : Meshes)
        if (m == shared)
            m = nullptr;
    delete shared;
}

TEST_F(MeshTableTest, BoxCentreSpansTheEnabledTaggedBoxes)
{
    meshgen::MeshFile m = meshgen::SampleBox();
    // Along x the boxes cover -10..10 and 30..50, so the whole span is -10..50 and its middle 20.
    m.colliders = { { 0, { 0, 0, 0 }, { 10, 1, 1 }, {}, 0, 0, 0 }, { 1, { 40, 0, 0 }, { 10, 1, 1 }, {}, 0, 0, 0 } };
    Write("models/boxes.msh", meshgen::Write(m));
    const int32_t i = LoadMesh("models/boxes.msh", 0);
    ASSERT_GE(i, 0);
    EXPECT_FLOAT_EQ(Meshes[i]->boundCentre.x, 20.0f);
    EXPECT_FLOAT_EQ(Meshes[i]->boundCentre.y, 0.0f);
}

TEST_F(MeshTableTest, ReleaseKeepsPersistentMeshesAtTheirIndices)
{
    Write("models/a.msh", meshgen::Write(meshgen::SampleBox()));
    for (int i = 0; i < 10; ++i) {
        const std::string name = "models/m" + std::to_string(i) + ".msh";
        Write(name, meshgen::Write(meshgen::SampleBox()));
        // Only the sixth mesh is loaded with the flag 1 that lets it outlive ReleasePersons.
        ASSERT_EQ(LoadMesh(name.c_str(), i == 5 ? 1 : 0), i);
    }
    ReleasePersons();
    // The count stops just past the kept entry 5 instead of dropping to 1, because moving the mesh
    // down would break indices held elsewhere.
    EXPECT_EQ(MeshCount, 6);
    ASSERT_NE(Meshes[5], nullptr);
    EXPECT_STREQ(Meshes[5]->fileName, "models/m5.msh");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Meshes[i], nullptr);
    EXPECT_EQ(LoadMesh("models/a.msh", 0), 0);
    EXPECT_EQ(LoadMesh("models/m5.msh", 0), 5);
    ReleasePersons();
    // ReleaseMesh frees even a persistent mesh, after which the next ReleasePersons can bring the
    // count to 0.
    ReleaseMesh(Meshes[5]);
    ReleasePersons();
    EXPECT_EQ(MeshCount, 0);
}
