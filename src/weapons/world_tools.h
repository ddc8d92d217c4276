// What the entities ask of the tool descriptions and the tools lying in the world.
#pragma once

#include "core/math_helpers.h"
#include "weapons/tool_names.h"

// Drops a world tool of `toolId` at position (centimetres) with velocity (centimetres per second); its index
// in the world tool table, or -1 when the table is full or the tool has no model.
[[nodiscard]] int AddTool(int toolId, const vector3& position, const vector3& velocity);
// The uses-ammunition byte of the tool's fire mode (secondary false: the first one); false for an unknown tool.
[[nodiscard]] bool ToolUsesAmmo(int toolId, bool secondary);
// The ammunition count of world tool `index`; nothing for an index outside the table.
void SetWorldToolAmmo(int index, int ammo);
