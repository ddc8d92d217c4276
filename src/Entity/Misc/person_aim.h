// The person AI helpers' aim of a person, kept up to date by the persons' visibility pass.
#pragma once

// Updates the aim of the person's AI for this frame; nothing without such a person.
void PersUpdateAim(int person);

struct vector3;
// The unit direction the person's AI aims along; (0, 0, 0) without such a person.
[[nodiscard]] vector3 PersGetAimDir(int person);
// The victim thinks worse of the attacker after a hit.
void PersWorsenRelation(int victim, int attacker);
// Something lies within `distance` along the person's aim: not 0; 0 for nothing or no such person.
int TraceAimRay(int person, float distance);
