// Placeholders for the weapons and items still to come; each answers its failure value.
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/person_tools.h"
#include "weapons/tool_tables.h"

void ItemBelt::updateFov() { }
void ItemBelt::updateCloseCombat() { }
ItemBelt* GetItemBelt()
{
    return nullptr;
}
void ReleaseItemBelt() { }

bool StartAmbientFade(const float*, float)
{
    return false; // no item belt exists yet
}

void DeleteItemBeltTemp() { }
float* HeroLaserAimValues()
{
    return nullptr;
}

#include "weapons/tool_tables.h"

void SetToolAlternateForm(int, int) { }

void StopPersonToolEmitters(int /*personIndex*/, int /*handSlot*/) { } // no tool emitters exist yet

// The timed-effect values of an item description belong to the timed-effect code: none is known yet.
#include "weapons/tool_loading.h"

bool GetToolTimedEffect(int, ToolTimedEffect*)
{
    return false;
}
void SetHeroWeaponOverlayMode(int) { }

// Tracers are not built yet: nothing is drawn.
#include "weapons/scene_drawing.h"

void DrawTracers() { }

// Molotov fires and beams are not built yet: nothing to stop.
#include "weapons/level_reset.h"

void ClearMolotovFires() { }
void ResetBeamEffects() { }

#include "weapons/person_weapon_events.h"

void ResetPersonShotState(int, bool) { }

// The level load's calls; not built yet.
#include "weapons/level_start.h"

bool LoadItemBeltTemp(const char*)
{
    return false;
}
void ResetMineState() { }
// Mines set off by the world's collision sweep: the explosion and the jump come with the weapons' Nak work.
#include "world/legacy_collision.h"

void ExplodeNakModel(int) { }
void JumpNakMine(int) { }

// Projectiles and muzzle flashes are not built yet: nothing is spawned.
#include "weapons/hero_weapons.h"

int SpawnProjectile(const vector3&, const vector3&, float, float, int, int, void*, int, int)
{
    return -1;
}

// The item belt's sneaking is not built yet: the hero never sneaks.
#include "weapons/ItemBelt.h"

bool IsItemBeltSneaking()
{
    return false;
}

// Grenades, plasma balls, beams and the melee sweep are not built yet: nothing is spawned.
#include "weapons/person_shots.h"

void SpawnGrenade(const vector3&, const vector3&, float, float, int, int, void*) { }
void SpawnPlasmaBall(const vector3&, const vector3&, float, float, int, int, uint32_t, void*, int32_t) { }
void BeamEffects::add(const vector3&, const vector3&, float, float, uint32_t, float, int, int, int32_t, void*, float) {
}
void MeleeHitSweep::reset() { }
void MeleeHitSweep::begin(float, float) { }
MeleeHitSweep* GetMeleeHitSweep()
{
    return nullptr;
}

// The weapon switching that remembers the previous group is not built: there is nothing to forget yet.
#include "weapons/level_start.h"
void ForgetHeroPreviousWeaponGroup() { }

// The motion frame, the cash and the car hand-over are not built yet: nothing changes.
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"

int ItemBelt::getCash() const
{
    return 0;
}
void ItemBelt::changeCash(int) { }
// The trigger actions' hand animations are not built yet.
#include "weapons/trigger_weapons.h"

bool ReloadPersonHandAnimations(int32_t)
{
    return false;
}

// Explosions, the hero's use action and the tool lookup are not built yet: no explosion goes
// off, the hero holds no tool, and a bullet hits no Nak model.
#include "weapons/hero_weapons.h"

void AddExplosion(const vector3&, float, float, float, int, uint32_t, int, int) { }
void StartHeroUseAction() { }
void ResetHeroUseAction() { }

// The belt's selection switches are not built yet.
bool ItemBelt::restoreWeapon()
{
    return false;
}
void ItemBelt::selectNoWeapon() { }
void ItemBelt::forgetWeapon() { }
void ItemBelt::forgetItem() { }

// The belt's item and weapon lists are not built yet: the belt holds nothing.

const SpecObjSlot* ItemBelt::findEntry(const std::string&) const
{
    return nullptr;
}
bool ItemBelt::hasItem(const std::string&) const
{
    return false;
}

// The weapon sound banks are not loaded yet: no bank sound plays.
#include "weapons/weapon_sounds.h"

void PlayBankSound(int, const vector3&) { }

// Debris tracers are not built yet: no record is ever taken.
#include "weapons/debris_tracers.h"

int AddDebrisTracer(int, const float*, const float*)
{
    return -1;
}

// The other pools of the weapons module are not built yet: nothing to set up, update or stop.
#include "weapons/weapon_pools.h"

void InitProjectiles() { }
void InitPlasmaBalls() { }
void InitGrenades() { }
void InitShellCasings() { }
void ClearExplosions() { }
void InitMolotovFires() { }
void ClearDebrisTracers() { }
void UpdateMolotovFires() { }
void UpdateProjectiles() { }
void UpdatePlasmaBalls() { }
void UpdateGrenades() { }
void UpdateLightningEffects() { }
void UpdateBeamEffects() { }
void UpdateExplosions() { }
void StopProjectileEffects() { }

// Shell casings are not built yet: no casing is thrown.
#include "weapons/person_weapon_events.h"

void SpawnShellCasing(const vector3&, const vector3&, float, int, int) { }

// The tool descriptions' repeat word is not known yet: no attack restarts on a new press.
#include "weapons/hero_weapons.h"

int32_t GetToolRepeatWord(int32_t)
{
    return 0;
}
