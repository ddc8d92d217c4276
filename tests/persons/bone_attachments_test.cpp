// Lights hung on persons' bones: where they are carried, how they flicker, and how the switches and a
// hidden person turn them off.
#include "chain_mesh.h"
#include "core/config.h"
#include "core/frame_units.h"
#include "person_fixture.h"
#include "persons/bone_attachments.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"

namespace {

class BoneAttachmentTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/chain.msh", meshgen::Write(ChainMesh()));
        Person* p = AllocPerson(0);
        std::strcpy(p->meshPath, "models/chain.msh");
        ASSERT_EQ(CreatePerson("models/chain.msh", vector3(100, 0, 50), 0.0f, false, 0, false, false, false, -1), 0);
        p->draw = 1;
        m_savedMode = RendererMode;
        RendererMode = 1;
        m_savedUnits = AnimFrameUnits;
        AnimFrameUnits = 1.0f;
        for (int b = 0; b < 3; ++b)
            gfx::MatrixTranslation(&p->personMotion->m_pBoneModel[b], 0.0f, 10.0f * float(b), 0.0f);
    }
    void TearDown() override
    {
        ReleaseBoneAttachments();
        RendererMode = m_savedMode;
        AnimFrameUnits = m_savedUnits;
        PersonFixture::TearDown();
    }
    uint8_t m_savedMode = 0;
    float m_savedUnits = 1.0f;
};

} // namespace

TEST_F(BoneAttachmentTest, LightsFlickerByModeAndFollowTheSwitches)
{
    struct Case {
        int mode;
        uint32_t colourAfterFirstUpdate;
    } cases[] = {
        { 8, 0x000000u }, // off from the first update on
        { 4, 0x204060u }, // steady
        { 7, 0x204060u }, { 1, 0x204060u }, // keeps its start intensity of 1
        { 0x108, 0x000000u }, // only the low byte of the mode counts
    };
    for (const Case& c : cases) {
        ReleaseBoneAttachments();
        ASSERT_EQ(
            AttachPersonLight(0, 2, 1, 300.0f, 60.0f, vector3(0, 0, 1), 0xFF204060u, vector3(), vector3(), c.mode), 0);
        UpdateBoneAttachments();
        EXPECT_EQ(AttachedLights[0]->colour, c.colourAfterFirstUpdate) << c.mode;
        EXPECT_NEAR(AttachedLights[0]->cone, 0.5235988f, 1e-6f);
    }
    // Smooth flicker: intensities on the 0..255 scale saturate every non-zero channel.
    ReleaseBoneAttachments();
    AttachPersonLight(0, 1, 1, 300.0f, 60.0f, vector3(0, 0, 1), 0x00102030u, vector3(), vector3(), 0);
    for (int i = 0; i < 5; ++i)
        UpdateBoneAttachments();
    EXPECT_EQ(AttachedLights[0]->colour, 0x00FFFFFFu);
    EXPECT_GE(AttachedLights[0]->flickerTarget, 0.6f * 255.0f - 1.0f);
    EXPECT_LE(AttachedLights[0]->flickerTarget, 255.0f);

    // Two lights on one bone switch together; another bone's light does not.
    ReleaseBoneAttachments();
    for (int bone : { 1, 1, 2 })
        AttachPersonLight(0, bone, 1, 300.0f, 60.0f, vector3(0, 0, 1), 0x101010u, vector3(), vector3(), 4);
    DisablePersonLight(0, 1);
    EXPECT_EQ(AttachedLights[0]->enabled, 0);
    EXPECT_EQ(AttachedLights[1]->enabled, 0);
    EXPECT_EQ(AttachedLights[2]->enabled, 1);
    EnablePersonLight(0, 1);
    EXPECT_EQ(AttachedLights[1]->enabled, 1);
    // Hiding the person turns its lights off on the next update; showing it again does not turn them on.
    Models[0]->draw = 0;
    UpdateBoneAttachments();
    Models[0]->draw = 1;
    UpdateBoneAttachments();
    for (auto& l : AttachedLights)
        EXPECT_EQ(l->enabled, 0);
    // Attachments on a bad person index or bone are left alone.
    AttachPersonLight(7, 1, 1, 300.0f, 60.0f, vector3(0, 0, 1), 0x101010u, vector3(), vector3(), 8);
    AttachPersonLight(0, 99, 1, 300.0f, 60.0f, vector3(0, 0, 1), 0x101010u, vector3(), vector3(), 8);
    UpdateBoneAttachments();
    EXPECT_EQ(AttachedLights[3]->colour, 0x101010u);
    EXPECT_EQ(AttachedLights[4]->colour, 0x101010u);
    // Emitters and sounds that cannot be loaded add no record.
    EXPECT_EQ(AttachPersonEmitter(0, 1, "emitters/none.emt", vector3()), -1);
    EXPECT_EQ(AttachPersonSound(0, 1, "sounds/none.wav", 0, 1, vector3(), 100.0f, 1000.0f), -1);
    EXPECT_TRUE(AttachedEmitters.empty());
    EXPECT_TRUE(AttachedSounds.empty());
    ReleaseBoneAttachments();
    EXPECT_TRUE(AttachedLights.empty());
}
