// Trigger actions on level objects, the camera and the screen, the hero's weapons and the level's end.
#include "LUA/script_zones.h"
#include "Vehicles/vehicles.h"
#include "core/frame_timing.h"
#include "core/screen_fade.h"
#include "effects/map_drawing.h"
#include "effects/trigger_effects.h"
#include "effects/world_lights.h"
#include "menu/dialog_line.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "menu/trigger_screens.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/hero_timed_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/start_up.h"
#include "render/trigger_media.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "weapons/trigger_weapons.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_motion.h"
#include "world/pvolumes.h"
#include "world/trigger_runner.h"
#include "world/triggers.h"

#include <cstring>

// Set by kind 120 from a whole number; 0 until then.
float TriggerFov = 0.0f;
// The trigger that last started a dialog line through kind 59 or 134, -1 before the first. Kind 67
// compares against it.
int32_t DialogTrigger = -1;
// The line number when kind 134 started the line, -1 when kind 59 did.
int32_t DialogLineTracking = -1;

namespace {

// Record fields of the Nak model that only these actions touch.
constexpr size_t kNakSimulated = 1196, kNakLightFlag = 1952, kNakLightIndex = 2180, kNakType = 1788;
// The store holds 32 pairs of 8 bytes, id then count, so it fills bytes 912 to 1167 of the record.
constexpr size_t kNakItemStore = 912, kNakItemPairs = 32;

// Null for an index outside the model table, so the callers' null test is their range test.
NakModel* Nak(int32_t n)
{
    return n >= 0 && n < NakModelCount ? &NakModels[n] : nullptr;
}

// The number joins group and place: 23 is place 3 of group 2. Null outside the table.
HeroWeaponSlot* WeaponSlot(int32_t number)
{
    if (number < 0 || number >= kHeroWeaponGroups * 10)
        return nullptr;
    return &HeroWeaponSlots.slots[number / 10][number % 10];
}

// Does nothing when there is no such light.
void SetLightEffect(int32_t light, uint8_t kind)
{
    if (MapLight* l = GetWorldLight(light))
        l->Byte(worldlight::kEffect) = kind;
}

void StartFade(uint8_t step, uint32_t colour, uint8_t direction, uint8_t mode)
{
    // The multiplication copies the step into all four bytes, one for each byte of the colour: 4
    // becomes 0x04040404.
    ScreenFade.step = uint32_t(step) * 0x01010101u;
    ScreenFade.colour = colour;
    ScreenFade.direction = direction;
    ScreenFade.mode = mode;
}

// Fade with a wait: the list waits for the target colour when b is set.
ActionEnd FadeWithWait(TriggerStep& s, uint32_t target)
{
    // The wait flag is written even when b is 0, which clears one left by an earlier fade. The
    // target is stored only when there is a wait.
    s.rec.byte(trigoff::kFadeWait) = uint8_t(s.b);
    if (s.b == 0)
        return ActionEnd::Continue;
    s.rec.set(trigoff::kFadeTarget, target);
    return ActionEnd::Yield;
}

// The range test must come first, as it guards the table access. Kind 70 also relies on it before
// reading the path itself.
bool CameraFlightHasKeys()
{
    return CurrentCameraPath >= 0 && CurrentCameraPath < kCameraPathCount
        && CameraPaths[CurrentCameraPath].frameCount != 0;
}

// The first shown Nak model of the type that stands in trigger t, -1 when none.
int32_t FindNakOfTypeIn(int32_t t, int32_t type)
{
    // Goes in index order, so the lowest index wins when several models stand in the trigger. The
    // type is compared as a byte.
    for (int32_t n = 0; n < NakModelCount; ++n) {
        NakModel& m = NakModels[n];
        if (m.active() == 0 || m.loaded() == 0 || m.drawFlag() == 0 || m.bytes[nakoff::kExcluded] != 0
            || m.bytes[kNakType] != uint8_t(type))
            continue;
        const gfx::Vector3 p = m.position();
        const float point[3] = { p.x, p.y, p.z };
        if (PointInTrigger(point, uint32_t(t)))
            return n;
    }
    return -1;
}

// Moves the hero's tool-list items into the Nak model's item store, filling it from entry 0.
void MoveHeroItemsToStore(NakModel& m)
{
    Person* hero = GetPerson(MainHeroIndex);
    if (hero == nullptr)
        return;
    size_t filled = 0;
    // Skips empty entries so that the store fills without gaps. Once 32 pairs are taken, the
    // remaining items stay with the hero.
    auto take = [&](ToolEntry& e) {
        if (filled >= kNakItemPairs || (e.id == 0 && e.count == 0))
            return;
        // Pair 2, for example, lands at 928 (id) and 932 (count). The hero's entry is emptied only
        // after both are copied. Store entries beyond the last one filled keep what they held.
        m.set<int32_t>(kNakItemStore + 8 * filled, e.id);
        m.set<int32_t>(kNakItemStore + 8 * filled + 4, e.count);
        ++filled;
        e = ToolEntry();
    };
    for (ToolEntry& e : hero->toolEntries)
        take(e);
}

// a is looked up as a model for every kind, though for many it numbers a light, an emitter or a
// portal. Only the model kinds may use nak, and they must allow for null.
bool ObjectAction(TriggerStep& s, ActionEnd* end)
{
    NakModel* nak = Nak(s.a);
    switch (s.kind) {
    case 5:
        if (nak != nullptr) {
            // Showing or hiding a model takes its light along, with effect 7 for shown and 8 for
            // hidden, unless the model is already destroyed.
            nak->active() = nak->drawFlag() = uint8_t(s.b);
            if (nak->bytes[kNakLightFlag] != 0 && nak->destroyed() == 0)
                SetLightEffect(nak->get<int32_t>(kNakLightIndex), nak->drawFlag() != 0 ? 7 : 8);
        }
        break;
    case 6:
        if (nak != nullptr)
            nak->set<int32_t>(nakoff::kMotion, s.b);
        break;
    case 7:
        SetLightEffect(s.a, uint8_t(s.b));
        break;
    case 9:
        SwitchSmokeEmitter(s.a, s.b != 0);
        break;
    case 13:
        // b is a chance in percent: with b = 30 a draw of 12 switches the emitter on and a draw of
        // 30 switches it off.
        SwitchSmokeEmitter(s.a, TriggerRandomPercent() < s.b);
        break;
    case 10:
    case 14:
        if (s.a >= 0 && size_t(s.a) < SoundEmitters.size()) {
            SoundEmitter& e = SoundEmitters[size_t(s.a)];
            // Kind 10 sets the emitter directly, kind 14 by chance. The emitter keeps the result
            // even if it has no voice to pass it on to.
            const uint8_t on = s.kind == 10 ? uint8_t(s.b) : uint8_t(TriggerRandomPercent() < s.b ? 1 : 0);
            e.enable = on;
            SoundSample* voice
                = e.voice >= 0 && size_t(e.voice) < SoundSamples.size() ? SoundSamples[size_t(e.voice)].get() : nullptr;
            if (voice == nullptr)
                break;
            voice->playRequested = on;
            // Only kind 10 cuts a playing sample short. Kind 14 instead lets a sample that does
            // not loop start again.
            if (s.kind == 10 && on == 0)
                StopSample(e.voice);
            if (s.kind == 14 && voice->loop == 0)
                voice->restart = on;
        }
        break;
    case 18:
        SetLightBoltEnabled(s.a, uint8_t(s.b));
        break;
    case 23:
        // Range-tested like every other index (a saved game's trigger data is not trusted either).
        if (s.a >= 0 && size_t(s.a) < LevelPortals.size())
            LevelPortals[size_t(s.a)].enabled = s.b != 0 ? 1 : 0;
        break;
    case 33:
        if (nak != nullptr)
            MoveHeroItemsToStore(*nak);
        break;
    case 46:
        if (nak != nullptr) {
            nak->bytes[kNakSimulated] = uint8_t(s.b);
            nak->set<float>(nakoff::kKnockTime, GameTime);
        }
        break;
    case 47:
        if (s.a >= 0 && size_t(s.a) < PVolumes.size()) {
            // The state is kept in the entry, in its record and in the script zone; all three have
            // to change together.
            PVolumes[size_t(s.a)].enabled = uint8_t(s.b);
            PVolumes[size_t(s.a)].record[1] = uint8_t(s.b);
            if (s.b != 0)
                propertyZoneEnable(uint32_t(s.a));
            else
                propertyZoneDisable(uint32_t(s.a));
        }
        break;
    case 52:
        StartNakMotionTo(s.a, s.b);
        break;
    case 53:
        // An unknown model does not hold the list, which would otherwise wait forever.
        if (nak != nullptr && !IsNakAtPathPoint(s.a, s.b))
            *end = ActionEnd::Hold;
        break;
    case 54:
        if (nak != nullptr)
            nak->bytes[nakoff::kMoving] = uint8_t(s.b);
        break;
    case 55:
        // Kinds 55 and 56 are the same start and wait pair as 52 and 53, with -1 in place of a
        // path point.
        StartNakMotionTo(s.a, -1);
        break;
    case 56:
        if (nak != nullptr && !IsNakAtPathPoint(s.a, -1))
            *end = ActionEnd::Hold;
        break;
    case 63:
        SetWorldToolShown(s.a, s.b);
        break;
    case 86: {
        LevelMap& map = LevelMaps[0];
        if (s.a >= 0 && size_t(s.a) < map.materials.size()) {
            // The speeds come in thousandths: b = 250 gives 0.25. Only materials of the main map
            // are reached.
            map.materials[size_t(s.a)].SetFloat(kMapScrollSpeedU, float(s.b) / 1000.0f);
            map.materials[size_t(s.a)].SetFloat(kMapScrollSpeedV, float(s.c) / 1000.0f);
        }
        break;
    }
    case 94:
        if (nak != nullptr) {
            // The health is written first, so the damage call, made with zero values, finds it
            // already at or below 0.
            nak->set<float>(nakoff::kHealth, float(s.b));
            if (float(s.b) <= 0.0f)
                DamageNakModel(s.a, 0, 0, 0);
        }
        break;
    case 101:
        if (nak != nullptr) {
            nak->set<float>(nakoff::kScrollSpeedU, float(s.b) / 1000.0f);
            nak->set<float>(nakoff::kScrollSpeedV, float(s.c) / 1000.0f);
        }
        break;
    case 105:
        if (s.a >= 0 && size_t(s.a) < Triggers.size()) {
            // Holds until a model of type b stands in trigger a. A nonzero c then takes the found
            // model out of the level.
            const int32_t found = FindNakOfTypeIn(s.a, s.b);
            if (found < 0) {
                *end = ActionEnd::Hold;
            } else if (s.c != 0) {
                NakModels[found].active() = 0;
                NakModels[found].drawFlag() = 0;
            }
        }
        break;
    case 108: {
        // Holds until the player's vehicle is of type a. Without a vehicle Nak gives null, which
        // holds as well.
        const NakModel* vehicle = Nak(PlayerVehicleNak);
        if (vehicle == nullptr || vehicle->bytes[kNakType] != uint8_t(s.a))
            *end = ActionEnd::Hold;
        break;
    }
    case 109:
        if (NakModel* vehicle = Nak(PlayerVehicleNak)) {
            vehicle->active() = 0;
            vehicle->drawFlag() = 0;
        }
        break;
    case 112:
        if (nak != nullptr && s.b >= 0 && s.b < 64)
            SetMeshMaterialPartByte(nak->meshIndex(), s.b, uint8_t(s.c));
        break;
    case 133:
        if (nak != nullptr && (s.b == -1 || Nak(s.b) != nullptr))
            nak->set<int32_t>(nakoff::kParentNak, s.b);
        break;
    case 138:
        if (s.a >= 0 && size_t(s.a) < PVolumes.size()) {
            // Changes every light that lies inside the volume at this moment, passing over removed
            // ones. A light that enters later is not affected.
            for (int32_t l = 0; l < WorldLightCount(); ++l) {
                MapLight* light = GetWorldLight(l);
                if (light == nullptr || light->Byte(worldlight::kRemoved) != 0)
                    continue;
                const gfx::Vector3 p = LightVec(*light, worldlight::kPosition);
                const float point[3] = { p.x, p.y, p.z };
                if (IsPointInPVolume(point, uint32_t(s.a)))
                    light->Byte(worldlight::kEffect) = uint8_t(s.b);
            }
        }
        break;
    default:
        return false;
    }
    return true;
}

// Most kinds here take effect at once. The waits use Hold, while dialog lines, videos and waiting
// fades set Yield.
bool PresentationAction(TriggerStep& s, ActionEnd* end)
{
    switch (s.kind) {
    case 17:
        StartFade(4, 0xFFFFFFFFu, 1, 1);
        break;
    case 19:
        TriggerInterfaceModes[0] = s.b != 0 ? 1 : 0;
        break;
    case 36:
        MainHeroControlDisabled = s.b;
        // Giving control back to the hero also ends no-clip movement.
        if (s.b == 0)
            NoClip = 0;
        break;
    case 41:
        FixedCamera = s.b;
        break;
    case 42:
        FixedCameraEyeVolume = s.a;
        break;
    case 43:
        FixedCameraTargetVolume = s.a;
        break;
    case 44:
        // The pause is lifted so that a new flight does not start frozen. The path index is
        // range-tested where it is used.
        CameraPathPaused = 0;
        CameraPathPlaying = s.b;
        CurrentCameraPath = s.a;
        ResetHeroTimedEffect();
        break;
    case 45:
        // A path without keys never holds, since there is no flight to wait for.
        if (CameraPathPlaying != 0 && CameraFlightHasKeys())
            *end = ActionEnd::Hold;
        break;
    case 51:
        StartScreenQuake(float(s.a), float(s.b));
        break;
    case 57:
    case 58:
    case 60:
    case 64: {
        // Kinds 57, 58, 60 and 64 give screens 1, 2, 3 and 4; the zeros belong to kinds that do
        // not come here.
        static constexpr int32_t kScreens[] = { 1, 2, 0, 3, 0, 0, 0, 4 }; // by kind - 57
        if (s.kind <= 58)
            OverlayResultCounter = 102;
        if (s.b != 0) {
            // b = 0 closes whichever screen is up and frees its texture, whatever the kind.
            DeadScreenMode = kScreens[s.kind - 57];
        } else {
            DeadScreenMode = 0;
            ReleaseDeadScreenTexture();
        }
        break;
    }
    case 59:
    case 134:
        // c = 0 marks the step as waiting for the dialog. The step yields either way.
        if (s.c == 0)
            s.rec.byte(trigoff::kDialogWait) = 1;
        DialogLineTracking = s.kind == 59 ? -1 : s.b;
        PlayDialogLine(s.b, s.a);
        DialogTrigger = s.trigger;
        *end = ActionEnd::Yield;
        break;
    case 65:
        ShowLevelHelpTextLine(s.a);
        break;
    case 67:
        // Stops the line only if trigger a started the latest one, so a line begun since by
        // another trigger plays on.
        if (s.a == DialogTrigger) {
            StartMusicFade(1, 0.1f);
            StopDialogLine();
        }
        break;
    case 69:
        if (CurrentCameraPath >= 0 && CurrentCameraPath < kCameraPathCount)
            CameraPaths[CurrentCameraPath].playback = float(s.b);
        break;
    case 70:
        // Holds until the playback position reaches b. The path is indexed last, after the key
        // test has checked its range.
        if (CameraPathPlaying != 0 && CameraFlightHasKeys() && float(s.b) > CameraPaths[CurrentCameraPath].playback)
            *end = ActionEnd::Hold;
        break;
    case 71:
        CameraPathPaused = uint8_t(s.b);
        break;
    case 72:
        // The two waiting fades mirror each other: kind 72 starts from white and waits for 0, kind
        // 73 starts from 0 and waits for white.
        StartFade(4, 0xFFFFFFFFu, 1, 2);
        *end = FadeWithWait(s, 0);
        break;
    case 73:
        StartFade(6, 0, 0, 2);
        *end = FadeWithWait(s, 0xFFFFFFFFu);
        break;
    case 81:
    case 82:
        StartPlayVideo(s.kind == 81 ? "video/intro1.avi" : "video/intro2.avi");
        *end = ActionEnd::Yield;
        break;
    case 115:
        PlayVideoWithSubtitles(s.a);
        *end = ActionEnd::Yield;
        break;
    case 106:
        AddObjective(s.a, 0, 1);
        break;
    case 120:
        TriggerFov = float(s.a);
        break;
    default:
        return false;
    }
    return true;
}

// a is looked up as a weapon number for every kind, but only kinds 98 and 100 use the slot.
bool HeroAndLevelAction(TriggerStep& s, ActionEnd* end)
{
    HeroWeaponSlot* slot = WeaponSlot(s.a);
    switch (s.kind) {
    case 32:
        // The zoom is reset whenever the weapon in hand may change, here and in kinds 99 and 100.
        ZoomAmount = 0.0f;
        for (auto& group : HeroWeaponSlots.slots)
            for (int i = 0; i < 10; ++i) {
                group[i].owned = 0;
                group[i].clip[0] = group[i].clip[1] = 0;
                group[i].reserve[0] = group[i].reserve[1] = 0;
            }
        break;
    case 98:
        if (slot != nullptr) {
            slot->owned = uint8_t(s.b);
            // Taking a weapon away also empties its ammunition. Giving one fills only the first
            // clip, to the size in the first mode of the tool carried by the slot's person; with
            // no such tool the clip stays as it was.
            if (s.b == 0) {
                slot->clip[0] = slot->clip[1] = slot->reserve[0] = slot->reserve[1] = 0;
            } else if (const Person* carrier = GetPerson(slot->person)) {
                if (const ToolShotView* tool = FindToolDesc(carrier->toolState.toolId))
                    slot->clip[0] = tool->modes[0].clipSize;
            }
        }
        break;
    case 99:
        ZoomAmount = 0.0f;
        SetHeroModelSet(s.a);
        break;
    case 100:
        if (slot != nullptr) {
            ZoomAmount = 0.0f;
            // Number 23 selects group 2, place 3. The switch is only requested here: the pending
            // flag is set together with the person to leave and the one to become.
            HeroWeaponSlots.group = s.a / 10;
            HeroWeaponSlots.slot = s.a % 10;
            HeroSwitchPending = 1;
            HeroPreviousPerson = MainHeroIndex;
            HeroSwitchTarget = slot->person;
            HeroSwitchGroup = HeroWeaponSlots.group;
            HeroSwitchSlot = HeroWeaponSlots.slot;
            slot->owned = 1;
            if (Person* hero = GetPerson(MainHeroIndex))
                hero->channels[kChannelB].anim = 0;
        }
        break;
    case 103:
        // The damage exceeds the current health by 100 (140 at health 40), so it must be worked
        // out before HeroHealth is overwritten below.
        if (s.a <= 0)
            DamageMainHero(HeroHealth + 100.0f, 0);
        HeroHealth = float(s.a);
        HeroArmor = float(s.b);
        break;
    case 34:
        if (s.a >= 0 && size_t(s.a) < LevelPortals.size()) {
            // Compared before the portal is taken, because that call may change the level name and
            // the portal table.
            const bool otherLevel = !IsSameLevel(LevelPortals[size_t(s.a)].targetLevel, CurrentLevelName.c_str());
            TakeLevelPortal(uint32_t(s.a));
            if (ArrivalPointName[0] == 0)
                break;
            // The first arrival point with the wanted name wins. Going to another level leaves the
            // runner; within the same level the list goes on.
            for (size_t p = 0; p < LevelPortals.size(); ++p) {
                if (LevelPortals[p].isArrivalPoint == 0 || std::strcmp(LevelPortals[p].name, ArrivalPointName) != 0)
                    continue;
                TeleportHeroToPortal(uint32_t(p));
                if (otherLevel)
                    *end = ActionEnd::LeaveRunner;
                break;
            }
        }
        break;
    case 77: {
        // The player is saved before the menu is set up again. HideAll comes between the main menu
        // and the credits so that only the credits remain on screen.
        LevelRunning = 0;
        GameEndedFlag = 1;
        CGameMenu* menu = CGameMenu::Get();
        if (menu != nullptr)
            menu->SaveCurrentPlayer();
        SetAllSoundsVolume(-10000);
        MenuState = 6;
        if (menu != nullptr) {
            menu->InitMainMenu();
            menu->ShowMainMenu();
            menu->HideAll();
            menu->ShowCredits();
        }
        *end = ActionEnd::LeaveRunner;
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace

// Each kind belongs to one group only, and the first that owns it ends the search. False means
// that the kind is not a world action.
bool RunWorldAction(TriggerStep& step, ActionEnd* end)
{
    return ObjectAction(step, end) || PresentationAction(step, end) || HeroAndLevelAction(step, end);
}
