// The AI's movement questions about a person and its short evasive steps.
#pragma once

struct vector3;

// True when the person's body swept along direction for distance hits something or another person stands in
// the way. targetPerson is not read.
bool PersIsMoveBlocked(const vector3& direction, float distance, int person, int targetPerson, int tight);
// Whether the person may step that way (level geometry and ground at the target).
bool PersCanMove(const vector3& direction, float distance, int person);
// A sidestep to either side; true when one started.
bool PersStrafe(int person);
// A step backwards; true when started.
bool PersStepBack(int person);
