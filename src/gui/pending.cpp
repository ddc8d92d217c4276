// Parts of the script GUI that are not written yet.
#include "gui/script_interface_manager.h"

void ScripInterfaceManager::AddFrameText(int, float, float, const std::string&, uint32_t, int) {}

ScripInterfaceManager* GetScripInterfaceManager()
{
    return nullptr;  // no script GUI exists yet
}
