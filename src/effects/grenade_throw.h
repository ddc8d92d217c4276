// The speed of the hero's next grenade throw, raised by the map scene while a throw is held.
#pragma once

extern float GrenadeThrowSpeed;
extern float GrenadeThrowSpeedBase;
