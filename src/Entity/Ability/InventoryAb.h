// The inventory ability (slot 7 of non-player entities): what an NPC drops when it dies.
#pragma once

#include "Entity/CAbility.h"
#include "Entity/CVar.h"

#include <string>
#include <vector>

struct vector3;

// One item of the inventory: a tool name and the tokens count, chance in percent and, optionally, ammunition.
struct InventoryEntry {
    std::string item = "Invalide";
    std::vector<CVar> values;
};

// The calls a drop makes into the tools; the weapons module's functions unless a test installs others.
struct InventoryToolCalls {
    int (*toolIdFromName)(const std::string& name);
    int (*addTool)(int toolId, const vector3& position, const vector3& scalePercent);
    bool (*toolUsesAmmo)(int toolId, bool secondary);
    void (*setWorldToolAmmo)(int index, int ammo);
};
// The table in use; Reset puts the weapons module's functions back.
InventoryToolCalls& InventoryTools();
void ResetInventoryTools();

class CInventoryAb : public CAbility {
public:
    CInventoryAb();

    // Empties the list, then one entry per attribute of the tree's "InventoryAb" element, in attribute order.
    // Nothing for a null tree.
    void Load(XmlNode* description) override;
    // For each entry, count tries of chance percent each: a tool of that name drops at the head of the
    // entity's person, with the entry's ammunition when it gives one and the tool uses ammunition.
    void DropItems();

    const std::vector<InventoryEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<InventoryEntry> m_entries;
};
