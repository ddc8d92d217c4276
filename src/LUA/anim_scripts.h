// Script lines that animation commands of a person run, and the tool offsets scripts give persons.
#pragma once

#include <cstdint>
#include <string>

struct vector3;

// Loads the chunk as Lua text and runs it as a protected call with the person as the script's owner (owner
// type 3); load and run errors are reported as script errors. False when it did not run (no Lua state).
bool RunAnimCommandScript(const std::string& chunk, int personSlot);
// Stores the person's two additional tool offset vectors; 1, or -1 (nothing stored) for an index that is not
// a person below the person count.
int persSetAdditionToolParam(uint32_t person, const vector3& first, const vector3& second);
