// Tools lying in the world (the Tools table, their bodies, the scene's tools section) and the tools persons carry.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysicsSave.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "level_physics_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_tools.h"
#include "weapons/scene_tools.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/map_visibility.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int kCrateTool = 7, kNoModelTool = 8;

// A tool file: int32 n, the n-byte record (model file at 0, uses-ammunition A at 292), int32 m, two m-byte blocks.
std::vector<uint8_t> TolBytes(const std::string& model, bool usesAmmoA)
{
    Bytes b;
    b.put(int32_t(1692));
    std::vector<uint8_t> record(1692, 0);
    std::memcpy(record.data(), model.data(), model.size());
    record[292] = usesAmmoA ? 1 : 0;
    b.raw(record).put(int32_t(616)).zeros(2 * 616);
    return b.data;
}

class WorldToolsTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        ASSERT_TRUE(LoadMapFile(FloorMap()));
        m_crate = LoadModel("models/crate.msh", CrateModel());
        ASSERT_GE(m_crate, 0);
        Write(ToolFileName(kCrateTool), TolBytes("models/crate.msh", true));
        Write(ToolFileName(kNoModelTool), TolBytes("", false));
        EnumerateTools();
        MakePhysics().createLevelPhysics("test");
        m_ragdolls = RagdollsEnabled;
        RagdollsEnabled = 1;
        NumTools = 0;
    }
    void TearDown() override
    {
        m_physics.reset(); // the bodies go while their entries still count
        NumTools = 0;
        RagdollsEnabled = m_ragdolls;
        MainHeroIndex = -1;
        HeroWeaponSlots = HeroWeaponState();
        LevelPhysicsFixture::TearDown();
    }
    Person& AddPerson()
    {
        const int i = PersonCount++;
        Person& p = *AllocPerson(i);
        p.inUse = 1;
        return p;
    }

    int m_crate = -1;
    uint8_t m_ragdolls = 0;
};

TEST_F(WorldToolsTest, AddToolNamesTheFileAndGivesTheEntryABody)
{
    const int e = AddTool(kCrateTool, vector3(100, 50, -200), vector3(100, 100, 100));
    ASSERT_EQ(e, 0);
    EXPECT_EQ(NumTools, 1);
    const Tool& t = Tools[e];
    EXPECT_STREQ(t.path, "tools/tool_0007.tol");
    EXPECT_EQ(t.toolId, kCrateTool);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.invalid, 0);
    ASSERT_NE(t.actor, nullptr);
    const phys::Vec3 at = t.actor->getGlobalPosition();
    EXPECT_NEAR(at.x, 1.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.5f, 1e-4f);
    EXPECT_NEAR(at.z, -2.0f, 1e-4f);
    const auto* object = static_cast<const GameObject*>(t.actor->userData);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->objType, 2);
    EXPECT_EQ(object->objIndex, e);
    EXPECT_EQ(object->meshIndex, m_crate);
    // The body's scale comes in percent.
    const int half = AddTool(kCrateTool, vector3(), vector3(50, 50, 50));
    ASSERT_EQ(half, 1);
    EXPECT_FLOAT_EQ(static_cast<const GameObject*>(Tools[half].actor->userData)->scale[0], 0.5f);
}

// A saved physics pair holds the world tools' bodies. Checking it, or a load that refuses it (here for a scene file
// that is not the one saved with it), reads those bodies and lets them go again: the running tools keep their
// actors.
TEST_F(WorldToolsTest, ACheckedOrRefusedPhysicsSaveLeavesTheToolsTheirActors)
{
    ASSERT_EQ(AddTool(kCrateTool, vector3(100, 50, -200), vector3(100, 100, 100)), 0);
    phys::Actor* actor = Tools[0].actor;
    ASSERT_NE(actor, nullptr);
    const std::string archive = m_data.path() + "/tools.phsave", xml = m_data.path() + "/tools.xml";
    ASSERT_TRUE(SavePhysicsFiles(*m_physics, archive, xml));
    {
        std::ifstream in(archive, std::ios::binary);
        EXPECT_TRUE(Physics::CheckSaved(in, xml));
        EXPECT_EQ(Tools[0].actor, actor);
    }
    const std::string other = m_data.path() + "/other.xml";
    std::ofstream(other) << "<scene/>";
    EXPECT_FALSE(LoadPhysicsFiles(*m_physics, archive, other));
    EXPECT_EQ(Tools[0].actor, actor);
    EXPECT_EQ(m_physics->m_gameDynBodies.size(), 1u);
}

TEST_F(WorldToolsTest, AddToolRefusesBadIdsAndToolsWithoutModel)
{
    struct Case {
        int id;
        uint8_t invalid; // the uncounted record is flagged
    };
    for (const Case c : { Case { 12345, 1 }, Case { 10000, 1 }, Case { 0, 1 }, Case { -1, 1 }, Case { kNoModelTool, 1 },
             Case { 9, 1 } /* no tool file */ }) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(AddTool(c.id, vector3(), vector3(100, 100, 100)), -1);
        EXPECT_EQ(NumTools, 0);
        EXPECT_EQ(Tools[0].invalid, c.invalid);
    }
    EXPECT_EQ(AddTool(9999, vector3(), vector3(100, 100, 100)), -1); // four digits are named, but no file
    EXPECT_STREQ(Tools[0].path, "tools/tool_9999.tol");
}

TEST_F(WorldToolsTest, AFullTableRefusesAndTheLastSlotIsUsed)
{
    NumTools = kMaxWorldTools - 1;
    EXPECT_EQ(AddTool(kCrateTool, vector3(), vector3(100, 100, 100)), kMaxWorldTools - 1);
    EXPECT_EQ(NumTools, kMaxWorldTools);
    EXPECT_EQ(AddTool(kCrateTool, vector3(), vector3(100, 100, 100)), -1);
    EXPECT_EQ(NumTools, kMaxWorldTools);
}

// Without physics the tool lies where it was put, counted, without a body: the drawing takes it.
TEST_F(WorldToolsTest, WithoutPhysicsTheToolLiesWithoutBody)
{
    RagdollsEnabled = 0;
    const int e = AddTool(kCrateTool, vector3(10, 20, 30), vector3(100, 100, 100));
    ASSERT_EQ(e, 0);
    EXPECT_EQ(NumTools, 1);
    EXPECT_EQ(Tools[e].actor, nullptr);
    EXPECT_EQ(Tools[e].position[2], 30.0f);
}

TEST_F(WorldToolsTest, ANakModelDropsItsPairsAtOffsetsInItsFrame)
{
    MakeNaks(1);
    PlaceNak(0, m_crate, gfx::Vector3(0, 300, 0));
    for (int i = 0; i < 3; ++i) {
        m_naks[0].set<int32_t>(912 + 8 * size_t(i), kCrateTool);
        m_naks[0].set<int32_t>(916 + 8 * size_t(i), 1);
    }
    m_physics.reset(); // the manager sizes its Nak rows when it is made
    MakePhysics().createLevelPhysics("test");
    m_physics->createNakDynamicBodies();
    phys::Actor* nak = m_physics->NakBodyRows[0].actor;
    ASSERT_NE(nak, nullptr);
    // The model turned a quarter about y: its frame's x is the world's -z.
    nak->setGlobalPose(phys::Mat34(phys::Mat33::rotY(1.5707964f), phys::Vec3(1, 3, 2)));
    EXPECT_EQ(DropNakTools(0), 3);
    ASSERT_EQ(NumTools, 3);
    const phys::Vec3 offsets[3] = { { -25, 0, 0 }, { 0, -15, 0 }, { 0, 0, -25 } };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const phys::Vec3 want = nak->getGlobalPose().transform(offsets[i] * 0.01f);
        ASSERT_NE(Tools[i].actor, nullptr);
        const phys::Vec3 got = Tools[i].actor->getGlobalPosition();
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
        EXPECT_NEAR(Tools[i].position[0], want.x * 100.0f, 1e-2f);
    }
    // Every copy of a pair starts at its pair's offset; an empty store or an unknown model drops nothing.
    m_naks[0].set<int32_t>(916, 2);
    m_naks[0].set<int32_t>(924, 0);
    m_naks[0].set<int32_t>(932, 0);
    EXPECT_EQ(DropNakTools(0), 2);
    EXPECT_NEAR(Tools[3].position[0], Tools[4].position[0], 1e-3f);
    EXPECT_EQ(DropNakTools(1), 0);
    m_naks[0].set<int32_t>(916, 0);
    EXPECT_EQ(DropNakTools(0), 0);
    EXPECT_EQ(NumTools, 5);
}

TEST_F(WorldToolsTest, PersonToolListsAddToAPairOrTakeAFreeOne)
{
    Person& p = AddPerson();
    p.toolEntries[3] = { kCrateTool, 2 };
    EXPECT_TRUE(AddPersonTool(0, kCrateTool, 3));
    EXPECT_EQ(p.toolEntries[3].count, 5);
    EXPECT_EQ(FindPersonToolSlot(0, kCrateTool), 3);
    EXPECT_TRUE(AddPersonTool(0, kNoModelTool, 1)); // into the first pair without count
    EXPECT_EQ(p.toolEntries[0].id, kNoModelTool);
    EXPECT_FALSE(AddPersonTool(0, 12345, 1)); // no such tool
    EXPECT_FALSE(AddPersonTool(1, kCrateTool, 1)); // no such person
    EXPECT_EQ(FindPersonToolSlot(1, kCrateTool), -1);

    // All 256 pairs in use: a new tool is refused, one already held still adds.
    for (ToolEntry& e : p.toolEntries)
        e = { kNoModelTool, 1 };
    p.toolEntries[255] = { kNoModelTool, 0 };
    EXPECT_TRUE(AddPersonTool(0, kCrateTool, 1)); // the last free pair
    EXPECT_EQ(p.toolEntries[255].id, kCrateTool);
    p.toolEntries[255] = { kNoModelTool, 1 };
    EXPECT_FALSE(AddPersonTool(0, kCrateTool, 1));
    EXPECT_EQ(FindPersonToolSlot(0, kCrateTool), -1);
    EXPECT_TRUE(AddPersonTool(0, kNoModelTool, 4));
    EXPECT_EQ(p.toolEntries[0].count, 5);
}

// A hand slot of a dead person keeps its tool id when dropped or cleared (the body still shows it); a living
// person's slot is emptied. Hand slot 2 is the tool in use, slot 4 the second hand's.
TEST_F(WorldToolsTest, ADeadPersonsHandToolKeepsItsId)
{
    struct Case {
        bool dead;
        bool drop;
        int slot;
        int32_t idAfter;
        bool laid; // a world tool was added
    };
    const Case cases[] = {
        { true, true, 2, kCrateTool, true },
        { true, true, 4, kCrateTool, true },
        { true, false, 2, kCrateTool, false },
        { false, true, 2, 0, false }, // alive without entity: taken away, nothing dropped
        { false, false, 4, 0, false },
    };
    Person& p = AddPerson();
    p.bonePoints[0] = vector3(0, 120, 0);
    p.weaponClip[0] = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dead << c.drop << c.slot);
        NumTools = 2; // a new entry takes index 2
        p.isDead = c.dead;
        p.toolState = PersonToolState();
        if (c.slot == 2)
            p.toolState.toolId = kCrateTool, p.toolState.toolCount = 1;
        else
            p.toolState.secondToolId = kCrateTool, p.toolState.hasSecondTool = 1;
        if (c.drop) {
            EXPECT_EQ(DropPersonHandTool(0, c.slot), c.laid ? 2 : 0);
        } else {
            ClearPersonHandTool(0, c.slot);
        }
        const int32_t id = c.slot == 2 ? p.toolState.toolId : p.toolState.secondToolId;
        const int32_t count = c.slot == 2 ? p.toolState.toolCount : p.toolState.hasSecondTool;
        EXPECT_EQ(id, c.idAfter);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(NumTools, c.laid ? 3 : 2);
        if (c.laid) {
            EXPECT_EQ(Tools[2].ammoA, 17u); // the person's clip travels with the weapon
            EXPECT_EQ(Tools[2].position[1], 120.0f);
        }
    }
    EXPECT_EQ(DropPersonHandTool(0, 12), -1);
    EXPECT_EQ(DropPersonHandTool(5, 2), -1);
}

TEST_F(WorldToolsTest, TheHeroDropsHisWeaponInFrontWithItsClip)
{
    Person& hero = AddPerson();
    MainHeroIndex = 0;
    hero.toolState.toolId = 9900 + kCrateTool; // his first-person variant drops as the base tool
    hero.toolState.toolCount = 1;
    HeroWeaponSlots.group = 0; // the weapon in hand is that of group 0, slot 0
    HeroWeaponSlots.slot = 0;
    HeroWeaponSlot& slot = HeroWeaponSlots.slots[0][0];
    slot.owned = 1;
    slot.clip[0] = 9;
    CameraPosition[0] = 100, CameraPosition[1] = 170, CameraPosition[2] = 0;
    CameraViewDirection[0] = 0, CameraViewDirection[1] = -0.6f, CameraViewDirection[2] = 0.8f;
    ViewPosition[0] = 100, ViewPosition[1] = 170, ViewPosition[2] = 0; // the room in front is looked for from here

    EXPECT_EQ(DropHeroWeapon(1), -1); // not the hero
    slot.owned = 0;
    EXPECT_EQ(DropHeroWeapon(0), -1); // no weapon in hand
    slot.owned = 1;
    EXPECT_EQ(DropHeroWeapon(0), 0);
    ASSERT_EQ(NumTools, 1);
    EXPECT_EQ(Tools[0].toolId, kCrateTool);
    EXPECT_NEAR(Tools[0].position[0], 100.0f, 1e-3f);
    EXPECT_NEAR(Tools[0].position[1], 170.0f, 1e-3f); // at the camera's height
    EXPECT_NEAR(Tools[0].position[2], 160.0f, 1e-3f);
    EXPECT_EQ(Tools[0].ammoA, 9u);
    EXPECT_EQ(slot.clip[0], 0u);
    EXPECT_EQ(slot.owned, 0);
}

TEST_F(WorldToolsTest, PickUpEffectsIgnoreIndicesOutsideTheirTables)
{
    Person& p = AddPerson();
    p.attitudeToHero = 0;
    ASSERT_EQ(AddTool(kCrateTool, vector3(), vector3(100, 100, 100)), 0);
    Tool& t = Tools[0];
    struct Effect {
        int32_t kind, index, value;
    };
    const Effect effects[] = { { 1, 5, 11 }, { 1, kGameFlagCount, 12 }, { 1, -1, 13 }, { 2, kGameFlagCount - 1, 14 },
        { 2, kGameFlagCount, 15 }, { 3, 0, -2 }, { 3, 1, 3 }, { 3, -1, 3 }, { 4, 6, 16 } };
    for (size_t k = 0; k < std::size(effects); ++k) {
        t.effectKind[k] = effects[k].kind;
        t.effectIndex[k] = effects[k].index;
        t.effectValue[k] = effects[k].value;
    }
    std::vector<int32_t> local(LocalFlags, LocalFlags + kGameFlagCount);
    std::vector<int32_t> global(LevelCounters, LevelCounters + kGameFlagCount);
    ApplyToolEffects(0);
    local[5] = 11;
    global[kGameFlagCount - 1] = 14;
    EXPECT_EQ(std::vector<int32_t>(LocalFlags, LocalFlags + kGameFlagCount), local);
    EXPECT_EQ(std::vector<int32_t>(LevelCounters, LevelCounters + kGameFlagCount), global);
    EXPECT_EQ(p.attitudeToHero, -2);
    ApplyToolEffects(1); // outside the table: nothing
    ApplyToolEffects(-1);
    LocalFlags[5] = 0;
    LevelCounters[kGameFlagCount - 1] = 0;
}

// The scene's tools section laid out by hand: records shorter and longer than the 1056-byte Tool.
TEST_F(WorldToolsTest, SceneToolRecordsOfAnySizeFillTheTable)
{
    for (int32_t size : { 700, 1056, 1100 }) {
        SCOPED_TRACE(size);
        Bytes b;
        for (int i = 0; i < 2; ++i) {
            Bytes r;
            r.put(uint8_t(0)).put(uint8_t(0)).put(uint8_t(0)).zeros(1).put(int32_t(1));
            r.f3(10.0f * float(i), 0, 0).f3(90, 0, 180).zeros(2);
            r.text(i == 0 ? "tools/tool_0007.tol" : "tools/tool_0042.tol", 258);
            r.zeros(684 - r.size()).put(uint32_t(21)).put(uint32_t(22));
            r.zeros(944 - r.size()).put(uint64_t(0xDEADBEEF)); // a stale pointer from the editor
            if (r.size() > size_t(size)) {
                r.data.resize(size_t(size));
            } else {
                r.zeros(std::min<size_t>(size_t(size), sizeof(Tool)) - r.size());
                r.data.resize(size_t(size), 0xAB); // a longer record's tail is not ours
            }
            b.raw(r.data);
        }
        NumTools = 0;
        std::memset(&Tools[0], 0x55, 2 * sizeof(Tool)); // a previous level's bytes
        LoadSceneTools(b.data.data(), 2, size);
        ASSERT_EQ(NumTools, 2);
        EXPECT_EQ(Tools[0].toolId, kCrateTool);
        EXPECT_EQ(Tools[0].invalid, 0);
        EXPECT_NEAR(Tools[0].angles[0], 1.5707963f, 1e-6f);
        EXPECT_NEAR(Tools[0].angles[2], 3.1415927f, 1e-6f);
        EXPECT_EQ(Tools[0].ammoA, 21u);
        EXPECT_EQ(Tools[0].ammoB, 22u);
        EXPECT_EQ(Tools[0].actor, nullptr);
        EXPECT_EQ(Tools[1].position[0], 10.0f);
        EXPECT_EQ(Tools[1].toolId, 0); // no such tool file
        EXPECT_EQ(Tools[1].invalid, 1);
        EXPECT_EQ(Tools[0].drawAmount, 0.0f); // zeroed before the copy; nothing past 1056 bytes lands
        EXPECT_EQ(Tools[1].world[15], 0.0f);
    }
}

// The hero looking at a lying tool aims at it (or, looking a little past it, still finds it as the nearest one
// within 22 degrees); the use key then takes it onto the belt and out of the world.
TEST_F(WorldToolsTest, TheHeroAimsAtALyingItemAndPicksItUp)
{
    WriteText("tools/tools_mapping.txt", "[items]\ncrate = 7\n");
    LoadToolsMapping();
    WriteText("scripts/objects/weaponSettings.xml", "<Settings><SpecSubjects crate=\"1\"/></Settings>");
    ReleaseItemBelt();
    ItemBelt* belt = GetItemBelt();
    ASSERT_EQ(AddTool(kCrateTool, vector3(0, 50, 150), vector3(100, 100, 100)), 0);
    ASSERT_NE(Tools[0].actor, nullptr);

    struct Look {
        float x; // the look-at point's sideways offset 150 ahead of the eye
        int candidate;
    };
    for (const Look& look : { Look { 0, 0 }, Look { 30, 0 }, Look { 100, -1 } }) { // 0, about 11 and 34 degrees
        SCOPED_TRACE(look.x);
        const float eye[3] = { 0, 60, 0 }, at[3] = { look.x, 60, 150 };
        std::copy(eye, eye + 3, ViewPosition);
        std::copy(at, at + 3, CameraLookAt);
        belt->findToolInView();
        EXPECT_EQ(belt->toolCandidate, look.candidate);
    }

    CameraLookAt[0] = 0;
    game.m_useKeyPressed = 1;
    belt->updateInput();
    EXPECT_EQ(game.m_useKeyPressed, 0);
    const SpecObjSlot* entry = belt->findEntry("crate");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->count, 1);
    EXPECT_EQ(Tools[0].taken, 1);
    EXPECT_EQ(Tools[0].actor, nullptr);
    ReleaseItemBelt();
}

// The sample level places the pistol, the rifle and the knife with bodies in front of the hero, and after them
// three hand grenades, the launcher with six rockets, a fire bottle, a mine, a med-kit and the dart gun with three
// clips of darts round his start; the firearms lie with more rounds than a clip.
class SampleWorldToolsTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1; // the physics world of the level start
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        ReleaseNakModels();
        NumTools = 0;
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    uint8_t m_savedPhysics = 0;
};

TEST_F(SampleWorldToolsTest, TheSampleLevelsToolsLieWithBodies)
{
    UseRepositoryData();
    EnumerateTools(); // the program's start-up scan
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    const struct {
        int32_t id, count;
        uint32_t ammo;
    } tools[] = { { 12, 1, 36 }, { 25, 1, 90 }, { 5, 1, 0 }, { 60, 3, 3 }, { 35, 1, 6 }, { 41, 1, 2 }, { 65, 1, 0 },
        { 75, 1, 0 }, { 45, 1, 24 } };
    ASSERT_EQ(NumTools, int32_t(std::size(tools)));
    for (size_t i = 0; i < std::size(tools); ++i) {
        SCOPED_TRACE(i);
        const int32_t id = tools[i].id;
        EXPECT_EQ(Tools[i].toolId, id);
        EXPECT_EQ(Tools[i].invalid, 0);
        EXPECT_EQ(Tools[i].ammoA, tools[i].ammo);
        EXPECT_EQ(Tools[i].count, tools[i].count);
        // All within a pick-up's reach (250 from the eye) of the start.
        EXPECT_LT(std::hypot(Tools[i].position[0] - 200.0f, Tools[i].position[2] - 200.0f), 200.0f);
        // Each weapon's mesh has its collider: the tool gets its body at the level start, where the scene put it.
        const ToolDesc* d = GetToolDesc(id);
        ASSERT_NE(d, nullptr);
        const Mesh* mesh = GetMesh(d->modelSlot);
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->colliderCount > 0 || mesh->hasCollisionMesh);
        ASSERT_NE(Tools[i].actor, nullptr);
        const phys::Vec3 at = Tools[i].actor->getGlobalPosition();
        EXPECT_NEAR(at.x * 100.0f, Tools[i].position[0], 0.5f);
        EXPECT_NEAR(at.z * 100.0f, Tools[i].position[2], 0.5f);
    }
    const Person* soldier = GetPerson(1);
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->toolState.toolId, 25); // the rifle in hand
}

} // namespace
