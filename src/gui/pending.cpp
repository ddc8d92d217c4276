// Script GUI Parts not built yet; each answers its failure value.
#include "gui/ScripInterfaceManager.h"
#include "gui/console_vars.h"

ScripInterfaceManager::ScripInterfaceManager() {}
ScripInterfaceManager::~ScripInterfaceManager() {}

void ScripInterfaceManager::AddFrameText(int, float, float, const std::string&, uint32_t, int) {}

ScripInterfaceManager* GetScripInterfaceManager()
{
    return nullptr;  // no script GUI exists yet
}

bool siElementSetPosition(const char*, float, float, float, float)
{
    return false;  // no script GUI elements exist yet
}
