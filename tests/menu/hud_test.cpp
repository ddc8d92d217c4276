// The HUD: life bar, armour, ammunition, hidden icon, health regeneration, death fade, key prompts, the help line
// and the hit-direction indicators.
#include "core/action_input.h"
#include "effects/console_vars.h"
#include "hud_fixture.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/menu_sprites.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "render/texture_tables.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

class HudTest : public HudFixture {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        WriteTexture("textures/interface/Hud_512.dds", 512, 512);
        ASSERT_NO_FATAL_FAILURE(StartHud());
        HeroQuietFlag = 1;
        HeroInShadowFlag = 0;
        HeroAttackerCount = 0;
        HeroHiddenFlag = 0;
        HeroMoveState = 0;
        NoHints = 0;
    }

    void TearDown() override
    {
        EndHud();
        GuiTest::TearDown();
    }

    SIInterfaceElement* Element(const std::string& name)
    {
        return gui->m_elements.count(name) ? gui->m_elements[name] : nullptr;
    }
    bool Visible(const std::string& name)
    {
        SIInterfaceElement* e = Element(name);
        return e && e->m_visible;
    }
    // Shown and fading in (not out).
    bool FadingIn(const std::string& name)
    {
        SIInterfaceElement* e = Element(name);
        return e && e->m_visible && e->m_fadeActive && e->m_fadeOut == 0;
    }
    std::u16string Text(const std::string& name) { return gui->getStaticTextWText(name); }
};

TEST_F(HudTest, BuildsItsElementsHiddenAndScalesTheLayoutToTheScreen)
{
    for (const char* name :
        { "NeedPDAIcon", "ConnectingIcon", "UseIcon", "FatalityIcon", "KQ_life_back", "KQ_hud_life_bar",
            "KQ_armor_icon", "KQ_armor_icon_mask", "KQ_hide", "KQ_ammo_icon", "KQ_ammo_digits", "CPC_WiFiIcon",
            "KQ_dot", "HUD_LeftStaticText", "HUD_RightStaticText", "HUD_KeyStaticText", "HUD_ToolStaticText" }) {
        SCOPED_TRACE(name);
        ASSERT_NE(Element(name), nullptr);
        EXPECT_FALSE(Element(name)->m_visible);
        EXPECT_EQ(Element(name)->m_metricsMode, 1);
    }
    EXPECT_EQ(Hud::Get(), hud); // one HUD per level
    EXPECT_NE(hud->GetPDA(), nullptr);

    Hud::Release();
    ScreenWidth = 2048;
    ScreenHeight = 1536;
    Hud::Get()->Update(0.1f);
    const SIRect& r = Element("KQ_hud_life_bar")->m_rect;
    EXPECT_FLOAT_EQ(r.left, 40);
    EXPECT_FLOAT_EQ(r.top, 1436);
    EXPECT_FLOAT_EQ(r.right, 640); // full HP: the whole 300 layout units
    EXPECT_FLOAT_EQ(Element("KQ_dot")->m_rect.left, 1024 - 22);
}

// The bar fades in over a second when the HP change (up or down), stays 10 s after the last change and fades out.
TEST_F(HudTest, LifeBarShowsOnHpChangesHoldsTenSecondsThenFades)
{
    hud->SetShownHealth(100); // settled: nothing to show
    hud->Update(0.1f);
    EXPECT_EQ(hud->LifeBarAlpha(), 0.0f);
    EXPECT_FALSE(Visible("KQ_hud_life_bar"));

    rpg->SetParamFloat(kRpgHP, 60);
    int frames = 0;
    while (hud->LifeBarAlpha() < 255.0f && frames < 100) {
        hud->Update(0.1f);
        ++frames;
    }
    EXPECT_EQ(frames, 10); // a second to full strength
    hud->Update(0.1f); // settles on the new HP
    EXPECT_FLOAT_EQ(hud->LifeBarHold(), 10.0f);
    hud->Update(0.1f);
    EXPECT_TRUE(Visible("KQ_hud_life_bar"));
    EXPECT_TRUE(Visible("KQ_life_back"));
    EXPECT_FLOAT_EQ(Element("KQ_hud_life_bar")->m_rect.right, 20 + 300 * 0.6f);

    for (int i = 0; i < 95; ++i)
        hud->Update(0.1f);
    EXPECT_EQ(hud->LifeBarAlpha(), 255.0f); // still held
    rpg->SetParamFloat(kRpgHP, 70); // a rise shows it as well and restarts the hold
    hud->Update(0.1f);
    EXPECT_FLOAT_EQ(hud->LifeBarHold(), 10.0f);
    for (int i = 0; i < 103; ++i)
        hud->Update(0.1f);
    EXPECT_LT(hud->LifeBarAlpha(), 255.0f);
    for (int i = 0; i < 12; ++i)
        hud->Update(0.1f);
    EXPECT_EQ(hud->LifeBarAlpha(), 0.0f);
    hud->Update(0.1f);
    EXPECT_FALSE(Visible("KQ_hud_life_bar"));
}

TEST_F(HudTest, LifeBarFlashesBelowAFifthAndArmourFillsItsMaskFromTheBottom)
{
    struct Case {
        float hp, armour;
        bool flashing, armourShown;
        float armourTop;
    };
    const Case cases[] = {
        { 19.9f, 0, true, false, 0 },
        { 20, 50, false, true, 678 }, // exactly a fifth does not flash; full armour fills the icon
        { 100, 25, false, true, 710 },
        { 100, -5, false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hp " << c.hp << " armour " << c.armour);
        rpg->SetParamFloat(kRpgHP, c.hp);
        rpg->SetParamFloat(kRpgArmor, c.armour);
        hud->Update(0.1f);
        EXPECT_EQ(Element("KQ_hud_life_bar")->m_flashing, c.flashing);
        EXPECT_EQ(Visible("KQ_armor_icon"), c.armourShown);
        EXPECT_EQ(Visible("KQ_armor_icon_mask"), c.armourShown);
        if (c.armourShown) {
            EXPECT_FLOAT_EQ(Element("KQ_armor_icon")->m_rect.top, c.armourTop);
        }
    }
}

TEST_F(HudTest, AmmoCounterAndCrosshairDotShowOnlyWithALoadedWeaponInHand)
{
    HeroWeaponSlots.group = 1;
    HeroWeaponSlots.slot = 2;
    struct Case {
        int set;
        uint32_t clip;
        bool shown;
    };
    const Case cases[] = { { 1, 12, true }, { 1, 0, false }, { 0, 12, false }, { 1, 150, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " clip " << c.clip);
        GetItemBelt()->setActiveSet(c.set);
        HeroWeaponSlots.slots[1][2].clip[0] = c.clip;
        hud->Update(0.1f);
        EXPECT_EQ(Visible("KQ_ammo_icon"), c.shown);
        EXPECT_EQ(Visible("KQ_ammo_digits"), c.shown);
        EXPECT_EQ(Visible("KQ_dot"), c.shown);
    }
}

TEST_F(HudTest, HiddenIconReadsAndResetsTheSharedFlags)
{
    struct Case {
        bool draw;
        uint8_t quiet, shadow;
        int32_t attackers, move;
        uint8_t hidden; // HeroHiddenFlag after the update (kept from before when the icon is off)
        bool icon;
    };
    const Case cases[] = {
        { true, 1, 1, 0, 0, 1, true }, { true, 0, 1, 0, 0, 0, false }, // made a noise
        { true, 1, 0, 0, 0, 0, false }, // lit
        { true, 1, 1, 2, 0, 0, false }, // under attack
        { true, 1, 1, 0, 2, 0, false }, // running: always seen
        { true, 1, 1, 0, 3, 1, true }, // sneaking
        { false, 0, 0, 3, 0, 1, false }, // icon off: nothing evaluated or reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quiet " << int(c.quiet) << " shadow " << int(c.shadow) << " attackers "
                                        << c.attackers << " move " << c.move << " draw " << c.draw);
        HeroHiddenFlag = 1;
        HeroQuietFlag = c.quiet;
        HeroInShadowFlag = 0;
        if (c.shadow)
            hud->SetDarkness(true);
        HeroAttackerCount = c.attackers;
        HeroMoveState = c.move;
        hud->SetDrawHiddenIcon(c.draw);
        hud->Update(0.1f);
        EXPECT_EQ(HeroHiddenFlag, c.hidden);
        EXPECT_EQ(Visible("KQ_hide"), c.icon);
        EXPECT_EQ(hud->IsHiddenIconVisible(), c.icon);
        if (c.draw) {
            EXPECT_EQ(HeroQuietFlag, 1);
            EXPECT_EQ(HeroInShadowFlag, 0);
            EXPECT_EQ(HeroAttackerCount, 0);
        } else {
            EXPECT_EQ(HeroAttackerCount, c.attackers);
        }
    }
}

TEST_F(HudTest, HealthRegeneratesAfterTheQuietDelayAndDamageRestartsIt)
{
    rpg->SetParamFloat(48, 1.0f); // delay, seconds
    rpg->SetParamFloat(49, 10.0f); // HP per second
    rpg->SetParamFloat(kRpgHP, 50);
    HeroHealthRegen regen(50);
    for (int i = 0; i < 4; ++i)
        regen.Update(*rpg, 0.25f);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 50); // quiet time 1.0 does not exceed the delay
    regen.Update(*rpg, 0.25f);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 52.5f);
    rpg->SetParamFloat(kRpgHP, 40); // a hit
    regen.Update(*rpg, 0.1f);
    EXPECT_FLOAT_EQ(regen.quietTime, 0);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 40);
    rpg->SetParamFloat(kRpgHP, 99.5f);
    regen.quietTime = 5;
    regen.lastHp = 99.5f;
    regen.Update(*rpg, 0.1f);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 100); // never above maxHP
    rpg->SetParamFloat(kRpgHP, 0);
    regen.Update(*rpg, 1.0f);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 0); // the dead do not heal
}

TEST_F(HudTest, BlurPulseShrinksOverThreeQuartersOfASecond)
{
    hud->StartBlurPulse();
    hud->Update(0.25f);
    EXPECT_EQ(DamageBlur, 1);
    EXPECT_FLOAT_EQ(BlurSize, 10.0f);
    hud->Update(0.25f);
    hud->Update(0.25f);
    EXPECT_EQ(DamageBlur, 0);
    EXPECT_EQ(hud->BlurPulse(), 0.0f);
}

// After the death the HUD stops; the dead screen's fade reaches full strength after 2 s and then opens the menu.
TEST_F(HudTest, DeathStopsTheHudAndTheFadeOpensTheMenuAfterTwoSeconds)
{
    GetItemBelt()->setActiveSet(1);
    HeroWeaponSlots.slots[0][0].clip[0] = 5;
    hud->Update(0.1f);
    ASSERT_TRUE(Visible("KQ_dot"));
    rpg->SetParamFloat(kRpgHP, 0);
    hud->Update(0.1f);
    EXPECT_FALSE(hud->IsActive());
    EXPECT_FALSE(Visible("KQ_hud_life_bar"));
    EXPECT_TRUE(Visible("KQ_dot")); // keeps the visibility it had
    HeroWeaponSlots.slots[0][0].clip[0] = 0;
    hud->Update(0.1f);
    EXPECT_TRUE(Visible("KQ_dot")); // no longer updated

    GetSimClock().frameStep = 0.5f;
    struct Step {
        uint32_t colour;
        int32_t menu;
    };
    const Step steps[] = { { 0x00000000u, 0 }, { 0x3F3F3F3Fu, 0 }, { 0x7F7F7F7Fu, 0 }, { 0xBFBFBFBFu, 0 },
        { 0xFFFFFFFFu, 0 }, { 0xFFFFFFFFu, 1 }, { 0xFFFFFFFFu, 1 } };
    for (const Step& s : steps) {
        MenuState = 0;
        EXPECT_EQ(hud->GetDeathFadeColor(), s.colour);
        EXPECT_EQ(MenuState, s.menu);
    }
}

// The dead screen draws only for a dead hero, loads its picture once and takes the HUD's fade as its colour; a
// missing picture is asked for once per death and the fade still runs.
TEST_F(HudTest, DeadScreenDrawsTheFadingPictureOnlyForADeadHero)
{
    recorder_ = gfx::GetRecorder(D3DDevice);
    ASSERT_NE(recorder_, nullptr);
    InterfaceTextures[14] = -1;
    DrawDeadScreen();
    EXPECT_EQ(InterfaceTextures[14], -1); // alive: nothing loaded or drawn

    rpg->SetParamFloat(kRpgHP, 0);
    GetSimClock().frameStep = 0.5f;
    for (int i = 0; i < 3; ++i)
        DrawDeadScreen();
    EXPECT_EQ(InterfaceTextures[14], -1);
    EXPECT_FLOAT_EQ(hud->DeathFadeTime(), 1.5f); // the fade runs without the picture

    WriteTexture("textures/interface/deadScreen.dds", 64, 64); // beside the HUD's sheet
    DrawDeadScreen();
    EXPECT_EQ(InterfaceTextures[14], -1); // not asked again during this death
    rpg->SetParamFloat(kRpgHP, 10); // revived (a loaded game): the next death asks again
    DrawDeadScreen();
    rpg->SetParamFloat(kRpgHP, 0);
    recorder_->Clear();
    DrawDeadScreen();
    EXPECT_NE(InterfaceTextures[14], -1);
    EXPECT_EQ(MenuSprites[401].slot, 14);
    EXPECT_EQ(MenuSprites[401].height, 786);
    EXPECT_EQ(recorder_->DrawCount(), 1u);
    ReleaseMdlTexture(InterfaceTextures[14]);
    InterfaceTextures[14] = -1;
}

// ---- key prompts ----

TEST_F(HudTest, EachPromptModeShowsItsIconAndTextForOneFrame)
{
    WriteTable("txt/system.txt",
        u"841 Open PDA\r\n851 Connect\r\n870 Talk\r\n871 Sign\r\n872 Use\r\n880 Open\r\n"
        u"890 Take\r\n");
    const std::u16string use = u" [ " + GetActionKeyName(8) + u" ]";
    struct Case {
        int mode;
        const char* icon; // null: none faded in
        std::u16string text; // empty: the left text is not faded in
    };
    const Case cases[] = {
        { 1, "NeedPDAIcon", u"Open PDA [ " + GetActionKeyName(50) + u" ]" },
        { 2, "ConnectingIcon", u"Connect" + use },
        { 3, "UseIcon", u"Pistol" + use },
        { 4, "UseIcon", u"Open the door" + use },
        { 5, nullptr, u"Open the door" },
        { 6, "UseIcon", u"Talk" + use },
        { 9, "UseIcon", u"Take" + use },
        { 11, "UseIcon", u"Use" + use },
        { 12, "FatalityIcon", u"" },
        { 10, nullptr, u"" },
        { 14, nullptr, u"" },
    };
    const char* icons[] = { "NeedPDAIcon", "ConnectingIcon", "UseIcon", "FatalityIcon" };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        hud->Update(0.1f); // no prompt: everything fades out
        hud->SetInfoTexts(u"", u"", u"", u"Pistol");
        hud->SetPromptText(u"Open the door");
        hud->SetPromptMode(c.mode);
        hud->Update(0.1f);
        EXPECT_EQ(hud->PromptMode(), 0);
        for (const char* icon : icons)
            EXPECT_EQ(FadingIn(icon), c.icon && std::string(icon) == c.icon) << icon;
        EXPECT_EQ(FadingIn("HUD_LeftStaticText"), !c.text.empty());
        if (!c.text.empty()) {
            EXPECT_EQ(Text("HUD_LeftStaticText"), c.text);
        }
        EXPECT_TRUE(hud->ToolText().empty()); // the texts last one update
        hud->Update(0.1f);
        if (c.icon) {
            EXPECT_EQ(Element(c.icon)->m_fadeOut, 1); // the next frame fades it out again
        }
    }

    NoHints = 1;
    hud->SetPromptMode(4);
    hud->Update(0.1f);
    EXPECT_FALSE(FadingIn("UseIcon"));
}

TEST_F(HudTest, ToolPromptNamesTheCurrentKeyWhileModeThirteenKeepsItsFirstText)
{
    WriteTable("txt/system.txt", u"872 Use\r\n");
    hud->SetPromptMode(13);
    hud->Update(0.1f);
    const std::u16string first = Text("HUD_LeftStaticText");
    EXPECT_EQ(first, u"Use [ " + GetActionKeyName(46) + u" ]");

    WriteTable("txt/system.txt", u"872 Changed\r\n");
    hud->SetPromptMode(13);
    hud->Update(0.1f);
    EXPECT_EQ(Text("HUD_LeftStaticText"), first);

    NoHints = 1; // the tool prompt is no hint
    hud->ShowToolText(u"Lock pick");
    EXPECT_EQ(Text("HUD_ToolStaticText"), u"Lock pick [ " + GetActionKeyName(46) + u" ]");
    EXPECT_TRUE(FadingIn("HUD_ToolStaticText"));
    auto* left = dynamic_cast<SIStaticText*>(Element("HUD_LeftStaticText"));
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->m_rightAligned);
    hud->Update(0.1f); // the update fades it out unless the belt asks again
    EXPECT_EQ(Element("HUD_ToolStaticText")->m_fadeOut, 1);
    EXPECT_TRUE(left->m_centered);
}

TEST_F(HudTest, HelpLineShowsForFourAndAHalfSeconds)
{
    WriteTable("txt/dialogs.txt", u"5 Follow the guard\r\n6 Hide\r\n7 \r\n");
    MakeFont();
    HelpString* help = HelpString::Get();
    EXPECT_FALSE(help->SetLine(99));
    EXPECT_EQ(help->line, -1);
    EXPECT_TRUE(help->SetLine(5));
    EXPECT_TRUE(help->SetLine(6)); // the second wins
    EXPECT_FALSE(help->SetLine(7)); // an empty line keeps the text
    EXPECT_EQ(help->text, u"Hide");
    EXPECT_EQ(help->line, 6);

    NoHints = 1;
    help->Draw();
    EXPECT_EQ(help->shownTime, 0.0f); // counted only once hints are on again
    NoHints = 0;
    GetSimClock().frameStep = 0.5f;
    for (int i = 0; i < 9; ++i) {
        help->Draw();
        EXPECT_EQ(gui->m_textQueue.size(), size_t(i + 1));
    }
    help->Draw(); // 5 s
    EXPECT_TRUE(help->text.empty());
    EXPECT_EQ(help->line, 6);
    help->Draw();
    EXPECT_EQ(help->line, -1);
    EXPECT_EQ(gui->m_textQueue.size(), 9u);
    gui->flushTextQueue();
}

// ---- hit directions ----

TEST_F(HudTest, HitDirectionComesFromTheSideOfTheAttacker)
{
    HeroPosition = vector3(0, 0, 0);
    HeroYaw = 0; // looking along +z
    const float eye[3] = { 0, 170, -200 }, at[3] = { 0, 170, 300 };
    std::copy(eye, eye + 3, CameraPosition);
    std::copy(at, at + 3, CameraLookAt);
    struct Case {
        vector3 source;
        int entry;
    };
    const Case cases[] = {
        { { 0, 0, 500 }, 1 }, // ahead
        { { 0, 0, -500 }, 3 }, // behind
        { { -500, 0, 100 }, 0 }, // left
        { { 500, 0, 100 }, 2 }, // right
        { { 0, 5000, 100 }, 0 }, // far above: not ahead; on the plane, so left
        { { 100, 0, 100 }, 2 }, // c = 0.707: not yet ahead
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitDirectionEntryFor(c.source), c.entry) << c.source.x << " " << c.source.y << " " << c.source.z;

    HeroYaw = float(M_PI / 2); // looking along +x: the former right is ahead
    EXPECT_EQ(HitDirectionEntryFor(vector3(500, 0, 0)), 1);
}

TEST_F(HudTest, HitIndicatorsLastThreeSecondsAndRestartAfterAClockReset)
{
    for (HitDirectionEntry& e : HitDirections)
        e = HitDirectionEntry();
    HeroPosition = vector3(0, 0, 0);
    HeroYaw = 0;
    GameTime = 100;
    ShowHitDirection(-1, nullptr); // no source: nothing
    for (const HitDirectionEntry& e : HitDirections)
        EXPECT_EQ(e.active, 0);
    const vector3 ahead(0, 0, 500);
    ShowHitDirection(-1, &ahead);
    EXPECT_EQ(HitDirections[1].active, 1);
    EXPECT_EQ(HitDirections[1].start, 100.0f);
    ShowHitDirection(5, nullptr); // no such person
    EXPECT_NE(LogText().find("ShowHitDirection"), std::string::npos);

    ShowHitDirection(MainHeroIndex, nullptr); // the hero hurt himself: all four, half gone
    for (const HitDirectionEntry& e : HitDirections) {
        EXPECT_EQ(e.active, 1);
        EXPECT_EQ(e.start, 98.5f);
    }
    ShowHitDirection(-1, &ahead); // a new hit restarts its indicator
    GameTime = 101.6f;
    DrawHitDirections();
    EXPECT_EQ(HitDirections[0].active, 0);
    EXPECT_EQ(HitDirections[1].active, 1);

    GameTime = 2; // a new game: the clock restarted
    DrawHitDirections();
    EXPECT_EQ(HitDirections[1].start, 2.0f);
    GameTime = 5.1f;
    DrawHitDirections();
    EXPECT_EQ(HitDirections[1].active, 0);
}

// ---- breathing ----

// The breath action switches the breathing mode on and off; a level start switches it off again, and breathing
// files that do not load leave their voices at -1 (playing them does nothing).
TEST(BreathingTest, BreathActionTogglesTheModeAndTheLevelStartResetsIt)
{
    const uint8_t savedKey = ActionKeyTable[47];
    ActionKeyTable[47] = 30;
    HeroStamina = 10;
    KQ_SpecialInit();
    EXPECT_EQ(BreathingMode(), 0);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(BreathingVoice(n), -1);
    struct Step {
        uint8_t pressed;
        int32_t mode;
    };
    for (const Step& s : { Step { 1, 1 }, Step { 0, 1 }, Step { 1, 0 }, Step { 0, 0 }, Step { 1, 1 } }) {
        ActionPressed[47] = s.pressed;
        UpdateSpecialGauge();
        EXPECT_EQ(BreathingMode(), s.mode);
    }
    KQ_SpecialInit();
    EXPECT_EQ(BreathingMode(), 0);
    ActionPressed[47] = 0;
    ActionKeyTable[47] = savedKey;
    HeroStamina = 100;
}

// The HUD's part of a saved game: read back into a new HUD it writes the same bytes again; cut short anywhere, or
// with a value that is not a number, it is refused and the new HUD keeps its own values.
TEST_F(HudTest, SavedPartComesBackWholeAndADamagedOneChangesNothing)
{
    hud->StartBlurPulse();
    hud->SetShownHealth(42.0f);
    hud->SetDrawHiddenIcon(false);
    std::ostringstream first;
    ASSERT_TRUE(Hud::SavePart(first));
    const std::string bytes = first.str();

    Hud::Release();
    hud = Hud::Get();
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(hud->BlurPulse(), 0.0f);
    std::istringstream in(bytes);
    ASSERT_TRUE(Hud::LoadPart(in));
    EXPECT_EQ(hud->BlurPulse(), 15.0f);
    std::ostringstream second;
    ASSERT_TRUE(Hud::SavePart(second));
    EXPECT_EQ(second.str(), bytes);

    // The five floats follow the archive's header; the third one (the last hit points) made not a number.
    std::string notANumber = bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float hp = 42.0f;
    const size_t lastHp = notANumber.find(std::string(reinterpret_cast<const char*>(&hp), 4));
    ASSERT_NE(lastHp, std::string::npos);
    std::memcpy(notANumber.data() + lastHp, &nan, 4);
    std::vector<std::string> damaged { notANumber };
    for (size_t cut : { size_t(0), size_t(10), lastHp, bytes.size() - 1 })
        damaged.push_back(bytes.substr(0, cut));
    for (const std::string& d : damaged) {
        Hud::Release();
        hud = Hud::Get();
        std::istringstream bad(d);
        EXPECT_FALSE(Hud::LoadPart(bad)) << d.size();
        EXPECT_EQ(hud->BlurPulse(), 0.0f) << d.size();
    }
}
