// The item and weapon tables that the one-time scene set-up fills.
#pragma once

// Maximum amount the hero can carry of an ammunition type (0..255).
void ammoTypeSetMaximum(int ammoType, int maximum);
// A weapon with a second form: the tool id of the alternate form.
void SetToolAlternateForm(int toolId, int alternateToolId);
void EnumerateTools();
void InitHeroWeaponPersons();
