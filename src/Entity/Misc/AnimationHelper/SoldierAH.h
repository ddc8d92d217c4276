// The soldier animation chooser: each operation stands for one AI action and answers the mapping entry of
// the owner's animation set to play (null when the set has none). Game-tick thread.
#pragma once

#include <string>

class CEntity;
class XmlNode;
struct CAnimationMappingEntry;

// The entry at a slash path of the owner's mapping; null without owner, animation ability or mapping, or when
// the path names no entry.
[[nodiscard]] CAnimationMappingEntry* FindMappingEntry(const std::string& path, CEntity* owner);
// A cooled-down entry under the element at the path, chosen by weight; null as above or when none is eligible.
CAnimationMappingEntry* ChooseMappingEntry(const std::string& path, CEntity* owner);
// A child index of the element chosen by the children's "prob" weights (absent or bad: 1); 0 for a null
// element or one without children.
int ChooseChildIndex(const XmlNode* element);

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
    // The additive hit-pose entry: "suffer_frame" of the set when near, else "range_suffer/suffer_frame".
    static CAnimationMappingEntry* SufferFrameAnimation(CEntity* owner, bool near);
};
