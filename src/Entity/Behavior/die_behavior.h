// The die behaviour (type 15): an optional death animation, then the ragdoll with the hit forces, then the
// body, which is removed after "RagdollLifeTime" or burnt away.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/CEvent.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <memory>

constexpr int kDieBehaviorType = 15;

class CDieBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kAnimation = 1, kForces = 3, kRagdoll = 4, kBody = 5 };

    // From a death request (copied; null: no hits).
    // Without a request: the saved-game reader fills it in.
    CDieBehavior()
        : CDieBehavior(nullptr)
    { }
    explicit CDieBehavior(const CDeathRequestEvent* request);

    void Start() override;
    // Never finishes.
    bool Update() override;
    // A position question while the ragdoll falls is answered with the ragdoll's root.
    bool OnEvent(CEvent* event) override;
    // Restarts the removal countdown.
    void KeepBody();
    // The body was hit again: the time since death starts anew.
    void ResetTimeDead() { m_timeDead = 0.0f; }
    // False: the behaviour keeps no body whose rest it could report.
    bool IsRagdollSettled() const { return false; }

    int GetState() const { return m_state; }
    float GetTimeDead() const { return m_timeDead; }
    int32_t GetImpactVoice() const { return m_impactVoice; }
    void SetImpactVoice(int32_t voice) { m_impactVoice = voice; }

private:
    void RagdollTakesOver();
    // A combustible corpse starts burning, smokes and at last goes; true when it went.
    bool BurnsAway(Person& person, int slot);

    float m_timeDead = 0.0f;
    std::unique_ptr<CDeathRequestEvent> m_request;
    int m_state = kNothing;
    bool m_started = false;
    bool m_ragdollFreed[2] = {};
    CAlarmTimer m_removal;
    vector3 m_deathPosition;
    int32_t m_bodyIndex = -1;
    int32_t m_impactVoice = -1;
};

// The person's ragdoll is built (some part has a body); it is kinematic (held by the animation).
bool PersonHasRagdoll(int slot);
bool PersonRagdollIsKinematic(int slot);

// A new die behaviour of the request (the behaviour holder owns it).
CBehavior* CreateDieBehavior(const CDeathRequestEvent* request);
// Keeps the voice of the last ragdoll impact sound in a die behaviour (type 15); nothing for another.
void StoreDieImpactVoice(CBehavior* dieBehavior, int32_t voice);
