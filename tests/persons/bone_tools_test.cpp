/*
 * Checks how tool files named in a person's slots become the held tool, the handedness and the
 * meshes hung on bones. The fixture writes a person mesh, a gun mesh and several tool files; each
 * test then fills slots or calls AttachBoneTool directly and reads the results back from person 0.
 * The ids expected are the digits in the file names, so 7 for tool_0007.tol.
 */
#include "person_fixture.h"
#include "persons/bone_tools.h"

namespace {

class BoneToolTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/p.msh", meshgen::Write(PersonMesh()));
        Write("models/gun.msh", meshgen::Write(meshgen::SampleBox()));
        m_mesh = LoadMesh("models/p.msh", 0);
        ASSERT_GE(m_mesh, 0);
        // Every tool file names the same model, so only the file name can tell the tools apart. No
        // tool_0099.tol is written, which the missing file case relies on.
        for (const char* name : { "tools/tool_0007.tol", "tools/tool_0012.tol", "tools/tool_0000.tol",
                 "a.b/tool_0009.tol", "v.1/tool_0003.tol" }) {
            Bytes tol;
            tol.I32(132).Text("models/gun.msh", 128);
            Write(name, tol.b);
        }
    }
    // The slots are filled before SetupPersonBoneTools runs, because it works from the file names
    // stored there. An empty list gives a person with a mesh and no tools.
    Person& Setup(std::initializer_list<std::pair<int, const char*>> slots)
    {
        Person* p = AllocPerson(0);
        PersonCount = 1;
        p->meshIndex = m_mesh;
        for (const auto& [slot, file] : slots)
            std::strcpy(p->boneToolFiles[slot], file);
        SetupPersonBoneTools(0, false);
        return *p;
    }
    int32_t m_mesh = -1;
};

} // namespace

TEST_F(BoneToolTest, HandsDecideTheHeldToolAndHandedness)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> slots;
        int toolId, toolCount, handedness, secondToolId, hasSecondTool;
    };
    // Slot 1 decides the id over slot 0: with 12 in slot 0 and 7 in slot 1 the id is 7, yet
    // handedness stays 2. With slots 1 and 2 filled, the second file goes to secondToolId and
    // handedness is 3.
    const Case cases[] = {
        { "right hand", { { 1, "tools/tool_0007.tol" } }, 7, 1, 0, 0, 0 },
        { "left hand alone", { { 2, "tools/tool_0012.tol" } }, 12, 1, 1, 0, 0 },
        { "both hands", { { 1, "tools/tool_0007.tol" }, { 2, "tools/tool_0012.tol" } }, 7, 1, 3, 12, 1 },
        { "two-handed then right", { { 0, "tools/tool_0012.tol" }, { 1, "tools/tool_0007.tol" } }, 7, 1, 2, 0, 0 },
        { "id 0 in hand", { { 1, "tools/tool_0000.tol" } }, 0, 0, 0, 0, 0 },
        { "short name", { { 1, "t_0007.t" } }, 0, 0, 0, 0, 0 },
        { "missing file", { { 1, "tools/tool_0099.tol" } }, 0, 0, 0, 0, 0 },
        { "dotted folder", { { 1, "a.b/tool_0009.tol" } }, 9, 1, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs empty slots from AllocPerson, or the left hand case would still hold
        // tool 7 from the case before.
        Person* p = AllocPerson(0);
        PersonCount = 1;
        p->meshIndex = m_mesh;
        for (const auto& [slot, file] : c.slots)
            std::strcpy(p->boneToolFiles[slot], file);
        SetupPersonBoneTools(0, false);
        EXPECT_EQ(p->toolState.toolId, c.toolId);
        EXPECT_EQ(p->toolState.toolCount, c.toolCount);
        EXPECT_EQ(p->handedness, c.handedness);
        EXPECT_EQ(p->toolState.secondToolId, c.secondToolId);
        EXPECT_EQ(p->toolState.hasSecondTool, c.hasSecondTool);
    }
}

TEST_F(BoneToolTest, ModelsHangOnExistingBones)
{
    Person& p = Setup({ { 1, "tools/tool_0007.tol" }, { 7, "tools/tool_0000.tol" } });
    const int32_t gun = p.boneAttachedMesh[2]; // "Bip01 R Hand" is bone 2
    EXPECT_GE(gun, 0);
    EXPECT_STREQ(Meshes[gun]->fileName, "models/gun.msh");
    // The head: the mesh lacks the bone, the flag is still set with id 0.
    EXPECT_EQ(p.toolState.hasHeadTool, 1);
    EXPECT_EQ(p.toolState.headToolId, 0);
    // The head tool found no bone, so it must not land on another one.
    for (int b = 0; b < kPersonBoneTableSize; ++b) {
        if (b != 2) {
            EXPECT_EQ(p.boneAttachedMesh[b], -1) << b;
        }
    }
}

TEST_F(BoneToolTest, IdIsReadWithinTheFileName)
{
    // A dot at the start of the path or in a folder never moves the read before the name.
    EXPECT_EQ(AttachBoneTool("Bip01 R Hand", "v.1/tool_0003.tol", 0, false), -1); // no person yet
    Setup({});
    EXPECT_EQ(AttachBoneTool("Bip01 R Hand", "v.1/tool_0003.tol", 0, false), 3);
    EXPECT_EQ(AttachBoneTool("Bip01 R Hand", "a.b/tool_0009.tol", 0, false), 9);
    // An unknown bone still returns the id.
    EXPECT_EQ(AttachBoneTool("No Such Bone", "tools/tool_0007.tol", 0, false), 7);
}
