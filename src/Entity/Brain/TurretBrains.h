// Weapon platforms mounted on an entity's own person: a gun turret that swings towards the perception target
// within its limits and fires bullets, and a fixed launcher that fires missiles at a visible target.
// Game-tick thread.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/Misc/turret_aim.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <memory>
#include <string>

struct GameObject;
class XmlNode;
namespace phys {
class Actor;
class Scene;
} // namespace phys

constexpr int kSimpleTurretBrainType = 9;
constexpr int kMissileLauncherBrainType = 10;

class CSimpleTurretBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    struct TTurretDesc : TTurretGun {
        float distance = 2000.0f; // centimetres (metres in the description)
        std::string origin_bone;
        int origin_bone_index = -1;
    };

    CSimpleTurretBrain();
    ~CSimpleTurretBrain() override;

    // Reads the element's keys (missing keys keep their values), rebuilds the mount and loads the meshes.
    void ParseDesc(const XmlNode* element);
    // Draws the gun at its last aim and moves its actor there.
    void Update() override;
    // Ping events aim the gun and fire it; never used up.
    bool OnEvent(CEvent* event) override;
    // Meshes, mount and actor again; the fire timer starts over.
    void Relink(CEntity* owner) override;

    const TTurretDesc& GetDesc() const { return m_desc; }
    const vector3& GetAim() const { return m_aim; }
    const gfx::Matrix& GetGunMatrix() const { return m_gun; }
    bool IsTargetInRange() const { return m_targetInRange; }
    phys::Actor* GetActor() const { return m_actor; }
    const CAlarmTimer& GetFireTimer() const { return m_fireTimer; }

private:
    void CreateActor();
    void ReleaseActor();
    // The actor belongs to the scene it was made in: after the physics was made again it is gone.
    bool ActorSceneAlive() const;

    bool m_initialised = false;
    bool m_targetInRange = false;
    CAlarmTimer m_fireTimer;
    TTurretDesc m_desc;
    vector3 m_aim { 1.0f, 0.0f, 0.0f };
    gfx::Matrix m_gun = gfx::Matrix::Identity();
    phys::Actor* m_actor = nullptr;
    phys::Scene* m_actorScene = nullptr;
    GameObject* m_actorRecord = nullptr;
};

class CMissileLauncherBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    struct TLauncherDesc {
        vector3 local_pos;
        vector3 local_rot;
        float deviation = 10.0f; // degrees
        float rof = 1.0f; // launches per second
        float distance = 2000.0f; // centimetres
        bool navigation = false; // missiles home on the target entity
        std::string origin_bone;
        int origin_bone_index = -1;
        gfx::Matrix local = gfx::Matrix::Identity();
    };

    CMissileLauncherBrain();
    ~CMissileLauncherBrain() override;

    // Reads the element's keys and keeps a copy of its "Missile" child; null does nothing.
    void ParseDesc(const XmlNode* element);
    // Launches a missile when the target is visible, in range and inside the firing cone.
    void Update() override;
    // Reads the element again from the entity's description.
    void Relink(CEntity* owner) override;
    void SetDescriptionPath(const std::string& path) { m_descriptionPath = path; }

    const TLauncherDesc& GetDesc() const { return m_desc; }
    const XmlNode* GetMissileDesc() const { return m_missile.get(); }
    const CAlarmTimer& GetFireTimer() const { return m_fireTimer; }

private:
    void FindOriginBone();

    bool m_initialised = false;
    CAlarmTimer m_fireTimer;
    TLauncherDesc m_desc;
    std::unique_ptr<XmlNode> m_missile;
    std::string m_descriptionPath;
};
