// Globals of the persons and the main hero that the developer console and the action input reach,
// and the hero operations they call.
#pragma once

#include <cstdint>

extern uint8_t NoClip; // "noclip": the main hero moves without collision
extern int32_t HeroHandsDisabled; // "disablehero": the hero-hands lock
extern int32_t DrawPersons; // "drawpersons"
extern uint8_t WeaponBob; // "weaponbob": weapon bobbing of the first-person view
extern uint8_t Gravity; // "gravity": a jump may start while it is set
extern int32_t PersMove; // "pers_move": persons are moved by their updates
extern float PersonBumpDist; // "person_bump_dist"
extern int32_t CameraToPerson; // "camera2pers": person the camera is attached to, -1 for none
extern uint8_t DisableMainHeroModel; // "disable_mh"
extern uint8_t FlashlightAvailable; // "fonarik": the hero's flashlight may be switched

extern int32_t MainHeroControlDisabled; // scripts took control away from the player
extern uint8_t FlashlightOn;
extern int32_t FlashlightOnVoice; // sound voices of the flashlight switch, -1 for none
extern int32_t FlashlightOffVoice;
extern float CameraPosition[3];
extern float FreeCameraPosition[3]; // moved by the legacy frame while "slowmo" is set
extern float CameraLookAt[3];

// Starts the timed hero effect of an item description; false when it could not start.
bool StartTimedEffect(int itemId);
