// Parts of the persons that are not written yet.
#include "persons/person_table.h"

int MainHeroIndex = -1;

#include "persons/person_ragdoll.h"

void ReleasePersonRagdoll(int) {}
