// Tool descriptions as the person code loads and reads them.
#pragma once

// Loads the tool description of the id into its slot when needed: the id; 0 for an id outside 1..9999 or
// without a tool file; -1 when its file is missing or damaged (tool_desc.h).
int LoadTool(int id, bool persistent);
// The animation file number and the weapon sound folder value of a tool's description; false (values
// untouched) for an unknown tool.
bool GetToolAnimationValues(int toolId, int* animNumber, int* soundFolder);

#include <cstdint>

// The timed-effect values of an item description that a hero timed effect copies.
struct ToolTimedEffect {
    float duration = 0.0f; // seconds
    int32_t value16 = 0;
    float value28 = 0.0f;
    float rate = 0.0f; // charge used per tenth of a frame unit
    uint8_t flag36 = 0;
    uint8_t endsAfterDuration = 0;
    uint8_t endsWhenUsedUp = 0;
    uint8_t flag39 = 0;
};
// The tool's timed-effect values; false for an unknown tool or one without a timed effect.
[[nodiscard]] bool GetToolTimedEffect(int toolId, ToolTimedEffect* out);
// The loop voice of a tool's description; -1 for none or an unknown tool.
[[nodiscard]] int GetToolLoopVoice(int toolId);
// The overlay mode of the hero's weapon view (0 none); the end of a timed effect clears it.
extern int32_t HeroWeaponOverlayMode;
void SetHeroWeaponOverlayMode(int mode);
