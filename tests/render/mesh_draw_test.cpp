// Drawing on the recording device: the slot and technique of each effect-driven subset case, the
// begun-effect protocol, the vertex source of each mesh kind and the processor-skinned stream.
#include "core/frame_timing.h"
#include "core/math_helpers.h"
#include "effects/render_passes.h"
#include "mesh_test_support.h"
#include "persons/persons.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh_effects.h"
#include "render/shader_tables.h"
#include "world/culling.h"
#include "world/map_material_inputs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace gfx;

namespace {

// Draws sample meshes built in code, then inspects the recorded draws, the device states and the
// parameters held by the effects. On the effect path an apply function begins a slot and technique
// and leaves them begun in CurrentEffectSlot and CurrentTechniqueCell, so a following call with
// the same pair can go on without a new begin. A test must therefore close its batch before a case
// that should start afresh. Tests that set RendererMode to 0 check the fixed-function states of
// the legacy path instead. Much of the input is global, so tests put back what they change.
class MeshDraw : public MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        std::filesystem::create_directories(m_data / "pshaders");
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/deffered.psh",
            m_data / "pshaders/deffered.psh", std::filesystem::copy_options::overwrite_existing);
        // The index has to learn of the copied shader file before the effects are created from it.
        os::RefreshPathIndex();
        CreateDeferredEffects();
        // Tests compare a draw's declaration by pointer with entries of these tables, for example
        // Main 15 for static meshes and Main 30 for palette skinning, so the entries must exist
        // before anything is drawn.
        for (int slot : { 15, 18, 19, 30, 31 })
            D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]);
        for (int slot : { 2, 6 })
            D3DDevice->CreateVertexDeclaration(
                VertexDeclElements(VertexDeclTable::Model, slot), &ModelVertexDecls[slot]);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        m_savedParallax = ParallaxEnabled;
        ParallaxEnabled = 1;
        HwSkinning = 1;
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its effect begun. It is ended here,
        // pass first, before ReleaseAllEffects destroys it.
        if (CurrentEffectSlot != -1 && DeferredEffectSet.Slot(CurrentEffectSlot)) {
            DeferredEffectSet.Slot(CurrentEffectSlot)->EndPass();
            DeferredEffectSet.Slot(CurrentEffectSlot)->End();
        }
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        ReleaseAllEffects();
        ReleaseShaderTables();
        ParallaxEnabled = m_savedParallax;
        HwSkinning = 1;
        MeshFixture::TearDown();
    }
    Recorder* Rec() { return GetRecorder(D3DDevice); }
    size_t Count(const std::string& prefix)
    {
        // rfind with position 0 can match at the start of a line alone, which makes this a prefix
        // test. The tests count "SetProgram" lines this way to tell a new begin from a mere
        // commit.
        const auto lines = Rec()->Lines();
        return size_t(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Ends the begun effect as the batch owner does.
    static void EndBatch()
    {
        if (Effect* fx = DeferredEffectSet.Slot(CurrentEffectSlot)) {
            fx->EndPass();
            fx->End();
        }
        // With both back at -1 the next apply call finds no pair to continue and has to begin its
        // own.
        CurrentEffectSlot = CurrentTechniqueCell = -1;
    }
    int32_t m_savedParallax = 0;
};

} // namespace

// The expected slots add up from the features: alpha test 2, self-illumination 3, relief 6, cube
// map 16. Self-illuminated relief is thus 3 + 6 = 9, and with the self-illumination suppressed 6
// remains. The burning case is 2 + 16 plus 50, giving 68. The technique cell varies separately:
// per pixel is one lower, packed static 18 higher.
TEST_F(MeshDraw, SlotAndTechniqueOfEachSubsetCase)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_EQ(box.loaded, 1);
    MeshSubset& s = box.subsets[0];
    struct Case {
        const char* what;
        uint8_t blend, selfIllum, suppress, relief, cube, burning, packed;
        bool perPixel;
        int32_t slot;
        int32_t cell;
    } cases[] = {
        { "plain", 0, 0, 0, 0, 0, 0, 0, false, 0, 83 },
        { "plain per pixel", 0, 0, 0, 0, 0, 0, 0, true, 0, 82 },
        { "alpha-tested", 1, 0, 0, 0, 0, 0, 0, false, 2, 83 },
        { "self-illuminated", 0, 1, 0, 0, 0, 0, 0, false, 3, 83 },
        { "self-illuminated relief", 0, 1, 0, 1, 0, 0, 0, false, 9, 83 },
        { "relief with self-illumination suppressed", 0, 1, 1, 1, 0, 0, 0, false, 6, 83 },
        { "cube", 0, 0, 0, 0, 1, 0, 0, false, 16, 83 },
        { "burning alpha-tested with cube", 1, 0, 0, 0, 1, 1, 0, false, 68, 83 },
        { "packed static", 0, 0, 0, 0, 0, 0, 1, false, 0, 101 },
        { "packed static per pixel", 0, 0, 0, 0, 0, 0, 1, true, 0, 100 },
    };
    for (const Case& c : cases) {
        // Each case writes every field it depends on, since all cases share the one subset and
        // would otherwise inherit values from the row before.
        s.blendMode = c.blend;
        s.selfIllum = c.selfIllum;
        box.suppressSelfIllum = c.suppress;
        s.reliefPresent = c.relief;
        s.hasEnvCubeMap = c.cube;
        s.envCubeMap = c.cube ? 3 : -1;
        box.burning = c.burning;
        box.packedStatic = c.packed;
        const int32_t slot = c.perPixel ? ApplyMeshSubsetEffectPerPixel(&box, 0) : ApplyMeshSubsetEffect(&box, 0);
        EXPECT_EQ(slot, c.slot) << c.what;
        EXPECT_EQ(CurrentEffectSlot, c.slot) << c.what;
        EXPECT_EQ(CurrentTechniqueCell, c.cell) << c.what;
        // Several rows expect slot 0; ending the batch here makes each of them begin from scratch
        // rather than continue the previous row's effect.
        EndBatch();
    }
}

TEST_F(MeshDraw, SameSlotAndTechniqueContinueAndEachMeshUploadsItsPalette)
{
    Mesh& first = Load("meshes/f1.msh", meshgen::SampleFigure());
    Mesh& second = Load("meshes/f2.msh", meshgen::SampleFigure());
    AnimChannel still, moving;
    moving.frame = 9.0f;
    for (Mesh* m : { &first, &second }) {
        // The two figures get different animation frames so that their skinning matrices can
        // differ; with equal poses a missing palette upload for the second mesh could go
        // unnoticed.
        m->channelA = m->channelB = m == &first ? &still : &moving;
        // This draw in mode 3 serves to compute the pose that the palette checks below read from
        // skinning. It must leave no effect begun, as the first apply call is expected to make
        // exactly one begin.
        m->drawMode = 3;
        DrawMesh(m, false, false, false);
        m->drawMode = 0;
        m->usePalette = 1;
        m->subsets[1].cullMode = 1; // same material variant as subset 0
    }
    Rec()->Clear();
    EXPECT_EQ(ApplyMeshSubsetEffect(&first, 0), 0);
    // The palette techniques are laid out by influence count: a mesh with at most two influences
    // per vertex would use cell 120.
    EXPECT_EQ(CurrentTechniqueCell, 118 + first.maxInfluences);
    EXPECT_EQ(Count("SetProgram"), 1u);
    Effect* fx = DeferredEffectSet.Slot(0);
    const EffectHandle boneMat = DeferredEffectSet.Cell(0, kCellBoneMat);
    Matrix uploaded;
    ASSERT_TRUE(fx->GetMatrix(boneMat, uploaded));
    // The uploaded palette is indexed through paletteBones, so its first matrix is the skinning
    // matrix of the bone named there, which need not be bone 0.
    EXPECT_EQ(uploaded, first.skinning[first.paletteBones[0]]);
    // The second subset: no new begin, no palette upload.
    Matrix marker;
    // The marker overwrites the uploaded palette on purpose. If applying subset 1 uploaded the
    // palette again, the marker would be gone and the comparison below would fail.
    MatrixScaling(&marker, 3.0f, 3.0f, 3.0f);
    fx->SetMatrix(boneMat, marker);
    // The offset is good for one draw: the apply call sends 0.5 to the effect and then sets the
    // field to zero, so whoever scrolls a texture has to set it again for each draw.
    first.subsets[1].scrollOffsetU = 0.5f;
    EXPECT_EQ(ApplyMeshSubsetEffect(&first, 1), 0);
    EXPECT_EQ(Count("SetProgram"), 1u);
    ASSERT_TRUE(fx->GetMatrix(boneMat, uploaded));
    EXPECT_EQ(uploaded, marker);
    Vector4 scroll;
    fx->GetVector(DeferredEffectSet.Cell(0, kCellTexDuDv), scroll);
    EXPECT_EQ(scroll.x, 0.5f);
    EXPECT_EQ(first.subsets[1].scrollOffsetU, 0.0f); // consumed
    // The first subset of the next mesh with the same pair uploads that mesh's palette without a new begin.
    EXPECT_EQ(ApplyMeshSubsetEffect(&second, 0), 0);
    EXPECT_EQ(Count("SetProgram"), 1u);
    ASSERT_TRUE(fx->GetMatrix(boneMat, uploaded));
    EXPECT_EQ(uploaded, second.skinning[second.paletteBones[0]]);
    // Two successive draws of one subset: the second sends a zero scroll offset.
    ApplyMeshSubsetEffect(&second, 1);
    fx->GetVector(DeferredEffectSet.Cell(0, kCellTexDuDv), scroll);
    EXPECT_EQ(scroll.x, 0.0f);
    // Another variant begins anew.
    second.subsets[1].blendMode = 1;
    EXPECT_EQ(ApplyMeshSubsetEffect(&second, 1), 2);
    EXPECT_EQ(Count("SetProgram"), 2u);
}

// Checks how subset and mesh fields are packed into the effect's vectors. Byte values are scaled
// by 255: the alpha reference 51 arrives as 51 / 255 = 0.2. The height scale is passed on
// unchanged in the fourth component.
TEST_F(MeshDraw, ParametersOfAMeshSubset)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    MeshSubset& s = box.subsets[0];
    s.specularPower = 70.0f;
    s.alphaRef = 51;
    s.heightScale = 0.004f;
    s.cullMode = 0;
    s.option3 = 1;
    s.materialValue = 30;
    box.glowOverride = 1;
    box.glowLevel = 51;
    box.glowFourth = 7.0f;
    box.burning = 1;
    const int32_t slot = ApplyMeshSubsetEffectPerPixel(&box, 0);
    Effect* fx = DeferredEffectSet.Slot(slot);
    ASSERT_NE(fx, nullptr);
    Vector4 v;
    fx->GetVector(DeferredEffectSet.Cell(slot, kCellSpecAlphaBumpParam), v);
    // 0.99609375 is 255 / 256, which a float holds exactly, so this whole vector can be compared
    // without a tolerance.
    EXPECT_EQ(v, Vector4(0.99609375f, 2.0f, 0.2f, 0.004f));
    fx->GetVector(DeferredEffectSet.Cell(slot, kCellGlowParamTwoSided), v);
    // The glow level 51 contributes 51 / 255 = 0.2 and a further 0.3 is added to it; the sum is
    // rounded, hence the tolerance.
    EXPECT_NEAR(v.y, 0.2f + 0.3f, 1e-6f);
    EXPECT_EQ(v.x, 0.25f);
    EXPECT_EQ(v.z, 256.0f);
    EXPECT_EQ(v.w, 7.0f);
    fx->GetVector(DeferredEffectSet.Cell(slot, kCellBurnClipBackLight), v);
    EXPECT_EQ(v, Vector4(-1.0f, 512.0f, 0.0f, 0.0f));
}

// The same figure appears twice in the table: with HwSkinning on it is drawn from its own buffer
// with 44-byte vertices, with it off from a stream of 32-byte vertices skinned beforehand. The
// static box keeps its 32-byte layout.
TEST_F(MeshDraw, VertexSourceOfEachMeshKind)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    Mesh& figure = Load("meshes/figure.msh", meshgen::SampleFigure());
    AnimChannel channel;
    figure.channelA = figure.channelB = &channel;
    box.channelA = box.channelB = &channel;
    const struct {
        const char* what;
        Mesh* mesh;
        uint8_t hwskin;
        const VertexDeclaration* decl;
        uint32_t stride;
    } cases[] = {
        { "static", &box, 1, VertexDecls[15], 32 },
        { "palette", &figure, 1, VertexDecls[30], 44 },
        { "processor skinned", &figure, 0, ModelVertexDecls[6], 32 },
    };
    for (const auto& c : cases) {
        HwSkinning = c.hwskin;
        // The recorder is emptied per case so that the number of draws can be held against this
        // mesh's subset count.
        Rec()->Clear();
        DrawMesh(c.mesh, false, false, false);
        EndBatch();
        const auto draws = Rec()->Draws();
        ASSERT_EQ(draws.size(), c.mesh->subsetCount) << c.what;
        for (const RecordedDraw& d : draws) {
            EXPECT_EQ(d.declaration, c.decl) << c.what;
            EXPECT_EQ(d.stride, c.stride) << c.what;
            EXPECT_EQ(d.call, "DrawIndexedPrimitive") << c.what;
        }
        EXPECT_EQ(draws[0].primitiveCount, c.mesh->subsetTriangleCounts[0]) << c.what;
    }
    // The processor-skinned stream holds what SkinMesh makes from the pose.
    channel.frame = 6.0f;
    HwSkinning = 0;
    Rec()->Clear();
    DrawMesh(&figure, false, false, false);
    EndBatch();
    // Eight floats per vertex are the 32 bytes of the stream's stride.
    std::vector<float> expected(size_t(figure.vertexCount) * 8, 0.0f);
    // DrawMesh has just left the pose's matrices in figure.skinning, so this call must come after
    // it. The comparison below covers the first three floats of each vertex, its position.
    SkinMesh(&figure, expected.data(), figure.skinning);
    const RecordedDraw d = Rec()->Draws().at(0);
    ASSERT_GE(d.vertices.size(), size_t(figure.vertexCount) * 32);
    for (uint32_t v = 0; v < figure.vertexCount; ++v)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(d.VertexFloat(v, k), expected[v * 8 + k], 1e-4f);
    // A single-bone mesh is placed by its skinning matrix: the world matrix carries the bone.
    box.worldPosition = { 100.0f, 0.0f, 0.0f };
    DrawMesh(&box, false, false, false);
    EndBatch();
    // _41 is the x translation in the row-vector convention, where the fourth row holds the
    // position.
    EXPECT_EQ(box.world._41, 100.0f);
}

TEST_F(MeshDraw, TranslucentSubsetsAreLeftToTheTranslucentStage)
{
    Mesh& figure = Load("meshes/figure.msh", meshgen::SampleFigure());
    AnimChannel channel;
    figure.channelA = figure.channelB = &channel;
    // One opaque and one blended subset: only the opaque one is drawn here.
    figure.subsets[1].blendMode = 2;
    Rec()->Clear();
    DrawMesh(&figure, false, false, false);
    // The opaque subset has begun an effect, which is closed so that the next draw starts without
    // one.
    EndBatch();
    EXPECT_EQ(Rec()->DrawCount(), 1u);
    // All blended: queued for the translucent stage, unless drawn now.
    figure.subsets[0].blendMode = 3;
    Rec()->Clear();
    DrawMesh(&figure, false, false, false);
    EXPECT_EQ(Rec()->DrawCount(), 0u);
    // A cleared draw byte suppresses the mesh for this draw.
    figure.subsets[0].blendMode = 0;
    figure.drawEnabled = 0;
    Rec()->Clear();
    DrawMesh(&figure, false, false, true);
    EXPECT_EQ(Rec()->DrawCount(), 0u);
    figure.drawEnabled = 1;
    // A mesh without positions draws nothing.
    Mesh empty;
    // Neither call has an expectation of its own; they pass by returning, for a mesh with no data
    // and for a null pointer.
    DrawMesh(&empty, false, false, true);
    DrawMesh(nullptr, false, false, true);
}

// The cell is a base plus the influence count, which is 2 for this figure. The base is 126 for
// pass kind 1 and 129 for kind 2, and alpha testing adds 6: kind 2 with alpha test gives 129 + 6 +
// 2 = 137. Unlike in the normal pass, the slot stays 0 for alpha-tested subsets as well.
TEST_F(MeshDraw, ShadowPassTechniquesByInfluenceCount)
{
    Mesh& figure = Load("meshes/figure.msh", meshgen::SampleFigure());
    AnimChannel channel;
    figure.channelA = figure.channelB = &channel;
    const Matrix light = Matrix::Identity();
    // The mesh keeps a pointer to the matrix, so the matrix must stay alive for all the draws
    // below.
    figure.lightMatrix = &light;
    const struct {
        uint8_t kind;
        uint8_t blend;
        int cell;
    } cases[] = { { 1, 0, 126 + 2 }, { 2, 0, 129 + 2 }, { 1, 1, 132 + 2 }, { 2, 1, 135 + 2 } };
    for (const auto& c : cases) {
        ShadowPassKind = c.kind;
        figure.subsets[0].blendMode = c.blend;
        // With the second subset barred from casting shadows, exactly one draw remains to be
        // counted.
        figure.subsets[1].noShadow = 1;
        Rec()->Clear();
        DrawMesh(&figure, false, false, false);
        EXPECT_EQ(CurrentEffectSlot, 0);
        EXPECT_EQ(CurrentTechniqueCell, c.cell);
        EXPECT_EQ(Rec()->DrawCount(), 1u);
        EndBatch();
    }
    // ShadowPassKind is global; left set, it would turn later draws into shadow draws.
    ShadowPassKind = 0;
    // With no bone influences the techniques come from a different range of cells, checked here at
    // its values for both flags off and both on.
    EXPECT_EQ(ShadowTechniqueCell(false, false, 0), 94);
    EXPECT_EQ(ShadowTechniqueCell(true, true, 0), 97);
}

// A shadow-casting subset culls by its byte: none, the scene's default mode for normal culling (whatever the
// draw before left on), or clockwise.
TEST_F(MeshDraw, ShadowSubsetsCullByTheirByte)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    const Matrix light = Matrix::Identity();
    box.lightMatrix = &light;
    const uint32_t savedScene = SceneCullMode;
    SceneCullMode = CULL_CCW;
    // In each row the mode set before the draw differs from the expected one, so a draw that
    // merely left the cull mode alone would fail.
    const struct {
        uint8_t cull;
        uint32_t before, drawn;
    } cases[] = { { 0, CULL_CW, CULL_NONE }, { 1, CULL_NONE, CULL_CCW }, { 1, CULL_CW, CULL_CCW },
        { 2, CULL_NONE, CULL_CW } };
    ShadowPassKind = 1;
    for (const auto& c : cases) {
        box.subsets[0].cullMode = c.cull;
        D3DDevice->SetRenderState(RS_CULLMODE, c.before);
        Rec()->Clear();
        DrawMesh(&box, false, false, false);
        ASSERT_EQ(Rec()->DrawCount(), 1u);
        // The recorder keeps the render states as they were at the draw, so it doesn't matter what
        // DrawMesh sets afterwards.
        EXPECT_EQ(Rec()->Draws()[0].renderStates[RS_CULLMODE], c.drawn) << int(c.cull) << " " << c.before;
        EndBatch();
    }
    ShadowPassKind = 0;
    SceneCullMode = savedScene;
}

// The box's 36 indices are split into three subsets with different triangle counts, which identify
// the draws: 2 for the blended top, 4 for the alpha-tested sides, 6 for the opaque rest. Since the
// blended subset is listed first, the recorded order 4, 6, 2 shows that it was moved to the end.
TEST_F(MeshDraw, LegacyRendererDrawsTheOpaqueSubsetsOfAStaticMeshBeforeItsTranslucentOnes)
{
    RendererMode = 0;
    Mesh& rig = Load("meshes/rig.msh", meshgen::SampleRig());
    ASSERT_EQ(rig.loaded, 1);
    // A single-bone copy: the top alpha-blended (listed first), the sides alpha-tested, the rest opaque.
    meshgen::MeshFile file = meshgen::SampleBox();
    file.version = 258;
    meshgen::Subset blended, tested, opaque;
    // Indices 30 to 35 are the last two triangles; the ranges 18 to 29 and 0 to 17 below cover the
    // others without overlap.
    blended.indices.assign(file.indices.begin() + 30, file.indices.end());
    blended.material.blend = 2;
    tested.indices.assign(file.indices.begin() + 18, file.indices.begin() + 30);
    tested.material.blend = 1;
    tested.material.alphaRef = 100;
    opaque.indices.assign(file.indices.begin(), file.indices.begin() + 18);
    file.subsets = { blended, tested, opaque };
    Mesh& box = Load("meshes/two.msh", file);
    ASSERT_EQ(box.loaded, 1);
    Rec()->Clear();
    DrawMesh(&box, false, false, false);
    const auto draws = Rec()->Draws();
    ASSERT_EQ(draws.size(), 3u);
    // The alpha-tested and the opaque subsets in their order, writing depth without blending; then the blended one.
    EXPECT_EQ(draws[0].primitiveCount, 4u);
    EXPECT_EQ(draws[0].renderStates[RS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(draws[0].renderStates[RS_ALPHAREF], 100u);
    EXPECT_EQ(draws[0].renderStates[RS_ALPHAFUNC], uint32_t(CMP_GREATEREQUAL));
    EXPECT_EQ(draws[1].primitiveCount, 6u);
    EXPECT_EQ(draws[1].renderStates[RS_ALPHATESTENABLE], 0u);
    for (size_t i : { 0u, 1u }) {
        EXPECT_EQ(draws[i].renderStates[RS_ALPHABLENDENABLE], 0u) << i;
        EXPECT_EQ(draws[i].renderStates[RS_ZWRITEENABLE], 1u) << i;
    }
    EXPECT_EQ(draws[2].primitiveCount, 2u);
    EXPECT_EQ(draws[2].renderStates[RS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(draws[2].renderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(draws[2].renderStates[RS_SRCBLEND], uint32_t(BLEND_SRCALPHA));
    // A blended surface leaves the depth buffer alone, so that it doesn't hide what is drawn
    // behind it later.
    EXPECT_EQ(draws[2].renderStates[RS_ZWRITEENABLE], 0u);
    for (const auto& d : draws)
        EXPECT_EQ(d.fvf, uint32_t(FVF_XYZ | FVF_NORMAL | FVF_TEX1));
    // The states are back to their defaults afterwards.
    uint32_t value = 0;
    // These values are read from the device rather than from a recorded draw, because the
    // restoring happens after the last draw.
    D3DDevice->GetRenderState(RS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    D3DDevice->GetRenderState(RS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, 1u);
    // A skinned mesh draws nothing on this path.
    AnimChannel channel;
    rig.channelA = rig.channelB = &channel;
    Rec()->Clear();
    DrawMesh(&rig, false, false, false);
    EXPECT_EQ(Rec()->DrawCount(), 0u);
}

// Covers a legacy mesh that needs a shader: a blended, normal-mapped subset with an environment
// cube map. Such a draw goes through a scene effect, so this test also has to copy effects.psh and
// create the scene effects before it loads the mesh.
TEST_F(MeshDraw, LegacyCubeMappedDrawUsesTheFilledTangentLayout)
{
    RendererMode = 0;
    std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/effects.psh",
        m_data / "pshaders/effects.psh", std::filesystem::copy_options::overwrite_existing);
    os::RefreshPathIndex();
    InitSceneEffects();
    ASSERT_NE(SceneEffectSet.Slot(0), nullptr);
    // Checked first, so that a shader file lacking the technique shows up here and not as an
    // unexplained wrong draw.
    EXPECT_NE(SceneEffectSet.Slot(0)->GetTechniqueByName("MeshCubeMapped"), kNullEffectHandle);
    WriteImage("textures/n.dds", Solid(8, 8, 0x80C04020u));
    meshgen::MeshFile file = meshgen::SampleBox();
    file.version = 258;
    file.bump = 1;
    meshgen::Subset glass;
    glass.indices = file.indices;
    glass.material.blend = 2;
    glass.material.normalMap = "textures/n.dds";
    file.subsets = { glass };
    Mesh& box = Load("meshes/glass.msh", file);
    ASSERT_EQ(box.loaded, 1);
    ASSERT_EQ(box.bump, 1);
    // Loaded with the bump flag, the mesh has vertices of 56 bytes, 24 more than the plain 32-byte
    // layout.
    EXPECT_EQ(box.stride, 56u);
    // The cube map is assigned after loading, and index 0 counts as a valid map; -1 is the value
    // for none.
    box.subsets[0].hasEnvCubeMap = 1;
    box.subsets[0].envCubeMap = 0;
    Rec()->Clear();
    DrawMesh(&box, false, false, false);
    const auto draws = Rec()->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].declaration, VertexDecls[18]);
    EXPECT_EQ(draws[0].stride, 56u);
    // The first 32 bytes of each vertex hold the packed layout: position, then the packed normal.
    EXPECT_EQ(draws[0].VertexFloat(0, 0), -25.0f);
    // Word 3 starts at byte 12, directly behind the three position floats. The normal is packed
    // into that single 32-bit word, so it is compared as an integer.
    EXPECT_EQ(draws[0].VertexU32(0, 3), PackMeshVector({ 0.0f, 0.0f, -1.0f, 0.0f }));
    EXPECT_NE(draws[0].program, nullptr);
}

// Unlike the mesh functions, ApplyMapMaterial keeps the begun pair in the caller's slot and cell
// variables, so the test ends each effect itself. In the table, factor glow wins over alpha test
// (slot 4, not 2). Relief comes either from second kind 4 or from the detail texture and counts
// from pixel shader level 30 up, and cube slots need CubeReflections.
TEST_F(MeshDraw, MapMaterialSlotsAndTheCallersBegunPair)
{
    struct Case {
        const char* what;
        uint8_t alpha, glow, secondKind, detail;
        int32_t ps;
        uint8_t cubemap;
        bool perPixel;
        int32_t slot;
    } cases[] = {
        { "plain", 0, 0, 0, 0, 30, 0, false, 0 },
        { "alpha-tested", 1, 0, 0, 0, 30, 0, false, 2 },
        { "factor glow replaces alpha test", 1, 1, 0, 0, 30, 0, false, 4 },
        { "alpha glow", 0, 2, 0, 0, 30, 0, false, 5 },
        { "relief", 0, 0, 4, 0, 30, 0, true, 6 },
        { "relief with factor glow", 0, 1, 4, 0, 30, 0, false, 7 },
        { "detail relief with alpha glow", 0, 2, 0, 1, 30, 0, false, 9 },
        { "alpha-tested relief", 1, 0, 0, 1, 30, 0, false, 8 },
        { "relief below ps 30 keeps its slot", 0, 0, 4, 0, 20, 0, false, 0 },
        { "cube with cube maps on", 0, 0, 1, 0, 30, 1, false, 16 },
        { "cube with cube maps off", 0, 0, 1, 0, 30, 0, false, 0 },
    };
    const int32_t savedPs = PixelShaderLevel;
    const uint8_t savedCube = CubeReflections;
    for (const Case& c : cases) {
        MapMaterialEffectInputs mm;
        mm.alphaTest = c.alpha;
        mm.glowKind = c.glow;
        mm.glowFactor = 51;
        mm.secondKind = c.secondKind;
        // A texture index accompanies each feature that is on, and -1 says there is none.
        mm.secondTexture = c.secondKind ? 2 : -1;
        mm.detailRelief = c.detail;
        mm.detailReliefTexture = c.detail ? 3 : -1;
        mm.reliefScale = 0.5f;
        mm.parallaxHi[0] = 255; // blue
        PixelShaderLevel = c.ps;
        CubeReflections = c.cubemap;
        // Starting every case at -1 makes the call begin an effect, whatever the previous case
        // used.
        int32_t slot = -1, cell = -1;
        EXPECT_EQ(ApplyMapMaterial(mm, c.perPixel, slot, cell), c.slot) << c.what;
        EXPECT_EQ(slot, c.slot) << c.what;
        EXPECT_EQ(cell, c.perPixel ? 81 : 86) << c.what;
        Effect* fx = DeferredEffectSet.Slot(c.slot);
        Vector4 v;
        fx->GetVector(DeferredEffectSet.Cell(c.slot, kCellSpecAlphaBumpParam), v);
        // The first component has three sources: 0.99 for per-pixel drawing, the factor 51 / 255 =
        // 0.2 for glow kind 1, otherwise zero. Relief with factor glow is drawn without per-pixel
        // and so expects 0.2.
        EXPECT_NEAR(v.x, c.perPixel ? 0.99f : (c.glow == 1 ? 0.2f : 0.0f), 1e-6f) << c.what;
        // Below level 30 the relief scale is sent as zero, in line with the fallback to the plain
        // slot.
        EXPECT_EQ(v.w, (c.secondKind == 4 || c.detail) && c.ps >= 30 ? 0.5f : 0.0f) << c.what;
        if (c.secondKind == 4 || c.detail) {
            fx->GetVector(DeferredEffectSet.Cell(c.slot, kCellParallaxHiColor), v);
            // The colour bytes are stored blue, green, red, while the vector is ordered red,
            // green, blue; byte 0 with 255 therefore becomes 1.0 in z.
            EXPECT_EQ(v.z, 1.0f) << c.what; // blue came first in memory
        }
        fx->EndPass();
        fx->End();
    }
    PixelShaderLevel = savedPs;
    CubeReflections = savedCube;
    // The caller's pair: the same material again only commits.
    MapMaterialEffectInputs mm;
    int32_t slot = -1, cell = -1;
    Rec()->Clear();
    ApplyMapMaterial(mm, false, slot, cell);
    mm.du = 0.25f;
    // Slot and cell still hold the pair from the call before, so this one makes no new begin, yet
    // the changed offset must reach the effect.
    ApplyMapMaterial(mm, false, slot, cell);
    EXPECT_EQ(Count("SetProgram"), 1u);
    Vector4 v;
    DeferredEffectSet.Slot(0)->GetVector(DeferredEffectSet.Cell(0, kCellTexDuDv), v);
    EXPECT_EQ(v.x, 0.25f);
    DeferredEffectSet.Slot(0)->EndPass();
    DeferredEffectSet.Slot(0)->End();
    // Without the map's records there is nothing to apply.
    EXPECT_EQ(ApplyMapMaterialEffect(0, nullptr, slot, cell), -1);
}

// Sets up one mesh that uses several legacy features at once: additive blending, a colour override
// with doubled lighting, a scroll offset and an outline. The two recorded draws are then checked
// for the fixed-function states that each feature needs.
TEST_F(MeshDraw, LegacyStagesScrollAndOutline)
{
    RendererMode = 0;
    meshgen::MeshFile file = meshgen::SampleBox();
    file.oldBlend = 3;
    Mesh& box = Load("meshes/add.msh", file);
    ASSERT_EQ(box.loaded, 1);
    box.lightScaleMode = 1;
    box.colorOverride = 0x80FF0000u;
    box.subsets[0].scrollOffsetU = 0.25f;
    box.overlayOn = 1;
    box.overlayColor = 0xFF00FF00u;
    box.overlaySize = 2.0f;
    Rec()->Clear();
    DrawMesh(&box, false, false, false);
    const auto draws = Rec()->Draws();
    ASSERT_EQ(draws.size(), 2u); // the outline, then the additive subset
    const RecordedDraw& outline = draws[0];
    // The outline takes its colour from the texture factor alone, so neither texture nor lighting
    // shows in it. It writes no depth, which keeps it from blocking the mesh drawn after it.
    EXPECT_EQ(outline.stageStates[0][TSS_COLOROP], uint32_t(TOP_SELECTARG1));
    EXPECT_EQ(outline.stageStates[0][TSS_COLORARG1], uint32_t(TA_TFACTOR));
    EXPECT_EQ(outline.renderStates[RS_TEXTUREFACTOR], 0xFF00FF00u);
    EXPECT_EQ(outline.renderStates[RS_ZWRITEENABLE], 0u);
    const RecordedDraw& subset = draws[1];
    // Source and destination factors of one add the subset's colour to what is already in the
    // target.
    EXPECT_EQ(subset.renderStates[RS_SRCBLEND], uint32_t(BLEND_ONE));
    EXPECT_EQ(subset.renderStates[RS_DESTBLEND], uint32_t(BLEND_ONE));
    EXPECT_EQ(subset.stageStates[0][TSS_COLOROP], uint32_t(TOP_MODULATE2X));
    EXPECT_EQ(subset.stageStates[0][TSS_COLORARG2], uint32_t(TA_TFACTOR));
    EXPECT_EQ(subset.renderStates[RS_TEXTUREFACTOR], 0x80FF0000u);
    // A pending scroll offset switches on a two-component texture transform in stage 0; the offset
    // is used up by the draw, as on the effect path.
    EXPECT_EQ(subset.stageStates[0][TSS_TEXTURETRANSFORMFLAGS], uint32_t(TTFF_COUNT2));
    EXPECT_EQ(box.subsets[0].scrollOffsetU, 0.0f);
    uint32_t value = 0;
    // Stage 0 has to be back at plain modulate, or the next fixed-function draw would inherit the
    // doubled brightness.
    D3DDevice->GetTextureStageState(0, TSS_COLOROP, &value);
    EXPECT_EQ(value, uint32_t(TOP_MODULATE));
    // Outside the main view there is no outline.
    MainViewFlag = 0;
    Rec()->Clear();
    DrawMesh(&box, false, false, false);
    // The flag is restored before the check, so a failing expectation can't leave it cleared.
    MainViewFlag = 1;
    EXPECT_EQ(Rec()->DrawCount(), 1u);
}

// Attachments are stored per bone as indices into Meshes, so the box and the held figure are put
// into slots 20 and 21. One DrawMesh on the figure then has to place, animate and draw them as
// well.
TEST_F(MeshDraw, MeshesHungOnBonesFollowTheirBoneAndAdvanceTheirClips)
{
    Mesh& figure = Load("meshes/figure.msh", meshgen::SampleFigure());
    meshgen::MeshFile gun = meshgen::SampleFigure();
    gun.clips = { { 0, meshgen::Clip { 0.0f, 4.0f, 2.0f, 30.0f, 0 } } };
    Mesh& held = Load("meshes/held.msh", gun);
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_TRUE(figure.loaded && held.loaded && box.loaded);
    Meshes[20] = &box;
    Meshes[21] = &held;
    const int savedPersons = PersonCount;
    PersonCount = 1;
    AnimChannel channel;
    channel.frame = 9.0f;
    figure.channelA = figure.channelB = &channel;
    figure.personIndex = 0;
    figure.worldPosition = { 10.0f, 0.0f, 0.0f };
    figure.hasBoneAttachments = 1;
    // -1 marks a bone with nothing attached, so only the bones set below carry a mesh.
    std::fill(std::begin(figure.attachMesh), std::end(figure.attachMesh), -1);
    figure.attachMesh[3] = 20; // the box on the head
    figure.attachMesh[2] = 21; // an animated mesh on the spine
    // The frame starts just before the clip's end at 4. A step of 0.01 s at 30 frames a second
    // adds 0.3, giving 4.2, which is past the end and makes the clip settle on 2.
    figure.attachFrame[2] = 3.9f;
    figure.bones[3].attachTranslation = { 0.0f, 10.0f, 0.0f };
    // The scale is in percent: 100 leaves the size unchanged, which is why the expected matrix
    // below holds no scaling.
    figure.bones[3].attachScale = { 100.0f, 100.0f, 100.0f };
    figure.bones[2].attachScale = { 100.0f, 100.0f, 100.0f };
    FrameTiming.frameTime = 0.01f;
    DrawMesh(&figure, false, false, false);
    EndBatch();
    // The single-bone mesh sits 10 units up the head bone, and its matrix is kept per bone.
    Matrix expected;
    MatrixTranslation(&expected, 0.0f, 10.0f, 0.0f);
    // Vectors are rows here, so the left factor acts first: the offset is applied in the bone's
    // space, and then the bone's matrix carries it to the model.
    expected = expected * figure.model[3];
    EXPECT_NEAR(figure.attachMatrix[3]._41, expected._41, 1e-3f);
    EXPECT_NEAR(figure.attachMatrix[3]._42, expected._42, 1e-3f);
    EXPECT_NEAR(box.world._42, expected._42, 1e-3f);
    // The kept matrix is relative to the figure, while box.world also includes the figure's
    // position, hence the extra 10 in x.
    EXPECT_NEAR(box.world._41, expected._41 + 10.0f, 1e-3f);
    EXPECT_EQ(figure.attachMatrix[2], Matrix::Identity()); // skinned attachments keep the identity
    // The attachment's clip ran past its end frame and holds on frame 2.
    EXPECT_EQ(figure.attachFrame[2], 2.0f);
    EXPECT_EQ(figure.attachClip[2], 0.0f);
    EXPECT_EQ(box.drawMode, 0);
    // The weapon hand follows the person's handedness; without a person there is none.
    EXPECT_EQ(GetHoldBoneIndex(&figure), -1);
    // With PersonCount at 1 the index 1 lies just past the end of the valid range.
    figure.personIndex = 1;
    EXPECT_EQ(GetHoldBoneIndex(&figure), -1);
    EXPECT_EQ(GetHoldBoneIndex(nullptr), -1);
    PersonCount = savedPersons;
    // The table holds plain pointers to meshes of this test, so the entries are cleared before
    // anything else can follow them.
    Meshes[20] = Meshes[21] = nullptr;
}

// Shows where these operations depart from the ordinary mesh path. Static ones ignore burning, and
// they drop the cube map from alpha-tested subsets; the plain instanced one drops it too, while
// the per-pixel instanced one keeps it and gets 2 + 16 = 18. Decals start from slot 2 and follow
// the same sums.
TEST_F(MeshDraw, StaticInstancedAndDecalOperations)
{
    Mesh& box = Load("meshes/box.msh", meshgen::SampleBox());
    ASSERT_EQ(box.loaded, 1);
    MeshSubset& s = box.subsets[0];
    enum Op { Static, StaticPP, Instanced, InstancedPP };
    struct Case {
        const char* what;
        Op op;
        uint8_t blend, cube, burning, packed;
        int32_t slot, cell;
    } cases[] = {
        { "static", Static, 0, 0, 0, 0, 0, 84 },
        { "static per pixel", StaticPP, 0, 0, 0, 0, 0, 99 },
        { "static cube", Static, 0, 1, 0, 0, 16, 84 },
        { "static alpha-tested cube: no cube", Static, 1, 1, 0, 0, 2, 84 },
        { "static burning: no burn", Static, 0, 0, 1, 0, 0, 84 },
        { "instanced", Instanced, 0, 0, 0, 0, 0, 112 },
        { "instanced packed", Instanced, 0, 0, 0, 1, 0, 113 },
        { "instanced per pixel", InstancedPP, 0, 0, 0, 0, 0, 118 },
        { "instanced alpha-tested cube", Instanced, 1, 1, 0, 0, 2, 112 },
        { "instanced per pixel alpha-tested cube", InstancedPP, 1, 1, 0, 0, 18, 118 },
    };
    for (const Case& c : cases) {
        s.blendMode = c.blend;
        s.hasEnvCubeMap = c.cube;
        s.envCubeMap = c.cube ? 4 : -1;
        box.burning = c.burning;
        box.packedStatic = c.packed;
        Rec()->Clear();
        int32_t slot = -1;
        switch (c.op) {
        case Static:
            slot = ApplyStaticSubsetEffect(&box, 0);
            break;
        case StaticPP:
            slot = ApplyStaticSubsetEffectPerPixel(&box, 0);
            break;
        case Instanced:
            slot = ApplyInstancedSubsetEffect(&box, 0);
            break;
        case InstancedPP:
            slot = ApplyInstancedSubsetEffectPerPixel(&box, 0);
            break;
        }
        EXPECT_EQ(slot, c.slot) << c.what;
        // The technique is read from the effect itself instead of CurrentTechniqueCell, so one
        // check serves the static and the instanced operations alike.
        EXPECT_EQ(DeferredEffectSet.Slot(slot)->GetCurrentTechnique(), DeferredEffectSet.Cell(slot, c.cell)) << c.what;
        EXPECT_EQ(Count("SetProgram"), 1u) << c.what;
        if (c.op == Static || c.op == StaticPP)
            EXPECT_EQ(StageTextureCache[7], c.cube && !c.blend ? 4 : -1) << c.what;
        EndBatch();
        // The instanced operations don't hand their effect over to the shared batch variables, so
        // EndBatch has nothing of theirs to end and the pass is closed here.
        if (c.op == Instanced || c.op == InstancedPP) {
            DeferredEffectSet.Slot(slot)->EndPass();
            DeferredEffectSet.Slot(slot)->End();
        }
        // The cache is emptied so that a cube map bound in one case can't satisfy, or spoil, the
        // stage 7 check of the next.
        std::fill(std::begin(StageTextureCache), std::end(StageTextureCache), -1);
    }
    // The static operations commit on every same call; the instanced ones begin every time.
    s.blendMode = 0;
    s.hasEnvCubeMap = 0;
    Rec()->Clear();
    ApplyStaticSubsetEffect(&box, 0);
    ApplyStaticSubsetEffect(&box, 0);
    EXPECT_EQ(Count("SetProgram"), 1u);
    EndBatch();

    struct Decal {
        bool perPixel;
        float relief;
        bool cube, single;
        int32_t slot, cell;
    } decals[] = { { true, 0.0f, false, false, 2, 139 }, { false, 0.5f, false, false, 8, 140 },
        { true, 0.5f, true, true, 24, 143 }, { false, 0.0f, true, true, 18, 144 } };
    for (const Decal& d : decals) {
        // A relief above zero adds 6 to the base slot 2 and a cube map adds 16, so the third row
        // gives 24. The last flag moves the technique up by 4, from 139 to 143 per pixel and from
        // 140 to 144 otherwise.
        const int32_t slot = ApplyDecalEffect(d.perPixel, d.relief, d.cube, 64.0f, d.single);
        EXPECT_EQ(slot, d.slot);
        Effect* fx = DeferredEffectSet.Slot(slot);
        EXPECT_EQ(fx->GetCurrentTechnique(), DeferredEffectSet.Cell(slot, d.cell));
        Vector4 v;
        fx->GetVector(DeferredEffectSet.Cell(slot, kCellSpecAlphaBumpParam), v);
        // The fourth component is the same in rows with and without relief: the relief argument
        // affects the choice of slot, not this value.
        EXPECT_EQ(v, Vector4(d.perPixel ? 0.99f : 0.0f, 2.0f, 1.0f / 255.0f, -0.025f));
        fx->EndPass();
        fx->End();
    }
}
