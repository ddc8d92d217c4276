/*
 * Defines the shared switches, camera points and flashlight voices with their start values; an
 * index or voice of -1 means that there is none.
 */
#include "persons/console_vars.h"

uint8_t NoClip = 0;
int32_t HeroHandsDisabled = 0;
int32_t DrawPersons = 1;
uint8_t WeaponBob = 1;
uint8_t Gravity = 0;
int32_t PersMove = 1;
float PersonBumpDist = 1500.0f;
int32_t CameraToPerson = -1;
uint8_t DisableMainHeroModel = 0;
uint8_t FlashlightAvailable = 0;

int32_t MainHeroControlDisabled = 0;
uint8_t FlashlightOn = 0;
int32_t FlashlightOnVoice = -1;
int32_t FlashlightOffVoice = -1;
float CameraPosition[3] = {};
float FreeCameraPosition[3] = {};
float CameraLookAt[3] = {};
