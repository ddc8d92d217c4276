// The hero's first-person hands: two forearms and a weapon block in front of the eye, with their own clips
// (idle 0, walk sway 9, weapon raise 95), and the person file that shows them.
#pragma once

#include "msh_writer.h"
#include "per_writer.h"

namespace persongen {

// Model space: +x forward from the eye, +y up, +z to the left; the eye at the origin.
meshgen::MeshFile HeroHandsMesh();
PerFile SampleHeroHands();

} // namespace persongen
