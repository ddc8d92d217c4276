// The player's carry ability (slot 5): picks up a loose body of the level with the use key, carries it in
// front of the view, drops it with the use key again or throws it with the attack key (held longer for a
// harder throw).
#pragma once

#include "Entity/CAbility.h"
#include "Entity/SimClock.h"
#include "platform/physics/physics_types.h"

#include <cstdint>

namespace phys {
class Actor;
}

// Carry states.
enum CarryState : int32_t {
    kCarryIdle = 0,
    kCarryPickRequested = 1,
    kCarryPickedUp = 2,
    kCarryHolding = 3,
    kCarryCharging = 4,
    kCarryThrowNow = 5,
    kCarryDropNow = 6,
    kCarryReleased = 7,
};

class CPlayerCarryAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CPlayerCarryAb();

    // Once per tick in the late update: keys, pick, hold, throw and drop.
    void Update() override;
    // Finds the carried actor again from the Nak body rows (after a saved game); none when that fails.
    void SetOwner(CEntity* owner) override;

    // The pick test along the ray (metres) without taking: a dynamic body of actor group 2 within reach,
    // not kinematic, not jointed, of a Nak model, with a mass strictly between the carry limits.
    bool CanPick(const phys::Vec3& origin, const phys::Vec3& direction, float reach);
    // The pick test, and the body found is taken: kinematic, collisions off.
    bool TryPick(const phys::Vec3& origin, const phys::Vec3& direction, float reach);
    // The pose in front of the eye that the carried body is moved to (metres); identity without one.
    phys::Mat34 GetHoldPose() const;
    // Moves the carried body there over the next step; a pose that is not finite is logged and not used.
    void CarryObject(const phys::Mat34& pose);
    // Lets the carried body go at rest (Throw: with the impulse, which also spins it about its direction).
    void Release();
    void Throw(const phys::Vec3& impulse);
    // The carried Nak model is drawn.
    void ShowCarriedModel();
    // The carried body is being destroyed: let it go and return to idle at once.
    void DropObject();

    int32_t GetState() const { return m_state; }
    phys::Actor* GetCarriedActor() const { return m_carriedActor; }
    int32_t GetCarriedIndex() const { return m_carriedIndex; }
    float GetThrowCharge() const { return m_throwCharge; }
    const CAlarmTimer& GetPickupTimer() const { return m_pickupTimer; }
    const CAlarmTimer& GetReleaseTimer() const { return m_releaseTimer; }

private:
    // The body along the ray that could be carried; null when none.
    phys::Actor* FindCarriable(const phys::Vec3& origin, const phys::Vec3& direction, float reach) const;
    void ReleaseCarried(const phys::Vec3* impulse);

    int32_t m_state = kCarryIdle;
    phys::Actor* m_carriedActor = nullptr;
    int32_t m_carriedIndex = -1;
    CAlarmTimer m_pickupTimer;
    CAlarmTimer m_releaseTimer;
    float m_throwCharge = 0.0f;
};

// True for an existing dynamic actor that is not kinematic (a body that pushes may move).
bool IsMovableActor(const phys::Actor* actor);

// The player's carry ability drops `actor` when it holds it; true when it did.
bool PlayerCarryDropActor(const phys::Actor* actor);
