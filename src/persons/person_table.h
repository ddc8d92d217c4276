// The table of persons.
#pragma once

#include "persons/persons.h"

struct vector3;
// Position (centimetres) of the person at `index`; false (position untouched) without such a person.
bool GetPersonPosition(int index, vector3* position);
