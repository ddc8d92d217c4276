// The person table: every person is addressed by its index, -1 for none.
#pragma once

struct Person;

constexpr int kMaxPersons = 160;
extern Person* Models[kMaxPersons];
extern int PersonCount;
extern int MainHeroIndex;
