// What the hero's controller and the persons' frame tags use of the weapons: tool descriptions, the hero's
// weapon slots, and the shots, throws, reloads and hits that a fire action hands over.
#pragma once

#include <cstdint>
#include <map>

struct vector3;

// One fire mode of a tool (index 0 primary, 1 secondary).
struct ToolFireMode {
    uint8_t usesAmmo = 0;
    int32_t ammoType
        = 0; // 3 nothing, 8/9/12 projectile kinds 1/0/3, 10 grenade, 11 plasma ball, 18 beam, others bullets
    int32_t spread = 0; // thousandths
    int32_t speedBase = 0, speedRange = 0;
    int32_t damageBase = 0, damageRange = 0;
    int32_t damageType = 0;
    uint32_t clipSize = 0;
    uint32_t ammoPerShot = 0; // rounds taken from the clip per shot
    int32_t range = 0; // reach of an instant hit (centimetres)
    int32_t secondaryDamage = 0;
};

// The five bullet settings handed to SpawnBullet as they stand.
struct BulletSettings {
    float value = 0.0f;
    uint8_t flag = 0;
    uint32_t valueA = 0, valueB = 0; // passed as floats
    uint32_t colour = 0;
};

// What the shooting code reads of a loaded tool description (tool_desc.h), gathered per fire mode.
struct ToolShotView {
    int32_t id = 0;
    ToolFireMode modes[2];
    int32_t meleeReach = 0;
    int32_t pushForce = 0; // impulse of a blow on what it hits
    uint8_t zoom = 0; // the weapon has a scope zoom
    uint32_t repeatWord = 0; // non-zero: a new press of the attack key may restart the attack clip
    uint32_t pelletCount = 0;
    BulletSettings bullet;
};

// The shot views of the loaded tool descriptions by tool id (filled by LoadTool).
extern std::map<int32_t, ToolShotView> ToolShotViews;
// The description of a tool id; null for an unknown tool.
[[nodiscard]] const ToolShotView* FindToolDesc(int32_t toolId);

constexpr int kHeroWeaponGroups = 10;
constexpr int kHeroWeaponGroupSlots = 32;

struct HeroWeaponSlot {
    uint8_t owned = 0;
    int32_t toolId = 0;
    uint32_t clip[2] = {}; // primary, secondary
    uint32_t reserve[2] = {};
    int32_t person = -1; // the hero model of this weapon
    int32_t shotCounter = 0;
    uint8_t hudIcon = 0; // the weapon's picture in the HUD weapon strip
    uint8_t slotOption = 0;
};

struct HeroWeaponState {
    HeroWeaponSlot slots[kHeroWeaponGroups][kHeroWeaponGroupSlots];
    int32_t group = 0, slot = 0; // the weapon in hand
};
extern HeroWeaponState HeroWeaponSlots;
// The weapon chosen next; -1 none yet (the weapon in hand is then taken as the start of the search).
extern int32_t HeroSelectedGroup, HeroSelectedSlot;
// The weapon change under way: the hero person that takes over, its slot, and the hero person when it started.
extern int32_t HeroSwitchTarget, HeroSwitchGroup, HeroSwitchSlot, HeroPreviousPerson;
// A weapon change has started and its switch-out clip has not ended yet.
extern uint8_t HeroSwitchPending;
// The slot of the weapon in hand; null when the current group or slot lies outside the table.
[[nodiscard]] HeroWeaponSlot* CurrentHeroWeaponSlot();

// Slots used in each group: loops over a group visit slots 0 .. count-1 (filled by the hero model grid).
extern int32_t HeroGroupSlotCount[kHeroWeaponGroups];
constexpr int kAmmoTypeCount = 256;
// The most the hero can hold in reserve of each ammunition type; 0 until the scripts set it.
extern uint32_t AmmoTypeMax[kAmmoTypeCount];
// The hero's two weapon sets: the set asked for (trigger actions, saved games) and the set last applied.
constexpr int kHeroWeaponSets = 2;
constexpr int kHeroSetStoredSlots = 10;
extern int32_t HeroWeaponSet, HeroWeaponSetApplied;
// Per set: its stored first slots of every group and its hero model per slot (-1 none).
extern HeroWeaponSlot HeroWeaponSetStore[kHeroWeaponSets][kHeroWeaponGroups][kHeroSetStoredSlots];
extern int32_t HeroSetPerson[kHeroWeaponSets][kHeroWeaponGroups][kHeroWeaponGroupSlots];
// Group and slot of the first hero model the grid load found; the level load sets the group to -1 first.
extern int32_t HeroFirstGroup, HeroFirstSlot;

// A slot the hero can take in hand: it has a hero model and the hero has its weapon.
[[nodiscard]] bool IsHeroSlotSelectable(int group, int slot);
// The slot's weapon can fire now or after a reload: no ammunition needed, rounds of its own, or reserve of its
// types held in another slot. False for a slot without hero model.
[[nodiscard]] bool HeroSlotHasAmmo(int group, int slot);
// Moves the reserves of the weapon in hand's ammunition types from the other slots into its own.
void MergeHeroAmmo();
// Fills the clip of the fire mode of a non-player person from its unlimited reserve.
void ReloadPersonClip(int person, bool secondary);
// The level description's weapon list: each entry a tool id of the hero's weapons (9900..9998) with its two
// reserves. withoutList: the description has no list (or unlimited ammunition is on): every used slot is
// filled with full reserves.
struct LevelWeaponEntry {
    int32_t toolId = 0;
    int32_t reserveA = 0, reserveB = 0;
};
void ApplyLevelWeaponList(const LevelWeaponEntry* entries, int count, bool fillAll);
// The first eight groups' slot counts become the weapon set's fixed counts (a set outside 0..1: nothing).
void ApplyHeroSetGroupCounts(int set);
// Loads the hero's model per weapon slot ("persons/mhero_00GS.per") and picks the starting one.
void LoadHeroWeaponPersons();
void LoadHeroWeaponPersonGrid(const char* baseName);

// Tool ids of the grenades dropped at a person's death and of the hero's grenades.
extern int32_t GrenadeToolNum, GrenadeToolNum2, MainHeroGrenadeToolNum, MainHeroGrenadeToolNum2;

// Fills the hero's clip of the fire mode from its reserve.
void ReloadHeroClip(bool secondary);
// The rounds that will fire; 0 when the hero cannot fire now (reloading, switching weapons).
[[nodiscard]] int TryHeroReload(bool secondary);
// The same for another person; 0 cancels the shot.
[[nodiscard]] int StartPersonReload(int person, bool secondary);
// Takes one shot's ammunition from the hero's weapon in hand.
void ConsumeHeroAmmo(bool secondary);
// A projectile slot (kinds 0..5; 4 and 5 grenades with a fuse), or -1.
int SpawnProjectile(const vector3& origin, const vector3& direction, float speed, float damage, int shooter, int kind,
    void* owner, int flag, int damageType);
// While 1, a main hero's bullet starts where its caller put it, not at the hand-held weapon's muzzle.
extern uint8_t HeroWorldToolFlag;
// Fires a bullet from start along dir (normalised; zero flies along +x) at speed cm per frame unit (0 or less:
// 100000, capped at 600). kind: flight-sound slot (1 never ricochets); positionOut, when given, receives a
// pointer to the bullet's position and makes the bullet start on the shooter's body axis; tool -1 draws no
// streak; decalKind goes to the level decals. The slot, or 0 when the pool is full.
int SpawnBullet(const vector3& start, const vector3& dir, float speed, float damage, int shooter, uint8_t kind,
    float** positionOut, int32_t tool, float secondDamage, float impulse, uint8_t drawStreak, float streakWidth,
    float streakLength, uint32_t streakColour, uint8_t decalKind);
// The tool description's repeat word (non-zero: a new press may restart the attack clip); 0 for an unknown tool.
[[nodiscard]] int32_t GetToolRepeatWord(int32_t toolId);
// Records a shot of the fire mode for the muzzle flash, its emitters and its shell casings.
void StartMuzzleFlash(int person, bool secondary, int32_t toolId);
// The main hero's instant hit (a blow or an instant shot) of the tool's fire mode along the view: 0 nothing
// hit, 1 a surface, 2 a Nak model, 3 a person.
int FireHitScanShot(int person, int32_t toolId, bool secondary);
// The impact sound of a hit kind (0 bullet, 1 tool, 2 bare hand, 3 pipe, 4 bat) on a game material at the
// point: a free copy of a random variant; nothing when sound is off, the material or kind is out of range,
// nothing is loaded or no copy is free.
void PlayMaterialHitSound(int kind, int material, const vector3& point);
// Posts a damage event of the amount (kind 3, no sender) to the player's entity; nothing without a player.
// The flag is not used.
void DamageMainHero(float amount, int flag);
// An explosion in the lowest free record of the pool (none free: nothing); lightColour 0xAARRGGBB. spareMines
// leaves mines untouched, shrapnel fires 32 shrapnel bullets, vehicleDamage goes to the Nak models' second damage
// counter. A negative damage does nothing.
void AddExplosion(const vector3& position, float radius, float damage, float duration, int owner, uint32_t lightColour,
    int spareMines, int shrapnel, float vehicleDamage = 0.0f);
// The slot of the tool in the person's tool list with a positive count, -1 when absent.
int FindPersonToolSlot(int person, int32_t toolId);
// The hero's use action (a use volume under the hero's eyes when the use key goes down): running since the game
// time startTime while running is set. It starts only while ready is set; nothing in the game makes the hero
// unready, so a press starts it whenever it is not already running.
struct HeroUseActionState {
    uint8_t running = 0;
    uint8_t ready = 1;
    float startTime = 0.0f;
};
extern HeroUseActionState HeroUseAction;
// Starts the use action (when not running and ready), or clears it.
void StartHeroUseAction();
void ResetHeroUseAction();
// Does nothing: persons are hurt through their entities' damage events.
void DamagePerson(int person, float amount, int32_t toolId, int flag);

// Script services of the hero's weapon table.
// Stores the HUD picture, the active flag and the option byte of a slot; 0 for a slot outside the table or
// without person, else 1.
int SetHeroWeaponSlot(int group, int slot, uint8_t hudIcon, bool active, bool slotOption);
// The total reserve of an ammunition type over the active slots; 0 for a type outside 0..255.
[[nodiscard]] uint32_t CountHeroAmmo(int ammoType);
// Puts the amount (capped by the type's maximum, a negative amount as 0) into the first active slot that uses
// the type in its first fire mode and empties the others; a type outside 0..255 is refused.
void SetHeroAmmo(int ammoType, int amount);
// The main hero's current motion frame, truncated.
[[nodiscard]] uint32_t GetMainHeroMotionFrame();
// Hands the player's control to the person of slot (group, slot) in its car pose, and back.
void ActivateMainHeroCar(uint32_t group, uint32_t slot, uint32_t animation, const vector3& position, float yaw);
void DeactivateMainHeroCar(uint32_t group, uint32_t slot, const vector3& position, float yaw);
