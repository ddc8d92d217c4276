// The movement ability (slot 3): the entity's capsule controller, moved once per game tick by a movement
// callback plus the jump curve, pushes and what volumes and moving bodies added. Lengths in metres.
#pragma once

#include "Entity/CAbility.h"
#include "core/math_helpers.h"
#include "platform/physics/physics.h"

namespace phys {
class CapsuleController;
class UserControllerHitReport;
} // namespace phys
struct PVolume;

// The step's displacement (metres), whether a jump or a crouch is asked, and a move without collision;
// false when there is nothing to move this tick.
using MoverCallback = bool (*)(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);

// The jump curve: while active, the height above the take-off after t seconds is velocity t + g t^2 (metres;
// g negative), so a jump rises at the take-off velocity, peaks at -velocity / 2g and comes back to the take-off
// height at -velocity / g. Each step moves by the curve's change over the step, on top of cancelling the
// gravity the walk adds.
struct Jump {
    float velocity = 0.0f;
    float elapsed = 0.0f;
    bool active = false;
    bool slowMotionSeen = false;

    void Start(float jumpVelocity);
    void Stop() { active = false; }
    // The step's vertical displacement (metres).
    float Step(float dt, float gravity);
};

class CMoverAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CMoverAb();
    ~CMoverAb() override;

    void Update() override;
    void Disable() override;
    void Enable() override;
    void SetOwner(CEntity* owner) override;

    // Creates the character controller from the parameter ability; false when none was made. An existing
    // controller is kept (true).
    bool CreateController();
    void ReleaseController();
    // The controller exists.
    bool HasController() const;
    // The controller's actor in the physics scene; null without a controller.
    phys::Actor* GetControllerActor() const;
    phys::CapsuleController* GetController() const { return m_controller; }
    // Tells the controller that level geometry changed.
    void ReportSceneChanged();

    // Places the controller so that its feet stand at the point (centimetres); the person record follows.
    void SetPosition(const vector3& point);
    // 0 without controller; 1 standing; 0 fully crouched; else the height over the full height.
    float GetHeightRatio() const;
    // Player's entity only: a push of 0.5 s.
    void AddPush(const phys::Vec3& velocity);
    // Player's entity only: the keys move it again (after a behaviour's own callback).
    void EnablePlayerInput();
    void SetMovementCallback(MoverCallback callback) { m_callback = callback; }
    MoverCallback GetMovementCallback() const { return m_callback; }
    // Displacement added by volumes, moving bodies and platforms, used by the next update.
    void AddDisplacement(const phys::Vec3& d) { m_accumulated = m_accumulated + d; }
    void SetCarried() { m_carried = true; }
    // Set by the vehicle code while the player drives.
    void SetInVehicle(bool on) { m_inVehicle = on; }
    bool InVehicle() const { return m_inVehicle; }
    float GetFootOffset() const { return m_footOffset; }
    const Jump& GetJump() const { return m_jump; }
    Jump& GetJump() { return m_jump; }
    const phys::Vec3& GetMomentum() const { return m_momentum; }
    int GetMovementMode() const { return m_movementMode; }
    void SetMovementMode(int mode) { m_movementMode = mode; }
    const phys::Vec3& GetLastHorizontal() const { return m_lastHorizontal; }
    int GetStance() const { return m_stance; }

    // True when a capsule (centre in metres, cylinder height, radius) overlaps static shapes of groups 0 to 2;
    // the own controller is left out.
    bool CheckCapsuleOverlap(const phys::Vec3& centre, float height, float radius);
    // One step of crouching down or standing up; true when the capsule changed.
    bool UpdateStance(bool crouch);

    // Player's entity only: stand attached to a shape of an actor (local point in the shape's frame, metres).
    bool AttachToActorShapeAt(phys::Actor* actor, int shapeIndex, int actorRow, const phys::Vec3& localPoint);
    // As above, at the controller's present centre.
    bool AttachToActorShape(phys::Actor* actor, int shapeIndex, int actorRow);
    void DetachFromActor();
    bool IsOnActor() const { return m_onActor; }
    phys::Shape* GetActorShape() const { return m_actorShape; }
    const phys::Vec3& GetLocalPoint() const { return m_localPoint; }

    // Ladder events: 1 enter, 2 stay, 3 leave.
    void OnLadder(int event, PVolume* volume);
    bool IsOnLadder() const { return m_onLadder && !m_onActor; }
    PVolume* GetLadderVolume() const { return m_ladderVolume; }
    int GetLadderVolumeIndex() const { return m_ladderVolumeIndex; }

    // Pushes a loose body along direction; presses it down at point (hit report).
    void PushBody(phys::Actor* actor, const phys::Vec3& direction);
    void PressBody(phys::Actor* actor, const phys::Vec3& point);

    int m_controllerPushes = 0;

private:
    float Param(int index, float fallback) const;

    phys::Vec3 m_lastHorizontal;
    phys::Vec3 m_momentum;
    MoverCallback m_callback = nullptr;
    int m_movementMode = 0;
    bool m_started = false;
    phys::CapsuleController* m_controller = nullptr;
    float m_footOffset = 0.0f;
    Jump m_jump;
    int m_stance = 1;
    phys::Vec3 m_pushVelocity;
    float m_pushTime = 0.0f;
    phys::Vec3 m_accumulated;
    bool m_carried = false;
    bool m_inVehicle = false;
    PVolume* m_waterVolume = nullptr;
    int m_waterVolumeIndex = -1;
    bool m_onLadder = false;
    PVolume* m_ladderVolume = nullptr;
    int m_ladderVolumeIndex = -1;
    bool m_onActor = false;
    phys::Shape* m_actorShape = nullptr;
    int m_actorRow = -1;
    int m_shapeIndex = -1;
    phys::Vec3 m_localPoint;
    phys::Vec3 m_lastSetPosition;
    float m_height = 0.0f;
};

// Movement callbacks: the player's keys, an NPC's animation motion, the ladder and an actor the player stands on.
bool PlayerWalkMove(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool NpcAnimationMove(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool PlayerLadderMove(
    CEntity* entity, PVolume* ladder, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool PlayerActorMove(CEntity* entity, phys::Shape* shape, const phys::Vec3& localPoint, phys::Vec3& displacement,
    bool& jump, bool& crouch, bool& direct);

// Speed of the entity for kind 0 forward, 1 backward, 2 strafe (metres per second); the movement mode follows.
// 0 without entity, parameter or movement ability.
float GetMoveSpeed(CEntity* entity, int kind);

// The hit report every controller shares.
phys::UserControllerHitReport* GetMoverHitReport();
// Writes the controller trigger entries (the ladder and water ones only for the player).
void RegisterMoverTriggers(bool player);
void MovingBodyTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void GravityVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void DamageZoneTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void LadderVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void WaterVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
