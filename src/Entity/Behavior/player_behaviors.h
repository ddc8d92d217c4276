// The behaviours of the player's own entity: the game's player behaviour, which watches for a finisher on a
// nearby character and starts finishers and interactive-object uses, the finisher itself, and a plain player
// behaviour that only dies. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "core/math_helpers.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <string>

class CData_Fatality;
class CInteractiveObjectBehavior;

// The point (game units) the player's character controller slides to while a finisher runs.
extern vector3 FinisherTarget;

// The finisher's mover callback: slides the controller towards FinisherTarget at 10 m/s, landing on it exactly;
// false without a controller.
bool FinisherSlide(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);

class CKQ_FatalityBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kIdle = 0, kRunning = 1 };
    static constexpr float kSearchRadius = 500.0f; // candidates farther than this are not looked at
    static constexpr float kReach = 150.0f; // the most the victim may stand from the player
    static constexpr float kHeightTolerance = 50.0f;

    CKQ_FatalityBehavior();

    void Start() override { m_state = kIdle; }
    // True when the finisher is over (or the owner has no person); the state stays running until the next one.
    bool Update() override;
    void DebugDraw() override;
    // Finds the victim again from its person slot.
    void Relink(CEntity* owner) override;

    // The first active entity, in the manager's order, one of whose finisher records fits the player now;
    // false when none. The record's values and the victim are kept.
    bool FindVictim();
    // Takes the player's control, kills the victim with its finisher animation and starts the slide.
    void StartFinisher();

    CEntity* GetVictim() const { return m_victim; }
    int GetState() const { return m_state; }
    int GetPlayerAnimation() const { return m_playerAnimation; }
    const std::string& GetVictimAnimation() const { return m_victimAnimation; }
    const vector3& GetStartPosition() const { return m_startPosition; }
    int GetVictimPersonIndex() const { return m_victimPerson; }

private:
    // The record's conditions on that candidate.
    bool RecordFits(CEntity* victim, const CData_Fatality& record);
    bool CheckPosition(CEntity* victim, const CData_Fatality& record);
    // True when the player's finisher animation is over.
    bool UpdateFinisher();

    float m_distance = 0.0f; // metres
    float m_angleIncrement = 0.0f; // degrees
    float m_playerDirIncrement = 0.0f; // degrees
    int32_t m_boneIndex = -1;
    int32_t m_playerAnimation = 0;
    std::string m_victimAnimation;
    vector3 m_startPosition;
    CEntity* m_victim = nullptr;
    int32_t m_victimPerson = -1;
    bool m_victimIsPlayer = false;
    int32_t m_state = kIdle;
};

class CKQ_PlayerBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNormal = 0, kDead = 1, kUsingObject = 2, kFinisher = 3 };

    CKQ_PlayerBehavior();
    ~CKQ_PlayerBehavior() override;

    void Start() override { m_state = kNormal; }
    // Never finishes.
    bool Update() override;
    void DebugDraw() override;
    // Death requests (swallowed in god mode) and interactive-object events are used; nothing else.
    bool OnEvent(CEvent* event) override;
    void Relink(CEntity* owner) override;
    // Asked by the hero's animation each frame: in the normal state a finisher may start first; true while one
    // runs.
    bool IsInFinisher() override;

    // Looks for a victim, shows the finisher prompt while one fits and starts the finisher on the key press;
    // true when it started.
    bool TryFinisher();

    int GetState() const { return m_state; }
    CInteractiveObjectBehavior* GetInteractive() const { return m_interactive.get(); }
    CKQ_FatalityBehavior* GetFatality() const { return m_fatality.get(); }

private:
    int32_t m_state = kNormal;
    std::unique_ptr<CInteractiveObjectBehavior> m_interactive;
    std::unique_ptr<CKQ_FatalityBehavior> m_fatality;
};

class CPlayerBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNormal = 0, kDead = 1 };

    CPlayerBehavior();

    void Start() override { m_state = kNormal; }
    // Never finishes.
    bool Update() override;
    void DebugDraw() override;
    // Death requests are used (swallowed in god mode); nothing else.
    bool OnEvent(CEvent* event) override;

    // The mesh hung on the hero's bones and its world matrix (centimetres), each frame; for a mesh whose first
    // collision shape is in use and not switched off, that shape's physics pose is kept as well.
    void SetAttachedMeshPose(int meshIndex, const gfx::Matrix& world);

    int GetState() const { return m_state; }
    int GetAttachedMesh() const { return m_attachedMesh; }
    const phys::Mat34& GetAttachedPhysicsPose() const { return m_attachedPhysicsPose; }

private:
    int32_t m_state = kNormal;
    int32_t m_attachedMesh = -1;
    gfx::Matrix m_attachedWorld = gfx::Matrix::Identity();
    phys::Mat34 m_pose; // identity
    phys::Mat34 m_attachedPhysicsPose; // identity until a shape was posed
    int32_t m_reservedA = -1;
    int32_t m_reservedB = -1;
};

// Disables the owner's post-physics mover, mover, perception and brains, gives the main hero a deadly damage.
void PlayerBehaviorDie(CEntity* owner);
