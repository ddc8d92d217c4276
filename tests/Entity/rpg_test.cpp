/*
 * Pins down the role-play parameters: their defaults, the keys a description may use, and how the
 * setters and game rules change them. Each parameter is a CVar that holds one value as text,
 * float, integer and bool, and the tests compare these readings with each other. Most cases use a
 * bare CRpgAb, fed by Parse with short XML texts; only the light test needs an entity and the
 * simulation clock. The light cutoff and the clock are global, so the tests that change them
 * restore or destroy them at the end.
 */
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/SimClock.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"

#include <cfloat>
#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// The locals are destroyed in reverse order: the working directory is restored first, and only
// then is the temporary folder deleted. The returned tree is used after the file is gone.
std::unique_ptr<XmlNode> Parse(const std::string& text)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "d.xml", text);
    // Read from inside the folder: the file system opens nothing outside the working and user data folders.
    testing_support::ScopedCurrentDir cwd(dir.path());
    return LoadXmlFile("d.xml");
}

} // namespace

TEST(CRpgAb, ConstructorDefaultsAndNames)
{
    const CRpgAb rpg;
    // The bool follows the integer and not the float: 0.3 truncates to 0 and reads false, while
    // -50 reads true. FLT_MAX does not fit an integer and is held at INT32_MAX.
    const struct {
        int index;
        const char* name;
        const char* text;
        float f;
        int i;
        bool b;
    } cases[] = {
        { 0, "Rpg::LightModulate", "1.000000", 1.0f, 1, true },
        { 2, "Rpg::FoundCorpse", "0", 0.0f, 0, false },
        { 3, "", "0", 0.0f, 0, false },
        { 4, "Rpg::CC_CapRadius", "0.300000", 0.3f, 0, false },
        { 10, "Rpg::CC_CanPersonPush", "1", 1.0f, 1, true },
        { 18, "Rpg::PL_JumpGravity", "-50.000000", -50.0f, -50, true },
        { 25, "", "6.000000", 6.0f, 6, true },
        { 52, "Rpg::RagdollLifeTime", nullptr, FLT_MAX, INT32_MAX, true },
        { 58, "Rpg::FatalityThreshold", "30", 30.0f, 30, true },
        { 70, "Rpg::HP", "100", 100.0f, 100, true },
        { 79, "Rpg::Robot_MenuCode", "123", 123.0f, 123, true },
        { 82, "Rpg::Robot_DefaultWPGroup", "", 0.0f, 0, false },
        { 115, "Rpg::PL_HitSoundRad", "5.000000", 5.0f, 5, true },
    };
    for (const auto& c : cases) {
        const CVar* p = rpg.GetParam(c.index);
        ASSERT_NE(p, nullptr) << c.index;
        EXPECT_EQ(p->name, c.name) << c.index;
        // A null text marks the FLT_MAX row, whose printed form is left unchecked.
        if (c.text) {
            EXPECT_EQ(p->text, c.text) << c.index;
        }
        EXPECT_FLOAT_EQ(p->floatValue, c.f) << c.index;
        EXPECT_EQ(p->intValue, c.i) << c.index;
        EXPECT_EQ(p->boolValue, c.b) << c.index;
    }
    // Both neighbours of the valid range give null, so callers can probe an index without checking
    // it first.
    EXPECT_EQ(rpg.GetParam(-1), nullptr);
    EXPECT_EQ(rpg.GetParam(kRpgParamCount), nullptr);
    EXPECT_EQ(rpg.GetBattleWeaponGroup(), "avtomat");
    EXPECT_EQ(rpg.GetNormalWeaponGroup(), "nowpn");
    EXPECT_TRUE(rpg.GetWeaponGroup().empty());
    EXPECT_FLOAT_EQ(rpg.GetLightLevel(), 1.0f);
}

TEST(CRpgAb, KeysReachTheirParameters)
{
    // The indices run from 0 to 115, and 0 and 2 have no key, which leaves 114.
    EXPECT_EQ(RpgParamIndex().size(), 114u);
    const struct {
        const char* key;
        int index;
    } cases[] = {
        { "LightIncr", 1 },
        { "Ammo", 3 },
        { "PL_StrafeSpeedSneak", 25 },
        { "PL_StrafeSpeedLadder", 31 },
        { "HP", 70 },
        { "maxHP", 71 },
        { "PL_HitSoundRad", 115 },
        { "LightModulate", -1 },
        { "FoundCorpse", -1 },
        { "hp", -1 },
        { "Rpg::HP", -1 },
    };
    // Keys are matched with their exact case and without the "Rpg::" prefix. A parameter with an
    // empty name can still have a key, as 3 does with "Ammo".
    for (const auto& c : cases)
        EXPECT_EQ(FindRpgParam(c.key), c.index) << c.key;
    // Light modulation and the found corpse flag are runtime state, so no description key may lead
    // to them.
    for (const auto& [key, index] : RpgParamIndex())
        EXPECT_TRUE(index != 0 && index != 2) << key;
}

TEST(CRpgAb, LoadSetsParametersByKeyAtAnyDepthInDocumentOrder)
{
    CRpgAb flat;
    CRpgAb nested;
    const auto flatTree = Parse(R"(<e><RpgAb HP="55.5" maxHP="60" Unknown="3" Robot_Group1="abc"/></e>)");
    // HP appears three times. The 1 on RpgAb is read first and the deeper 55.5 replaces it, while
    // the 9 lies outside RpgAb and is not read. Both trees therefore end with the same values.
    const auto nestedTree = Parse(R"(<e><RpgAb HP="1"><Health><More HP="55.5"/></Health>)"
                                  R"(<Other maxHP="60" Robot_Group1="abc"/></RpgAb><HP HP="9"/></e>)");
    flat.Load(flatTree.get());
    nested.Load(nestedTree.get());
    for (const CRpgAb* rpg : { &flat, &nested }) {
        // The text stays as written in the description, not reprinted with six decimals as a float
        // setter would do.
        EXPECT_EQ(rpg->GetParam(kRpgHP)->text, "55.5");
        EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 55.5f);
        EXPECT_EQ(rpg->GetParam(kRpgHP)->intValue, 55);
        EXPECT_EQ(rpg->GetParam(kRpgHP)->name, "Rpg::HP");
        EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgMaxHP), 60.0f);
        EXPECT_EQ(rpg->GetParam(83)->text, "abc"); // not a number: text kept, numbers 0
        EXPECT_EQ(rpg->GetParam(83)->intValue, 0);
    }
    CRpgAb untouched;
    // A description without an RpgAb node and a null tree both leave the defaults alone.
    untouched.Load(Parse("<e><Other HP=\"5\"/></e>").get());
    untouched.Load(nullptr);
    EXPECT_FLOAT_EQ(untouched.GetParamFloat(kRpgHP), 100.0f);
}

TEST(CRpgAb, NegativeRagdollLifetimeMeansTheBodyStays)
{
    const struct {
        const char* value;
        float expected;
    } cases[] = { { "-1", FLT_MAX }, { "-0.001", FLT_MAX }, { "0", 0.0f }, { "12", 12.0f } };
    // Every value below zero, even -0.001, becomes FLT_MAX, while 0 stays a real lifetime of no
    // length. A new ability for each row keeps the previous value from hiding a failed load.
    for (const auto& c : cases) {
        CRpgAb rpg;
        rpg.Load(Parse(std::string("<e><RpgAb RagdollLifeTime=\"") + c.value + "\"/></e>").get());
        EXPECT_FLOAT_EQ(rpg.GetParamFloat(kRpgRagdollLifeTime), c.expected) << c.value;
    }
}

TEST(CRpgAb, SettersFillAllFourReadings)
{
    CRpgAb rpg;
    rpg.SetParamFloat(5, -2.75f);
    EXPECT_EQ(rpg.GetParam(5)->text, "-2.750000");
    // Conversion truncates toward zero, so -2.75 becomes -2, not -3. By the same rule 0.5 becomes
    // 0, which makes its bool false below.
    EXPECT_EQ(rpg.GetParam(5)->intValue, -2);
    EXPECT_TRUE(rpg.GetParam(5)->boolValue);
    rpg.SetParamFloat(5, 0.5f);
    EXPECT_FALSE(rpg.GetParam(5)->boolValue);
    rpg.SetParamInt(6, 7);
    EXPECT_EQ(rpg.GetParam(6)->text, "7");
    EXPECT_FLOAT_EQ(rpg.GetParam(6)->floatValue, 7.0f);
    rpg.SetParamBool(7, true);
    EXPECT_EQ(rpg.GetParam(7)->text, "1");
    EXPECT_EQ(rpg.GetParam(7)->intValue, 1);
    // Text that begins with a number is read up to the first character that does not fit, so
    // "3.5x" gives 3.5.
    rpg.SetParamText(8, "3.5x");
    EXPECT_FLOAT_EQ(rpg.GetParamFloat(8), 3.5f);
    rpg.SetParamFloat(116, 1.0f); // refused, logged
    rpg.SetParamInt(-1, 1);
    // Reading an index out of range gives 0 and does not fail.
    EXPECT_EQ(rpg.GetParamFloat(116), 0.0f);
}

TEST(CRpgAb, HealthArmourWeaponGroupsAndLight)
{
    CRpgAb rpg;
    rpg.AddHP(50.0f);
    EXPECT_FLOAT_EQ(rpg.GetParamFloat(kRpgHP), 100.0f); // never above maxHP
    rpg.AddHP(-250.0f);
    EXPECT_FLOAT_EQ(rpg.GetParamFloat(kRpgHP), -150.0f); // no lower limit
    EXPECT_TRUE(rpg.IsDead());
    rpg.AddHP(150.0f);
    // Death includes zero: -150 + 150 is still dead, and the next half point brings the entity
    // back.
    EXPECT_TRUE(rpg.IsDead()); // exactly 0
    rpg.AddHP(0.5f);
    EXPECT_FALSE(rpg.IsDead());
    rpg.AddArmor(-30.0f);
    rpg.AddArmor(40.0f);
    EXPECT_FLOAT_EQ(rpg.GetParamFloat(kRpgArmor), 100.0f);

    rpg.SetBattleWeaponGroup("rifle");
    // "avtomat" stands for whatever the battle group is, here "rifle". The match is by exact case,
    // so "AVTOMAT" is stored as an ordinary group name.
    rpg.SetWeaponGroup("avtomat");
    EXPECT_EQ(rpg.GetWeaponGroup(), "rifle");
    rpg.SetWeaponGroup("AVTOMAT");
    EXPECT_EQ(rpg.GetWeaponGroup(), "AVTOMAT");
    // Init selects the normal weapon group, whatever was chosen before.
    rpg.Init();
    EXPECT_EQ(rpg.GetWeaponGroup(), "nowpn");
    EXPECT_FALSE(rpg.IsReserved());

    const struct {
        float cutoff;
        float value;
        float level;
    } lights[] = { { 0.3f, 0.29f, 0.0f }, { 0.3f, 0.3f, 0.3f }, { 0.5f, 0.4f, 0.0f }, { 0.0f, 0.0f, 0.0f } };
    for (const auto& l : lights) {
        // The cutoff is applied when a level is set, so it has to be in place first. A level below
        // it becomes 0 and one equal to it is kept: at 0.3, 0.29 gives 0 and 0.3 stays.
        LevelLightCutoff = l.cutoff;
        rpg.SetLightLevel(l.value);
        EXPECT_FLOAT_EQ(rpg.GetLightLevel(), l.level) << l.value;
    }
    LevelLightCutoff = 0.3f;
}

TEST(CRpgAb, LightModulateFollowsTheLightLevelWithoutOvershoot)
{
    // Starts from a new clock, so time left by earlier tests has no influence.
    DestroySimClock();
    DataFolder data;
    auto person = MakePerson("persons/lit.per");
    // The entity works on the person by pointer; the person is declared first and so outlives it.
    CEntity entity(person.get(), 0);
    auto* rpg = entity.GetAbility<CRpgAb>(kRpgSlot);
    rpg->SetParamFloat(kRpgLightIncr, 2.0f); // 2 s per unit
    rpg->SetLightLevel(0.5f);
    SimClock& clock = GetSimClock();
    // A frame of 0.5 s at 2 s per unit moves the value by 0.25: from 1.0 to 0.75, then 0.5, where
    // it stops at the light level.
    const float expected[] = { 0.75f, 0.5f, 0.5f };
    for (float e : expected) {
        clock.frameStep = 0.5f;
        rpg->Update();
        EXPECT_NEAR(rpg->GetParamFloat(kRpgLightModulate), e, 1e-5f);
    }
    rpg->SetLightLevel(0.9f);
    // The value also climbs at the same rate: 0.1 / 2 = 0.05 takes it from 0.5 to 0.55, still
    // short of 0.9.
    clock.frameStep = 0.1f;
    rpg->Update();
    EXPECT_NEAR(rpg->GetParamFloat(kRpgLightModulate), 0.55f, 1e-5f);
    rpg->Disable();
    // A disabled ability no longer follows the light, although the level is still higher.
    rpg->Update();
    EXPECT_NEAR(rpg->GetParamFloat(kRpgLightModulate), 0.55f, 1e-5f);
    DestroySimClock();
}
