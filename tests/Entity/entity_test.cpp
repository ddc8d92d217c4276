/*
 * Tests how entities are built over person records, filled from XML descriptions, enabled, updated
 * and relinked. Most tests write description files into a data folder, put records into the global
 * person table, attach a CEntityManager and read back slots, groups and RPG parameters; a few
 * build a CEntity directly on one record. Models, PersonCount, MainHeroIndex and AiDistance are
 * globals, so a test sets the table and hero index before it attaches a manager. The test owns the
 * person records and the table holds plain pointers to them, so the records have to outlive the
 * manager.
 */
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CData.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/console_vars.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// Lists the filled slots in ascending order, so a test can compare the whole layout with one
// literal list; a missing and an extra ability both show up.
std::vector<int> SlotsOf(const CEntity& entity)
{
    std::vector<int> slots;
    for (int slot = 0; slot < kAbilitySlotCount; ++slot)
        if (entity.GetAbility(slot))
            slots.push_back(slot);
    return slots;
}

// Reads an RPG parameter through a possibly null entity. A missing entity or RPG ability yields
// -12345, a value no test expects, so the check fails with a readable number instead of crashing.
float Param(const CEntity* entity, int index)
{
    const auto* rpg = entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg ? rpg->GetParamFloat(index) : -12345.0f;
}

// A brain registered under a test name, so that descriptions can load it.
class NamedTestBrain : public CBrain {
public:
    // The node is ignored; the parameter is there so that the class can be made through
    // CreateFromDescription like a brain loaded from a file.
    explicit NamedTestBrain(XmlNode*)
        : CBrain(77, "NamedTestBrain")
    { }
};
// Registers during static initialisation, before a test runs, so a "TestBrain" element inside
// "BrainAb" can be turned into a NamedTestBrain by the brain factory.
const CFactoryRegistration<CBrain> g_testBrain(
    GetBrainFactory(), "TestBrain", &CreateFromDescription<CBrain, NamedTestBrain>);

// Fixture that owns the person records behind the global table. A manager declared in a test body
// is destroyed before these members are, so its entities do not outlast their persons.
class EntityManagerTest : public ::testing::Test {
protected:
    // AiDistance is global and the update test lowers it to 50; without the reset, later tests
    // would run with that cut still in force.
    void TearDown() override { AiDistance = FLT_MAX; }

    // Puts the records into the person table; the first one is the main hero (a party member).
    void Table(std::vector<std::unique_ptr<Person>> persons)
    {
        // The move destroys the records of an earlier call while Models still points to them, so a
        // manager attached to the old table must be gone by now. The loop below then overwrites
        // those entries.
        m_persons = std::move(persons);
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        // Entries past the new size are not cleared; PersonCount alone marks where the valid part
        // of Models ends.
        PersonCount = int(m_persons.size());
    }
    // Takes a table index and dereferences it directly, so it must not be used for a slot that was
    // filled with nullptr.
    Person& At(int i) { return *m_persons[size_t(i)]; }

    DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
};

} // namespace

TEST_F(EntityManagerTest, AttachGivesEntitiesToAiPersonsAndThePlayer)
{
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/hero.per"));
    persons.push_back(MakePerson("persons/soldier.per"));
    persons.push_back(MakePerson("persons/civilian.per"));
    persons.push_back(nullptr); // a slot never allocated
    persons.push_back(MakePerson("persons/guard.per"));
    persons[0]->partyMember = 1;
    persons[0]->relationClass = 0; // the player gets its entity whatever its class
    // This class is what keeps person 2 without an entity; its record must also stay untouched,
    // which the last check of the test confirms.
    persons[2]->relationClass = 11;
    Table(std::move(persons));
    MainHeroIndex = 0;

    CEntityManager em(PersonCount);
    em.Attach(Models);
    // Five table entries give three entities: 0 is the player, 1 and 4 are NPCs, 2 is ruled out by
    // its class and 3 is null.
    ASSERT_EQ(em.GetActiveCount(), 3);
    EXPECT_EQ(em.GetActiveEntity(0), em.GetPlayer());
    EXPECT_EQ(em.GetActiveEntity(1), em.GetEntity(1));
    // The two lookups count differently. GetActiveEntity uses a gapless list, while GetEntity uses
    // the person's table index, so active entity 2 is the one at table index 4.
    EXPECT_EQ(em.GetActiveEntity(2), em.GetEntity(4));
    EXPECT_EQ(em.GetActiveEntity(3), nullptr);
    EXPECT_EQ(em.GetEntity(2), nullptr);
    EXPECT_EQ(em.GetEntity(3), nullptr);
    EXPECT_EQ(em.GetEntity(-1), nullptr);
    // The table has five entries, so 4 is the last valid index and 5 is the first one past the
    // end.
    EXPECT_EQ(em.GetEntity(5), nullptr);

    const CEntity* player = em.GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsPlayer());
    // The player has slot 5 and lacks 1, 2, 6 and 7; the NPC below has those four and lacks 5.
    // Changing which abilities either kind receives means changing these lists.
    EXPECT_EQ(SlotsOf(*player), (std::vector<int> { 0, 3, 4, 5, 8, 9 }));
    const CEntity* npc = em.GetEntity(1);
    EXPECT_EQ(SlotsOf(*npc), (std::vector<int> { 0, 1, 2, 3, 4, 6, 7, 8, 9 }));
    EXPECT_EQ(npc->GetManager(), &em);
    EXPECT_EQ(npc->GetName(), "soldier");
    // The path is derived from the person file name even though this test writes no such
    // description.
    EXPECT_EQ(npc->GetDescriptionPath(), "persons/soldier.xml");
    EXPECT_TRUE(npc->IsEnabled());
    // The person record is under entity control now.
    EXPECT_EQ(At(1).entityDriven, 1);
    EXPECT_EQ(At(1).aiControlOff, 1);
    EXPECT_EQ(At(1).aiControlOffB, 1);
    EXPECT_EQ(At(1).bumpFlag, 1);
    EXPECT_EQ(At(1).canReload, 1);
    EXPECT_EQ(At(2).entityDriven, 0);
}

TEST_F(EntityManagerTest, AttachWithoutMainHeroOrTableLeavesNoPlayer)
{
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/soldier.per"));
    persons.push_back(nullptr);
    Table(std::move(persons));
    // Each index fails to name a person in another way: -1 is negative, 1 is a null entry, 2 is
    // just past a table of two, and 160 is far past it. The soldier still gets its entity each
    // time.
    for (int hero : { -1, 1, 2, 160 }) {
        MainHeroIndex = hero;
        CEntityManager em(PersonCount);
        em.Attach(Models);
        EXPECT_EQ(em.GetPlayer(), nullptr) << hero;
        EXPECT_EQ(em.GetActiveCount(), 1) << hero;
    }
    CEntityManager em(2);
    // A null table is accepted and gives no entities, although the manager was made for two.
    em.Attach(nullptr);
    EXPECT_EQ(em.GetActiveCount(), 0);
}

TEST_F(EntityManagerTest, PersonNotInPlayGetsOnlyItsAnimationUntilEnabled)
{
    std::vector<std::unique_ptr<Person>> persons;
    // Two different reasons for not being in play: this person is created that way, the next one
    // is excluded through its record. Both must end up with the same reduced entity.
    persons.push_back(MakePerson("persons/sleeper.per", 0.0f, false));
    persons.push_back(MakePerson("persons/excluded.per"));
    persons[1]->excluded = 1;
    Table(std::move(persons));

    CEntityManager em(PersonCount);
    em.Attach(Models);
    for (int slot : { 0, 1 }) {
        CEntity* entity = em.GetEntity(slot);
        ASSERT_NE(entity, nullptr);
        EXPECT_FALSE(entity->IsEnabled());
        // The entity exists while disabled, but holds just the animation ability, and that one is
        // already initialised.
        ASSERT_EQ(SlotsOf(*entity), std::vector<int> { kAnimationSlot });
        EXPECT_TRUE(entity->GetAbility(kAnimationSlot)->IsInitialised());
    }
    EXPECT_EQ(At(1).enabled, 0); // an excluded person is not enabled

    CEntity* entity = em.GetEntity(0);
    const CAbility* animation = entity->GetAbility(kAnimationSlot);
    // Enabling fills the slots that were still empty and leaves the existing animation ability in
    // place, so pointers to it stay valid. Every filled slot then has to be both initialised and
    // enabled.
    entity->Enable();
    EXPECT_TRUE(entity->IsEnabled());
    EXPECT_EQ(SlotsOf(*entity), (std::vector<int> { 0, 1, 2, 3, 4, 6, 7, 8, 9 }));
    EXPECT_EQ(entity->GetAbility(kAnimationSlot), animation); // kept, not made again
    for (int slot : SlotsOf(*entity)) {
        EXPECT_TRUE(entity->GetAbility(slot)->IsInitialised()) << slot;
        EXPECT_TRUE(entity->GetAbility(slot)->IsEnabled()) << slot;
    }

    entity->Disable();
    EXPECT_FALSE(entity->IsEnabled());
    for (int slot : SlotsOf(*entity))
        EXPECT_FALSE(entity->GetAbility(slot)->IsEnabled()) << slot;
    entity->Disable(); // a second time changes nothing
    // Switching one ability on by hand makes a repeated Disable visible: if it walked the
    // abilities again, this one would be off afterwards. The lines after it test a repeated Enable
    // the same way, with the ability switched off by hand.
    entity->GetAbility(kRpgSlot)->Enable();
    entity->Disable();
    EXPECT_TRUE(entity->GetAbility(kRpgSlot)->IsEnabled());
    entity->Enable();
    entity->GetAbility(kRpgSlot)->Disable();
    entity->Enable(); // already enabled: nothing
    EXPECT_FALSE(entity->GetAbility(kRpgSlot)->IsEnabled());
}

TEST_F(EntityManagerTest, UpdateRunsMaskedSlotsEntityByEntityWithinTheDistance)
{
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/hero.per"));
    // The two persons straddle the later cut of 50 m: 5000 is exactly on it and 5000.01 just past.
    // Floats of this size are about 0.0005 apart, so the two values stay distinct.
    persons.push_back(MakePerson("persons/a.per", 5000.0f));
    persons.push_back(MakePerson("persons/b.per", 5000.01f));
    persons[0]->partyMember = 1;
    Table(std::move(persons));
    MainHeroIndex = 0;
    CEntityManager em(PersonCount);
    em.Attach(Models);

    Journal journal;
    // Every slot of both NPCs gets a probe labelled with entity letter and slot number, such as
    // "A0" or "B9". The player keeps its real abilities and so adds nothing to the journal.
    for (int i = 1; i <= 2; ++i)
        for (int slot = 0; slot < kAbilitySlotCount; ++slot)
            em.GetEntity(i)->SetAbility(
                slot, new ProbeAbility(&journal, std::string(1, char('A' + i - 1)) + std::to_string(slot)));

    // Bit n of the mask selects slot n: 0x365 is 11 0110 0101 in binary, which means slots 0, 2,
    // 5, 6, 8 and 9. The expected order shows that all selected slots of A run before the first of
    // B.
    em.Update(0x365);
    EXPECT_EQ(journal.lines,
        (std::vector<std::string> { "A0", "A2", "A5", "A6", "A8", "A9", "B0", "B2", "B5", "B6", "B8", "B9" }));

    // Masks 2, 8 and 16 select slots 1, 3 and 4 alone. Adding 1 to the literal's pointer skips its
    // letter, so "A3" becomes "3" and the second expected line is "B3".
    for (const auto& step : { std::pair { 2u, "A1" }, std::pair { 8u, "A3" }, std::pair { 16u, "A4" } }) {
        journal.lines.clear();
        em.Update(step.first);
        EXPECT_EQ(journal.lines, (std::vector<std::string> { step.second, std::string("B") + (step.second + 1) }));
    }

    // 50 m: A stands exactly 5000 cm away and is updated, B just beyond is not.
    AiDistance = 50.0f;
    journal.lines.clear();
    em.Update(1u << kRpgSlot);
    EXPECT_EQ(journal.lines, std::vector<std::string> { "A0" });
    journal.lines.clear();
    em.GetEntity(2)->UpdateAbilities(1u << kRpgSlot); // the cut is the entity update's, not the abilities'
    EXPECT_EQ(journal.lines, std::vector<std::string> { "B0" });
}

TEST_F(EntityManagerTest, ResetEmptiesTheSlotVector)
{
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/hero.per"));
    persons.push_back(MakePerson("persons/a.per"));
    Table(std::move(persons));
    MainHeroIndex = 0;
    CEntityManager em(PersonCount);
    em.Attach(Models);
    ASSERT_EQ(em.GetActiveCount(), 2);
    // Reset drops the slots themselves, not just the entities in them, so the slot count goes to 0
    // and even index 0 is then out of range.
    em.Reset();
    EXPECT_EQ(em.GetSlotCount(), 0);
    EXPECT_EQ(em.GetActiveCount(), 0);
    EXPECT_EQ(em.GetPlayer(), nullptr);
    EXPECT_EQ(em.GetEntity(0), nullptr);
}

TEST(CEntityDescription, PathAndNameFromThePersonFile)
{
    DataFolder data;
    // The name part starts after the last slash, or after the last backslash if there is no slash,
    // and ends at its first dot: "a.b.per" gives "a". Dots in a folder such as "dir.v2" are left
    // alone. A descriptionName, where a row gives one, is used unchanged as both path and name,
    // with no extension added to "boss".
    const struct {
        const char* personFile;
        const char* descriptionName;
        const char* path;
        const char* name;
    } cases[] = {
        { "persons/soldier.per", "", "persons/soldier.xml", "soldier" },
        { "folder\\a.b.per", "", "folder\\a.xml", "a" },
        { "x.per", "", "x.xml", "x" },
        { "persons/noext", "", "persons/noext.xml", "noext" },
        { "dir.v2/sub\\b.per", "", "dir.v2/sub\\b.xml", "sub\\b" }, // the last slash wins over a backslash
        { "persons/soldier.per", "persons/custom.xml", "persons/custom.xml", "persons/custom.xml" },
        { "persons/soldier.per", "boss", "boss", "boss" },
    };
    for (const auto& c : cases) {
        auto person = MakePerson(c.personFile);
        std::strncpy(person->descriptionName, c.descriptionName, sizeof(person->descriptionName) - 1);
        const CEntity entity(person.get(), 0);
        EXPECT_EQ(entity.GetDescriptionPath(), c.path) << c.personFile;
        EXPECT_EQ(entity.GetName(), c.name) << c.personFile;
    }
}

// Own description, then the player's fixed file, then the scene-local file: a later value wins, the group
// only changes where a root carries one, and brains load once for NPCs but from every file for the player.
TEST_F(EntityManagerTest, DescriptionsApplyInOrderOwnPlayerSceneLocal)
{
    // Each file sets fewer values than the one before, so the result tells which file supplied
    // what. The player's HP goes 11, 22, 44, maxHP stops at 222 from the second file, and Armor
    // stays 7 from the first.
    m_data.Write("persons/hero.xml",
        R"(<hero group="1"><RpgAb HP="11" maxHP="111" Armor="7"/><BrainAb><TestBrain/></BrainAb></hero>)");
    m_data.Write(
        "persons/mhero.xml", R"(<player><RpgAb HP="22" maxHP="222"/><BrainAb><TestBrain/></BrainAb></player>)");
    m_data.Write("persons/soldier.xml",
        R"(<npc group="3"><RpgAb HP="33" maxHP="333"/><BrainAb><TestBrain/></BrainAb>)"
        R"(<Data><fatality marker="m"/></Data></npc>)");
    m_data.Write("levels/one/hero_local.xml", R"(<x><RpgAb HP="44"/><BrainAb><TestBrain/></BrainAb></x>)");
    m_data.Write("levels/one/soldier_local.xml", R"(<x><RpgAb HP="55"/><BrainAb><TestBrain/></BrainAb></x>)");
    // The element is never closed, so parsing fails. Its root does carry a group, which makes it
    // visible if any part of the broken file were applied.
    m_data.Write("levels/one/bad.xml", R"(<x group="abc">)");

    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/hero.per"));
    persons.push_back(MakePerson("persons/soldier.per"));
    persons.push_back(MakePerson("persons/soldier.per"));
    persons[0]->partyMember = 1;
    // Only the file name is stored here; it is looked up in the folder of the scene path given to
    // Attach, which is "levels/one".
    std::strcpy(persons[0]->sceneDescription, "hero_local.xml");
    std::strcpy(persons[1]->sceneDescription, "soldier_local.xml");
    std::strcpy(persons[2]->sceneDescription, "bad.xml");
    Table(std::move(persons));
    MainHeroIndex = 0;

    CEntityManager em(PersonCount);
    em.Attach(Models, "levels/one/sample.scn");

    const CEntity* player = em.GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetName(), "player");
    EXPECT_EQ(player->GetDescriptionPath(), "persons/mhero.xml");
    EXPECT_FLOAT_EQ(Param(player, kRpgHP), 44.0f);
    EXPECT_FLOAT_EQ(Param(player, kRpgMaxHP), 222.0f);
    EXPECT_FLOAT_EQ(Param(player, kRpgArmor), 7.0f);
    EXPECT_EQ(player->GetGroup(), 1);
    EXPECT_EQ(player->GetAbility<CBrainAb>(kBrainSlot)->GetBrains().size(), 3u); // own, mhero, scene-local
    ASSERT_NE(player->GetDescription(), nullptr);
    // The path reported above is that of the player's fixed file, while the tree still has the
    // root of persons/hero.xml, so the two do not describe the same file.
    EXPECT_EQ(player->GetDescription()->name, "hero"); // the kept tree stays the own one

    const CEntity* npc = em.GetEntity(1);
    EXPECT_FLOAT_EQ(Param(npc, kRpgHP), 55.0f);
    EXPECT_FLOAT_EQ(Param(npc, kRpgMaxHP), 333.0f);
    EXPECT_EQ(npc->GetGroup(), 3); // the scene-local root has no group
    // Both of the soldier's files list a brain, yet only one is loaded, unlike the player's three
    // from three files.
    EXPECT_EQ(npc->GetAbility<CBrainAb>(kBrainSlot)->GetBrains().size(), 1u);
    // The scene-local file has no "Data": the records were read again from it and are gone.
    EXPECT_EQ(npc->GetData()->Find(1), nullptr);

    const CEntity* other = em.GetEntity(2);
    EXPECT_FLOAT_EQ(Param(other, kRpgHP), 33.0f); // a broken scene-local file changes nothing
    ASSERT_NE(other->GetData()->Find(1), nullptr);
    EXPECT_EQ(other->GetGroup(), 3);
}

// The scene-local file name comes from the scene file: it never reaches a file outside the data folder.
TEST_F(EntityManagerTest, SceneLocalDescriptionsOutsideTheDataFolderAreNotRead)
{
    testing_support::TempDir elsewhere;
    testing_support::WriteFile(elsewhere / "evil.xml", R"(<x><RpgAb HP="66"/></x>)");
    m_data.Write("persons/a.xml", R"(<npc><RpgAb HP="40"/></npc>)");
    m_data.Write("levels/one/near.xml", R"(<x><RpgAb HP="50"/></x>)");
    // Builds a relative path up to the root and down again. Two steps leave "levels/one", then one
    // step is added per slash in the current directory: for "/tmp/d" that makes four in all. The
    // leading slash of the other folder is dropped so that its path can be appended.
    std::string climb = "../../";
    for (char c : std::filesystem::current_path().string())
        if (c == '/')
            climb += "../";
    climb += elsewhere.path().substr(1) + "evil.xml";
    std::string backslashed = elsewhere / "evil.xml";
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    // The first row shows that a plain name next to the scene is read and gives 50. The other rows
    // expect 40, the value from the person's own description.
    const struct {
        std::string file;
        float hp;
    } cases[] = { { "near.xml", 50.0f }, { elsewhere / "evil.xml", 40.0f }, { backslashed, 40.0f }, { climb, 40.0f },
        { "..\\..\\persons\\a.xml", 40.0f }, { std::string(200, 'x') + ".xml", 40.0f } };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Person>> persons;
        persons.push_back(MakePerson("persons/a.per"));
        // The names vary in length and one has 204 characters, so the copy is bounded by the
        // field's size and always terminated.
        std::snprintf(persons[0]->sceneDescription, sizeof(persons[0]->sceneDescription), "%s", c.file.c_str());
        Table(std::move(persons));
        // With no main hero the person is handled as an NPC, so the player's fixed description
        // cannot affect the HP being compared.
        MainHeroIndex = -1;
        CEntityManager em(PersonCount);
        em.Attach(Models, "levels/one/sample.scn");
        EXPECT_FLOAT_EQ(Param(em.GetEntity(0), kRpgHP), c.hp) << c.file.substr(0, 60);
    }
}

TEST_F(EntityManagerTest, GroupThatIsNotANumberIsMinusOne)
{
    m_data.Write("persons/a.xml", R"(<npc group="abc"/>)");
    m_data.Write("persons/b.xml", R"(<npc group=""/>)");
    m_data.Write("persons/c.xml", R"(<npc group="12"/>)");
    auto a = MakePerson("persons/a.per");
    auto b = MakePerson("persons/b.per");
    auto c = MakePerson("persons/c.per");
    auto d = MakePerson("persons/missing.per");
    // These entities are built without a manager, so the group comes from the person's own
    // description alone. Text and an empty attribute both give -1, the same value as a missing
    // file.
    EXPECT_EQ(CEntity(a.get(), 0).GetGroup(), -1);
    EXPECT_EQ(CEntity(b.get(), 0).GetGroup(), -1);
    EXPECT_EQ(CEntity(c.get(), 0).GetGroup(), 12);
    // A person without a description file still gets a usable entity: no tree, the name taken from
    // the person file, and RPG values from the constructor.
    const CEntity missing(d.get(), 0);
    EXPECT_EQ(missing.GetGroup(), -1);
    EXPECT_EQ(missing.GetDescription(), nullptr);
    EXPECT_EQ(missing.GetName(), "missing");
    EXPECT_FLOAT_EQ(Param(&missing, kRpgHP), 100.0f); // constructor defaults
}

TEST_F(EntityManagerTest, RpgConsoleCommandReappliesTheKeptDescription)
{
    m_data.Write("persons/a.xml", R"(<npc><RpgAb HP="40"/></npc>)");
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/a.per"));
    persons.push_back(MakePerson("persons/missing.per"));
    Table(std::move(persons));
    CEntityManager em(PersonCount);
    em.Attach(Models);
    auto* rpg = em.GetEntity(0)->GetAbility<CRpgAb>(kRpgSlot);
    // Both HP values are moved away from what loading gave, so the reload has something to undo:
    // the first returns to 40 from its kept tree, and the second stays at 2.
    rpg->SetParamFloat(kRpgHP, 1.0f);
    em.GetEntity(1)->GetAbility<CRpgAb>(kRpgSlot)->SetParamFloat(kRpgHP, 2.0f);
    em.ReloadRpgParams();
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 40.0f);
    EXPECT_FLOAT_EQ(Param(em.GetEntity(1), kRpgHP), 2.0f); // no description: untouched
}

TEST(SampleDescriptions, SampleLevelPersonsBecomeEntitiesFromTheShippedFiles)
{
    testing_support::ScopedCurrentDir cwd(testing_support::RepoDataDir());
    // This test does not use the fixture, so it clears the person table and file system itself,
    // both before switching to the sample data and at the end.
    DataFolder::ClearPersonTable();
    DestroyFileSystem();
    std::vector<std::unique_ptr<Person>> persons;
    for (const char* file : { "persons/hero.per", "persons/soldier.per", "persons/worker.per", "persons/terminal.per" })
        persons.push_back(MakePerson(file));
    persons[0]->partyMember = 1;
    for (size_t i = 0; i < persons.size(); ++i)
        Models[i] = persons[i].get();
    PersonCount = int(persons.size());
    MainHeroIndex = 0;
    {
        // The inner block destroys the manager and its entities before the person table and the
        // file system are torn down.
        CEntityManager em(PersonCount);
        em.Attach(Models);
        ASSERT_EQ(em.GetActiveCount(), 4);
        const CEntity* player = em.GetPlayer();
        EXPECT_EQ(player->GetName(), "player");
        EXPECT_EQ(player->GetGroup(), 0);
        // Parameters without a constant in this test are found by their name in the description,
        // which FindRpgParam turns into an index.
        EXPECT_FLOAT_EQ(Param(player, FindRpgParam("PL_FwdSpeed")), 4.0f);
        EXPECT_FLOAT_EQ(Param(player, FindRpgParam("CC_CapHeight")), 0.9f);

        const CEntity* soldier = em.GetEntity(1);
        EXPECT_EQ(soldier->GetGroup(), 2);
        EXPECT_FLOAT_EQ(Param(soldier, kRpgHP), 80.0f);
        EXPECT_FLOAT_EQ(Param(soldier, kRpgRagdollLifeTime), FLT_MAX);
        EXPECT_FLOAT_EQ(Param(soldier, kRpgLightIncr), 1.5f);
        ASSERT_NE(soldier->GetData()->Find(1), nullptr);
        ASSERT_NE(soldier->GetData()->Find(2), nullptr);

        EXPECT_EQ(em.GetEntity(2)->GetGroup(), 3);
        EXPECT_FLOAT_EQ(Param(em.GetEntity(2), kRpgHP), 40.0f);
        EXPECT_EQ(em.GetEntity(3)->GetGroup(), -1);
        EXPECT_EQ(em.GetEntity(3)->GetName(), "terminal");
        // Sets are looked up by entity name, so the hero's are found under "player" and not under
        // its file name "hero".
        for (const char* name : { "player", "soldier", "worker", "terminal" })
            EXPECT_NE(GetAudioHelper().FindSets(name), nullptr) << name;
    }
    DataFolder::ClearPersonTable();
    DestroyFileSystem();
}

TEST_F(EntityManagerTest, LateEnabledEntityLoadsItsNewAbilitiesFromItsOwnDescriptionOnly)
{
    m_data.Write("persons/late.xml", R"(<npc><RpgAb HP="10"/></npc>)");
    // Group and HP are both set here so that the two can be told apart: the group is taken over
    // during Attach, but the RPG ability does not exist yet and cannot receive the 20.
    m_data.Write("levels/l/late_local.xml", R"(<x group="5"><RpgAb HP="20"/></x>)");
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/late.per", 0.0f, false));
    std::strcpy(persons[0]->sceneDescription, "late_local.xml");
    Table(std::move(persons));
    CEntityManager em(PersonCount);
    // The scene path mixes both separators. The group of 5 below shows that the folder was still
    // worked out correctly and the local file found.
    em.Attach(Models, "levels\\l/scene.scn");
    CEntity* entity = em.GetEntity(0);
    EXPECT_EQ(entity->GetGroup(), 5);
    EXPECT_EQ(entity->GetAbility(kRpgSlot), nullptr);
    entity->Enable();
    // Enable creates the RPG ability and loads it from the person's own file, giving 10; the
    // scene-local 20 is not applied again.
    EXPECT_FLOAT_EQ(Param(entity, kRpgHP), 10.0f);
}

TEST_F(EntityManagerTest, RelinkRefusesASavedSlotWithoutPerson)
{
    std::vector<std::unique_ptr<Person>> persons;
    persons.push_back(MakePerson("persons/a.per"));
    Table(std::move(persons));
    auto stray = MakePerson("persons/stray.per");
    // With one person in the table only slot 0 is valid. A refused Relink must leave the entity's
    // old person pointer as it was, so the caller can still use it after a false result.
    for (int slot : { -1, 1, 160, 100000 }) {
        CEntity entity(stray.get(), slot);
        EXPECT_FALSE(entity.Relink()) << slot;
        EXPECT_EQ(entity.GetPerson(), stray.get()) << slot;
    }
    // The entity starts on the stray record but carries slot 0, so Relink succeeds and swaps its
    // pointer for the table's current person at that index.
    CEntity entity(stray.get(), 0);
    EXPECT_TRUE(entity.Relink());
    EXPECT_EQ(entity.GetPerson(), Models[0]);
}
