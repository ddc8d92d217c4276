// The damage brain, which turns the damage events of a frame into health loss and one hit reaction, and the
// brains that answer death and strangling with the dying behaviours, and the finishing move of a character on
// the player.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/CEvent.h"
#include "Entity/SimClock.h"

#include <vector>

class XmlNode;

constexpr int kDieBrainType = 5;
constexpr int kHelicopterDieBrainType = 6;
constexpr int kAsphyxiateBrainType = 12;
constexpr int kNpcFatalityBrainType = 30;

class CDamageBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CDamageBrain();
    explicit CDamageBrain(XmlNode*)
        : CDamageBrain()
    { }

    // Keeps a copy of every damage event (for the player only while its god mode is off); never uses it up.
    bool OnEvent(CEvent* event) override;
    // Armour, health and stamina from the kept events, then one outcome: a death request, a knock-down, or a
    // hit reaction.
    void Update() override;

    const std::vector<CDamageEvent>& GetEvents() const { return m_events; }

private:
    // What one update gathers over the kept events.
    struct Pass;
    // Armour, health and stamina of one kept event; false when the event is left out.
    bool TakeHit(CDamageEvent& event, Pass& pass);
    // The hit reaction once the owner is hurt but alive; the reaction kind to send (0: none).
    int ChooseReaction(Pass& pass);

    CAlarmTimer m_retarget;
    std::vector<CDamageEvent> m_events;
};

class CDieBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CDieBrain();
    explicit CDieBrain(XmlNode*)
        : CDieBrain()
    { }

    // A death request brings the die behaviour (once); true for every death request.
    bool OnEvent(CEvent* event) override;
};

class CHelicopterDieBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CHelicopterDieBrain();
    explicit CHelicopterDieBrain(XmlNode*)
        : CHelicopterDieBrain()
    { }

    // A death request brings the crash behaviour (once) and stops movement, ragdoll, sight and the brains.
    bool OnEvent(CEvent* event) override;
};

class CAsphyxiateBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CAsphyxiateBrain();
    explicit CAsphyxiateBrain(XmlNode*)
        : CAsphyxiateBrain()
    { }

    // Being strangled brings the strangled behaviour; true for every such event.
    bool OnEvent(CEvent* event) override;
};

class CNpcFatalityBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int { kIdle = 0, kRunning = 1 };

    CNpcFatalityBrain();
    explicit CNpcFatalityBrain(XmlNode*)
        : CNpcFatalityBrain()
    { }

    // Starts a finishing move when a finisher record's marker plays and the player stands in reach and in
    // front; waits until its animation behaviour is gone.
    void Update() override;
    int GetState() const { return m_state; }

private:
    int m_state = kIdle;
};

// Stops the victim's speech, has it say "DEATH" and posts a death request from the killer (may be null) with
// the hit of `damage` (none: an empty hit).
void PostDeathRequest(CEntity* victim, CEntity* killer, const TDamageDesc* damage);
// The same with one hit per kept event and a last push on the head bone away from the killer.
void PostDeathRequestFromEvents(CEntity* victim, CEntity* killer, const std::vector<CDamageEvent>& events);
