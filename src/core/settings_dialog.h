// The settings dialog shown at start-up when the last run did not end cleanly.
#pragma once

#include <cstdint>

extern uint8_t SettingsCancelled; // Cancel was pressed
extern uint8_t SettingsHardwareTnL; // set to 1 before the dialog; cleared without hardware T&L
extern int32_t DialogShadowMapSize; // 64, 128, 256 or 512

// Runs the modal dialog over the configuration globals. Returns when it ends.
void RunSettingsDialog();
