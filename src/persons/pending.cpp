// Person Parts not built yet.
#include "persons/person_updates.h"

void ClearPersonMotionsVisibility() {}
void UpdatePersonsVisibility() {}
void UpdatePersonsAnimation() {}
void ProcessPersonPendingFlags() {}
