// The person table: every person is addressed by its index, -1 for none.
#pragma once

struct Person;

constexpr int kMaxPersons = 160;
extern Person* Models[kMaxPersons];
extern int PersonCount;
extern int MainHeroIndex;

struct vector3;
// Position (centimetres) of the person at `index`; false (position untouched) without such a person.
bool GetPersonPosition(int index, vector3* position);
// The main hero is dead (the menu cannot be resumed).
bool IsMainHeroDead();
