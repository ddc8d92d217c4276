// The perception ability (slot 2 of NPC entities): each late update the entity's view frustum is rebuilt from
// its head and every other entity it can see is listed with the point where it was seen. Sight is a frustum
// test, a distance limit that shrinks in the dark, and rays to points of the target's body; the player's
// flashlight beam can give the player away. Game-tick thread.
#pragma once

#include "Entity/CAbility.h"
#include "core/math_helpers.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CEntityManager;
class Frustum;

class CPerceptionAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    // Perception parameters of one kind (the entity's weapon group).
    struct TParam {
        float vertical = 40.0f; // degrees
        float horizontal = 100.0f; // degrees
        float distance = 20.0f; // metres
        float hear = 20.0f; // metres
        bool ignoreLighting = false;
    };
    struct TVisible {
        CEntity* entity = nullptr;
        vector3 point; // where it was seen, centimetres
    };

    CPerceptionAb();
    ~CPerceptionAb() override;

    // The head bone "Bip01 Head" of the person's mesh.
    void Init() override;
    // The target's slot, then the frustum and the visible list.
    void Update() override;
    // Reads the parameters of each kind under "PerceptionAb".
    void Load(XmlNode* description) override;
    // The head matrix from the last pose.
    void PostUpdate() override;
    // Also rebuilds the frustum and links the target again from its slot (after a saved game).
    void SetOwner(CEntity* owner) override;

    void SetTarget(CEntity* target);
    CEntity* GetTarget() const { return m_target; }
    // The parameters of the kind; the default record when the kind has none.
    const TParam& GetParams(const std::string& kind) const;
    // The record of that entity from the last update; null when it was not seen.
    const TVisible* FindVisible(const CEntity* entity) const;
    // Whether the entity is seen now; the point where it was seen into seenPoint (may be null).
    bool CanSee(CEntity* entity, vector3* seenPoint);
    void UpdateFrustum();
    void UpdateVisible();
    // Points along the lit flashlight beam of the main hero, from its end back towards the camera, 100 apart.
    void GetFlashlightPoints(std::vector<vector3>& out) const;

    const std::vector<TVisible>& GetVisible() const { return m_visible; }
    const Frustum& GetFrustum() const { return *m_frustum; }
    const gfx::Matrix& GetHeadMatrix() const { return m_headMatrix; }
    int GetHeadBone() const { return m_headBone; }
    int GetTargetSlot() const { return m_targetSlot; }
    bool IsTargetPlayer() const { return m_targetIsPlayer; }
    // The target is the enemy of a battle: moving owners then face it and strafe.
    bool IsBattleTarget() const { return m_battleTarget; }
    void SetBattleTarget(bool value) { m_battleTarget = value; }
    bool IsReserved() const { return m_reserved; }
    void SetReserved(bool value) { m_reserved = value; }

private:
    CEntityManager* Manager() const;
    // The segment is blocked for the eye; drawn red or yellow while "edebug" is on.
    bool Blocked(const vector3& eye, const vector3& end) const;
    // The two rays to the camera region of the player; the end of the clear one into seenPoint.
    bool SeePlayerRegion(const vector3& eye, vector3* seenPoint) const;

    std::vector<TVisible> m_visible;
    int m_headBone = -1;
    gfx::Matrix m_headMatrix = gfx::Matrix::Identity();
    std::unique_ptr<Frustum> m_frustum;
    CEntity* m_target = nullptr;
    int m_targetSlot = -1;
    bool m_targetIsPlayer = false;
    bool m_reserved = false;
    bool m_battleTarget = false;
    TParam m_default;
    std::map<std::string, TParam> m_params;
    bool m_groupWarned = false;
};
