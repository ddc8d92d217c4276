// The HUD: its elements, the per-frame update of the life bar, armour, ammunition, hidden icon and blur pulse,
// the health regeneration and the death fade.
#include "menu/Hud.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/HelpString.h"
#include "menu/PDA.h"
#include "menu/console_vars.h"
#include "menu/game_menu.h"
#include "menu/hud_private.h"
#include "menu/menu_state.h"
#include "menu/trigger_screens.h"
#include "persons/hero_state.h"
#include "render/game_font.h"
#include "sound/sound.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"

#include <algorithm>

// This flag and the next two are inputs collected between frames: UpdateHiddenIcon reads them and
// then restores these starting values, so a condition that lasts must be reported again each
// frame.
uint8_t HeroQuietFlag = 1;
uint8_t HeroInShadowFlag = 0;
int32_t HeroAttackerCount = 0;
// The result of the last evaluation in UpdateHiddenIcon, not an input.
uint8_t HeroHiddenFlag = 0;

namespace {

Hud* g_hud = nullptr;

constexpr const char* kHudTexture = "textures/interface/Hud_512.dds";
constexpr const char* kDigitTexture = "textures/interface/hud_512.dds";
constexpr int kHealthIncDelay = 48; // "PL_HealthIncDelay"
constexpr int kHealthIncSpeed = 49; // "PL_HealthIncSpeed"
constexpr float kLifeBarHold = 10.0f;
constexpr int kRunning = 2;

// Both rectangles are left, top, right, bottom: tex in texels of the HUD texture, rect on the 1024
// x 768 layout.
struct ImageDesc {
    const char* name;
    const char* sprite;
    int32_t tex[4];
    float rect[4]; // layout units; all zero: placed by a prompt
    uint8_t queue;
};

// Built in this order, each hidden, blend type 1, absolute metrics.
const ImageDesc kImages[] = {
    { kNeedPdaIcon, "NeedPDAIcon_sprite", { 102, 313, 140, 373 }, {}, 0 },
    { kConnectingIcon, "ConnectingIcon_sprite", { 0, 313, 102, 373 }, {}, 0 },
    { kUseIcon, "UseIcon_sprite", { 152, 248, 228, 376 }, {}, 0 },
    { kFatalityIcon, "FatalityIcon_sprite", { 228, 248, 304, 376 }, {}, 0 },
    { kLifeBack, "KQ_life_back_sprite", { 211, 444, 511, 476 }, { 20, 718, 320, 748 }, 0 },
    { kLifeBar, "KQ_life_bar_sprite", { 0, 32, 300, 64 }, { 20, 718, 320, 748 }, 1 },
    { kArmourIcon, "KQ_armor_icon_sprite", { 305, 0, 350, 64 }, { 324, 678, 380, 742 }, 2 },
    { kArmourMask, "KQ_armor_icon_mask_sprite", { 305, 64, 350, 128 }, { 324, 678, 380, 742 }, 3 },
    { kHiddenIcon, "KQ_hide_sprite", { 0, 376, 76, 452 }, { 20, 16, 99, 95 }, 1 },
    { kAmmoIcon, "KQ_ammo_icon_sprite", { 350, 0, 369, 64 }, { 919, 678, 945, 742 }, 2 },
};
// Ten left edges and the final right edge, 28 texels apart: digit 3 spans 84 to 112.
const int32_t kDigitEdges[11] = { 0, 28, 56, 84, 112, 140, 168, 196, 224, 252, 280 };

// Looks the hero up afresh on each call and gives null while there is no hero or no such ability,
// so callers must check the result.
CRpgAb* HeroRpg()
{
    CEntity* hero = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    return hero ? dynamic_cast<CRpgAb*>(hero->GetAbility(kRpgSlot)) : nullptr;
}

void AddImage(ScripInterfaceManager& gui, const char* name, const char* sprite, const char* texture, const int32_t* tex,
    const float* rect, uint8_t queue)
{
    gui.addSprite(sprite, texture, tex[0], tex[1], tex[2], tex[3]);
    gui.addStaticImage(name, sprite, "");
    gui.setElementMetrics(name, 1);
    gui.setElementBlendType(name, 1);
    // An all-zero rectangle fails this test, so the element gets no position here.
    if (rect[2] > rect[0])
        gui.setElementPosition(name, LayoutX(rect[0]), LayoutY(rect[1]), LayoutX(rect[2]), LayoutY(rect[3]));
    gui.setElementRenderQueue(name, queue);
    gui.hideElement(name);
}

} // namespace

// Maps a horizontal layout coordinate to pixels: on a screen 1280 wide, 320 becomes 400.
float LayoutX(float x)
{
    return x * ScreenWidth / 1024.0f;
}

// The vertical counterpart, on a layout 768 high: on a screen 960 high, 96 becomes 120.
float LayoutY(float y)
{
    return y * ScreenHeight / 768.0f;
}

// Heals the hero once health has not dropped for longer than the delay parameter. Any loss
// restarts the wait, and a hero at zero health is left alone.
void HeroHealthRegen::Update(CRpgAb& rpg, float step)
{
    const float hp = rpg.GetParamFloat(kRpgHP);
    if (hp <= 0.0f)
        return;
    if (hp < lastHp)
        quietTime = 0.0f;
    else
        quietTime += step;
    // With a delay of 5, a speed of 2 and steps of 0.5, the eleventh call without loss brings
    // quietTime to 5.5 and adds the first point.
    if (quietTime > rpg.GetParamFloat(kHealthIncDelay))
        rpg.AddHP(rpg.GetParamFloat(kHealthIncSpeed) * step);
    // Keeps the value read before healing, so the points added above look like a rise on the next
    // call and do not restart the wait.
    lastHp = hp;
}

// Creates the HUD on first use, but only once the GUI manager exists; until then it returns null
// and callers must cope. The pointer is set before Build, so a Get made during Build finds this
// object and does not start a second one.
Hud* Hud::Get()
{
    if (!g_hud && GetScripInterfaceManager()) {
        g_hud = new Hud();
        g_hud->Build();
    }
    return g_hud;
}

void Hud::Release()
{
    delete g_hud;
    g_hud = nullptr;
}

Hud::Hud() = default;
Hud::~Hud() = default;

// Positions are turned into pixels from the screen size at this moment. Each element is created
// before it is configured, because the later calls find it by name.
void Hud::Build()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    m_lifeRect[0] = LayoutX(20);
    m_lifeRect[1] = LayoutY(718);
    // This is the full width of the bar, not its right edge: UpdateLifeBar adds it to the left
    // edge, and 20 + 300 gives the 320 where the bar's background ends.
    m_lifeRect[2] = LayoutX(300);
    m_lifeRect[3] = LayoutY(748);
    m_font = uint8_t(addGameFont("font.ttf", 14, false, false, true));

    for (const ImageDesc& d : kImages)
        AddImage(*gui, d.name, d.sprite, kHudTexture, d.tex, d.rect, d.queue);
    for (const char* name : { kUseIcon, kFatalityIcon })
        if (SIInterfaceElement* e = gui->findElement(name))
            e->m_fadeActive = true;
    gui->setElementFlashingParam(kLifeBar, 0, 0.2f);
    gui->setElementSizeMode(kLifeBar, 3);
    gui->setElementSizeMode(kArmourIcon, 4);

    for (int d = 0; d < 10; ++d)
        gui->addSprite("bigDigit" + std::to_string(d), kDigitTexture, kDigitEdges[d], 478, kDigitEdges[d + 1], 511);
    gui->addDigitCounter(kAmmoDigits, 2, "", LayoutX(949), LayoutY(708), LayoutX(1009), LayoutY(742));
    gui->setElementMetrics(kAmmoDigits, 1);
    // The sprites are handed over from 0 to 9 because no digit value is passed with them.
    for (int d = 0; d < 10; ++d)
        gui->addDigitCounterSprite(kAmmoDigits, "bigDigit" + std::to_string(d));
    gui->setDigitCounterValue(kAmmoDigits, 0);
    gui->hideElement(kAmmoDigits);

    const int32_t wifiTex[4] = { 214, 373, 290, 444 };
    const float wifiRect[4] = { 938, 10, 1014, 81 };
    AddImage(*gui, kWiFiIcon, "CPC_WiFiIcon_sprite", kHudTexture, wifiTex, wifiRect, 1);
    gui->setElementFlashingParam(kWiFiIcon, 0, 0.3f);

    // The HUD can be built before there is a hero; the health then starts from 0.
    m_regen = std::make_unique<HeroHealthRegen>(HeroRpg() ? HeroRpg()->GetParamFloat(kRpgHP) : 0.0f);
    m_pda = std::make_unique<CPDA>();

    const int32_t dotTex[4] = { 16, 188, 61, 233 };
    const float cx = ScreenWidth / 2, cy = ScreenHeight / 2;
    gui->addSprite("KQ_Cross_sprite", kHudTexture, dotTex[0], dotTex[1], dotTex[2], dotTex[3]);
    gui->addStaticImage(kDot, "KQ_Cross_sprite", "");
    gui->setElementMetrics(kDot, 1);
    gui->setElementBlendType(kDot, 1);
    // The 10-pixel size is temporary: an Update that runs to its end sets 44 pixels.
    gui->setElementPosition(kDot, cx - 5, cy - 5, cx + 5, cy + 5);
    gui->setElementRenderQueue(kDot, 9);
    gui->hideElement(kDot);

    for (const char* name : { kLeftText, kRightText, kKeyText, kToolText }) {
        gui->addStaticTextFromUniFile(name, "", -1);
        gui->setElementMetrics(name, 1);
        gui->hideElement(name);
    }
    if (auto* left = dynamic_cast<SIStaticText*>(gui->findElement(kLeftText))) {
        left->m_centered = true;
        left->setShadow(ARGBColor { 255, 128, 128, 128 }, 5, 5);
        left->m_shadow = true;
    }
    if (auto* right = dynamic_cast<SIStaticText*>(gui->findElement(kRightText)))
        right->m_centered = true;
    gui->setElementColor(kKeyText, 255, 255, 255, 0);
    if (auto* tool = dynamic_cast<SIStaticText*>(gui->findElement(kToolText)))
        tool->m_rightAligned = true;
    gui->setStaticTextRowSize(kToolText, 300, 20);
}

void Hud::SetPromptMode(int mode)
{
    m_promptMode = mode;
}

void Hud::SetPromptText(const std::u16string& text)
{
    m_useText = text;
}

// The texts last for one frame, since Update clears them at its end; a caller that wants them to
// stay must set them again each frame.
void Hud::SetInfoTexts(
    const std::u16string& left, const std::u16string& right, const std::u16string& key, const std::u16string& tool)
{
    m_infoTexts[0] = left;
    m_infoTexts[1] = right;
    m_infoTexts[2] = key;
    m_infoTexts[3] = tool;
}

// Replaces only the tool text and shows it at once, without waiting for Update.
void Hud::ShowToolText(const std::u16string& text)
{
    m_infoTexts[3] = text;
    ShowToolPrompt();
}

// Sets the health that UpdateLifeBar compares with. Passing the current health keeps the bar from
// fading in; a different value makes it appear.
void Hud::SetShownHealth(float value)
{
    m_lastHp = value;
}

void Hud::SetDrawHiddenIcon(bool on)
{
    m_drawHiddenIcon = on;
}

// Without a GUI manager the answer is true.
bool Hud::IsHiddenIconVisible() const
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    return !gui || gui->isElementVisible(kHiddenIcon) != 0;
}

// Passing false does nothing: one report of darkness is enough for the frame, and UpdateHiddenIcon
// clears the flag afterwards.
void Hud::SetDarkness(bool on)
{
    if (on)
        HeroInShadowFlag = 1;
}

// UpdateBlurPulse takes 20 off per unit of step time, so the pulse lasts 0.75 units. Starting it
// again while it runs refills it.
void Hud::StartBlurPulse()
{
    m_blurPulse = 15.0f;
}

CPDA* Hud::GetPDA()
{
    return m_pda.get();
}

// Runs the HUD for one frame. Prompts are handled before the hero is looked up, so they work
// without one; the other elements need the hero's values. The helper methods use the GUI manager
// without a check and rely on the one made here.
void Hud::Update(float dt)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!m_active || !gui)
        return;
    if (NoHints != 0)
        m_promptMode = 0;
    if (auto* left = dynamic_cast<SIStaticText*>(gui->findElement(kLeftText))) {
        left->m_shadowColor = ARGBColor { left->m_shadowColor.a, 0, 0, 0 };
        left->m_shadowOffset[0] = left->m_shadowOffset[1] = 1;
        left->m_centered = true;
        left->m_shadow = true;
    }
    ShowPrompt();

    CRpgAb* rpg = HeroRpg();
    if (!rpg)
        return;
    if (m_regen)
        m_regen->Update(*rpg, dt);
    if (rpg->IsDead()) {
        for (const char* name : { kLifeBar, kLifeBack, kHiddenIcon, kArmourIcon })
            gui->hideElement(name);
        // From here on Update returns at its first test, for as long as this stays false.
        m_active = false;
        HelpString::Get();
        return;
    }
    UpdateLifeBar(*rpg, dt);
    UpdateArmour(*rpg);
    UpdateAmmo();
    UpdateHiddenIcon();
    UpdateBlurPulse(dt);
    if (HelpString* help = HelpString::Get())
        help->Draw();
    // Cleared only after ShowPrompt has had its turn; clearing any earlier would lose what callers
    // set for this frame.
    m_useText.clear();
    for (std::u16string& text : m_infoTexts)
        text.clear();
    if (m_pda)
        m_pda->Update(GetScaledFrameTime());
    if (m_pda && m_pda->SignalStrength() > 0.0f) {
        gui->setElementFlashing(kWiFiIcon, 1);
        gui->showElement(kWiFiIcon);
    } else {
        gui->hideElement(kWiFiIcon);
    }
    const float cx = ScreenWidth / 2, cy = ScreenHeight / 2;
    // Centred again each frame from the current screen size.
    gui->setElementPosition(kDot, cx - 22, cy - 22, cx + 22, cy + 22);
}

void Hud::UpdateLifeBar(const CRpgAb& rpg, float step)
{
    ScripInterfaceManager& gui = *GetScripInterfaceManager();
    const float hp = rpg.GetParamFloat(kRpgHP);
    const float maxHp = rpg.GetParamFloat(kRpgMaxHP);
    // A hero description without maxHP would divide by zero; the bar then shows empty.
    const float ratio = maxHp > 0.0f ? hp / maxHp : 0.0f;
    // Only the right edge moves. On a screen 1024 wide, 75 of 100 health gives 20 + 300 * 0.75 =
    // 245.
    gui.setElementPosition(
        kLifeBar, m_lifeRect[0], m_lifeRect[1], m_lifeRect[0] + m_lifeRect[2] * ratio, m_lifeRect[3]);
    if (m_lifeAlpha > 0.0f) {
        for (const char* name : { kLifeBar, kLifeBack }) {
            const ARGBColor c = gui.getElementColor(name);
            gui.setElementColor(name, m_lifeAlpha, c.r, c.g, c.b);
            gui.showElement(name);
        }
    } else {
        gui.hideElement(kLifeBar);
        gui.hideElement(kLifeBack);
    }
    gui.setElementFlashing(kLifeBar, ratio < 0.2f ? 1 : 0);
    // A change of health fades the bar in; at full alpha the new health is recorded and the hold
    // starts. When the hold has run out the bar fades out again. Another change at any point turns
    // it back to fading in from its current alpha.
    if (hp != m_lastHp)
        m_lifeAlpha += step * 255.0f;
    else if (m_lifeHold < 0.0f)
        m_lifeAlpha -= step * 255.0f;
    else
        m_lifeHold -= GetScaledFrameTime();
    // With a step of 0.25 the alpha gains 63.75 a call, stands at exactly 255 after four and
    // passes it on the fifth. Only then is it clamped and the health recorded, which ends the
    // fade-in.
    if (m_lifeAlpha < 0.0f || m_lifeAlpha > 255.0f) {
        m_lifeAlpha = std::clamp(m_lifeAlpha, 0.0f, 255.0f);
        m_lastHp = hp;
        m_lifeHold = kLifeBarHold;
    }
}

void Hud::UpdateArmour(const CRpgAb& rpg)
{
    ScripInterfaceManager& gui = *GetScripInterfaceManager();
    const float armour = rpg.GetParamFloat(kRpgArmor);
    const float maxArmour = rpg.GetParamFloat(kRpgMaxArmor);
    if (armour <= 0.0f || maxArmour <= 0.0f) {
        gui.hideElement(kArmourIcon);
        gui.hideElement(kArmourMask);
        return;
    }
    gui.showElement(kArmourIcon);
    gui.showElement(kArmourMask);
    // The bottom edge stays put and the top sinks as armour is lost: layout 678 when full, 742 -
    // 32 = 710 at half. The mask keeps its full size.
    gui.setElementPosition(
        kArmourIcon, LayoutX(324), LayoutY(742 - 64 * armour / maxArmour), LayoutX(380), LayoutY(742));
}

// The icon, the counter and the centre dot share one condition, so all three vanish when the clip
// is empty or another set is selected.
void Hud::UpdateAmmo()
{
    ScripInterfaceManager& gui = *GetScripInterfaceManager();
    const ItemBelt* belt = GetItemBelt();
    const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    if (belt && belt->selectedSet() == 1 && slot && slot->clip[0] > 0) {
        gui.setDigitCounterValue(kAmmoDigits, int32_t(slot->clip[0]));
        gui.showElement(kAmmoIcon);
        gui.showElement(kAmmoDigits);
        gui.showElement(kDot);
    } else {
        gui.hideElement(kAmmoIcon);
        gui.hideElement(kAmmoDigits);
        gui.hideElement(kDot);
    }
}

void Hud::UpdateHiddenIcon()
{
    ScripInterfaceManager& gui = *GetScripInterfaceManager();
    if (!m_drawHiddenIcon) {
        gui.hideElement(kHiddenIcon);
        return;
    }
    // Must be evaluated before the inputs are reset below, or the hero would never count as
    // hidden.
    const bool hidden = HeroQuietFlag && HeroInShadowFlag && HeroAttackerCount == 0;
    HeroHiddenFlag = hidden ? 1 : 0;
    HeroAttackerCount = 0;
    HeroQuietFlag = 1;
    HeroInShadowFlag = 0;
    // Running overrides the result, even for a quiet hero in shadow.
    if (HeroMoveState == kRunning) {
        HeroHiddenFlag = 0;
        gui.hideElement(kHiddenIcon);
    } else if (hidden) {
        gui.showElement(kHiddenIcon);
    } else {
        gui.hideElement(kHiddenIcon);
    }
}

void Hud::UpdateBlurPulse(float step)
{
    // An idle pulse returns without touching DamageBlur, so a value set elsewhere is not
    // overwritten each frame.
    if (m_blurPulse <= 0.0f)
        return;
    m_blurPulse -= 20.0f * step;
    if (m_blurPulse > 0.0f) {
        DamageBlur = 1;
        BlurSize = m_blurPulse;
    } else {
        m_blurPulse = 0.0f;
        DamageBlur = 0;
    }
}

// Returns the fade level in all four bytes of the colour and advances the fade, so it should be
// called once per frame. A time of 1 gives 127.5, cut to 127, and the colour 0x7F7F7F7F.
uint32_t Hud::GetDeathFadeColor()
{
    float alpha = m_deathFadeTime * 127.5f;
    if (alpha > 255.0f) {
        StopDialogLine();
        SetAllSoundsVolume(-10000);
        MenuState = 1;
        // The menu's elements may have gone with the GUI of an earlier level load (a new game frees them): the
        // page is built again, as Escape does, before the death page shows.
        if (CGameMenu* menu = CGameMenu::Get()) {
            menu->InitMainMenu();
            menu->ShowDeathMenu();
        }
        // Holds the level within one byte; a larger value would spill into the neighbouring
        // channels when shifted.
        alpha = 255.0f;
    }
    const CRpgAb* rpg = HeroRpg();
    // Advanced after the level was taken, so the first call of a fade returns 0. The time stands
    // still while the hero has health.
    if (rpg && rpg->GetParamFloat(kRpgHP) <= 0.0f)
        m_deathFadeTime += GetSimClock().frameStep;
    const uint32_t a = uint32_t(alpha);
    return a << 24 | a << 16 | a << 8 | a;
}
