// The hero's item belt: what the hero holds in the hands, the usable items he carries, his cash,
// the collected subjects and the running power-ups.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class PowerUp;

// One usable item kind on the belt.
struct SpecObjSlot {
    int32_t count = 0;
    std::string name;
};

// What is in the hands (the value of ItemBelt::activeSet).
namespace BeltSet {
enum : int32_t { NoWeapon = 0, Weapon = 1, Item = 2, Pda = 3, ItemUse = 4, Body = 5 };
}

class ItemBelt {
public:
    ItemBelt();
    ~ItemBelt();
    ItemBelt(const ItemBelt&) = delete;
    ItemBelt& operator=(const ItemBelt&) = delete;

    // ---- set-up and selection (item_belt.cpp)
    void loadWeaponList();
    void loadToolUpgrades();
    void finishSetup();
    std::u16string getToolUpgradeText(int32_t toolId);

    bool selectEntry(const std::string& name, int flag = 0);
    void setActiveSet(int32_t set) { activeSet = set; }
    int32_t getActiveSet() const { return activeSet; }
    // The set shown in the hands; kept for the callers that only read it.
    int32_t selectedSet() const { return activeSet; }
    void selectSet(int32_t set);
    void selectNoWeapon();
    bool restoreWeapon();
    void returnToWeapon();
    void forgetWeapon();
    void forgetItem();
    void setWeapon(const std::string& name, int flag = 0);
    void selectItem(const std::string& name, int flag = 0);
    std::string getSelectedName() const;
    // The tool name a set puts into the hands; empty for no set.
    std::string getSelectedNameOf(int32_t set) const;

    SpecObjSlot* findEntry(const std::string& name);
    const SpecObjSlot* findEntry(const std::string& name) const;
    int32_t findEntryIndex(const std::string& name) const;
    void addEntry(const std::string& name);
    void returnItemToBelt(std::string& name);
    int32_t takeOne(int32_t& index);
    int32_t selectNext();
    int32_t selectPrev();
    bool isWeapon(int32_t toolId) const;
    bool isSubject(int32_t toolId) const;
    bool isPickableItem(int32_t toolId) const;
    // True when a subject of that name has been collected (keys, quest items).
    bool hasItem(const std::string& name) const;
    bool canUseItem(const std::string& name) const;

    int getCash() const;
    void changeCash(int amount);
    void blockItemUse() { itemUseBlocked = 1; }

    // ---- per-frame input, pick-up and item use (item_belt_input.cpp)
    // Once per game update (the game manager, while the script GUI exists): power-ups, the selector, the
    // tool highlight and pick-up, and the keys of the hands' set.
    void updateInput();
    // Lets go of the carried body (set 5) beside the hero; it is thrown 0.3 s later.
    void dropCarried();
    // Uses the remembered item: a power-up (or the mine installer) starts and the use sound plays.
    void useItem();
    // Take the aimed world tool (toolCandidate) of that id: into the hands, onto the belt or into the cash.
    void pickUpWeapon(int32_t toolId);
    void pickUpItem(int32_t toolId);
    void updatePowerUps(float dt);
    void updateSelector(float dt);
    void updateSelectorKeys();
    void useSelectedEntry();
    void useHotkeyItem();
    void updateItemUse();
    void findToolInView();
    void findNearestTool();
    void toolAnnounce();
    void updateToolHighlight();
    // A mine point where the view looks: minePose, the preview and minePlacementValid.
    void updateMinePlacement();
    void computeMinePose(const float point[3], const float normal[3]);
    void drawMinePreview() const;
    void grabBody(int32_t person);
    void keepCarriedBody();
    void dropBody();
    void playPickupSound() const;
    void playUseSound() const;

    // ---- selector HUD (item_belt_hud.cpp)
    // The selector's elements are made once per belt; each frame they are placed, filled and faded by
    // selectorAlpha, and the text of the entry under the cursor goes to the HUD.
    void buildSelectorHud();
    void updateSelectorHud();
    void showSelectedToolText();

    // ---- persistence (item_belt_archive.cpp)
    // The saved game's belt block: an archive of its own on the stream (the stream stays open). Loading is done
    // on a fresh belt; false, with a log line, when the stream could not be written or read (damaged or cut
    // blocks leave the belt as built).
    bool saveToArchive(std::ostream& stream) const;
    bool loadFromArchive(std::istream& stream);
    // Reads a saved belt as loadFromArchive does and keeps nothing of it: true when it would be taken.
    static bool CheckArchive(std::istream& stream);
    // "wp.tmp": what travels with the hero to the next level. Loading puts the stored set into the hands; false,
    // with a log line, when the file could not be written or read (a damaged file changes nothing).
    bool saveTemp(const char* path) const;
    bool loadTemp(const char* path);

    // ---- stamina, charged melee, zoom and ambient fade (hero_stamina.cpp)
    // Once per main-loop iteration: the view narrows to 55 degrees while the hero runs forward, else widens to 60.
    void updateFov();
    // Once per main-loop iteration: a weapon without ammunition gives way to its "_closecombat" form.
    void updateCloseCombat();
    // Stamina regenerates over time except during a swing, a wind-up or a block.
    void regenerateStamina();
    // The held attack and block: wind up, hold the pose at the charge marker while stamina lasts, strike.
    void updateChargedAttack();
    void updateChargedBlock();
    // The first layer passed a frame with that marker in this step (-1: any marker).
    bool heroFrameHasMarker(int marker) const;
    // The first frame with the charge marker (3) in the first layer's clip; 0 when none.
    static float HeroMarkerFrame();
    bool pastChargeMarker() const;
    bool inChargeWindow() const;
    // Fades the ambient colour to colour (0..255 each) over the seconds; a new fade replaces a running one.
    void startAmbientFade(const float colour[3], float seconds);
    void updateAmbientFade();

    // ---- mine placement (melee_sweep.cpp)
    // (the melee helper adds its declarations here)

    // ---- fields, in their stored order
    float ambientFrom[3] = { 0, 0, 0 };
    float ambientTo[3] = { 0, 0, 0 };
    float ambientFadeStart = 0;
    float ambientFadeEnd = 0;
    float zoomFov = 60.0f;
    uint8_t slowMode = 0;
    int32_t activeSet = BeltSet::NoWeapon;
    std::string noWeaponName;
    std::string bodyName;
    std::string weaponName;
    std::string itemName;
    int32_t itemUsesLeft = 0;
    float bodyReleaseTimer = 0;
    float beltClock = 0;
    int32_t carriedBody = -1;
    float throwDirection[3] = { 0, 0, 0 };
    int32_t bodyCandidate = -1;
    int32_t toolCandidate = -1;
    std::vector<std::string> weaponNames;
    std::vector<std::string> specSubjectNames;
    std::vector<SpecObjSlot> entries;
    std::vector<std::string> collectedNames;
    int32_t selected = -1;
    int32_t nextIndex = -1;
    int32_t prevIndex = -1;
    std::vector<std::string> subjectNames;
    uint8_t useAnimStarted = 0;
    uint8_t useDone = 0;
    std::map<int32_t, std::u16string> toolUpgradeTexts;
    PowerUp* mineInstaller = nullptr;
    std::vector<PowerUp*> activePowerUps;
    int32_t mineMeshSlot = -1;
    float minePose[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    void* mineTarget = nullptr;
    uint32_t mineTargetKind = 1;
    int32_t mineTargetIndex = -1;
    uint8_t minePlacementValid = 0;
    int32_t highlightSign = -1;
    float highlightTimer = 0;
    float savedAnimSpeed = 0;
    float heroCash = 0;
    uint8_t selectorBuilt = 0;
    uint8_t itemUseBlocked = 0;
    int32_t selectorState = 0;
    float selectorAlpha = 0;
    float selectorTimer = 0;
    uint8_t reservedA = 0;
    uint8_t reservedB = 0;
    uint8_t blockKeyReleased = 1;
};

// The belt singleton, built on first use (never null).
ItemBelt* GetItemBelt();
// The belt's sneak flag (slowMode): the hero moves at its sneak speeds. False while there is no belt.
bool IsItemBeltSneaking();
// Destroys the belt; the next GetItemBelt builds a fresh one.
void ReleaseItemBelt();

// Tool ids: group and slot of a hero weapon slot, and the variant ids (9900 and above).
void SplitToolIdToSlot(uint32_t id, uint32_t& group, uint32_t& slot);
bool IsVariantToolId(int32_t id);
int32_t BaseToolId(int32_t id);

// Writes the belt's carried-over file at path (a level exit); false when it could not be written.
bool SaveItemBelt(const char* path);
// Deletes the carried-over item belt file "wp.tmp".
void DeleteItemBeltTemp();
// The laser-aim direction values of the hero's tool when it has a laser sight, else null.
float* HeroLaserAimValues();
