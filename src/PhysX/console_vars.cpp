/*
 * Sets the two contact factors to 1.0 and 2.5 at startup.
 */
#include "PhysX/console_vars.h"

float ContactMult1 = 1.0f;
float ContactMult2 = 2.5f;
