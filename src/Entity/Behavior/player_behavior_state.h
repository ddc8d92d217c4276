// What the player's own behaviour (type 18) is doing, for the objects the player meets.
#pragma once

class CBehavior;

// True while the player's behaviour is using an interactive object (its state 2); false for any other behaviour.
bool IsPlayerUsingInteractiveObject(const CBehavior* behavior);
