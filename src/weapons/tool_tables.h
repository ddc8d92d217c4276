// The item and weapon tables that the one-time scene set-up fills.
#pragma once

// Maximum amount the hero can carry of an ammunition type (0..255).
void ammoTypeSetMaximum(int ammoType, int maximum);
// The two weapons with an alternate form (form 0: GrenadeToolNum and MainHeroGrenadeToolNum, form 1:
// GrenadeToolNum2 and MainHeroGrenadeToolNum2): the base tool id and the id of its alternate form. Another form
// number changes nothing.
void SetToolAlternateForm(int form, int toolId, int alternateToolId);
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
// Damages Nak model `nak` by `damage` hit points and its second strength by secondDamage; at 0 health it is
// destroyed once: an explosive model explodes unless noExplode is set, any other fires its destroy trigger.
// Nothing for an index outside the table.
void DamageNakModel(int nak, float damage, int noExplode, int secondDamage);
// True for a tool entry lying in the world that gets a body at level start (first flag byte 0, second not 1).
bool ToolLiesInWorld(int tool);
// Makes the body (object kind 2) of world tool `tool` from its mesh, position and rotation; its actor, or null.
// The entry need not be counted yet (AddTool builds the body before it counts the entry).
phys::Actor* CreateToolBody(int tool, const float scale[3]);
// A destroyed Nak model scatters the tools of its item store around it; the number of entries added.
int DropNakTools(int nak);
