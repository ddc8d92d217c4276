// What the hero control asks of the scripts' hero state.
#pragma once

// True while the hero state forbids the hero to move.
bool HeroMovementForbidden();
