// The AI-object manager's creation pass over the level's Nak models, its radius query and its update; the
// interactive objects' description file.
#include "Entity/Misc/AIObjects.h"
#include "map_fixture.h"
#include "nak_level.h"
#include "render/mesh.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

namespace {

// Meshes carrying model types, put in free slots of the mesh table for one test.
class TypedMeshes {
public:
    int Add(int32_t modelType)
    {
        int slot = kMeshSlots - 1;
        while (slot >= 0 && Meshes[slot])
            --slot;
        Meshes[slot] = new Mesh();
        Meshes[slot]->objectType = modelType;
        m_slots.push_back(slot);
        return slot;
    }
    ~TypedMeshes()
    {
        for (int slot : m_slots) {
            delete Meshes[slot];
            Meshes[slot] = nullptr;
        }
    }

private:
    std::vector<int> m_slots;
};

constexpr size_t kNoBody = 1936;

class AIObjectManagerTest : public MapFixture {
protected:
    // Nak model n, active, of a mesh with the model type, at x = 100 n.
    void Model(NakLevel& level, int n, int32_t modelType, const char* name = "models\\thing.msh")
    {
        level.Place(n, name, vector3(100.0f * float(n), 0.0f, 0.0f));
        level.Model(n).active() = 1;
        level.Model(n).setMeshIndex(m_meshes.Add(modelType));
    }
    TypedMeshes m_meshes;
};

// Each model type makes its object (corner covers never), doors of types 28 and 29 release their shape when
// open, and the byte that keeps a model without body keeps doors from being made; other types make nothing.
TEST_F(AIObjectManagerTest, TheLevelsModelTypesMakeTheirObjects)
{
    NakLevel level(11);
    const int32_t types[] = { 22, 23, 24, 25, 26, 27, 28, 29, 24, 21, 23 };
    for (int n = 0; n < 11; ++n)
        Model(level, n, types[n]);
    level.Model(8).bytes[kNoBody] = 1;
    level.Model(10).active() = 0;
    level.Link(4, 9, 0); // the second leaf of the kind-1 door
    AIObjectManager manager;

    std::vector<SpecAIObject*> all;
    EXPECT_FALSE(manager.GetAll(AIObjectType::CornerCover, all));
    ASSERT_TRUE(manager.GetAll(AIObjectType::CoverPoint, all));
    ASSERT_EQ(all.size(), 1u);
    const auto* cover = static_cast<const AIObjCoverPoint*>(all[0]);
    EXPECT_EQ(cover->GetNakIndex(), 1);
    EXPECT_EQ(cover->GetName(), "models\\thing.msh");
    EXPECT_FLOAT_EQ(cover->GetPosition().x, 100.0f);

    ASSERT_TRUE(manager.GetAll(AIObjectType::Door, all));
    struct Door {
        int nak, kind, secondLeaf;
    };
    const Door doors[] = { { 2, 0, -1 }, { 4, 1, 9 }, { 6, 0, -1 }, { 7, 1, -1 } };
    ASSERT_EQ(all.size(), std::size(doors));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* door = static_cast<const AIObjDoor*>(all[i]);
        EXPECT_EQ(door->GetNakIndex(), doors[i].nak);
        EXPECT_EQ(door->GetKind(), doors[i].kind);
        EXPECT_EQ(door->GetSecondLeaf(), doors[i].secondLeaf);
        EXPECT_EQ(door->GetName(), "Door [" + std::to_string(doors[i].nak) + "]");
        EXPECT_EQ(door->GetState(), AIObjDoor::Closed);
        EXPECT_FLOAT_EQ(door->GetRadius(), 500.0f);
        EXPECT_FLOAT_EQ(door->GetDetectDistance(), 300.0f);
        EXPECT_EQ(door->GetLockedSound(), "sounds/objects/doors/zakrito/metal.wav");
        EXPECT_TRUE(door->Updates());
    }
    EXPECT_TRUE(manager.GetAll(AIObjectType::Navigation, all));
    EXPECT_EQ(all.size(), 1u);
    // A model whose description cannot be read still makes its interactive object, with the defaults: no tools,
    // so never usable.
    ASSERT_TRUE(manager.GetAll(AIObjectType::Interactive, all));
    ASSERT_EQ(all.size(), 1u);
    const auto* object = static_cast<const AIObjInteractive*>(all[0]);
    EXPECT_EQ(object->GetNakIndex(), 5);
    EXPECT_TRUE(object->GetTools().empty());
    EXPECT_EQ(object->GetTerminalKind(), 0);
    EXPECT_FALSE(object->CanBeUsedNow());
}

// An object exactly the radius away is found; one just beyond is not; other types are never found.
TEST_F(AIObjectManagerTest, FindInRadiusIncludesTheRadius)
{
    NakLevel level(4);
    for (int n = 0; n < 4; ++n)
        Model(level, n, n == 3 ? 24 : 23);
    AIObjectManager manager;
    std::vector<SpecAIObject*> found;
    ASSERT_TRUE(manager.FindInRadius(AIObjectType::CoverPoint, vector3(0, 0, 0), 200.0f, found));
    EXPECT_EQ(found.size(), 3u); // x 0, 100 and 200
    ASSERT_TRUE(manager.FindInRadius(AIObjectType::CoverPoint, vector3(0, 0, 0), 199.9f, found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_FALSE(manager.FindInRadius(AIObjectType::Door, vector3(0, 0, 0), 200.0f, found));
    EXPECT_TRUE(found.empty());
}

// The description: tools lower-cased (the first is the first tool), distances in metres, the use point turned
// by the model and placed at it, the text lines, the terminal kinds by their exact names.
TEST_F(AIObjectManagerTest, TheInteractiveDescriptionIsRead)
{
    const std::u16string table = u"3 Open the hatch\r\n4 A key is needed\r\n";
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : table)
        bytes += std::string { char(c & 0xFF), char(c >> 8) };
    WriteText("txt/interactive_objects.txt", bytes);
    struct Case {
        const char* wifi;
        int kind;
    };
    for (const Case& c :
        { Case { "bet", 1 }, Case { "shop", 2 }, Case { "hack", 3 }, Case { "reading", 4 }, Case { "Shop", 0 } }) {
        SCOPED_TRACE(c.wifi);
        WriteText("models/hatch.xml",
            std::string("<o><use_point tool_name=\"KeyDoor Crowbar\" person_angle=\"90\" use_point=\"1 0 0\"/>"
                        "<person_sector angle=\"30\" maximal_distance=\"2.5\" minimal_distance=\"0.5\"/>"
                        "<object_sector rot_angle=\"10\" sector_angle=\"20\"/>"
                        "<motions person_motion=\"7\" object_motion=\"2\" use_sound=\"sounds/hatch.wav\"/>"
                        "<help need_string=\"4\" use_string=\"3\"/><script script=\"x = 1\"/>"
                        "<wifi type=\"")
                + c.wifi + "\" signal_to_open=\"0.5\"/></o>");
        NakLevel level(1);
        level.Place(0, "models\\hatch.msh", vector3(100, 0, 0));
        level.Model(0).setVec3(nakoff::kRotation, gfx::Vector3(0.0f, 1.5707964f, 0.0f)); // a quarter turn of yaw
        AIObjInteractive object;
        ASSERT_TRUE(object.BindToNak(0));
        EXPECT_EQ(object.GetDescriptionPath(), "models\\hatch.msh");
        EXPECT_EQ(object.GetTools(), (std::vector<std::string> { "keydoor", "crowbar" }));
        EXPECT_EQ(object.GetFirstTool(), "keydoor");
        EXPECT_FLOAT_EQ(object.GetPersonAngle(), 90.0f);
        EXPECT_FLOAT_EQ(object.GetViewAngleLimit(), 30.0f);
        EXPECT_FLOAT_EQ(object.GetMaxDistance(), 250.0f);
        EXPECT_FLOAT_EQ(object.GetMinDistance(), 50.0f);
        EXPECT_FLOAT_EQ(object.GetRotationAngle(), 10.0f);
        EXPECT_FLOAT_EQ(object.GetSectorAngle(), 20.0f);
        EXPECT_EQ(object.GetPersonMotion(), 7);
        EXPECT_EQ(object.GetObjectMotion(), 2);
        EXPECT_EQ(object.GetUseSound(), "sounds/hatch.wav");
        EXPECT_EQ(object.GetScript(), "x = 1");
        EXPECT_EQ(object.GetUseText(), u"Open the hatch");
        EXPECT_EQ(object.GetNeedText(), u"A key is needed");
        EXPECT_EQ(object.GetTerminalKind(), c.kind);
        EXPECT_FLOAT_EQ(object.GetSignalThreshold(), 0.5f);
        // (100, 0, 0) turned a quarter about the vertical, at the model's place.
        EXPECT_NEAR(object.GetUsePoint().x, 100.0f, 0.01f);
        EXPECT_NEAR(std::fabs(object.GetUsePoint().z), 100.0f, 0.01f);
    }
}

} // namespace
