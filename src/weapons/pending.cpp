// Weapon and item Parts not built yet.
#include "weapons/ItemBelt.h"
#include "weapons/person_tools.h"

bool AddPersonTool(int /*personIndex*/, int /*toolId*/, int /*count*/)
{
    return false;  // no tool lists exist yet
}

void ItemBelt::updateInput() {}
void ItemBelt::updateFov() {}
void ItemBelt::updateCloseCombat() {}
ItemBelt* GetItemBelt() { return nullptr; }
void ReleaseItemBelt() {}

// Item operations whose owner is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "weapons/console_vars.h"

float CashCommand(const char*, const std::string&) {
    LOG_WARNING("%s", "cash: no item belt");
    return 0.0f;
}

float SetHealthCommand(const char*, const std::string&) {
    LOG_WARNING("%s", "set_health: no player entity");
    return 0.0f;
}

float SetArmorCommand(const char*, const std::string&) {
    LOG_WARNING("%s", "set_armor: no player entity");
    return 0.0f;
}

int CreateTool(const char* toolName, const float*, const float*) {
    LOG_WARNING("CreateTool(%s): tools are not available", toolName ? toolName : "");
    return -1;
}

bool StartAmbientFade(const float*, float) {
    LOG_WARNING("%s", "StartAmbientFade: no item belt");
    return false;
}

void DeleteItemBeltTemp() {}
float* HeroLaserAimValues() { return nullptr; }
