#include "Entity/Ability/InventoryAb.h"
#include "Entity/CEntity.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// The tools the test knows: "pistol" 7 (uses ammunition), "knife" 9 (does not); every drop is recorded.
struct Drop {
    int tool;
    vector3 position;
    int ammo = -1; // -1: left as the tool has it
};
std::vector<Drop> Drops;
bool TableFull = false;

int NameToId(const std::string& name)
{
    return name == "pistol" ? 7 : name == "knife" ? 9 : -1;
}
int Add(int id, const vector3& position, const vector3& velocity)
{
    EXPECT_EQ(velocity, vector3(100.0f, 100.0f, 100.0f));
    if (TableFull || id == -1)
        return -1;
    Drops.push_back({ id, position });
    return int(Drops.size()) - 1;
}
bool UsesAmmo(int id, bool secondary)
{
    EXPECT_FALSE(secondary);
    return id == 7;
}
void SetAmmo(int index, int ammo)
{
    Drops.at(size_t(index)).ammo = ammo;
}

class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InventoryTools() = { &NameToId, &Add, &UsesAmmo, &SetAmmo };
        Drops.clear();
        TableFull = false;
        m_person = MakePerson("soldier", 0.0f, false);
        m_person->bonePoints[2] = vector3(10.0f, 170.0f, -5.0f);
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        m_entity->SetAbility(kInventorySlot, new CInventoryAb());
    }
    void TearDown() override { ResetInventoryTools(); }
    CInventoryAb& Inventory() { return *m_entity->GetAbility<CInventoryAb>(kInventorySlot); }
    // Applies a description whose "InventoryAb" holds one attribute per (name, value) pair.
    void Describe(std::initializer_list<std::pair<const char*, const char*>> items)
    {
        XmlNode root("Entity");
        XmlNode* inventory = root.AddChild("InventoryAb");
        for (const auto& [name, value] : items)
            inventory->AddAttribute(name, value);
        m_entity->Load(&root);
    }
    // The draws a seed gives, in order.
    static std::vector<int> Draws(uint32_t seed, int n)
    {
        GameSrand(seed);
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(GameRand());
        GameSrand(seed);
        return out;
    }

    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
};

} // namespace

TEST_F(InventoryTest, DescriptionGivesOneEntryPerAttributeAndANewOneReplacesIt)
{
    Describe({ { "Pistol", "1 50 12" }, { "knife", "2 100" } });
    ASSERT_EQ(Inventory().GetEntries().size(), 2u);
    EXPECT_EQ(Inventory().GetEntries()[0].item, "Pistol");
    ASSERT_EQ(Inventory().GetEntries()[0].values.size(), 3u);
    EXPECT_EQ(Inventory().GetEntries()[0].values[2].intValue, 12);

    XmlNode bare("Entity");
    m_entity->Load(&bare);
    EXPECT_TRUE(Inventory().GetEntries().empty());
    m_entity->Load(nullptr);
    EXPECT_TRUE(Inventory().GetEntries().empty());
}

TEST_F(InventoryTest, TriesDrawTheirOwnNumbersAndDropByChanceWithAmmunition)
{
    // Seed 1 draws 41, 18467, 6334, 26500, 19169: as percentages 0.125, 56.358, 19.33, 80.87, 58.50.
    const std::vector<int> draws = Draws(1, 6);
    ASSERT_EQ(std::vector<int>(draws.begin(), draws.begin() + 5), (std::vector<int> { 41, 18467, 6334, 26500, 19169 }));
    struct Case {
        const char* name;
        const char* value;
        bool full; // the world tool table is full
        int tries; // random numbers drawn
        int drops;
        int ammo;
    };
    const Case cases[] = {
        { "pistol", "3 100", false, 3, 3, -1 }, // no ammunition given: the tool keeps its own
        { "PISTOL", "1 50 12", false, 1, 1, 12 }, // capitals find the lower-case name
        { "pistol", "2 50 0", false, 2, 1, -1 }, // ammunition 0 is not written
        { "pistol", "2.9 56.4", false, 2, 2, -1 }, // count cut to 2; 56.358 is below 56.4
        { "pistol", "2 56.3", false, 2, 1, -1 }, // ... and above 56.3
        { "knife", "1 50 12", false, 1, 1, -1 }, // a tool without ammunition takes none
        { "pistol", "4 0", false, 4, 0, -1 }, // a chance of 0 never drops
        { "pistol", "1", false, 0, 0, -1 }, // fewer than two tokens: no try
        { "rifle", "2 100", false, 2, 0, -1 }, // no such tool
        { "pistol", "2 100 5", true, 2, 0, -1 }, // a failed drop sets no ammunition and the loop goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        Drops.clear();
        TableFull = c.full;
        Describe({ { c.name, c.value } });
        GameSrand(1);
        Inventory().DropItems();
        EXPECT_EQ(GameRand(), draws[size_t(c.tries)]); // each try drew one number, nothing else did
        EXPECT_EQ(int(Drops.size()), c.drops);
        for (const Drop& d : Drops) {
            EXPECT_EQ(d.position, m_person->bonePoints[2]); // at the head
            EXPECT_EQ(d.ammo, c.ammo);
        }
    }
}

TEST_F(InventoryTest, ChanceOfHundredFailsOnlyOnTheLargestDraw)
{
    uint32_t seed = 0;
    for (;; ++seed) {
        GameSrand(seed);
        if (GameRand() == kGameRandMax)
            break;
    }
    for (const auto& [value, drops] : { std::pair { "1 100", 0 }, std::pair { "1 100.01", 1 } }) {
        SCOPED_TRACE(value);
        Drops.clear();
        Describe({ { "pistol", value } });
        GameSrand(seed);
        Inventory().DropItems();
        EXPECT_EQ(int(Drops.size()), drops);
    }
}
