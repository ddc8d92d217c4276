// The hero's first-person hands: two forearms and a weapon block in front of the eye, with their own clips
// (idle 0, walk sway 9, weapon raise 95), and the person file that shows them; and the hero's models per
// weapon slot, whose hands hold the weapon's own model.
#pragma once

#include "msh_writer.h"
#include "per_writer.h"

#include <string>

namespace persongen {

// Model space: +x forward from the eye, +y up, +z to the left; the eye at the origin.
meshgen::MeshFile HeroHandsMesh();
PerFile SampleHeroHands();

// The hero's model for one weapon slot: the same arms posed for the weapon, with a "Bip01 R Hand" bone that
// holds the weapon's model (no weapon block of their own), and the person file that puts the tool in that
// hand.
enum class HeldWeapon { Knife, Pistol, Rifle };
meshgen::MeshFile HeroWeaponHandsMesh(HeldWeapon weapon);
PerFile SampleHeroWeaponModel(const std::string& meshPath, const std::string& toolFile);

} // namespace persongen
