// Person Parts not built yet.
#include "persons/person_updates.h"

void ClearPersonMotionsVisibility() {}
void UpdatePersonsVisibility() {}
void UpdatePersonsAnimation() {}
void ProcessPersonPendingFlags() {}

// Hero operations whose owner is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "persons/console_vars.h"

bool StartTimedEffect(int itemId) {
    LOG_WARNING("StartTimedEffect(%d): timed hero effects are not available", itemId);
    return false;
}

// No person statistics are kept yet.
#include "persons/person_stats.h"

float DamageReduction = 0.0f;
PersonStats GetPersonStats() { return PersonStats(); }
std::vector<PersonDebugBox> PersonDebugBoxes() { return {}; }
