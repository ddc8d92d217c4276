// The procedural person AI over the person table: the shared random integer, sight and line-of-fire tests,
// headings, and the short steps, dodges and following that the person motion plays. Person indices are valid
// table indices unless stated. Game-tick thread.
#pragma once

#include <cstdint>

struct vector3;

// A random integer 0 .. ceil(x) - 1 for positive x (every result one lower for negative x); 0 for x = 0.
[[nodiscard]] int RandomInt(float x);
// True when the level blocks the segment, or (bit 0 of flags set) a person other than e1 and e2 stands on it.
[[nodiscard]] bool IsSightBlocked(const vector3& from, const vector3& to, int e1, int e2, uint32_t* flags);
// Whether the shooter at *aim can hit the target between feet and top: 0 no, 2 middle, 1 top, 3 low; *aim
// becomes the point aimed at. side (may be null) remembers the side of the target that was clear.
int PersCanShoot(
    vector3* aim, const vector3& feet, const vector3& top, int target, int shooter, uint32_t* flags, int32_t* side);
// The heading from -> to within half a turn of the person's yaw (the yaw is brought into [-2 pi, 0]).
float PersHeadingTo(const vector3& from, const vector3& to, int person);
// Side steps and dodges (A: to the side of +1000 along the side direction, B: the other); true when started
// or already running.
bool PersStrafeB(int32_t person);
bool PersDodgeA(int32_t person);
bool PersDodgeB(int32_t person);
bool PersDodgeFarA(int32_t person);
bool PersDodgeFarB(int32_t person);
// One frame of following a leader: walks after him beyond 400, goes idle within 250.
void PersFollowPerson(int32_t person, int32_t leader);
