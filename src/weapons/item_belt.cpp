// The item belt's life, its weapon list and texts, what the hands hold and the usable items carried.
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/level_flow.h"
#include "core/string_utils.h"
#include "core/text_tables.h"
#include "core/xml_tree.h"
#include "persons/level_reset.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/power_ups.h"
#include "weapons/tool_names.h"
#include "weapons/world_tools.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <memory>

namespace {

// Null until the first GetItemBelt and again after ReleaseItemBelt. IsItemBeltSneaking reads it
// directly, so asking does not build a belt.
std::unique_ptr<ItemBelt> g_belt;

constexpr const char* kPdaName = "cpc";
constexpr int kUpgradeTextLines = 99;

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The attribute names of the root's first child of that name, in document order.
void ReadNameList(const XmlNode& root, const char* list, std::vector<std::string>& out)
{
    if (const XmlNode* node = root.FindChild(list))
        for (const auto& attribute : node->attributes)
            out.push_back(attribute->name);
}

// The hero model of a weapon slot; -1 for a group or slot outside the table or a slot without one.
int SlotHeroPerson(uint32_t group, uint32_t slot)
{
    if (group >= uint32_t(kHeroWeaponGroups) || slot >= uint32_t(kHeroWeaponGroupSlots))
        return -1;
    return HeroWeaponSlots.slots[group][slot].person;
}

} // namespace

// The belt's slow-movement byte: the zoom update clears it and nothing in the belt sets it.
bool IsItemBeltSneaking()
{
    return g_belt && g_belt->slowMode != 0;
}

ItemBelt* GetItemBelt()
{
    // The order counts: finishSetup lower-cases the lists that loadWeaponList fills and selects
    // the noWeaponName read there.
    if (!g_belt) {
        g_belt = std::make_unique<ItemBelt>();
        g_belt->loadWeaponList();
        g_belt->loadToolUpgrades();
        g_belt->finishSetup();
    }
    return g_belt.get();
}

void ReleaseItemBelt()
{
    // Pointers got from GetItemBelt are dead after this; the next call builds a new belt and reads
    // its files again.
    g_belt.reset();
}

ItemBelt::ItemBelt()
{
    LoadKeyTokens();
    entries.push_back(SpecObjSlot { 1, "nothing" });
}

ItemBelt::~ItemBelt()
{
    // The belt owns these raw pointers. Loading a saved game swaps them with those of a temporary
    // belt, whose destructor then frees the old ones here.
    delete mineInstaller;
    for (PowerUp* p : activePowerUps)
        delete p;
}

void ItemBelt::loadWeaponList()
{
    const std::unique_ptr<XmlNode> root = LoadXmlFile("scripts/objects/weaponSettings.xml");
    // A missing file is not fatal: the belt goes on with its name lists empty.
    if (!root) {
        LOG_WARNING("%s", "The item belt has no weapon list: scripts/objects/weaponSettings.xml is missing or damaged");
        return;
    }
    if (const XmlAttribute* a = root->FindAttribute("noWeapon"))
        noWeaponName = a->value;
    if (const XmlAttribute* a = root->FindAttribute("Body"))
        bodyName = a->value;
    ReadNameList(*root, "Weapons", weaponNames);
    ReadNameList(*root, "SpecSubjects", specSubjectNames);
    ReadNameList(*root, "Subjects", subjectNames);
}

void ItemBelt::loadToolUpgrades()
{
    // One buffer serves all lines; the line number, 0 to 98, becomes the tool id under which
    // getToolUpgradeText looks.
    std::u16string line(kUniTextLength, u'\0');
    for (int n = 0; n < kUpgradeTextLines; ++n) {
        textFromUniFile("txt/tools_up.txt", n, line.data());
        // Built from c_str() so that it ends at the first null character; a copy of the whole
        // buffer would keep its full length and never count as empty.
        std::u16string text(line.c_str());
        if (!text.empty())
            toolUpgradeTexts[n] = std::move(text);
    }
}

void ItemBelt::finishSetup()
{
    // Later look-ups compare names exactly, so the case is settled once here.
    ToLowerInPlace(noWeaponName);
    ToLowerInPlace(bodyName);
    for (std::vector<std::string>* list : { &weaponNames, &specSubjectNames, &subjectNames })
        for (std::string& name : *list)
            ToLowerInPlace(name);
    mineMeshSlot = LoadMesh("Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh", 0);
    // While a saved game loads, the main hero is not switched here; the archive brings its own
    // activeSet.
    if (!SavedGameLoading)
        selectEntry(noWeaponName);
}

std::u16string ItemBelt::getToolUpgradeText(int32_t toolId)
{
    const auto it = toolUpgradeTexts.find(toolId);
    return it != toolUpgradeTexts.end() ? it->second : toolUpgradeTexts[0];
}

// ---- selection

bool ItemBelt::selectEntry(const std::string& name, int)
{
    // Changes only what the hands hold. activeSet is left to the callers, which set it after this
    // call.
    const int toolId = ToolIdFromName(name);
    if (toolId == -1)
        return false;
    uint32_t group = 0, slot = 0;
    // Variant ids are reduced first: 9923 becomes 23, which is group 2, slot 3.
    SplitToolIdToSlot(uint32_t(BaseToolId(toolId)), group, slot);
    // Mapped ids of 100 and above name no weapon group: refused rather than read outside the slot table.
    if (group >= uint32_t(kHeroWeaponGroups)) {
        LOG_WARNING(
            "The item belt cannot take \"%s\" (tool %d) in hand: it has no hero weapon slot", name.c_str(), toolId);
        return false;
    }
    SwitchMainHeroPerson(int32_t(group), int32_t(slot), false);
    return true;
}

// activeSet changes only once the entry is in hand, so a refused name leaves the old set in force.
// The range check relies on the numeric order of the BeltSet values.
void ItemBelt::selectSet(int32_t set)
{
    // The item-use set is entered only by the item use itself.
    if (set != BeltSet::ItemUse && set >= BeltSet::NoWeapon && set <= BeltSet::Body
        && selectEntry(getSelectedNameOf(set)))
        activeSet = set;
}

void ItemBelt::selectNoWeapon()
{
    if (selectEntry(noWeaponName))
        activeSet = BeltSet::NoWeapon;
}

bool ItemBelt::restoreWeapon()
{
    // False means that nothing changed: the weapon was already the active set or its name was
    // refused.
    if (activeSet == BeltSet::Weapon || !selectEntry(weaponName))
        return false;
    activeSet = BeltSet::Weapon;
    uint32_t group = 0, slot = 0;
    SplitToolIdToSlot(uint32_t(BaseToolId(ToolIdFromName(weaponName))), group, slot);
    // A slot without hero model keeps the current hero: the player is never left without one.
    const int target = SlotHeroPerson(group, slot);
    Person* hero = GetPerson(target);
    if (!hero)
        return true;
    // The old hero is found through MainHeroIndex, so its flag is cleared before the index moves.
    // Clearing before setting also leaves inUse at 1 when the target is the current hero.
    if (Person* previous = GetPerson(MainHeroIndex))
        previous->inUse = 0;
    MainHeroIndex = target;
    hero->inUse = 1;
    if (game.m_pEM && game.m_pEM->GetPlayer())
        game.m_pEM->MovePlayerTo(target);
    return true;
}

void ItemBelt::returnToWeapon()
{
    // An empty weaponName stands for no weapon carried; forgetWeapon leaves it that way.
    if (weaponName.empty()) {
        selectEntry(noWeaponName);
        activeSet = BeltSet::NoWeapon;
    } else {
        selectEntry(weaponName);
        activeSet = BeltSet::Weapon;
    }
}

void ItemBelt::forgetWeapon()
{
    // The hands are emptied only if they hold the weapon; an item or a body in them stays.
    if (activeSet == BeltSet::Weapon && selectEntry(noWeaponName))
        activeSet = BeltSet::NoWeapon;
    weaponName.clear();
}

void ItemBelt::forgetItem()
{
    if (activeSet == BeltSet::Item && selectEntry(noWeaponName))
        activeSet = BeltSet::NoWeapon;
    itemName.clear();
}

void ItemBelt::setWeapon(const std::string& name, int)
{
    // The weapon carried so far is put into the world at the view position before its name is
    // overwritten below. An empty name and "mhcar" leave nothing behind.
    if (!weaponName.empty() && weaponName != "mhcar") {
        const int id = ToolIdFromName(weaponName);
        const int index = id == -1
            ? -1
            : AddTool(id, vector3(ViewPosition[0], ViewPosition[1], ViewPosition[2]), vector3(100.0f, 100.0f, 100.0f));
        uint32_t group = 0, slot = 0;
        // An id of -1 turns into a huge group number here, but index is then -1 too and the next
        // check stops before the table is read.
        SplitToolIdToSlot(uint32_t(BaseToolId(id)), group, slot);
        // The rounds left in the clip go with the dropped weapon.
        if (index >= 0 && group < uint32_t(kHeroWeaponGroups) && slot < uint32_t(kHeroWeaponGroupSlots))
            Tools[index].ammoA = HeroWeaponSlots.slots[group][slot].clip[0];
    }
    weaponName = name;
    selectEntry(name);
    activeSet = BeltSet::Weapon;
}

void ItemBelt::selectItem(const std::string& name, int)
{
    selectEntry(name);
    // The PDA has a set of its own. itemName is not written here, though getSelectedName reads it
    // for the Item set.
    activeSet = name == kPdaName ? BeltSet::Pda : BeltSet::Item;
}

std::string ItemBelt::getSelectedName() const
{
    return getSelectedNameOf(activeSet);
}

std::string ItemBelt::getSelectedNameOf(int32_t set) const
{
    switch (set) {
    case BeltSet::NoWeapon:
        return noWeaponName;
    case BeltSet::Weapon:
        return weaponName;
    case BeltSet::Item:
    case BeltSet::ItemUse:
        return itemName;
    case BeltSet::Pda:
        return kPdaName;
    case BeltSet::Body:
        return bodyName;
    default:
        return std::string();
    }
}

// ---- entries and lists

SpecObjSlot* ItemBelt::findEntry(const std::string& name)
{
    // The pointer goes into the entries vector: adding or erasing an entry can invalidate it, so
    // it must not be kept.
    const int32_t index = findEntryIndex(name);
    return index < 0 ? nullptr : &entries[size_t(index)];
}

const SpecObjSlot* ItemBelt::findEntry(const std::string& name) const
{
    const int32_t index = findEntryIndex(name);
    return index < 0 ? nullptr : &entries[size_t(index)];
}

int32_t ItemBelt::findEntryIndex(const std::string& name) const
{
    // An empty name matches nothing, even an entry whose own name is empty.
    if (name.empty())
        return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return int32_t(i);
    return -1;
}

void ItemBelt::addEntry(const std::string& name)
{
    // Equal names share one entry, so the count grows and the cursor's indices stay valid.
    if (SpecObjSlot* entry = findEntry(name))
        ++entry->count;
    else
        entries.push_back(SpecObjSlot { 1, name });
}

void ItemBelt::returnItemToBelt(std::string& name)
{
    if (SpecObjSlot* entry = findEntry(name)) {
        ++entry->count;
        name.clear();
    } else {
        entries.push_back(SpecObjSlot { 1, name });
    }
}

// Returns the count left, 0 when the stack is used up, or -1 for a bad index. With 3 in the stack
// it returns 2 and keeps index; with 1 the entry goes and index becomes -1.
int32_t ItemBelt::takeOne(int32_t& index)
{
    if (index < 0 || size_t(index) >= entries.size())
        return -1;
    SpecObjSlot& entry = entries[size_t(index)];
    if (--entry.count > 0)
        return entry.count;
    entries.erase(entries.begin() + index);
    // index may be a reference to the belt's own cursor. The -1 then makes selectNext start again
    // at entry 0 instead of stepping past the removed one. The entry reference above is dead after
    // the erase.
    index = -1;
    selectNext();
    return 0;
}

namespace {

// The cursor moved by step (+1 or -1) and held inside the entries; its neighbours follow.
int32_t MoveCursor(ItemBelt& belt, int step)
{
    const int32_t count = int32_t(belt.entries.size());
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (count == 0) {
        belt.selected = belt.nextIndex = belt.prevIndex = -1;
        return -1;
    }
    // The cursor stops at the ends and does not wrap: with 3 entries, +1 from 2 stays at 2, with
    // no next and 1 as previous. From -1 either step lands on 0.
    belt.selected = belt.selected == -1 ? 0 : std::clamp(belt.selected + step, 0, count - 1);
    belt.nextIndex = belt.selected + 1 < count ? belt.selected + 1 : -1;
    belt.prevIndex = belt.selected - 1 >= 0 ? belt.selected - 1 : -1;
    return belt.selected;
}

} // namespace

int32_t ItemBelt::selectNext()
{
    return MoveCursor(*this, +1);
}

int32_t ItemBelt::selectPrev()
{
    return MoveCursor(*this, -1);
}

bool ItemBelt::isWeapon(int32_t toolId) const
{
    // Variants count as their base weapon, whereas isSubject and isPickableItem look up the id as
    // it is.
    return Contains(weaponNames, ToolNameFromId(BaseToolId(toolId)));
}

bool ItemBelt::isSubject(int32_t toolId) const
{
    return Contains(subjectNames, ToolNameFromId(toolId));
}

bool ItemBelt::isPickableItem(int32_t toolId) const
{
    return Contains(specSubjectNames, ToolNameFromId(toolId)) || isSubject(toolId);
}

bool ItemBelt::hasItem(const std::string& name) const
{
    // Looks at the collected names, not at the entries, so a stack on the belt alone does not
    // count.
    return !name.empty() && Contains(collectedNames, name);
}

bool ItemBelt::canUseItem(const std::string& name) const
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    // Without a player or his RPG values there is nothing to compare, so the use is allowed.
    if (!rpg)
        return true;
    // Refused at full health, and armour likewise below; other names are not limited.
    if (name == "smallhealth" || name == "health")
        return rpg->GetParamFloat(kRpgHP) < rpg->GetParamFloat(kRpgMaxHP);
    if (name == "armor")
        return rpg->GetParamFloat(kRpgArmor) < rpg->GetParamFloat(kRpgMaxArmor);
    return true;
}

// ---- cash

int ItemBelt::getCash() const
{
    // Held inside the int range: a float beyond it has no integer value.
    return int(std::min(heroCash, 2147483520.0f));
}

void ItemBelt::changeCash(int amount)
{
    // Spending stops at 0: 50 with -80 leaves 0, so whether the hero can pay must be checked
    // before. As a float the sum holds whole amounts exactly up to 16777216.
    heroCash = std::max(heroCash + float(amount), 0.0f);
}

// ---- tool ids

void SplitToolIdToSlot(uint32_t id, uint32_t& group, uint32_t& slot)
{
    group = id / 10;
    slot = id % 10;
}

bool IsVariantToolId(int32_t id)
{
    return id >= 9900;
}

int32_t BaseToolId(int32_t id)
{
    // 9947 gives 47, while 47 and the "no tool" id -1 come back unchanged.
    return IsVariantToolId(id) ? id - 9900 : id;
}
