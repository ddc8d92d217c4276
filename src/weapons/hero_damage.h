// What the hero control needs of the weapons: the reload key.
#pragma once

// Starts reloading the hero's weapon (alternate: the second fire mode); false when the request is refused.
bool StartHeroReload(bool alternate);
