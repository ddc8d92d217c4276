// The power-ups of the belt items: their tuning files, what they do to the player and how long they run, at
// several frame rates; and whether the belt lets an item be used.
#include "../Entity/entity_fixture.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "belt_fixture.h"
#include "core/GameMgr.h"
#include "weapons/power_ups.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test starts with a hero at 10 of 80 hit points and 0 of 50 armour. The hero is made after
// the belt fixture is set up and dropped before it is torn down. The effect requests and the
// clock's frame step are globals, so they are cleared to keep one test from leaking into the next.
class PowerUpTest : public BeltFixture {
protected:
    void SetUp() override
    {
        BeltFixture::SetUp();
        m_hero = std::make_unique<entity_test::LoneHero>();
        ASSERT_NE(Rpg(), nullptr);
        SetStats(10.0f, 80.0f, 0.0f, 50.0f);
        PostEffectRequests.clear();
    }
    void TearDown() override
    {
        m_hero.reset();
        GetSimClock().frameStep = 0.0f;
        PostEffectRequests.clear();
        BeltFixture::TearDown();
    }
    CRpgAb* Rpg() const { return m_hero->Rpg(); }
    void SetStats(float hp, float maxHp, float armor, float maxArmor)
    {
        Rpg()->SetParamFloat(kRpgHP, hp);
        Rpg()->SetParamFloat(kRpgMaxHP, maxHp);
        Rpg()->SetParamFloat(kRpgArmor, armor);
        Rpg()->SetParamFloat(kRpgMaxArmor, maxArmor);
    }
    float Hp() const { return Rpg()->GetParamFloat(kRpgHP); }
    // The attributes are pasted into the element as they stand, so the caller supplies the quotes.
    // Power-ups take their tuning on construction: write the file first, then create the object.
    void WriteSettings(const std::string& file, const std::string& attributes)
    {
        WriteText("scripts/objects/SpecSubjects/" + file, "<Settings " + attributes + "/>");
    }
    // Runs game steps of 1/fps seconds until the belt would delete the power-up (charge below 0) or the
    // limit passes; the number of steps.
    static int RunUntilDeleted(PowerUp& p, float fps, int limit = 100000)
    {
        // The step is given twice, through the clock and as the argument of update, and the two
        // must agree.
        GetSimClock().frameStep = 1.0f / fps;
        int steps = 0;
        // A charge of exactly 0 still gets a step, which is how a kit that starts at 0 acts once.
        // The limit ends the loop for a power-up whose charge never drops below 0.
        while (!(p.charge < 0.0f) && steps < limit) {
            p.update(1.0f / fps);
            ++steps;
        }
        return steps;
    }

    std::unique_ptr<entity_test::LoneHero> m_hero;
};

TEST_F(PowerUpTest, EachKindStartsWithItsDefaultsWithoutSettingsFiles)
{
    struct Case {
        std::unique_ptr<PowerUp> p;
        int32_t kind;
        float charge, duration;
    };
    // Only the regenerator and the tools finder start with a charge, and only the mine installer
    // has a duration.
    Case cases[] = {
        { std::make_unique<CSmallHealth>(), PowerUpKind::SmallHealth, 0.0f, 0.0f },
        { std::make_unique<CHealth>(), PowerUpKind::Health, 0.0f, 0.0f },
        { std::make_unique<CArmor>(), PowerUpKind::Armor, 0.0f, 0.0f },
        { std::make_unique<CHealthRegenerator>(), PowerUpKind::HealthRegenerator, 20.0f, 0.0f },
        { std::make_unique<CMineInstallPowerUp>(), PowerUpKind::MineInstall, 0.0f, 2.0f },
        { std::make_unique<CToolsFinder>(), PowerUpKind::ToolsFinder, 30.0f, 0.0f },
        { std::make_unique<CNightVision>(), PowerUpKind::NightVision, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p->kind, c.kind);
        EXPECT_FLOAT_EQ(c.p->charge, c.charge) << c.kind;
        EXPECT_FLOAT_EQ(c.p->duration, c.duration) << c.kind;
        EXPECT_FLOAT_EQ(c.p->elapsed, 0.0f) << c.kind;
        EXPECT_TRUE(c.p->name.empty()) << c.kind;
    }
    EXPECT_FLOAT_EQ(CSmallHealth().amount, 0.25f);
    EXPECT_FLOAT_EQ(CHealth().amount, 0.5f);
    EXPECT_FLOAT_EQ(CArmor().amount, 1.0f);
    EXPECT_FLOAT_EQ(CHealthRegenerator().amount, 6.0f);
    // Differs from the charge, which is 0 in the table above when there is no file.
    EXPECT_FLOAT_EQ(CNightVision().initialCharge, 1.0f);
}

TEST_F(PowerUpTest, SettingsFilesGiveTheTuningAndAMissingKeyKeepsItsDefault)
{
    WriteSettings("Health.xml", "HealthIncrease=\"0.75\"");
    // The file exists but lacks the key the kit reads, so 0.25 must survive; the regenerator's
    // file likewise sets the charge and leaves the amount at 6.
    WriteSettings("smallhealth.xml", "Other=\"3\"");
    WriteSettings("Armor.xml", "ArmorIncrease=\"0.5\"");
    WriteSettings("HealthRegenerator.xml", "Charge=\"4\"");
    WriteSettings("ToolsFinder.xml", "Charge=\"12.5\"");
    WriteSettings("NightVision.xml", "Charge=\"7\"");
    EXPECT_FLOAT_EQ(CHealth().amount, 0.75f);
    EXPECT_FLOAT_EQ(CSmallHealth().amount, 0.25f);
    EXPECT_FLOAT_EQ(CArmor().amount, 0.5f);
    const CHealthRegenerator regenerator;
    EXPECT_FLOAT_EQ(regenerator.amount, 6.0f);
    EXPECT_FLOAT_EQ(regenerator.charge, 4.0f);
    EXPECT_FLOAT_EQ(CToolsFinder().charge, 12.5f);
    // One key sets both fields.
    const CNightVision vision;
    EXPECT_FLOAT_EQ(vision.charge, 7.0f);
    EXPECT_FLOAT_EQ(vision.initialCharge, 7.0f);
}

TEST_F(PowerUpTest, KitsActOnceUpToTheMaximum)
{
    struct Case {
        const char* what;
        std::unique_ptr<PowerUp> p;
        float hp, armor; // before
        float hpAfter, armorAfter;
    };
    // A kit adds its amount as a share of the maximum. The health kit gives 0.5 x 80 = 40, so 10
    // becomes 50 and 60 stops at 80; the small kit gives 0.25 x 80 = 20; the armour gives 1.0 x
    // 50, so 20 stops at 50. The other stat must stay as it was.
    Case cases[] = {
        { "health kit", std::make_unique<CHealth>(), 10.0f, 0.0f, 50.0f, 0.0f },
        { "health kit near full", std::make_unique<CHealth>(), 60.0f, 0.0f, 80.0f, 0.0f },
        { "small kit", std::make_unique<CSmallHealth>(), 10.0f, 0.0f, 30.0f, 0.0f },
        { "armour", std::make_unique<CArmor>(), 10.0f, 20.0f, 10.0f, 50.0f },
    };
    for (Case& c : cases) {
        SetStats(c.hp, 80.0f, c.armor, 50.0f);
        EXPECT_TRUE(c.p->update(1.0f / 30));
        EXPECT_LT(c.p->charge, 0.0f) << c.what; // deleted by the belt after its first step
        EXPECT_FLOAT_EQ(Hp(), c.hpAfter) << c.what;
        EXPECT_FLOAT_EQ(Rpg()->GetParamFloat(kRpgArmor), c.armorAfter) << c.what;
    }
}

TEST_F(PowerUpTest, TheRegeneratorHealsSixPointsASecondForTwentySecondsAtAnyFrameRate)
{
    for (float fps : { 20.0f, 30.0f, 60.0f, 144.0f }) {
        // A maximum of 1000 keeps the cap out of the way of the full 6 x 20 = 120 points.
        SetStats(0.0f, 1000.0f, 0.0f, 50.0f);
        CHealthRegenerator regenerator;
        const int steps = RunUntilDeleted(regenerator, fps);
        // Deleted in the step in which the charge falls below 0: the 20 seconds plus at most one step.
        EXPECT_GE(steps, int(20.0f * fps)) << fps;
        EXPECT_LE(steps, int(20.0f * fps) + 2) << fps;
        // Allows two steps' worth of healing plus rounding: 0.65 at 20 fps, about 0.13 at 144.
        EXPECT_NEAR(Hp(), 120.0f, 6.0f * 2.0f / fps + 0.05f) << fps;
    }
    // Only 5 points are missing, less than a second's healing, so the rest of the run must not
    // push past 80.
    SetStats(75.0f, 80.0f, 0.0f, 50.0f);
    CHealthRegenerator capped;
    RunUntilDeleted(capped, 30.0f);
    EXPECT_FLOAT_EQ(Hp(), 80.0f);
}

TEST_F(PowerUpTest, TheMineInstallerFinishesAfterTwoSecondsAndIsNeverDeletedByCharge)
{
    // Elements 12 to 14 hold the position, 100, 5, 200; two of them are checked to show that the
    // installer took the pose over.
    const float pose[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 5, 200, 1 };
    for (float fps : { 30.0f, 60.0f }) {
        CMineInstallPowerUp installer(pose, nullptr, 1, -1);
        EXPECT_FLOAT_EQ(installer.pose[12], 100.0f);
        EXPECT_FLOAT_EQ(installer.pose[14], 200.0f);
        GetSimClock().frameStep = 1.0f / fps;
        int steps = 0;
        // The return value tells the end here, because the charge stays at 0. The finishing update
        // is not counted, hence steps + 1 below: 60 updates at 30 fps make 2 seconds.
        while (!installer.update(1.0f / fps) && steps < 1000)
            ++steps;
        EXPECT_NEAR(float(steps + 1) / fps, 2.0f, 1.5f / fps) << fps;
        EXPECT_FLOAT_EQ(installer.charge, 0.0f);
    }
}

TEST_F(PowerUpTest, NightVisionAsksForItsEffectEveryStepItRuns)
{
    CNightVision noCharge;
    EXPECT_TRUE(noCharge.update(1.0f / 30)); // a file without "Charge": used up at once
    EXPECT_FLOAT_EQ(PostEffectRequests.at("NightVis"), 1.0f);

    WriteSettings("NightVision.xml", "Charge=\"1\"");
    CNightVision vision;
    for (float fps : { 30.0f, 60.0f }) {
        // The same object serves both rates, so its charge is refilled by hand.
        vision.charge = 1.0f;
        int requested = 0, steps = 0;
        while (!(vision.charge < 0.0f) && steps < 1000) {
            // Without this the first step's request would remain in the map and be counted again
            // on every later step.
            PostEffectRequests.clear(); // the chain empties the requests each frame
            vision.update(1.0f / fps);
            requested += PostEffectRequests.count("NightVis") ? 1 : 0;
            ++steps;
        }
        EXPECT_EQ(requested, steps);
        EXPECT_NEAR(float(steps) / fps, 1.0f, 1.5f / fps) << fps;
    }
}

TEST_F(PowerUpTest, WithoutAPlayerPowerUpsStillRunOut)
{
    // With no entity manager there is no player to act on; update must still spend the charge.
    game.m_pEM = nullptr;
    CHealth kit;
    EXPECT_TRUE(kit.update(0.1f));
    EXPECT_LT(kit.charge, 0.0f);
    CToolsFinder finder;
    // 300 steps of 0.1 s bring the charge to about 0, and rounding decides whether the next step
    // is needed, hence the tolerance of 1.
    EXPECT_NEAR(RunUntilDeleted(finder, 10.0f, 1000), 301, 1); // 30 seconds, then the step below 0
}

TEST_F(PowerUpTest, PostEffectRequestsTakeNamedIntegerValues)
{
    SetPostEffectValue("", 1);
    EXPECT_TRUE(PostEffectRequests.empty());
    SetPostEffectValue("RadialBlur", 3);
    // A second request under the same name replaces the first instead of adding an entry, and
    // negative values are kept.
    SetPostEffectValue("RadialBlur", -2);
    EXPECT_EQ(PostEffectRequests.size(), 1u);
    EXPECT_FLOAT_EQ(PostEffectRequests.at("RadialBlur"), -2.0f);
}

TEST_F(PowerUpTest, TheBeltRefusesKitsThePlayerDoesNotNeed)
{
    ItemBelt* belt = GetItemBelt();
    struct Case {
        const char* name;
        float hp, armor;
        // Each kit looks only at its own stat: health at 80 of 80 is refused even with no armour,
        // and armour at 50 of 50 even with 10 hit points. 81 shows that a value above the maximum
        // counts as full. The mine is usable with both stats full.
        bool usable;
    } cases[] = {
        { "health", 79.0f, 50.0f, true },
        { "health", 80.0f, 0.0f, false },
        { "smallhealth", 81.0f, 0.0f, false },
        { "armor", 10.0f, 50.0f, false },
        { "armor", 80.0f, 49.0f, true },
        { "mine", 80.0f, 50.0f, true },
    };
    for (const Case& c : cases) {
        SetStats(c.hp, 80.0f, c.armor, 50.0f);
        EXPECT_EQ(belt->canUseItem(c.name), c.usable) << c.name << " " << c.hp << " " << c.armor;
    }
    // Without a player there are no stats to compare, and the belt then allows the item.
    game.m_pEM = nullptr;
    EXPECT_TRUE(belt->canUseItem("health"));
}

} // namespace
