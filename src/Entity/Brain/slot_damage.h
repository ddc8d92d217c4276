// The damage brain hands every hit it takes to the body-part slots.
#pragma once

#include "Entity/CEvent.h"

class CBrain;

// The slot brain (type 28) takes a hit; it may set the kind (`react`) of the hit reaction being built.
void SlotBrainOnDamage(CBrain* slotBrain, CDamageEvent* event, TSufferDesc* suffer);
