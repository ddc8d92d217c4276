// The person table: every person is addressed by its index, -1 for none.
#pragma once

#include <vector>

struct Person;
class PersonMotion;

constexpr int kMaxPersons = 160;
extern Person* Models[kMaxPersons];
extern int PersonCount; // slots in use, counted from 0; failed persons still count
extern int MainHeroIndex;
extern int HeroAuxIndex; // a second person handled like the main hero, -1 none
// One motion controller per created person, in creation order; owned here until ReleasePersons.
extern std::vector<PersonMotion*> PersonMotions;

// The record of a slot; null for an index outside 0..159 or an empty slot.
[[nodiscard]] Person* GetPerson(int index);
// The main hero's record; null while there is none.
[[nodiscard]] inline Person* MainHeroPerson()
{
    return GetPerson(MainHeroIndex);
}

struct vector3;
// Position (centimetres) of the person at `index`; false (position untouched) without such a person.
bool GetPersonPosition(int index, vector3* position);
// The script file the person's record names; the empty text for none or an empty slot.
const char* GetPersonScriptFile(int index);
// The main hero is dead (the menu cannot be resumed).
bool IsMainHeroDead();

// Allocates a zero-filled record in the slot (bone tables -1, not drawn, not in use); PersonCount stays.
// Returns the record, null for an index outside the table.
Person* AllocPerson(int index);
// Releases every person, every motion controller and every mesh not flagged to stay across levels.
// Load thread, while no tick runs.
void ReleasePersons();
// Start-up: empty person and mesh tables.
void ResetPersonTables();
// Copies the person's attitude to the hero to every other non-party person of its group (group 0: nothing).
void SharePersonGroupValue(int index);
// A movement probe of the AI: sweeps a small box down from 50 above the person's position moved by
// direction x 100; true when the level blocks it. distance is not read. False without such a person.
bool ProbePersonMove(const vector3& direction, float distance, int index);
// Creates the person's motion controller and appends it to PersonMotions; nothing without a record.
void CreatePersonMotion(int index);
