// The table of persons.
#pragma once

#include "persons/persons.h"
