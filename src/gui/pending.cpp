// Script GUI Parts not built yet.
#include "gui/ScripInterfaceManager.h"

ScripInterfaceManager::ScripInterfaceManager() {}
ScripInterfaceManager::~ScripInterfaceManager() {}
