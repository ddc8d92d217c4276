// Drawing persons on the recording device: the body pass with the processor-skinned stream, the shadow
// pass's techniques, the burn overlay, the states-only pass, and the compact bone table of part meshes.
#include "chain_mesh.h"
#include "core/frame_units.h"
#include "effects/render_passes.h"
#include "persons/anim_channels.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "persons/scene_drawing.h"
#include "platform/gfx/recording.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/mesh.h"
#include "render/mesh_effects.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render_fixture.h"
#include "world/culling.h"

#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

using namespace gfx;

namespace {

class PersonDrawTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        m_log = std::make_unique<LogMgr>(m_data / "draw_log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        m_saved = { RendererMode, BumpEnabled, HwSkinning, MainViewFlag };
        RendererMode = 1;
        BumpEnabled = 0;
        HwSkinning = 0;
        MainViewFlag = 1;
        ShadowPassKind = 0;
        const std::string repo = testing_support::RepoDataDir();
        for (const char* f : { "pshaders/deffered.psh", "textures/eff/fired.dds" }) {
            std::filesystem::create_directories(std::filesystem::path(m_data / f).parent_path());
            std::filesystem::copy_file(repo + "/" + f, m_data / f, std::filesystem::copy_options::overwrite_existing);
        }
        testing_support::WriteFile(m_data / "models/chain.msh", meshgen::Write(ChainMesh()));
        os::RefreshPathIndex();
        CreateDeferredEffects();
        for (int slot : { 15, 18, 19, 30, 31 })
            D3DDevice->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]);
        for (int slot : { 2, 6 })
            D3DDevice->CreateVertexDeclaration(
                VertexDeclElements(VertexDeclTable::Model, slot), &ModelVertexDecls[slot]);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        ClearPersons();
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        p->usesAnimFile = 0;
        p->inUse = p->draw = p->enabled = 1;
        for (int b = 0; b < 3; ++b)
            p->lodTrackMap[0][b] = b;
        for (PersonAnimChannel& c : p->channels)
            c = PersonAnimChannel();
        p->channels[kChannelA].anim = p->channels[kChannelB].anim = 0;
        p->channels[kChannelA].frame = p->channels[kChannelB].frame = 1.0f;
        M().SetupMeshState();
        M().UpdatePose();
        M().m_inView = M().m_posed = 1;
        M().m_cameraDistance = 500.0f;
        Rec()->Clear();
    }
    void TearDown() override
    {
        if (CurrentEffectSlot != -1)
            if (Effect* fx = DeferredEffectSet.Slot(CurrentEffectSlot)) {
                fx->EndPass();
                fx->End();
            }
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        ShadowPassKind = 0;
        ClearPersons();
        ReleaseAllEffects();
        ReleaseShaderTables();
        if (MeshStreamBuffer)
            MeshStreamBuffer->Release();
        MeshStreamBuffer = nullptr;
        MeshStreamBufferBytes = 0;
        std::tie(RendererMode, BumpEnabled, HwSkinning, MainViewFlag) = m_saved;
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        RenderFixture::TearDown();
    }
    static void ClearPersons()
    {
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        MainHeroIndex = HeroAuxIndex = -1;
    }
    Person& P() { return *Models[0]; }
    PersonMotion& M() { return *P().personMotion; }
    Recorder* Rec() { return GetRecorder(D3DDevice); }

    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    std::tuple<uint8_t, int32_t, uint8_t, int32_t> m_saved;
};

} // namespace

TEST_F(PersonDrawTest, BodyPassDrawsThePoseSkinnedOnTheProcessor)
{
    std::fill(std::begin(StageTextureCache), std::end(StageTextureCache), 5);
    DrawPersonsPass(false);
    const auto draws = Rec()->Draws();
    ASSERT_EQ(draws.size(), 1u);
    const RecordedDraw& d = draws[0];
    EXPECT_EQ(d.call, "DrawIndexedPrimitive");
    EXPECT_EQ(d.stride, 32u);
    // The tip vertex lies where the hand-worked pose puts the chain's tip (model space, the world matrix
    // places it).
    EXPECT_NEAR(d.VertexFloat(2, 0), -10.0f, 1e-3f);
    EXPECT_NEAR(d.VertexFloat(2, 1), 10.0f, 1e-3f);
    EXPECT_EQ(d.samplerStates[3][SAMP_ADDRESSU], uint32_t(TADDRESS_WRAP));
    EXPECT_EQ(d.samplerStates[4][SAMP_ADDRESSV], uint32_t(TADDRESS_WRAP));
    EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 15u);
    // The world matrix places the body at the person's position.
    EXPECT_FLOAT_EQ(M().m_world._41, 100.0f);
    EXPECT_FLOAT_EQ(M().m_world._43, 50.0f);
    EXPECT_EQ(StageTextureCache[0], -1);

    // Not posed, not in view, hidden or the hero: nothing is drawn.
    for (auto hide : std::vector<std::function<void()>> { [this] { M().m_posed = 0; }, [this] { M().m_inView = 0; },
             [this] { P().partyMember = 1; }, [] { MainHeroIndex = 0; } }) {
        Rec()->Clear();
        hide();
        DrawPersonsPass(false);
        EXPECT_EQ(Rec()->DrawCount(), 0u);
        M().m_posed = M().m_inView = 1;
        P().partyMember = 0;
        MainHeroIndex = -1;
    }
    // The states-only pass draws nothing and poses nothing.
    Rec()->Clear();
    M().m_posed = 0;
    UpdatePersons(true);
    EXPECT_EQ(Rec()->DrawCount(), 0u);
    EXPECT_EQ(M().m_posed, 0);
}

TEST_F(PersonDrawTest, ShadowViewsUseTheShadowTechniques)
{
    const Matrix shadow = Matrix::Identity();
    M().m_pShadowMatrix = &shadow;
    struct Case {
        uint8_t kind;
        uint8_t hardware;
        int cell;
    } cases[] = {
        { 1, 0, 94 }, { 2, 0, 95 }, // the kind-1 technique plus 1
        { 1, 1, 126 }, // two influences
        { 2, 1, 129 }, // plus 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 10 + c.hardware);
        ShadowPassKind = c.kind;
        HwSkinning = c.hardware;
        Rec()->Clear();
        M().Draw(false);
        EXPECT_EQ(CurrentEffectSlot, 0);
        EXPECT_EQ(CurrentTechniqueCell, c.cell);
        EXPECT_EQ(Rec()->DrawCount(), 1u);
        EndEffectPass(CurrentEffectSlot);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
    }
}

TEST_F(PersonDrawTest, BurningPersonsDrawWithTheBurnVariant)
{
    P().burnState = 1;
    M().Draw(false);
    EXPECT_EQ(CurrentEffectSlot, 50);
    EXPECT_EQ(M().m_pMesh->burning, 0); // restored after the draw
    EXPECT_EQ(Rec()->DrawCount(), 1u);
    EndEffectPass(CurrentEffectSlot);
    CurrentEffectSlot = CurrentTechniqueCell = -1;
    // A person that no longer burns draws with the plain slot.
    P().burnState = 0;
    M().Draw(false);
    EXPECT_EQ(CurrentEffectSlot, 0);
}

TEST_F(PersonDrawTest, PartMeshesShareACompactBoneTable)
{
    // A part whose vertices follow bones 0 and 2 only: the table packs them as 0 and 1.
    meshgen::MeshFile part = ChainMesh();
    part.weights = { { 0, { { 0, 1.0f } } }, { 1, { { 0, 0.75f }, { 2, 0.25f } } }, { 2, { { 2, 1.0f } } } };
    testing_support::WriteFile(m_data / "models/part.msh", meshgen::Write(part));
    os::RefreshPathIndex();
    const int32_t index = LoadMesh("models/part.msh", 0);
    ASSERT_GE(index, 0);
    Mesh& base = *M().m_pMesh;
    Mesh& pm = *Meshes[index];
    ASSERT_NE(pm.vertexPaletteIndices, nullptr);
    M().BuildBoneRemap(); // nothing before the parts are assigned
    EXPECT_EQ(base.remapBuilt, 0);
    M().m_partsAssigned = 1;
    M().m_partMeshes[0] = index;
    M().BuildBoneRemap();
    EXPECT_EQ(base.remapBuilt, 1);
    EXPECT_EQ(base.paletteBones[0], 0u);
    EXPECT_EQ(base.paletteBones[1], 2u);
    EXPECT_EQ(pm.paletteSize, 2u);
    EXPECT_EQ(pm.paletteBones[1], 2u);
    EXPECT_EQ(pm.vertexPaletteIndices[0], 0u);
    EXPECT_EQ(pm.vertexPaletteIndices[1], 0x0100u); // bone 0 lowest, bone 2 packed as 1
    EXPECT_EQ(pm.vertexPaletteIndices[2], 1u);
    EXPECT_FLOAT_EQ(pm.vertexWeights[1].y, 0.25f);
    EXPECT_EQ(pm.maxInfluences, 2);
    // Built once per mesh: a second call changes nothing.
    pm.vertexPaletteIndices[2] = 77;
    M().BuildBoneRemap();
    EXPECT_EQ(pm.vertexPaletteIndices[2], 77u);
}

TEST_F(PersonDrawTest, AttachmentsFollowTheirBoneAndAnIdleChannelsClipIsChecked)
{
    // A one-bone box hung on the chain's tip.
    testing_support::WriteFile(m_data / "models/tool.msh", meshgen::Write(meshgen::SampleBox()));
    os::RefreshPathIndex();
    const int32_t tool = LoadMesh("models/tool.msh", 0);
    ASSERT_GE(tool, 0);
    P().boneAttachedMesh[2] = tool;
    Mesh& base = *M().m_pMesh;
    // Channel A idle (-1): the clip store leaves the table alone, and a stored clip of -1 or past the table
    // steps the attachment on clip 0 instead of indexing with it.
    P().channels[kChannelA].anim = -1;
    base.attachClip[2] = 5.0f;
    SyncAttachedMeshAnims(0);
    EXPECT_FLOAT_EQ(base.attachClip[2], 5.0f);
    for (float stored : { -1.0f, 4294967295.0f, 3000.0f }) {
        base.attachClip[2] = stored;
        base.attachFrame[2] = 7.0f;
        Rec()->Clear();
        M().DrawAttachments();
        EXPECT_FLOAT_EQ(base.attachClip[2], 0.0f) << stored;
        EXPECT_FLOAT_EQ(base.attachFrame[2], 0.0f) << stored;
        EXPECT_EQ(Rec()->DrawCount(), 1u) << stored;
    }
    // The box follows the tip bone: its single bone's matrix is the bone's model matrix (the track's
    // attachment transform is the identity).
    EXPECT_NEAR(base.attachMatrix[2]._41, -10.0f, 1e-3f);
    EXPECT_NEAR(base.attachMatrix[2]._42, 10.0f, 1e-3f);
    // Hidden attachments draw nothing.
    Rec()->Clear();
    M().m_hideAttachments = 1;
    M().DrawAttachments();
    EXPECT_EQ(Rec()->DrawCount(), 0u);
}
