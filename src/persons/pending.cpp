// Placeholders for the person pieces still to come; each answers its failure value.
#include "persons/person_updates.h"

// No person statistics are kept yet.
#include "persons/person_stats.h"

PersonStats GetPersonStats()
{
    return PersonStats();
}

#include "persons/scene_state.h"

float HeroCameraDistance = 500.0f;
float HeroPoint[3] = { 0.0f, 150.0f, 0.0f };

// Handedness is not kept yet.
#include "persons/person_parts.h"

int32_t GetPersonHandedness(int32_t)
{
    return -1;
}

#include "persons/scene_drawing.h"

void BoneBleeding::Update() { }

#include "world/nak_motion.h"

void MovePersonsOnNak(const gfx::Vector3&, int) { }
#include "persons/hero_frame.h"

float HeroTimedEffectOffset[2] = {};
bool ApplyCameraOverride()
{
    return false;
}
void MarkPersonVisibleThisFrame(int) { }
// The persons' effect tables and damage bookkeeping are not built yet.
#include "persons/level_reset.h"

void ResetPersonSlotTables() { }
void ResetPersonTransientFields() { }

// Person-attached lights, emitters and sounds are not built yet: nothing is attached, nothing moves.
#include "persons/attached_effects.h"

void UpdatePersonAttachedEffects() { }

// The person record keeps no script file name yet.
#include "persons/persons.h"

const char* GetPersonScriptFile(int)
{
    return "";
}

// The hero controller that clears the close-combat flag is not built yet; the item belt sets it.
#include "persons/hero_state.h"

uint8_t HeroCloseCombat = 0;

// The smoke of burning corpses is not made yet.
#include "persons/person_motion.h"

void PersonMotion::EmitCorpseSmoke() { }
