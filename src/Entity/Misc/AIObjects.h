// The AI objects besides navigation points: cover points, corner covers, doors, interactive objects and mine
// traps. The AI-object manager owns them all; they are touched only from the game tick and the level load.
#pragma once

#include "Entity/Misc/AIObjectManager.h"
#include "core/EntityMgr.h"
#include "platform/physics/physics_types.h"

#include <cfloat>
#include <string>
#include <vector>

namespace phys {
class Actor;
}

// A place a person takes cover at, facing the Nak model's heading.
class AIObjCoverPoint : public SpecAIObject {
public:
    AIObjCoverPoint();
    // False for a Nak model out of range or inactive.
    bool SetupFromNak(int n);
    // The Nak model's pitch, yaw and roll (radians); the yaw is the heading a person faces in the cover.
    const vector3& GetAngles() const { return m_angles; }
    const vector3& GetDirection() const { return m_direction; }
    int32_t GetNakIndex() const { return m_nakIndex; }

private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    int32_t m_nakIndex = -1;
    vector3 m_direction;
    vector3 m_angles;
};

// Corner covers are not taken from the level: their set-up always fails.
class AIObjCornerCover : public SpecAIObject {
public:
    AIObjCornerCover();
    bool SetupFromNak(int n);

private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    int32_t m_nakIndex = -1;
};

// A door leaf driven through its Nak model's motion state. Kind 0 swings away from whoever opens it (open
// states A and B); kind 1 has one open state and an optional second leaf.
class AIObjDoor : public SpecAIObject {
public:
    enum State : int32_t { Closed = 0, Open = 1, Locked = 2 };

    AIObjDoor(int nak, int kind);
    // For loading: the defaults, no Nak model.
    AIObjDoor();
    void Update(float dt) override;

    // Whether a person at the point can open or close the door now (the hero's use prompt).
    bool CanUse(const vector3& point) const;
    // Opens or closes the door for a person at the point; a locked door only sounds.
    void Use(const vector3& point);
    void ShowUsePrompt() const;
    void ClearShield() const;
    void RestorePortals() const;

    // The script functions' operations.
    void SetLocked(bool lock) { m_state = lock ? Locked : Closed; }
    // A closed door opens to motion state `motion` (1 one way, 3 the other).
    void OpenTo(int32_t motion);

    int32_t GetNakIndex() const { return m_nakIndex; }
    int32_t GetState() const { return m_state; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetSecondLeaf() const { return m_secondLeaf; }
    const std::vector<uint32_t>& GetPortals() const { return m_portals; }
    float GetRadius() const { return m_radius; }
    float GetDetectDistance() const { return m_detectDistance; }
    bool IsSelfOpening() const { return m_selfOpening; }
    const std::string& GetLockedSound() const { return m_lockedSound; }
    const std::string& GetOpenSound() const { return m_openSound; }
    const std::string& GetCloseSound() const { return m_closeSound; }

    void SetRadius(float r) { m_radius = r; }
    void SetDetectDistance(float d) { m_detectDistance = d; }
    void SetSelfOpening(bool on) { m_selfOpening = on; }
    void SetLockedSound(const std::string& path) { m_lockedSound = path; }
    void SetOpenSound(const std::string& path) { m_openSound = path; }
    void SetCloseSound(const std::string& path) { m_closeSound = path; }
    void AddPortal(uint32_t portal) { m_portals.push_back(portal); }
    void SetReleaseShapeWhenOpen(bool on) { m_releaseShapeWhenOpen = on; }

private:
    int32_t Motion() const;
    void SetMotion(int32_t motion) const;
    void SetSecondLeafMotion(int32_t motion) const;
    bool IsFullyOpen(int32_t e) const;
    // The side the point lies on, seen from the leaf with the forward of motion state e.
    int32_t SectorOf(int32_t e, const vector3& point) const;
    bool PersonNear(int skip) const;
    bool RagdollNear() const;
    void CloseFrom(int32_t e);
    void UpdateWaypointGroup(int32_t e);
    void UpdatePortals(int32_t e) const;
    void UpdateBody(int32_t e, float dt);
    void PlaySound(const std::string& path, bool loop3d) const;

    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    int32_t m_nakIndex = -1;
    int32_t m_state = Closed;
    int32_t m_kind = 0;
    bool m_selfOpening = true;
    float m_radius = 500.0f;
    int32_t m_secondLeaf = -1;
    std::vector<uint32_t> m_portals;
    int32_t m_openA = 5;
    int32_t m_openB = 6;
    int32_t m_closedState = 0;
    std::string m_lockedSound = "sounds/objects/doors/zakrito/metal.wav";
    std::string m_openSound;
    std::string m_closeSound;
    float m_lockedTimer = 0.0f;
    bool m_waypointsOpen = true;
    bool m_shapeReleased = false;
    bool m_releaseShapeWhenOpen = false;
    float m_detectDistance = 300.0f;
    float m_openTime = 0.0f;
};

// A level object the player uses (terminal, shop, readable, switch, vehicle): while the hero stands and looks
// where it can be used it posts an interactive-object event for the player and sets the HUD prompt.
class AIObjInteractive : public SpecAIObject {
public:
    AIObjInteractive();
    void Update(float dt) override;
    void OnLoaded() override;

    // Takes Nak model n's name as the description path and its position, then loads the description.
    // Always succeeds; a missing or damaged description leaves the defaults.
    bool BindToNak(int n);
    void SetFollowBody(bool on) { m_followsBody = on; }
    void SetEnabled(bool on) { m_enabled = on; }
    // Reads the description file; false (defaults kept) when it cannot be read or has no "use_point".
    bool LoadDescription();

    // Degrees between the hero's view and the direction to the object; 0 without an actor.
    float ViewAngle() const;
    // Whether p lies in the object's sector; false without an actor.
    bool IsInSector(const vector3& p) const;
    // Degrees the object's body has turned about the vertical since it was first followed; 0 without an actor.
    float BodyTurnAngle() const;
    // Whether the hero may use the object now with the tools at hand.
    bool CanBeUsedNow() const;

    bool IsEnabled() const { return m_enabled; }
    int32_t GetNakIndex() const { return m_nakIndex; }
    const std::string& GetDescriptionPath() const { return m_descriptionPath; }
    const vector3& GetUsePoint() const { return m_usePoint; }
    const std::string& GetFirstTool() const { return m_firstTool; }
    const std::vector<std::string>& GetTools() const { return m_tools; }
    float GetViewAngleLimit() const { return m_viewAngle; }
    float GetMaxDistance() const { return m_maxDistance; }
    float GetMinDistance() const { return m_minDistance; }
    float GetPersonAngle() const { return m_personAngle; }
    int32_t GetPersonMotion() const { return m_personMotion; }
    int32_t GetObjectMotion() const { return m_objectMotion; }
    float GetRotationAngle() const { return m_rotationAngle; }
    float GetSectorAngle() const { return m_sectorAngle; }
    const std::string& GetScript() const { return m_script; }
    const std::string& GetUseSound() const { return m_useSound; }
    const std::u16string& GetUseText() const { return m_useText; }
    const std::u16string& GetNeedText() const { return m_needText; }
    int32_t GetUseTextLine() const { return m_useTextLine; }
    int32_t GetNeedTextLine() const { return m_needTextLine; }
    int32_t GetTerminalKind() const { return m_terminalKind; }
    float GetSignalThreshold() const { return m_signalThreshold; }

private:
    phys::Actor* Actor() const;
    void FollowBody(phys::Actor* actor);
    bool IsAvailable(phys::Actor* actor) const;
    void PostEvent();

    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    bool m_enabled = true;
    bool m_followsBody = false;
    int32_t m_nakIndex = -1;
    std::string m_descriptionPath;
    vector3 m_usePoint;
    std::string m_firstTool;
    std::vector<std::string> m_tools;
    float m_viewAngle = 45.0f;
    float m_maxDistance = 150.0f;
    float m_minDistance = 50.0f;
    float m_personAngle = 0.0f;
    int32_t m_personMotion = -1;
    int32_t m_objectMotion = -1;
    float m_rotationAngle = 0.0f;
    float m_sectorAngle = 45.0f;
    std::string m_script;
    std::string m_useSound;
    std::u16string m_useText;
    int32_t m_useTextLine = -1;
    std::u16string m_needText;
    int32_t m_needTextLine = -1;
    vector3 m_localUsePoint;
    gfx::Matrix m_bodyOrientation = gfx::Matrix::Identity();
    int32_t m_terminalKind = 0;
    float m_signalThreshold = 0.9f;
};

// A laser-beam mine placed by the hero: arms 3 s after placing, measures its beam, and goes off when the beam
// is broken, when it is shot or when the body it sits on goes away.
class AIObjMineTrap : public SpecAIObject, public DrawableEntity {
public:
    enum State : int32_t { Arming = 0, Armed = 1, GoingOff = 2, Exploded = 3 };

    // A trap at the pose (rows 0..2 rotation, row 3 the position in engine units) on the actor, which has the
    // actor group and whose user record holds the object id.
    AIObjMineTrap(const float pose[16], phys::Actor* attached, int32_t actorGroup, int32_t objectId);
    // For loading: no mesh, no actors; OnLoaded makes them.
    AIObjMineTrap();
    ~AIObjMineTrap() override;
    void Update(float dt) override;
    void OnLoaded() override;
    void draw(float dt) override;

    // A bullet hit the trigger actor: an armed trap goes off.
    void OnShot();
    // The body the trap sits on is going away: the trap forgets it and goes off.
    void OnBodyRemoved(const phys::Actor* actor);
    void Arm();
    // True when something other than the player stands in the beam, or the beam's surface is gone.
    bool CheckBeam() const;
    void Explode();

    int32_t GetState() const { return m_state; }
    float GetBeamLength() const { return m_beamLength; }
    const vector3& GetBeamDirection() const { return m_beamDirection; }
    phys::Actor* GetTriggerActor() const { return m_trigger; }
    phys::Actor* GetAttachedActor() const { return m_attached; }

private:
    void CreateTriggerActor();
    void ComputeRelativePose();
    void FollowBody();

    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    float m_armTimer = 0.0f;
    int32_t m_state = Arming;
    int32_t m_mesh = -1;
    float m_beamLength = FLT_MAX;
    vector3 m_beamDirection { 1.0f, 0.0f, 0.0f };
    phys::Actor* m_trigger = nullptr;
    phys::Actor* m_attached = nullptr;
    phys::Mat34 m_relativePose;
    int32_t m_attachedGroup = 1;
    int32_t m_attachedObjectId = -1;
};

// The level's AI-object manager, null while no level runs.
AIObjectManager* GetAIObjectManager();
