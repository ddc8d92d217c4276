// Animations played as behaviours and the ways of being hit, strangled and knocked down: an animation by
// number or from a group, a hit reaction, the victim's side of the hero's strangling attack and lying on the
// ground as a ragdoll before standing up. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/CEvent.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <cstdint>
#include <string>

// Plays one animation by number (finishes at its end), or keeps playing entries of a mapping group (never
// finishes by itself).
class CAnimationBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CAnimationBehavior(); // animation 0
    explicit CAnimationBehavior(int animation);
    explicit CAnimationBehavior(const std::string& group);

    void Start() override { Play(); }
    bool Update() override;
    void DebugDraw() override;

    void SetApplyMotion(bool value) { m_applyMotion = value; }
    void SetInstant(bool value) { m_instant = value; }
    int GetAnimation() const { return m_animation; }
    const std::string& GetGroup() const { return m_group; }
    bool GetApplyMotion() const { return m_applyMotion; }
    bool GetInstant() const { return m_instant; }
    int GetState() const { return m_state; }

private:
    void Play();

    int m_animation = 0;
    bool m_applyMotion = true;
    bool m_instant = false;
    int m_state = 0; // 0 not started, 1 playing
    std::string m_group;
};

// A hit reaction chosen by the hit's kind: 3 blocked, 4 a finisher's (the victim keeps 1 HP and cannot be
// pushed until the reaction ends), 5 a named die animation, others the plain reaction.
class CAnimationSufferBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum HitKind : int { kBlocked = 3, kFatality = 4, kNamedDie = 5 };

    CAnimationSufferBehavior();
    // attacker and hit may be null.
    CAnimationSufferBehavior(CEntity* attacker, const CSufferEvent* hit);
    // The owner can be pushed again.
    ~CAnimationSufferBehavior() override;

    void Start() override { m_state = 0; }
    bool Update() override;
    // A newer hit replaces this one and plays from the start, unless it is a finisher's.
    void Merge(CBehavior* newer) override;
    void DebugDraw() override;
    // Finds the attacker again by its person slot.
    void Relink(CEntity* owner) override;

    CEntity* GetAttacker() const { return m_attacker; }
    const TSufferDesc& GetHit() const { return m_hit; }
    int GetState() const { return m_state; }

private:
    void Play();

    CEntity* m_attacker = nullptr;
    int m_attackerPerson = -1;
    TSufferDesc m_hit;
    int m_state = 0; // 0 not started, 1 playing
};

// The victim of the hero's strangling attack: breaks free when the hero turns away from it, else dies and
// gives the hero health.
class CAsphyxiateBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kStart = 1, kEnd = 2, kDone = 3 };
    CAsphyxiateBehavior();
    // Leaves the owner 0.1 HP.
    void Start() override;
    bool Update() override;
    void DebugDraw() override;

    int GetState() const { return m_state; }

private:
    void Kill();

    int m_state = kNothing;
};

// The strangled victim breaks free: it stands at least 60 sideways from the line the hero's person faces (on
// the ground plane), or at least 110 sideways from the camera's line of sight through the hero's position.
bool AsphyxiateVictimBreaksFree(const vector3& hero, float heroYaw, const vector3& view, const vector3& victim);

// Knocked down: falls as a free ragdoll, lies for "LieTime", blends into a lying animation and stands up.
class CCriticalDamageBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kNothing = 0, kLying = 1, kBlending = 2, kStandingUp = 3 };

    CCriticalDamageBehavior();
    explicit CCriticalDamageBehavior(const TDamageDesc& damage);
    // Gives the perception its target back.
    ~CCriticalDamageBehavior() override;

    void Start() override;
    bool Update() override;
    // Answers "knocked down?" (question 2) with yes.
    bool OnEvent(CEvent* event) override;
    void DebugDraw() override;

    int GetState() const { return m_state; }
    const std::string& GetLieKind() const { return m_lieKind; }
    const TDamageDesc& GetDamage() const { return m_damage; }

private:
    void EnableBody(bool enable);

    std::string m_lieKind;
    int m_state = kNothing;
    CEntity* m_savedTarget = nullptr;
    CAlarmTimer m_lieTimer;
    TDamageDesc m_damage;
};
