// The blow values of a tool by id, as the AI's melee hits read them.
#pragma once

// The tool's damage, its second (stamina) damage and the force of its hit; 0 for -1 or an unknown tool.
[[nodiscard]] float ToolDamage(int toolId);
[[nodiscard]] float ToolStaminaDamage(int toolId);
[[nodiscard]] float ToolHitForce(int toolId);
