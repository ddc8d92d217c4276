// The soldier animation chooser: each operation stands for one AI action and answers the mapping entry of
// the owner's animation set to play (null when the set has none). The paths start with the owner's current
// weapon group name G (its CRpgAb); the caller plays the entry. Game-tick thread.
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
// A cooled-down entry among the element's children, chosen by weight: r = GameRand() mod (S + 1) over the
// ranges [S_i, S_i + w_i], the earlier candidate winning a shared boundary. Null for a null element, an owner
// without mapping or when no child is eligible.
CAnimationMappingEntry* ChooseNodeEntry(const XmlNode* element, CEntity* owner);
// A child index of the element chosen by the children's "prob" weights (absent or bad: 1); 0 for a null
// element or one without children.
int ChooseChildIndex(const XmlNode* element);

// The bearing in degrees (0 excluded, 360 along +x) from (x0, z0) to (x1, z1), and the signed difference of
// two bearings in -180..180.
[[nodiscard]] float BearingDegrees(float x0, float z0, float x1, float z1);
[[nodiscard]] float BearingDifference(float a, float b);

// HasDieAnimation, PlayDieAnimation and HasSufferAnimation (Entity/Brain/ai_services.h) are built on the
// chooser below.

class SoldierAH {
public:
    enum Direction : int { kForward = 0, kBackward = 1, kLeft = 2, kRight = 3 };

    // Armed and target "nowpn": G / "to_stay" / "normal"; otherwise target / "to_stay" / "battle".
    static CAnimationMappingEntry* ToStayAnimation(CEntity* owner, const std::string& targetGroup);
    static CAnimationMappingEntry* StayAnimation(CEntity* owner); // G / "stay"
    static CAnimationMappingEntry* PoisonAnimation(CEntity* owner); // G / "poison"
    // The turning entry of the side; null when missing.
    static CAnimationMappingEntry* RotateAnimation(CEntity* owner, bool right);
    // Both turning entries exist.
    static bool HasRotateAnimations(CEntity* owner);
    // The index of a walking variant among the "move" children ("nowpn/fear/move" with fear); 0 when unknown.
    static int ChooseMoveGait(CEntity* owner, bool fear);
    // The walking entry of the gait for the direction (battle first when asked); null when missing.
    static CAnimationMappingEntry* MoveAnimation(CEntity* owner, int gait, int direction, bool battle, bool fear);
    // The gait only walks forwards (no strafing); false when unknown.
    static bool IsForwardOnlyGait(CEntity* owner, int gait);
    static CAnimationMappingEntry* ReloadAnimation(CEntity* owner); // G / "reload"
    static CAnimationMappingEntry* BlockAnimation(CEntity* owner); // G / "block"
    static CAnimationMappingEntry* PatrolAnimation(CEntity* owner); // G / "patrol"
    static CAnimationMappingEntry* NothingFoundAnimation(CEntity* owner); // G / "nothingfound"
    static CAnimationMappingEntry* SearchAnimation(CEntity* owner); // G / "search"
    static CAnimationMappingEntry* HideInAnimation(CEntity* owner, const std::string& kind); // G/hide/K/in
    static CAnimationMappingEntry* HideOutAnimation(CEntity* owner, const std::string& kind); // G/hide/K/out
    // A new non-reloading SectorAI with one sector per child of G / "hide" / kind / "attack" (empty when none);
    // the caller owns it.
    static SectorAI* CreateHideAttackSectors(CEntity* owner, const std::string& kind);
    static CAnimationMappingEntry* FearActionAnimation(CEntity* owner); // "nowpn" / "fear" / "action"
    static CAnimationMappingEntry* FoundCorpseAnimation(CEntity* owner); // G / "foundcorpse"
    static CAnimationMappingEntry* AsphyxiateStartAnimation(CEntity* owner); // G / "asphyxiate/start"
    static CAnimationMappingEntry* AsphyxiateEndAnimation(CEntity* owner); // G / "asphyxiate/end"
    // G / "CriticalDamage" / kind / "StandUp" and ... / "Lying".
    static CAnimationMappingEntry* CriticalDamageStandUpAnimation(CEntity* owner, const std::string& kind);
    static CAnimationMappingEntry* CriticalDamageLyingAnimation(CEntity* owner, const std::string& kind);
    static CAnimationMappingEntry* DieAnimation(CEntity* owner, const std::string& name); // G/DieAnimation/N
    // near: G / "suffer_frame"; else G / "range_suffer" / "suffer_frame".
    static CAnimationMappingEntry* SufferFrameAnimation(CEntity* owner, bool near);
    // near: G / name; else G / "range_suffer" / name.
    static CAnimationMappingEntry* SufferAnimation(CEntity* owner, const std::string& name, bool near);
    static CAnimationMappingEntry* DropDeadAnimation(CEntity* owner); // G / "drop_dead"
    // A new non-reloading SectorAI with one sector per child of "avtomat" / "cover_attack" / point / part; null
    // when that element is missing. The caller owns it.
    static SectorAI* CreateCoverAttackSectors(CEntity* owner, const std::string& point, const std::string& part);
    // G / "cover_attack" / point / "stay".
    static CAnimationMappingEntry* CoverAttackStayAnimation(CEntity* owner, const std::string& point);
};
