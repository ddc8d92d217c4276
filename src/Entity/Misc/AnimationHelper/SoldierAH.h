// The soldier animation chooser: each operation stands for one AI action and answers the mapping entry of
// the owner's animation set to play (null when the set has none). Game-tick thread.
#pragma once

class CEntity;
struct CAnimationMappingEntry;

class SoldierAH {
public:
    enum Direction : int { kForward = 0, kBackward = 1, kLeft = 2, kRight = 3 };

    // The index of a walking variant among the set's "move" children; -1 when there is none.
    static int ChooseMoveGait(CEntity* owner, bool fear);
    // The walking entry of the gait for the direction; null when missing.
    static CAnimationMappingEntry* MoveAnimation(CEntity* owner, int gait, int direction, bool battle, bool fear);
    // The gait only walks forwards (no strafing); false when unknown.
    static bool IsForwardOnlyGait(CEntity* owner, int gait);
    // Both turning entries exist.
    static bool HasRotateAnimations(CEntity* owner);
    // The turning entry of the side; null when missing.
    static CAnimationMappingEntry* RotateAnimation(CEntity* owner, bool right);
    // A look-out entry of the set's "patrol" element; null when missing.
    static CAnimationMappingEntry* PatrolAnimation(CEntity* owner);
};
