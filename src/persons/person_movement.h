// Headings and routes of persons: turning toward points and walking toward goals, through the level's
// waypoints when the straight way is blocked. Game tick; a bad person index does nothing.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct vector3;
struct Person;

// Yaw of a direction in the x/z plane, in [-2 pi, 0); no direction gives -2 pi.
float DirectionToYaw(const gfx::Vector3& direction);
// Adds 2 pi once below -pi, then takes 2 pi once at pi or more.
float WrapAnglePi(float angle);

// The person's yaw becomes the heading from `from` to `to` at once (not for the dead, nor relation class 43/44).
void FacePersonTo(const vector3& from, const vector3& to, int index);
// Starts a turn toward `to`: a turn clip for more than 0.7 rad when the set has both, else the yaw snaps.
// outDirection takes the flat unit direction. False when the person does not turn.
bool TurnPersonTo(const vector3& from, const vector3& to, vector3* outDirection, int index);
// Sends the person toward target, walking or running. routeMode 0 routes only when the straight way is
// blocked, 1 always, 2 preferring waypoints away from the target.
void PersonGoTo(int index, const vector3& target, int routeMode, uint8_t run, uint8_t keepLayer);
// Moves on to the next route point (on arrival at the current one while routing).
void AdvancePersonRoute(Person& person, int index);
// Arrival handling of a moving person: within 50 of its route point it advances, takes its pending goal or
// stops.
void UpdatePersonArrival(int index);

// What the player's walking tells the main-hero controller: the kind of the walk (1 forward, 6 backward,
// 4 left, 5 right) and whether the hero crouches.
void SetHeroMovementKind(int kind);
void SetHeroCrouched(bool crouched);
// What the hero control asks of the player's walking: to crouch (the hero crouches, or has no room to stand
// up yet) and to jump (a jump the hero control started, answered once).
bool IsHeroCrouchRequested();
bool TakeHeroJumpRequest();
// What the player's walking tells the hero control: whether its latest step ended on the ground.
void SetHeroLanded(bool landed);
