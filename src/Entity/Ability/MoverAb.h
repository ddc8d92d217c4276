// The movement ability (slot 3): the entity's capsule controller, moved once per game tick by a movement
// callback plus the jump curve, pushes and what volumes and moving bodies added. Lengths in metres.
#pragma once

#include "Entity/CAbility.h"
#include "core/math_helpers.h"
#include "platform/physics/physics.h"

namespace phys {
class CapsuleController;
}

// The step's displacement (metres), whether a jump or a crouch is asked, and a move without collision;
// false when there is nothing to move this tick.
using MoverCallback = bool (*)(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);

// The jump curve: while active, each step rises (velocity t + g t^2) dt above the gravity the walk adds.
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
    CMoverAb();
    ~CMoverAb() override;

    void Update() override;
    void Disable() override;
    void Enable() override;
    void SetOwner(CEntity* owner) override;

    // Creates the character controller from the parameter ability; false when none was made.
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
    void SetMovementCallback(MoverCallback callback) { m_callback = callback; }
    MoverCallback GetMovementCallback() const { return m_callback; }
    // Displacement added by volumes, moving bodies and platforms, used by the next update.
    void AddDisplacement(const phys::Vec3& d) { m_accumulated = m_accumulated + d; }
    void SetCarried() { m_carried = true; }
    float GetFootOffset() const { return m_footOffset; }
    const Jump& GetJump() const { return m_jump; }
    const phys::Vec3& GetMomentum() const { return m_momentum; }
    int GetMovementMode() const { return m_movementMode; }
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
    phys::Vec3 m_lastSetPosition;
    float m_height = 0.0f;
};
