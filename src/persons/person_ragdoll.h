// Ragdolls of the persons.
#pragma once

// Releases the ragdoll actors and joints of person slot `slot` (nothing for a slot without one).
void ReleasePersonRagdoll(int slot);
