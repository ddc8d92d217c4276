// Homing missiles: object behaviours that a launcher hands to the entity manager's list. A missile drops
// from its launcher for a while, then flies towards its target (an entity's person or a fixed point) turning
// at a limited rate, and explodes near the target, on the first geometry in its way or when its life runs out.
// Game-tick thread.
#pragma once

#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/SimClock.h"

#include <string>

class CEntity;
class XmlNode;

// The shortest rotation taking direction u to direction v, as a unit quaternion.
gfx::Quaternion MissileRotationArc(const vector3& u, const vector3& v);

// The rocket counter that numbers the missiles' trail emitters.
extern int MissileRocketCounter;

class CMissileOBehavior : public CObjectBehavior {
public:
    enum State { kNotLaunched = 0, kWait = 1, kFlight = 2, kExploded = 3 };

    struct TMissile {
        float wait = 2.0f; // seconds of dropping from the launcher
        float life_time = 8.0f; // seconds
        float max_speed = 2000.0f;
        float force = 20.0f; // speed added per update
        float explode_radius = 10.0f;
        float explode_force = 10.0f;
        float explode_damage = 50.0f;
        float dps = 30.0f; // turn factor per second
        std::string mesh;
    };

    // Homing on `target` (null: no target); `description` (may be null) gives the values.
    CMissileOBehavior(CEntity* target, const XmlNode* description);
    // Flying to a fixed point.
    CMissileOBehavior(const vector3& point, const XmlNode* description);
    // For a saved game's reading only: no description read.
    CMissileOBehavior();
    ~CMissileOBehavior() override;

    // Reads the element's values, loads the mesh, sets both timers and creates the trail emitter; null does
    // nothing at all.
    void ParseDesc(const XmlNode* element);
    bool Update() override;
    void Attach(CObjectBehaviorList* list) override;

    float launchValue = 0.0f;
    float speed = 0.0f;
    CAlarmTimer waitTimer, lifeTimer;
    CEntity* target = nullptr;
    int targetSlot = -1;
    bool targetIsPlayer = false;
    vector3 targetPoint;
    TMissile desc;
    int meshIndex = -1;
    int state = kNotLaunched;
    int targetMode = 0; // 0 follows the target entity; anything else flies to the fixed point
    std::string emitterName;

private:
    bool WaitStep(float dt);
    bool FlightStep(float dt);
    void Explode();
};
