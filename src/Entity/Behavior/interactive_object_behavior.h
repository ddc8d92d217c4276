// One use of an interactive object by the player: the right item into the hands, a slide to the object's use
// point while the camera turns to its use heading, the player's and the object's motions with the use sound,
// and at last the object's script. A part of the player's behaviour. Game-tick thread.
#pragma once

#include "Entity/Ability/CBehavior.h"
#include "Entity/CEvent.h"
#include "platform/physics/physics.h"

#include <cstdint>

class CInteractiveObjectBehavior : public CBehavior {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    enum State : int {
        kIdle = 0,
        kItemChange = 1,
        kStartApproach = 2,
        kApproach = 3,
        kMotions = 4,
        kFinish = 5,
    };
    static constexpr float kItemChangeWait = 1.0f; // seconds
    static constexpr float kSlideSpeed = 5.0f; // metres per second
    static constexpr float kTurnSpeed = 3.0f; // radians per second

    // An empty event (what the factory and a saved game make).
    CInteractiveObjectBehavior();
    // Copies the interactive-object event that starts the use.
    explicit CInteractiveObjectBehavior(const CEvent& event);

    void Start() override;
    // True when the use is over.
    bool Update() override;
    void DebugDraw() override;
    // Installs the slide again.
    void Relink(CEntity* owner) override;

    // Runs the object's script text in the shared Lua state; false when there is no state or the text does not
    // load (reported), true otherwise (a failed run is reported and shown).
    bool RunScript();
    // This update's slide towards the use point (metres); zero without controller, outside the approach or once
    // arrived.
    phys::Vec3 SlideStep();

    int GetState() const { return m_state; }
    const TInteractiveObjectDesc& GetDesc() const { return m_event.data; }
    bool IsCameraAligned() const { return m_cameraAligned; }
    bool HasArrived() const { return m_arrived; }
    bool MotionsStarted() const { return m_motionsStarted; }
    int GetPreviousBeltSet() const { return m_previousSet; }
    float GetWaitTime() const { return m_waitTime; }

private:
    void TurnCameraToObject();
    void StartMotions();
    bool CheckMotionDone();
    // The behaviour drives the main hero: only the player's entity may own it.
    bool OwnerIsPlayer() const;

    int32_t m_state = kIdle;
    CInteractiveObjectEvent m_event;
    bool m_cameraAligned = false;
    bool m_arrived = false;
    bool m_endedAtLastFrame = false;
    bool m_motionsStarted = false;
    float m_waitTime = 0.0f;
    int32_t m_previousSet = 6;
};

// The mover callback of a use: the slide of the player's running use; zero otherwise. Always true.
bool InteractiveObjectSlide(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct);

// Angles in radians: into 0..2 pi, and the arcs from a to b turning one way and the other.
float WrapAngle(float a);
float AngleArcTo(float a, float b);
float AngleArcFrom(float a, float b);
