/*
 * Checks how entity data is read from XML: fatality records that CDataContainer groups by number,
 * and the weighted sound sets of AudioHelper. Parse turns literal text into a tree by way of a
 * temporary file, and Weights builds entry lists for the choice function. The last test goes
 * through the shared audio helper, so it destroys that helper first and last, and it must write
 * the description file before it makes the entities that read it.
 */
#include "Entity/CData.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// Locals are destroyed in reverse order, so the former working folder is back before the temporary
// one goes. The tree outlives both, and the caller owns it.
std::unique_ptr<XmlNode> Parse(const std::string& text)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "d.xml", text);
    // Read from inside the folder: the file system opens nothing outside the working and user data folders.
    testing_support::ScopedCurrentDir cwd(dir.path());
    return LoadXmlFile("d.xml");
}

// Each entry bears the same name, so position and weight alone can decide which one is chosen.
std::vector<AudioHelper::Entry> Weights(std::initializer_list<int> weights)
{
    std::vector<AudioHelper::Entry> entries;
    for (int w : weights)
        entries.push_back({ "s", w });
    return entries;
}

} // namespace

TEST(CDataContainer, RecordsByTypeInDocumentOrder)
{
    // Records of two kinds are interleaved, and the capitalised Fatality must be passed over
    // because element names are matched by case.
    const auto tree = Parse(R"(<e><Data>)"
                            R"(<npc_fatality marker="m1" distance="1.5" id_self_anim="grab" id_player_anim="7"/>)"
                            R"(<fatality marker="f" tool_name="knife" distance="2" id_self_anim="fall")"
                            R"( id_player_anim="12" angle_incr="90" angle="30" bone_name="Bip01 Head")"
                            R"( view_angle="45" player_dir_incr="x"/>)"
                            R"(<Fatality marker="skipped"/><npc_fatality marker="m2"/></Data></e>)");
    CDataContainer data;
    data.Load(tree.get());
    const auto* fatalities = data.Find(1);
    ASSERT_NE(fatalities, nullptr);
    ASSERT_EQ(fatalities->size(), 1u);
    const auto* f = dynamic_cast<const CData_Fatality*>(fatalities->front());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->marker, "f");
    EXPECT_EQ(f->toolName, "knife");
    EXPECT_FLOAT_EQ(f->distance, 2.0f);
    EXPECT_EQ(f->selfAnimation, "fall");
    EXPECT_EQ(f->playerAnimation, 12);
    EXPECT_FLOAT_EQ(f->angleIncrement, 90.0f);
    EXPECT_FLOAT_EQ(f->angle, 30.0f);
    EXPECT_EQ(f->boneName, "Bip01 Head");
    EXPECT_FLOAT_EQ(f->viewAngle, 45.0f);
    EXPECT_FLOAT_EQ(f->playerDirIncrement, 0.0f); // not a number
    const auto* npc = data.Find(2);
    ASSERT_NE(npc, nullptr);
    ASSERT_EQ(npc->size(), 2u);
    EXPECT_EQ(static_cast<const CData_NPCFatality*>((*npc)[0])->marker, "m1");
    EXPECT_FLOAT_EQ(static_cast<const CData_NPCFatality*>((*npc)[0])->distance, 1.5f);
    EXPECT_EQ(static_cast<const CData_NPCFatality*>((*npc)[0])->playerAnimation, 7);
    EXPECT_EQ(static_cast<const CData_NPCFatality*>((*npc)[1])->marker, "m2");
    EXPECT_FLOAT_EQ(static_cast<const CData_NPCFatality*>((*npc)[1])->distance, 0.0f);
    // A number without records gives null, not an empty list, so a caller has to test the pointer
    // first.
    EXPECT_EQ(data.Find(0), nullptr);
    EXPECT_EQ(data.Find(3), nullptr);

    CDataContainer empty;
    // A null tree and a tree without a Data element are both accepted and add no records.
    empty.Load(nullptr);
    empty.Load(Parse("<e><Other/></e>").get());
    EXPECT_EQ(empty.Find(1), nullptr);
}

TEST(AudioHelper, WeightedChoiceTakesTheEarlierEntryOnABorder)
{
    // The chosen entry is the first whose running weight sum reaches a. Weights 3 and 1 give sums
    // 3 and 4, so 3 still takes entry 0 and 4 takes entry 1. With 0 and 5, the value 0 is already
    // met by the first sum.
    const struct {
        std::initializer_list<int> weights;
        long long a;
        int chosen;
    } cases[] = {
        { { 3, 1 }, 0, 0 }, { { 3, 1 }, 3, 0 }, { { 3, 1 }, 4, 1 }, { { 1, 1 }, 1, 0 }, { { 1, 1 }, 2, 1 },
        { { 0, 0 }, 0, 0 }, // all weights 0: the first entry
        { { 0, 5 }, 0, 0 }, { { 0, 5 }, 1, 1 }, { { 0, 5 }, 5, 1 },
        { { 2 }, 9, 0 }, // beyond every range: the last entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioHelper::ChooseEntry(Weights(c.weights), c.a), c.chosen) << c.a;
    // An empty list gives -1, which must not be used as an index.
    EXPECT_EQ(AudioHelper::ChooseEntry({}, 0), -1);
}

TEST(AudioHelper, SetsAreReadOncePerEntityName)
{
    DataFolder data;
    data.Write("persons/grunt.xml",
        R"(<e><Sound><Death><a name="d1.wav" prob="3"/><b name="d2.wav" prob="x"/><c name="d3.wav"/>)"
        R"(<d prob="-4"/></Death><Alert><a name="al.wav" prob="2"/></Alert>)"
        R"(<DEATH><a name="d4.wav" prob="1"/></DEATH></Sound></e>)");
    // Sets are kept per name in the shared helper, so one left by an earlier test could hide what
    // is read here.
    DestroyAudioHelper();
    auto first = MakePerson("persons/grunt.per");
    auto second = MakePerson("persons/grunt.per");
    CEntity a(first.get(), 0);
    CEntity b(second.get(), 1);
    // The second entity of the same name re-reads a changed tree: ignored.
    b.GetDescription()->FindChild("Sound")->AddChild("Extra");
    GetAudioHelper().LoadSets(&b, b.GetDescription());

    const AudioHelper::SetMap* sets = GetAudioHelper().FindSets("grunt");
    ASSERT_NE(sets, nullptr);
    // Death and DEATH fold into one lower-case set, and Alert is the other. A third set would mean
    // that Extra was read.
    EXPECT_EQ(sets->size(), 2u);
    ASSERT_EQ(sets->count("death"), 1u);
    const auto& death = sets->at("death");
    ASSERT_EQ(death.size(), 5u);
    const int weights[] = { 3, 1, 0, 0, 1 }; // "x" reads 1, no prob 0, a negative one 0
    for (size_t i = 0; i < death.size(); ++i)
        EXPECT_EQ(death[i].weight, weights[i]) << i;
    EXPECT_EQ(death[0].name, "d1.wav");
    // An entry without a name is kept with an empty one, so positions in the set still match the
    // document.
    EXPECT_TRUE(death[3].name.empty());
    EXPECT_EQ(death[4].name, "d4.wav");
    EXPECT_EQ(GetAudioHelper().PlayRandom(&a, "Death"), nullptr); // set names are lower case
    EXPECT_EQ(GetAudioHelper().PlayRandom(&a, "none"), nullptr);
    // No sound source can be made here: nothing plays and the shared cool-down stays as it was.
    EXPECT_EQ(GetAudioHelper().PlayRandom(&a, "death"), nullptr);
    GetAudioHelper().PlaySound("x.wav", vector3(), true);
    EXPECT_FLOAT_EQ(GetAudioHelper().Cooldown().duration, 0.0f);
    EXPECT_TRUE(GetAudioHelper().Cooldown().running);
    DestroyAudioHelper();
}
