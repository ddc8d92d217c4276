/*
 * Reads an entity's items from the attributes of "InventoryAb" and puts them into the world by
 * chance when DropItems is called. The attribute name is the tool name; its values are the count,
 * the chance in percent and optionally the ammunition. World calls go through one shared table
 * that InventoryTools exposes for changing and ResetInventoryTools restores.
 */
#include "Entity/Ability/InventoryAb.h"

#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "weapons/world_tools.h"

#include <algorithm>
#include <cctype>

namespace {

const InventoryToolCalls kWeaponTools = { &ToolIdFromName, &AddTool, &ToolUsesAmmo, &SetWorldToolAmmo };
InventoryToolCalls g_tools = kWeaponTools;

} // namespace

InventoryToolCalls& InventoryTools()
{
    return g_tools;
}

void ResetInventoryTools()
{
    g_tools = kWeaponTools;
}

CInventoryAb::CInventoryAb()
    : CAbility("CInventoryAb")
{ }

void CInventoryAb::Load(XmlNode* description)
{
    if (!description)
        return;
    // Emptied even when the new tree has no inventory.
    m_entries.clear();
    const XmlNode* node = description->FindChild("InventoryAb");
    if (!node)
        return;
    for (const auto& attribute : node->attributes) {
        InventoryEntry entry;
        entry.item = attribute->name;
        attribute->SplitValue(entry.values);
        m_entries.push_back(std::move(entry));
    }
}

// The entries are kept, so a second call rolls for them again. Without a person the items appear
// at the zero position.
void CInventoryAb::DropItems()
{
    const Person* person = GetPerson();
    const vector3 head = person ? person->bonePoints[2] : vector3();
    for (const InventoryEntry& entry : m_entries) {
        std::string key = entry.item;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        int count = 0;
        float chance = 0.0f;
        if (entry.values.size() >= 2) {
            count = entry.values[0].intValue;
            chance = entry.values[1].floatValue;
        }
        // Each unit rolls for itself: count 3 with chance 50 gives anything from none to three
        // tools.
        for (int i = 0; i < count; ++i) {
            // Single precision as the game computes it: 32767 gives exactly 100.
            const float r = float(GameRand()) * (1.0f / 32767.0f) * 100.0f;
            // With chance 50, a draw of 16383 gives about 49.998 and drops; 16384 gives about
            // 50.002 and does not.
            if (!(chance > r))
                continue;
            const int id = g_tools.toolIdFromName(key);
            const int tool = g_tools.addTool(id, head, vector3(100.0f, 100.0f, 100.0f));
            if (tool != -1 && entry.values.size() >= 3 && entry.values[2].intValue > 0
                && g_tools.toolUsesAmmo(id, false))
                g_tools.setWorldToolAmmo(tool, entry.values[2].intValue);
        }
    }
}
