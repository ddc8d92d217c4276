// The soldier animation chooser: each operation stands for one AI action and answers the mapping entry of
// the owner's animation set to play (null when the set has none). Game-tick thread.
#pragma once

#include <string>

class CEntity;
class SectorAI;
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
    // The calm and dying actions; each null when the set has no such entry.
    static CAnimationMappingEntry* StayAnimation(CEntity* owner);
    static CAnimationMappingEntry* ToStayAnimation(CEntity* owner, const std::string& group);
    static CAnimationMappingEntry* PoisonAnimation(CEntity* owner);
    static CAnimationMappingEntry* SearchAnimation(CEntity* owner);
    static CAnimationMappingEntry* NothingFoundAnimation(CEntity* owner);
    static CAnimationMappingEntry* SufferAnimation(CEntity* owner, const std::string& name, bool near);
    static CAnimationMappingEntry* DieAnimation(CEntity* owner, const std::string& name);
    static CAnimationMappingEntry* AsphyxiateStartAnimation(CEntity* owner);
    static CAnimationMappingEntry* AsphyxiateEndAnimation(CEntity* owner);
    static CAnimationMappingEntry* CriticalDamageLyingAnimation(CEntity* owner, const std::string& kind);
    static CAnimationMappingEntry* CriticalDamageStandUpAnimation(CEntity* owner, const std::string& kind);
    // The battle and cover actions; null when the set has no such entry.
    static CAnimationMappingEntry* ReloadAnimation(CEntity* owner);
    static CAnimationMappingEntry* BlockAnimation(CEntity* owner);
    static CAnimationMappingEntry* FoundCorpseAnimation(CEntity* owner);
    static CAnimationMappingEntry* FearActionAnimation(CEntity* owner);
    // Hiding into and out of a cover of the kind; null when missing.
    static CAnimationMappingEntry* HideInAnimation(CEntity* owner, const std::string& kind);
    static CAnimationMappingEntry* HideOutAnimation(CEntity* owner, const std::string& kind);
    // New sectors (not following the group) of the cover kind's attacks; the caller owns them.
    static SectorAI* CreateHideAttackSectors(CEntity* owner, const std::string& kind);
};
