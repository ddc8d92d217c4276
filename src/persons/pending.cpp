// Person Parts not built yet; each answers its failure value.
#include "persons/console_vars.h"
#include "persons/person_updates.h"

void ClearPersonMotionsVisibility() {}
void UpdatePersonsVisibility() {}
void UpdatePersonsAnimation() {}
void ProcessPersonPendingFlags() {}

bool StartTimedEffect(int)
{
    return false;  // no timed hero effects exist yet
}

#include "persons/person_ragdoll.h"

void ReleasePersonRagdoll(int) {}
