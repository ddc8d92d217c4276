// Menu and HUD Parts not built yet.
#include "menu/HintManager.h"
#include "menu/Hud.h"

HintManager::HintManager() {}
HintManager::~HintManager() {}
void HintManager::update(float) {}

Hud* Hud::Get() { return nullptr; }
void Hud::Release() {}
void Hud::Update(float) {}
