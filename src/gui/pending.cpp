// Script GUI Parts not built yet.
#include "gui/ScripInterfaceManager.h"

ScripInterfaceManager::ScripInterfaceManager() {}
ScripInterfaceManager::~ScripInterfaceManager() {}

// GUI operations whose owner is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "gui/console_vars.h"

bool siElementSetPosition(const char* name, float, float, float, float) {
    LOG_WARNING("siElementSetPosition(%s): the script GUI is not available", name ? name : "");
    return false;
}

void ScripInterfaceManager::AddFrameText(int, float, float, const std::string&, uint32_t, int) {}
