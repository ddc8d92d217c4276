// What the item belt does for the hero beyond items: stamina, the held attack and block, the switch to a
// weapon's close-combat form when its ammunition runs out, the running zoom and the ambient colour fade.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/SimClock.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "effects/console_vars.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/hero_controller.h"
#include "persons/hero_state.h"
#include "persons/level_reset.h"
#include "persons/person.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_tools.h"
#include "weapons/shot_entities.h"
#include "weapons/tool_names.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The player's stamina parameters.
constexpr int kStaminaDecSpeed = 46, kStaminaIncSpeed = 47, kStamina = 72, kMaxStamina = 73;
// Actions.
constexpr int kForwardKey = 0, kAttackKey = 6, kRunKey = 35, kBlockKey = 48;
constexpr int kSwingSlot = 14, kBlockSlot = 22, kWindUpSlot = 24;
constexpr uint8_t kChargeMarker = 3;
constexpr int kSwitchInClip = 96;
constexpr float kZoomRate = 10.0f, kNarrowFov = 55.0f, kWideFov = 60.0f;

CRpgAb* PlayerRpg()
{
    CEntity* player = ShotPlayerEntity();
    return player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// Stamina after a drain of this step; below 0 it is 0 and the hero is exhausted. Written unless the breath
// cheat is on.
bool DrainStamina(CRpgAb* rpg)
{
    if (!rpg)
        return false;
    float s = rpg->GetParamFloat(kStamina) - rpg->GetParamFloat(kStaminaDecSpeed) * GetSimClock().frameStep;
    bool exhausted = false;
    if (s < 0.0f) {
        s = 0.0f;
        exhausted = true;
    }
    if (!CheatFlags[kCheatBreath])
        rpg->SetParamFloat(kStamina, s);
    return exhausted;
}

// Holds the hero's pose at the charge marker (the channels stop advancing), remembering the clip's speed.
void HoldPose(ItemBelt& belt)
{
    Person* hero = MainHeroPerson();
    if (!hero)
        return;
    const float marker = ItemBelt::HeroMarkerFrame();
    hero->channels[kChannelA].frame = marker;
    MainHero_Controller.channelA.frame = marker;
    const AnimClip* clip = PersonClip(*hero, MainHero_Controller.channelA.anim);
    const float speed = hero->freezeFrames || !clip ? 0.0f : clip->speed;
    if (speed != 0.0f)
        belt.savedAnimSpeed = speed;
    hero->freezeFrames = 1;
}

// The channels play on at the clip's speed.
void ReleasePose()
{
    if (Person* hero = MainHeroPerson())
        hero->freezeFrames = 0;
}

// Drain and hold while the key is held and stamina lasts; else play on. True when the strike plays on.
bool ChargeStep(ItemBelt& belt, int key)
{
    const bool exhausted = DrainStamina(PlayerRpg());
    if (IsActionDown(key) && !exhausted) {
        HoldPose(belt);
        return false;
    }
    ReleasePose();
    return true;
}

bool ValidHeroSlot(uint32_t group, uint32_t slot)
{
    return group < uint32_t(kHeroWeaponGroups) && slot < uint32_t(kHeroWeaponGroupSlots);
}

} // namespace

void ItemBelt::regenerateStamina()
{
    CRpgAb* rpg = PlayerRpg();
    if (!rpg)
        return;
    const float s
        = std::min(rpg->GetParamFloat(kStamina) + rpg->GetParamFloat(kStaminaIncSpeed) * GetSimClock().frameStep,
            rpg->GetParamFloat(kMaxStamina));
    const MainHeroController& c = MainHero_Controller;
    if (!c.IsPlayingAction14() && !c.IsPlayingAction24() && !c.IsPlayingAction22())
        rpg->SetParamFloat(kStamina, s);
}

bool ItemBelt::heroFrameHasMarker(int marker) const
{
    const Person* hero = MainHeroPerson();
    if (!hero)
        return false;
    const AnimationSet* set = PersonClipSet(*hero);
    const uint8_t* markers = PersonFrameMarkers(*hero, set);
    if (!markers)
        return false;
    const PersonAnimChannel& layer = MainHero_Controller.channelA;
    const int from = int(layer.lastFrame), to = int(layer.frame);
    for (int f = from; f == from || f < to; ++f) {
        if (f < 0 || uint32_t(f) >= set->frameCount)
            break;
        if (marker == -1 ? markers[f] != 0 : markers[f] == marker)
            return true;
    }
    return false;
}

float ItemBelt::HeroMarkerFrame()
{
    const Person* hero = MainHeroPerson();
    if (!hero)
        return 0.0f;
    const AnimationSet* set = PersonClipSet(*hero);
    const uint8_t* markers = PersonFrameMarkers(*hero, set);
    const AnimClip* clip = PersonClip(*hero, MainHero_Controller.channelA.anim);
    if (!markers || !clip)
        return 0.0f;
    const int last = std::min(int(clip->endFrame), int(set->frameCount) - 1);
    for (int f = std::max(0, int(clip->startFrame)); f <= last; ++f)
        if (markers[f] == kChargeMarker)
            return float(f);
    return 0.0f;
}

bool ItemBelt::pastChargeMarker() const
{
    const Person* hero = MainHeroPerson();
    return hero && HeroMarkerFrame() <= hero->channels[kChannelA].frame;
}

bool ItemBelt::inChargeWindow() const
{
    const Person* hero = MainHeroPerson();
    if (!hero)
        return false;
    const float marker = HeroMarkerFrame();
    const PersonAnimChannel& a = hero->channels[kChannelA];
    return marker <= a.frame && marker >= a.lastFrame;
}

void ItemBelt::updateChargedAttack()
{
    MainHeroController& c = MainHero_Controller;
    const bool held = IsActionDown(kAttackKey);
    // A held attack key starts no wind-up while the fire key is blocked: the click that closed a keypad screen,
    // a menu or a panel is not an attack.
    if (!c.IsPlayingAction14() && !c.IsPlayingAction24() && held && !HeroCloseCombat && FireKeyBlocked == 0)
        c.PlayAction(kWindUpSlot);
    if (c.IsPlayingAction24() && !pastChargeMarker() && !IsActionDown(kAttackKey)) {
        c.PlayAction(kSwingSlot);
        ++HeroAttackCounter;
    }
    if (c.IsPlayingAction24() && inChargeWindow() && ChargeStep(*this, kAttackKey))
        ++HeroAttackCounter;
}

void ItemBelt::updateChargedBlock()
{
    MainHeroController& c = MainHero_Controller;
    if (IsActionDown(kBlockKey) && !c.IsPlayingAction22() && blockKeyReleased == 1) {
        if (c.IsPlayingAction25Or26())
            c.primaryBusy = 0; // the pair's flag: the block may take the first layer
        c.PlayAction(kBlockSlot);
        blockKeyReleased = 0;
    }
    if (c.IsPlayingAction22() && !c.IsPlayingAction24() && !c.IsPlayingAction14() && inChargeWindow())
        ChargeStep(*this, kBlockKey);
    if (blockKeyReleased == 0 && !IsActionDown(kBlockKey))
        blockKeyReleased = 1;
}

void ItemBelt::updateCloseCombat()
{
    if (activeSet != BeltSet::Weapon)
        return;
    const std::string variant = weaponName + "_closecombat";
    const int weaponId = ToolIdFromName(weaponName), variantId = ToolIdFromName(variant);
    if (weaponId < 0 || variantId < 0)
        return;
    uint32_t group = 0, slot = 0, g2 = 0, s2 = 0;
    SplitToolIdToSlot(uint32_t(weaponId), group, slot);
    SplitToolIdToSlot(uint32_t(variantId), g2, s2);
    if (!ValidHeroSlot(group, slot) || !ValidHeroSlot(g2, s2)) {
        LOG_ERROR("Close combat: \"%s\" or \"%s\" is no hero weapon slot", weaponName.c_str(), variant.c_str());
        return;
    }
    const HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
    if (s.reserve[0] + s.clip[0] != 0)
        return;
    if (HeroWeaponSlots.slots[g2][s2].person < 0) {
        LOG_ERROR("Close combat: \"%s\" has no hero model", variant.c_str());
        return;
    }
    StopPersonToolEmitters(MainHeroIndex, 2);
    StopPersonToolEmitters(MainHeroIndex, 4);
    HeroWeaponSlots.group = int32_t(g2);
    HeroWeaponSlots.slot = int32_t(s2);
    MergeHeroAmmo();
    SwitchMainHeroPerson(int32_t(g2), int32_t(s2), false);
    weaponName = variant;
    MainHero_Controller.SetAnimation(kSwitchInClip, true);
    HeroCloseCombat = 1;
}

void ItemBelt::updateFov()
{
    slowMode = 0;
    const float dir = IsActionDown(kRunKey) && IsActionDown(kForwardKey) ? -1.0f : 1.0f;
    zoomFov = std::clamp(zoomFov + GetSimClock().frameStep * dir * kZoomRate, kNarrowFov, kWideFov);
    Fov = zoomFov;
}

void ItemBelt::startAmbientFade(const float colour[3], float seconds)
{
    const uint32_t c = uint32_t(AmbientColor);
    const float channels[3] = { float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF) };
    for (int k = 0; k < 3; ++k) {
        ambientFrom[k] = channels[k] * (1.0f / 255.0f);
        ambientTo[k] = colour[k] * 0.003921569f;
    }
    // A start time of 0 means "no fade": a fade started at the very start of the clock starts just after it.
    ambientFadeStart = std::max(GetSimClock().time, FLT_MIN);
    ambientFadeEnd = ambientFadeStart + seconds;
}

void ItemBelt::updateAmbientFade()
{
    if (ambientFadeStart == 0.0f)
        return;
    const float span = ambientFadeEnd - ambientFadeStart;
    // A fade of no length is over at once.
    float t = span > 0.0f ? (GetSimClock().time - ambientFadeStart) / span : 2.0f;
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f) {
        t = 1.0f;
        ambientFadeStart = 0.0f;
    }
    const vector3 from(ambientFrom[0], ambientFrom[1], ambientFrom[2]);
    const vector3 to(ambientTo[0], ambientTo[1], ambientTo[2]);
    AmbientColor = int32_t((from + (to - from) * t).toColor());
}

bool StartAmbientFade(const float rgb[3], float seconds)
{
    ItemBelt* belt = GetItemBelt();
    if (!belt)
        return false;
    belt->startAmbientFade(rgb, seconds);
    return true;
}
