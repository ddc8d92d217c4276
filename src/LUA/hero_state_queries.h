// What the hero control asks of the scripts' hero state.
#pragma once

// True while the hero state forbids the hero to move.
bool HeroMovementForbidden();
// True while the hero state's shield view is on (the view rides the shield body and the hero stands still).
bool HeroShieldViewOn();
