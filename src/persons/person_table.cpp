#include "persons/persons.h"

Person* Models[kMaxPersons] = {};
int PersonCount = 0;
int MainHeroIndex = -1;
