// Parts of the persons that are not written yet.
#include "persons/person_table.h"

int MainHeroIndex = -1;
