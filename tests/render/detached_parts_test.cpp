// Detached body parts: the part's own pose is drawn with the shared mesh, which gets its own matrices back.
#include "mesh_test_support.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/detached_parts.h"
#include "render/effect_table.h"
#include "render/shader_tables.h"

using namespace gfx;

TEST_F(MeshFixture, DetachedPartDrawsItsOwnPoseAndGivesTheMeshItsMatricesBack)
{
    for (int slot : { 15, 18, 19, 30, 31 })
        D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]);
    for (int slot : { 2, 6 })
        D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Model, slot), &ModelVertexDecls[slot]);
    Mesh& m = Load("meshes/figure.msh", meshgen::SampleFigure());
    ASSERT_EQ(m.loaded, 1);
    Meshes[7] = &m;
    AnimChannel channel;
    channel.frame = 9.0f;
    m.channelA = m.channelB = &channel;
    m.drawMode = 3;
    DrawMesh(&m, false, false, false); // the person's pose when the part is cut off
    m.drawMode = 0;

    EXPECT_EQ(CreateDetachedPart(0, 8), nullptr); // an empty slot
    DetachedPart* part = CreateDetachedPart(0, 7);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(DetachedParts.size(), 1u);
    EXPECT_EQ(part->active, 1);
    EXPECT_EQ(part->meshIndex, 7);
    EXPECT_EQ(part->model[3], m.model[3]);

    // The person moves on; the part keeps its creation pose without physics records.
    channel.frame = 0.0f;
    m.drawMode = 3;
    DrawMesh(&m, false, false, false);
    m.drawMode = 0;
    Matrix* const own = m.skinning;
    const Matrix personBone3 = m.skinning[3];
    part->UpdateFromPhysics();
    EXPECT_NE(part->skinning[3], personBone3);

    HwSkinning = 0;
    GetRecorder(D3DDevice)->Clear();
    part->Draw();
    HwSkinning = 1;
    EXPECT_EQ(m.skinning, own);
    EXPECT_EQ(m.skinning[3], personBone3);
    const auto draws = GetRecorder(D3DDevice)->Draws();
    ASSERT_FALSE(draws.empty());
    std::vector<float> expected(size_t(m.vertexCount) * 8, 0.0f);
    SkinMesh(&m, expected.data(), part->skinning);
    EXPECT_NEAR(draws[0].VertexFloat(19, 0), expected[19 * 8 + 0], 1e-4f);
    EXPECT_NEAR(draws[0].VertexFloat(19, 1), expected[19 * 8 + 1], 1e-4f);

    ReleaseDetachedParts();
    EXPECT_TRUE(DetachedParts.empty());
    Meshes[7] = nullptr;
    ReleaseShaderTables();
}
