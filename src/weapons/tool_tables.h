// The item and weapon tables that the one-time scene set-up fills.
#pragma once

// Maximum amount the hero can carry of an ammunition type (0..255).
void ammoTypeSetMaximum(int ammoType, int maximum);
// A weapon with a second form: the tool id of the alternate form.
void SetToolAlternateForm(int toolId, int alternateToolId);
void EnumerateTools();
void InitHeroWeaponPersons();

namespace phys {
class Actor;
}
// Number of tool entries (NumTools).
int GetToolCount();
// Stores the body actor of tool entry `tool`; false for an index out of range.
bool SetToolActor(int tool, phys::Actor* actor);
// Copies the tool entry's three draw values into the draw values of mesh `meshIndex`, and clears the mesh's
// flag byte again after drawing.
void ApplyToolDrawValues(int tool, int meshIndex);
void ClearToolDrawValues(int meshIndex);
// Damages Nak model `nak` by `damage` hit points.
void DamageNakModel(int nak, float damage, int, int);
