// The damage brain, which turns the damage events of a frame into health loss and a death request, and the
// die brain, which answers a death request with the die behaviour.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/CEvent.h"
#include "Entity/SimClock.h"

#include <vector>

class XmlNode;

constexpr int kDieBrainType = 5;

class CDamageBrain : public CBrain {
public:
    CDamageBrain();
    explicit CDamageBrain(XmlNode*)
        : CDamageBrain()
    { }

    // Keeps a copy of every damage event (for the player only while its god mode is off); never uses it up.
    bool OnEvent(CEvent* event) override;
    // Armour, health and stamina from the kept events, then one outcome: a death request, or a hit reaction.
    void Update() override;

    const std::vector<CDamageEvent>& GetEvents() const { return m_events; }

private:
    CAlarmTimer m_retarget;
    std::vector<CDamageEvent> m_events;
};

class CDieBrain : public CBrain {
public:
    CDieBrain();
    explicit CDieBrain(XmlNode*)
        : CDieBrain()
    { }

    // A death request brings the die behaviour (once); true for every death request.
    bool OnEvent(CEvent* event) override;
};

// Stops the victim's speech, has it say "DEATH" and posts a death request from the killer (may be null) with
// the hit of `damage` (none: an empty hit).
void PostDeathRequest(CEntity* victim, CEntity* killer, const TDamageDesc* damage);
// The same with one hit per kept event and a last push on the head bone away from the killer.
void PostDeathRequestFromEvents(CEntity* victim, CEntity* killer, const std::vector<CDamageEvent>& events);
