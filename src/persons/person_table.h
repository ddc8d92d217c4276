// The table of persons.
#pragma once

// Index of the person the player controls in the person table, -1 for none.
extern int MainHeroIndex;
