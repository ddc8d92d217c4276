// What the hero control and the hero motion need of the weapons: damage dealt to the main hero, the reload
// key, and what a dying person lets fall.
#pragma once

// Deals damage to the main hero (falls, deadly contacts).
void DamageMainHero(float damage);
// Starts reloading the hero's weapon (alternate: the second fire mode).
void StartHeroReload(bool alternate);
// Drops the tool the person holds in hand slot 2 or 4 into the world.
void DropPersonHandTool(int person, int handSlot);
// Drops the grenade a dying person was about to throw (kind 4 the first grenade tool, 5 the second) from its
// left hand, with no speed and no shooter.
void DropDeathGrenade(int person, int kind);
